/*
 * Lists the system's drive letters as table rows and formats their sizes for display.
 * ReadDriveRows walks the logical-drive bitmask and, for each letter, combines the drive type, the
 * file system name, the platform's drive-table entry, the free and total space and the erase
 * risks. FailCriticalErrors keeps media prompts away while these queries run. Sizes become text
 * through one shared number formatter, which SetNumberFormat replaces for every later
 * FormatDiskSize call.
 */
#include "marking/DriveRows.h"

#include <cmath>
#include <map>

#include <locale>
#include <sstream>

#include "marking/DriveRisks.h"
#include "platform/Platform.h"

namespace marking {

namespace {

// Keeps the system from asking the user to insert a medium while drives are queried.
class FailCriticalErrors {
public:
    // The previous error mode is saved here, so the destructor restores it even when the caller
    // returns early.
    FailCriticalErrors() : previous_(platform::Platform().SetErrorMode(platform::SEM_FAILCRITICALERRORS)) {}
    ~FailCriticalErrors() { platform::Platform().SetErrorMode(previous_); }
    // A copy would restore the saved mode a second time when it is destroyed.
    FailCriticalErrors(const FailCriticalErrors&) = delete;
    FailCriticalErrors& operator=(const FailCriticalErrors&) = delete;

private:
    uint32_t previous_;
};

// Cuts at the first NUL, then strips bytes up to 32 (spaces and control characters) from both
// ends, e.g. "  NTFS\0junk" gives "NTFS".
std::string Trimmed(const std::string& text) {
    const std::string cut = text.substr(0, text.find('\0'));
    size_t begin = 0;
    size_t end = cut.size();
    while (begin < end && static_cast<unsigned char>(cut[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(cut[end - 1]) <= 32) --end;
    return cut.substr(begin, end - begin);
}

// Only a to z change; bytes outside ASCII are left as they are, so multibyte names pass through
// unchanged.
std::string UpperAsciiLetters(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Two decimals with the separators of the user's locale (LC_NUMERIC), "1,024.00" in English.
std::string LocaleNumber(double value) {
    std::ostringstream text;
    try {
        // std::locale("") takes the environment's locale and throws runtime_error when it names
        // one that is unknown.
        text.imbue(std::locale(""));
    } catch (const std::runtime_error&) {
        // An unknown locale in the environment: plain digits.
    }
    text.setf(std::ios::fixed);
    text.precision(2);
    text << value;
    return text.str();
}

TNumberFormat& CurrentNumberFormat() {
    // A function-local static, so the formatter exists from its first use; SetNumberFormat assigns
    // through this same reference.
    static TNumberFormat format = LocaleNumber;
    return format;
}

std::string Formatted(double value) { return CurrentNumberFormat()(value); }

}  // namespace

// An empty function brings back the locale formatter, so Formatted always has a target to call.
void SetNumberFormat(TNumberFormat Format) { CurrentNumberFormat() = Format ? std::move(Format) : LocaleNumber; }

bool ReadVolumeInformation(char Drive, TVolumeInformation& Info) {
    FailCriticalErrors guard;
    // Info is reset before the query, so a failed read leaves it empty instead of holding an
    // earlier drive's values.
    Info = TVolumeInformation{};
    platform::VolumeInformation answer;
    const bool ok = platform::Platform().GetVolumeInformation(RootPathOfLetter(Drive), answer);
    if (!ok) return false;
    Info.VolumeName = Trimmed(answer.VolumeName);
    Info.SerialNumber = answer.SerialNumber;
    Info.MaxComponentLength = answer.MaxComponentLength;
    Info.FileSystemFlags = answer.FileSystemFlags;
    Info.FileSystemName = Trimmed(answer.FileSystemName);
    return true;
}

// Divides by 1024 only while the whole part exceeds 1024, and stops at GiB, e.g. 3,221,225,472
// bytes gives 3,145,728 KiB, then 3,072 MiB, then "3.00 GiB"; a size whose whole part is -1 gives
// empty text.
std::string FormatDiskSize(double Size) {
    std::string result;
    const double whole = std::trunc(Size);
    if (whole == -1) return result;
    double v = Size;
    if (std::fabs(whole) > 1024) {
        v = v / 1024;
        result = Formatted(v) + " KiB";
        if (std::fabs(std::trunc(v)) > 1024) {
            v = v / 1024;
            result = Formatted(v) + " MiB";
            if (std::fabs(std::trunc(v)) > 1024) {
                v = v / 1024;
                result = Formatted(v) + " GiB";
            }
        }
    }
    return result;
}

std::string RootPathOfLetter(char Letter) {
    // Letter 0 gives an empty path.
    if (Letter == 0) return {};
    char upper = Letter;
    if (upper >= 'a' && upper <= 'z') upper = static_cast<char>(upper - 'a' + 'A');
    return std::string(1, upper) + ":\\";
}

std::vector<TDriveRow> ReadDriveRows() {
    platform::IPlatform& os = platform::Platform();
    FailCriticalErrors guard;
    std::map<char, platform::DriveEntry> table;
    // The table is keyed by letter, so a later entry for the same letter replaces an earlier one;
    // it is looked up below with uppercase letters.
    for (const platform::DriveEntry& entry : os.GetDriveTable()) table[entry.Letter] = entry;

    std::vector<TDriveRow> rows;
    const uint32_t drives = os.GetLogicalDrives();
    // Bit i of the mask stands for the letter 'a' + i, e.g. a mask of 0x14 gives rows for c and e.
    for (int i = 0; i < 26; ++i) {
        if ((drives & (1u << i)) == 0) continue;
        TDriveRow row;
        row.Letter = static_cast<char>('a' + i);
        row.RootPath = RootPathOfLetter(row.Letter);
        row.DriveType = os.GetDriveType(row.RootPath);
        // Only fixed drives are asked for volume information, so every other type gets no file
        // system name.
        if (row.DriveType == platform::DRIVE_FIXED) {
            TVolumeInformation info;
            if (ReadVolumeInformation(row.Letter, info)) row.FileSystem = UpperAsciiLetters(info.FileSystemName);
        }
        // What the shell would tell of the root; a drive it knows nothing of still gets a row.
        if (const auto found = table.find(static_cast<char>('A' + i)); found != table.end()) {
            row.Name = found->second.DisplayName;
            row.TypeName = found->second.TypeName;
            row.MountPoint = found->second.MountPoint;
        }
        uint64_t available = 0;
        uint64_t total = 0;
        uint64_t totalFree = 0;
        // The available figure becomes FreeBytes, not totalFree; when the query fails, both sizes
        // stay 0.
        if (os.GetDiskFreeSpaceEx(row.RootPath, available, total, totalFree)) {
            row.FreeBytes = static_cast<int64_t>(available);
            row.TotalBytes = static_cast<int64_t>(total);
        }
        row.Risks = ReadEraseRisks(row.Letter);
        // Formatting happens after the query, so a failed query still formats the 0 it left in
        // place.
        row.TotalSize = FormatDiskSize(static_cast<double>(row.TotalBytes));
        row.FreeSpace = FormatDiskSize(static_cast<double>(row.FreeBytes));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace marking
