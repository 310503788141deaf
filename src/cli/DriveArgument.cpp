/*
 * Turns a drive named on the command line into an upper-case drive letter by trying three forms in
 * order: UUID=, the letter of a present drive, and then an existing path that is a drive's mount
 * point. ResolveLetter does the matching against the platform's drive table and logical-drive
 * mask. ResolveDriveArgument then asks marking::ChooseDrive whether that letter still names its
 * own volume, for every purpose except "search". NotADrive writes the refusal for an existing path
 * that is no mount point. Every lookup goes through platform::Platform() at the time of the call,
 * and nothing is cached between calls.
 */
#include "cli/DriveArgument.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "marking/MarkingRun.h"
#include "platform/Platform.h"

namespace cli {

namespace {

// The cast to unsigned char keeps std::toupper defined for bytes above 0x7F, which are negative in
// a signed char.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Returns the mount point of the first table entry with this letter, or an empty string when no
// entry has it.
std::string MountPointOf(char letter) {
    for (const platform::DriveEntry& entry : platform::Platform().GetDriveTable())
        if (entry.Letter == letter) return entry.MountPoint;
    return {};
}

// Why a path that is no drive's mount point cannot name a drive, and what to name instead.
std::string NotADrive(const std::string& path, const std::string& purpose) {
    platform::IPlatform& os = platform::Platform();
    // The holding drive is named only when the path's device equals the device of that drive's
    // root. A path on another mount inside a drive's folder, such as a tmpfs, falls through to the
    // file-system message instead.
    const char holder = os.DriveOfPath(path);
    platform::VolumeIdentity here, drive;
    if (holder != 0 && os.GetVolumeIdentity(path, here) &&
        os.GetVolumeIdentity(std::string(1, holder) + ":\\", drive) && here.Device == drive.Device) {
        const std::string mountPoint = MountPointOf(holder);
        return path + " is not the mount point of a drive; it lies on drive " + std::string(1, holder) + ": (" +
               mountPoint + "). Name " + holder + ": or " + mountPoint + " to " + purpose + " that drive.";
    }
    platform::VolumeInformation info;
    // When the volume information cannot be read, or the name is empty, the message says "a file
    // system".
    const std::string fileSystem = os.GetVolumeInformation(path, info) ? info.FileSystemName : std::string();
    return path + " is not the mount point of a drive; it lies on " +
           (fileSystem.empty() ? std::string("a file system") : "a " + fileSystem + " file system") +
           ", which is not a drive (see 'fvn drives')";
}

}  // namespace

bool IsUuidForm(const std::string& a) {
    static const std::string prefix = "UUID=";
    // The size must be strictly greater, so "UUID=" on its own is refused. Each argument byte is
    // upper-cased before it is compared, so "uuid=" and "Uuid=" also match.
    return a.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), a.begin(), [](char p, char c) {
               return p == Upper(c);
           });
}

bool IsDriveLetterForm(const std::string& a) {
    // Accepts "E", "e:", "E:\" and "E:/". "EF" fails at the colon test, and "E:\x" fails on its
    // length.
    if (a.empty() || !std::isalpha(static_cast<unsigned char>(a[0]))) return false;
    if (a.size() == 1) return true;
    if (a[1] != ':') return false;
    return a.size() == 2 || (a.size() == 3 && (a[2] == '\\' || a[2] == '/'));
}

namespace {

char ResolveLetter(const std::string& argument, std::string& error, const std::string& purpose) {
    platform::IPlatform& os = platform::Platform();
    if (IsUuidForm(argument)) {
        const std::string uuid = argument.substr(5);
        std::string letters;
        for (const platform::DriveEntry& entry : os.GetDriveTable()) {
            // The UUIDs must have equal length and match without regard to case. Every drive that
            // matches is collected, so a UUID shared by two drives is caught below.
            if (entry.Uuid.size() == uuid.size() &&
                std::equal(uuid.begin(), uuid.end(), entry.Uuid.begin(), [](char a, char b) { return Upper(a) == Upper(b); }))
                letters += entry.Letter;
        }
        if (letters.size() == 1) return letters[0];
        std::string named;
        // Two matching drives D and E give "D:, E:".
        for (char letter : letters) named += std::string(named.empty() ? "" : ", ") + letter + ":";
        error = letters.empty() ? "there is no drive with UUID " + uuid + " (see 'fvn drives')"
                                : "UUID " + uuid + " is the file system of more than one drive (" + named +
                                      "); name the drive by its letter";
        return 0;
    }
    if (IsDriveLetterForm(argument)) {
        const char letter = Upper(argument[0]);
        // Bit (letter - 'A') of the mask marks a present drive: E tests bit 4, which is 16. When
        // the bit is clear, the argument falls through to the path checks, so a folder called "E"
        // can still be taken as a path.
        if ((os.GetLogicalDrives() & (1u << (letter - 'A'))) != 0) return letter;
    }
    std::error_code ec;
    // The error_code overload does not throw. An error while checking counts as the path not
    // existing.
    if (!std::filesystem::exists(argument, ec)) {
        // A letter-form argument that is neither a drive nor a path gets the "no drive E:" message
        // rather than the path message.
        error = IsDriveLetterForm(argument)
                    ? "there is no drive " + std::string(1, Upper(argument[0])) + ": (see 'fvn drives')"
                    : "'" + argument + "' is neither a drive letter nor an existing path";
        return 0;
    }
    // A nonzero letter means the argument is exactly some drive's mount point.
    if (const char letter = os.DriveOfMountPoint(argument); letter != 0) return letter;
    error = NotADrive(argument, purpose);
    return 0;
}

}  // namespace

char ResolveDriveArgument(const std::string& argument, std::string& error, const std::string& purpose) {
    const char letter = ResolveLetter(argument, error, purpose);
    // A search gets the letter straight from the table, without the volume check below.
    if (letter == 0 || purpose == "search") return letter;  // a search reads the raw volume alone
    // A drive is its own volume: one that another volume covers, or that is gone from where the
    // table has it, is named as such and never stands in for what is mounted there now.
    std::string why;
    // ChooseDrive fills `why` when it refuses the letter.
    if (const std::optional<marking::TDriveChoice> drive = marking::ChooseDrive(letter, &why); !drive) {
        marking::TDriveChoice named;
        named.Letter = letter;
        for (const platform::DriveEntry& entry : platform::Platform().GetDriveTable())
            if (entry.Letter == letter) named.MountPoint = entry.MountPoint, named.Device = entry.Device;
        error = "drive " + marking::DriveLabel(named) + ": " + why;
        return 0;
    }
    return letter;
}

}  // namespace cli
