#include "marking/LeftoverFiles.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "common/PathUtils.h"
#include "platform/Platform.h"
#include "marking/MarkingDefaults.h"
#include "marking/MarkingRun.h"

namespace marking {

namespace {

// Calls Visit for every entry of Folder that matches Mask; the search is closed on every way out.
void ForEachEntry(const std::string& Folder, const std::string& Mask,
                  const std::function<void(const platform::FindData&)>& Visit) {
    platform::IPlatform& os = platform::Platform();
    platform::FindData data;
    const platform::HANDLE find = os.FindFirstFile(common::JoinPath(Folder, Mask), data);
    if (find == platform::INVALID_HANDLE_VALUE) return;
    struct Closer {
        platform::IPlatform& os;
        platform::HANDLE find;
        ~Closer() { os.FindClose(find); }
    } closer{os, find};
    do {
        Visit(data);
    } while (os.FindNextFile(find, data));
}

}  // namespace

void ListFilesByMask(std::vector<std::string>& List, const std::string& Folder, const std::string& Mask) {
    ForEachEntry(Folder, Mask, [&](const platform::FindData& data) {
        if ((data.FileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0)
            List.push_back(common::JoinPath(Folder, data.FileName));
    });
}

bool IsPieceName(const std::string& Name) {
    const std::string extension = TemporaryFileExtension;
    if (Name.size() != 8 + extension.size() || Name.compare(8, std::string::npos, extension) != 0) return false;
    for (size_t i = 0; i < 8; ++i)
        if (!((Name[i] >= '0' && Name[i] <= '9') || (Name[i] >= 'A' && Name[i] <= 'F'))) return false;
    return true;
}

std::vector<std::string> FindLeftoverFiles(const std::vector<std::string>& RootPaths, bool FixedOnly,
                                           std::vector<char>* HeldDrives) {
    platform::IPlatform& os = platform::Platform();
    constexpr uint32_t notARegularFile =
        platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_DEVICE | platform::FILE_ATTRIBUTE_REPARSE_POINT;
    std::vector<std::string> files;
    for (const std::string& root : RootPaths) {
        // Removable, network, CD and RAM drives are left alone: they may be gone or slow.
        if (FixedOnly && os.GetDriveType(root) != platform::DRIVE_FIXED) continue;
        // A live run's pieces are not leftovers.
        if (const std::optional<TDriveChoice> drive = ChooseDrive(root[0])) {
            TDriveHold hold;
            std::string why;
            if (!hold.Take(*drive, why) && hold.HeldElsewhere()) {
                if (HeldDrives != nullptr) HeldDrives->push_back(drive->Letter);
                continue;
            }
        }
        // Only what the engine itself makes: a user's file, a link or a FIFO that happens to match
        // the mask is none of ours.
        ForEachEntry(root, LeftoverFileMask, [&](const platform::FindData& data) {
            if ((data.FileAttributes & notARegularFile) == 0 && IsPieceName(data.FileName))
                files.push_back(common::JoinPath(root, data.FileName));
        });
    }
    return files;
}

std::vector<std::string> FindLeftoverFiles(std::vector<char>* HeldDrives) {
    const uint32_t drives = platform::Platform().GetLogicalDrives();
    std::vector<std::string> roots;
    for (int i = 0; i < 26; ++i) {
        if ((drives & (1u << i)) != 0) roots.push_back(std::string(1, static_cast<char>('A' + i)) + ":\\");
    }
    return FindLeftoverFiles(roots, true, HeldDrives);
}

TLeftoverDeletion DeleteLeftoverFiles(const std::vector<std::string>& Files) {
    platform::IPlatform& os = platform::Platform();
    TLeftoverDeletion result;
    // Drive by drive, in list order, each held while its files go: no run can start on it
    // meanwhile, and one that holds it keeps its pieces.
    std::vector<char> letters;
    for (const std::string& file : Files)
        if (!file.empty() && std::find(letters.begin(), letters.end(), file[0]) == letters.end()) letters.push_back(file[0]);
    for (const char letter : letters) {
        TDriveHold hold;
        std::string why;
        const std::optional<TDriveChoice> drive = ChooseDrive(letter, &why);
        const bool held = drive && hold.Take(*drive, why);
        for (const std::string& file : Files) {
            if (file.empty() || file[0] != letter) continue;
            if (!held) {
                (hold.HeldElsewhere() ? result.InUse : result.Failed).push_back(file);
                if (!hold.HeldElsewhere()) result.FailReasons.push_back(why);
            } else if (os.DeleteFile(file)) {
                result.Deleted.push_back(file);
            } else if (os.GetLastError() == platform::ERROR_SHARING_VIOLATION) {
                result.InUse.push_back(file);
            } else {
                result.Failed.push_back(file);
                result.FailReasons.push_back(platform::ErrorText(os.GetLastError()));
            }
        }
    }
    return result;
}

}  // namespace marking
