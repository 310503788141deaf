#include "marking/KeptMark.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <cstdlib>
#include <vector>

#include "common/PathUtils.h"
#include "marking/Coverage.h"
#include "marking/MarkingDefaults.h"
#include "marking/MarkingRun.h"

namespace marking {

namespace {

std::string RootOf(char Letter) { return std::string(1, Letter) + ":\\"; }
std::string PathOf(char Letter) { return RootOf(Letter) + KeptMarkName; }

// One write call: whole pattern blocks, so every block in the file starts where the run's do.
constexpr int32_t kWriteBlocks = 16;

}  // namespace

bool ParseKeptMarkSize(const std::string& Text, int64_t& Bytes) {
    if (Text.empty() || !std::isdigit(static_cast<unsigned char>(Text[0]))) return false;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(Text.c_str(), &end, 10);
    const std::string suffix = end;
    int shift = 0;
    if (suffix == "K" || suffix == "k") shift = 10;
    else if (suffix == "M" || suffix == "m") shift = 20;
    else if (suffix == "G" || suffix == "g") shift = 30;
    else if (!suffix.empty()) return false;
    constexpr unsigned long long kMost = 1ull << 40;
    if (number == 0 || number > (kMost >> shift)) return false;
    Bytes = static_cast<int64_t>(number << shift);
    return true;
}

std::string TKeptMarkResult::Note(const TDriveChoice& Drive) const {
    const std::string where = Drive.MountPoint.empty() ? PathOf(Drive.Letter) : common::JoinPath(Drive.MountPoint, KeptMarkName);
    std::string text = "kept mark of " + Megabytes(Bytes) + " written to " + where;
    if (StoredCompressed) text += "; the file system stores it compressed, so the raw disk does not show the text";
    return text;
}

std::string TKeptMarkResult::Summary(const TDriveChoice& Drive) const {
    const std::string where = Drive.MountPoint.empty() ? PathOf(Drive.Letter) : common::JoinPath(Drive.MountPoint, KeptMarkName);
    if (!Written) return "Drive " + DriveLabel(Drive) + ": the kept mark failed: " + Reason;
    std::string text = "Drive " + DriveLabel(Drive) + ": kept mark of " + Megabytes(Bytes) + " written to " + where;
    if (StoredCompressed) text += "; the file system stores it compressed, so the raw disk does not show the text";
    return text;
}

namespace {

// A fresh name in the drive's root for the new mark while it is written: named as a fill piece,
// so that a run killed meanwhile leaves a file the next clean-up takes.
std::string NewMarkPath(char Letter) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::random_device random;
    std::string name;
    for (int i = 0; i < 8; ++i) name += kDigits[random() % 16];
    return RootOf(Letter) + name + TemporaryFileExtension;
}

// Whether the bytes are one piece of text (no NUL, not one byte over and over) repeated at least
// twice: what a kept mark of any watermark starts with.
bool IsRepeatedText(const std::string& Bytes) {
    const size_t n = Bytes.size();
    if (n < 2 || Bytes.find('\0') != std::string::npos) return false;
    // The shortest period from the prefix function (Knuth-Morris-Pratt).
    std::vector<size_t> border(n, 0);
    for (size_t i = 1, k = 0; i < n; ++i) {
        while (k > 0 && Bytes[i] != Bytes[k]) k = border[k - 1];
        if (Bytes[i] == Bytes[k]) ++k;
        border[i] = k;
    }
    const size_t period = n - border[n - 1];
    return period >= 2 && period * 2 <= n && Bytes.find_first_not_of(Bytes[0], 0) < period;
}

}  // namespace

std::string KeptMarkProblem(char Letter, const std::string& Watermark) {
    platform::IPlatform& os = platform::Platform();
    const std::string path = PathOf(Letter);
    const std::string inTheWay = std::string("an entry named ") + KeptMarkName + " that is not a kept mark is in the way (";
    // Whatever carries the name is looked at first and only opened when it is a plain file.
    platform::FindData data;
    const platform::HANDLE find = os.FindFirstFile(path, data);
    if (find == platform::INVALID_HANDLE_VALUE) {
        const uint32_t error = os.GetLastError();
        if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_NO_MORE_FILES) return {};
        return "its root cannot be read: " + os.LastFailure().Text();
    }
    (void)os.FindClose(find);
    if ((data.FileAttributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return inTheWay + "a symbolic link); it was left alone";
    if ((data.FileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) return inTheWay + "a folder); it was left alone";
    if ((data.FileAttributes & platform::FILE_ATTRIBUTE_DEVICE) != 0)
        return inTheWay + "a device, pipe or socket); it was left alone";
    const platform::HANDLE file =
        os.CreateFile(path, platform::GENERIC_READ, platform::FILE_SHARE_READ, platform::OPEN_EXISTING, 0);
    if (file == platform::INVALID_HANDLE_VALUE)
        return inTheWay + platform::ErrorText(os.GetLastError()) + "); it was left alone";
    // A kept mark is one pattern block over and over: this text's, or an earlier text's.
    std::string head(2 * static_cast<size_t>(PatternBlockSize), '\0');
    uint32_t read = 0;
    const bool readOk = os.ReadFile(file, head.data(), static_cast<uint32_t>(head.size()), read);
    (void)os.CloseHandle(file);
    head.resize(readOk ? read : 0);
    bool ours = !head.empty() && !Watermark.empty();
    if (ours) {
        const std::string block = PatternBlock(Watermark);
        for (size_t at = 0; ours && at < head.size(); ++at) ours = head[at] == block[at % block.size()];
    }
    if (ours || IsRepeatedText(head)) return {};
    return inTheWay + "a file that holds no watermark); it was left alone";
}

TKeptMarkResult WriteKeptMark(const TDriveChoice& Drive, const std::string& Watermark, int64_t Size) {
    platform::IPlatform& os = platform::Platform();
    TKeptMarkResult result;
    auto fail = [&](const std::string& reason) {
        result.Reason = reason;
        return result;
    };
    if (std::string problem = WatermarkProblem(Watermark); !problem.empty()) return fail(problem);
    if (Size <= 0) return fail("its size must be more than 0 bytes");
    if (std::string problem = KeptMarkProblem(Drive.Letter, Watermark); !problem.empty()) return fail(problem);

    const int64_t room = KeptMarkRoom(Drive.Letter);
    if (room < 0) return fail("its free space cannot be read: " + os.LastFailure().Text());
    if (Size > room) return fail("a kept mark of " + Megabytes(Size) + " does not fit in its free space of " + Megabytes(room));

    // Written under a new name and put in place whole: the old mark stays until the new one is
    // on the disk, and nothing that carries the name is ever opened for writing.
    std::string path;
    platform::HANDLE file = platform::INVALID_HANDLE_VALUE;
    for (int draw = 0; draw < 16 && file == platform::INVALID_HANDLE_VALUE; ++draw) {
        path = NewMarkPath(Drive.Letter);
        file = os.CreateFile(path, platform::GENERIC_READ | platform::GENERIC_WRITE, 0, platform::CREATE_NEW,
                             platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_FLAG_SEQUENTIAL_SCAN);
        if (file == platform::INVALID_HANDLE_VALUE && os.GetLastError() != platform::ERROR_FILE_EXISTS) break;
    }
    if (file == platform::INVALID_HANDLE_VALUE) return fail("its file cannot be made: " + os.LastFailure().Text());
    auto abandon = [&](const std::string& what) {
        const std::string reason = what + ": " + os.LastFailure().Text();
        (void)os.CloseHandle(file);
        (void)os.DeleteFile(path);  // half a mark, or one not known to be on the disk, is none
        return fail(reason);
    };

    const std::string block = PatternBlock(Watermark);
    std::vector<char> buffer;
    buffer.reserve(static_cast<size_t>(PatternBlockSize) * kWriteBlocks);
    for (int i = 0; i < kWriteBlocks; ++i) buffer.insert(buffer.end(), block.begin(), block.end());
    for (int64_t written = 0; written < Size;) {
        const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(Size - written, static_cast<int64_t>(buffer.size())));
        uint32_t done = 0;
        if (!os.WriteFile(file, buffer.data(), count, done)) return abandon("writing it failed");
        written += done;
    }
    if (!os.FlushFileBuffers(file)) return abandon("putting it on the disk failed");
    bool asWritten = true;
    if (os.GetFileStoredAsWritten(file, asWritten)) result.StoredCompressed = !asWritten;
    if (!os.CloseHandle(file)) {
        const std::string reason = "closing it failed: " + os.LastFailure().Text();
        (void)os.DeleteFile(path);
        return fail(reason);
    }
    if (!os.RenameFile(path, PathOf(Drive.Letter), /*replaceExisting=*/true)) {
        const std::string reason = "putting it in place failed: " + os.LastFailure().Text();
        (void)os.DeleteFile(path);
        return fail(reason);
    }
    result.Written = true;
    result.Bytes = Size;
    return result;
}

int64_t KeptMarkRoom(char Letter) {
    // The old mark stays until the new one is in place: the new one needs room of its own.
    uint64_t available = 0, total = 0, totalFree = 0;
    if (!platform::Platform().GetDiskFreeSpaceEx(RootOf(Letter), available, total, totalFree)) return -1;
    return static_cast<int64_t>(available);
}

int64_t KeptMarkSize(char Letter) {
    platform::IPlatform& os = platform::Platform();
    platform::FindData data;
    const platform::HANDLE find = os.FindFirstFile(PathOf(static_cast<char>(std::toupper(static_cast<unsigned char>(Letter)))), data);
    if (find == platform::INVALID_HANDLE_VALUE) return -1;
    (void)os.FindClose(find);
    if ((data.FileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
    return static_cast<int64_t>(data.FileSize);
}

bool RemoveKeptMark(char Letter, const std::string& Watermark, bool& Existed, std::string& Error) {
    Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(Letter)));
    platform::IPlatform& os = platform::Platform();
    platform::FindData data;
    const platform::HANDLE find = os.FindFirstFile(PathOf(Letter), data);
    Existed = find != platform::INVALID_HANDLE_VALUE;
    if (!Existed) return true;
    (void)os.FindClose(find);
    // Only a kept mark goes: whatever else carries the name is somebody else's.
    if (Error = KeptMarkProblem(Letter, Watermark); !Error.empty()) return false;
    if (os.DeleteFile(PathOf(Letter))) return true;
    Error = os.LastFailure().Text();
    return false;
}

}  // namespace marking
