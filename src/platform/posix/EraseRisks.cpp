/*
 * Decides which risks stand in the way of erasing a drive's freed data: discards issued at once by
 * a mount option, a weekly trim when fstrim.timer is enabled, a dm-crypt layer, btrfs compression,
 * or a network share. Questions about devices are answered by walking sysfs from a kernel block
 * name, through a partition's parent disk and the "slaves" folders of stacked devices, bounded by
 * kMaxDepth. Every walk takes a sysfsRoot, so a prepared tree can stand in for /sys. The timer
 * question asks systemctl first and falls back to unit links under SystemdRoot. EraseRisksOf
 * combines these answers for one drive.
 */
#include "platform/posix/EraseRisks.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

// posix_spawnp receives this so systemctl runs with the process's own environment.
extern char** environ;

namespace platform::posix {

namespace fs = std::filesystem;

namespace {

// Stacks of block devices are shallow; the bound only keeps a looping tree from hanging us.
constexpr int kMaxDepth = 8;

// A drive of one of these types gets only a Network risk; its Device is a remote source, not a
// local node, so no sysfs checks follow.
const std::set<std::string> kNetworkFileSystems = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"};

// Empty when the file cannot be opened or is empty; callers treat both the same as no value.
std::string FirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Empty pieces are dropped, so "rw,,noatime" or a leading comma from joining an empty list adds no
// blank option.
std::vector<std::string> OptionList(const std::string& options) {
    std::vector<std::string> list;
    std::istringstream in(options);
    for (std::string option; std::getline(in, option, ',');)
        if (!option.empty()) list.push_back(option);
    return list;
}

// canonical follows the class/block link to the real folder, inside which a partition's folder
// sits under its disk's; an empty path means sysfs has no such device.
fs::path BlockFolder(const std::string& blockName, const std::string& sysfsRoot) {
    std::error_code ec;
    fs::path folder = fs::canonical(fs::path(sysfsRoot) / "class" / "block" / blockName, ec);
    return ec ? fs::path() : folder;
}

// Names the devices a stacked device is built on; a missing folder gives an empty list.
std::vector<std::string> Slaves(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder / "slaves", ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// Example: "0" fails find_first_not_of("0") and gives false, "2147483648" gives true, and text
// with any non-digit counts as no.
bool DiscardsAt(const std::string& blockName, const std::string& sysfsRoot, int depth) {
    if (depth > kMaxDepth) return false;
    fs::path folder = BlockFolder(blockName, sysfsRoot);
    if (folder.empty()) return false;
    std::error_code ec;
    // A partition has no queue of its own, so its parent folder, the whole disk, is asked instead.
    if (fs::exists(folder / "partition", ec)) folder = folder.parent_path();
    // A stacked device's own queue already says whether it passes discards on (dm-crypt does
    // not unless told to), so the devices under it are asked only when it has none.
    const fs::path limit = folder / "queue" / "discard_max_bytes";
    if (fs::exists(limit, ec)) {
        const std::string text = FirstLine(limit);
        return !text.empty() && text.find_first_not_of("0") != std::string::npos &&
               text.find_first_not_of("0123456789") == std::string::npos;
    }
    for (const std::string& slave : Slaves(folder))
        if (DiscardsAt(slave, sysfsRoot, depth + 1)) return true;
    return false;
}

// Depth-first search for the first device at or below blockName whose dm/uuid starts with
// "CRYPT-"; empty when none is found.
std::string CryptAt(const std::string& blockName, const std::string& sysfsRoot, int depth) {
    if (depth > kMaxDepth) return {};
    const fs::path folder = BlockFolder(blockName, sysfsRoot);
    if (folder.empty()) return {};
    if (FirstLine(folder / "dm" / "uuid").rfind("CRYPT-", 0) == 0) return blockName;
    for (const std::string& slave : Slaves(folder))
        if (std::string crypt = CryptAt(slave, sysfsRoot, depth + 1); !crypt.empty()) return crypt;
    return {};
}

// Collects the leaves of the stack, devices with no slaves, with a partition replaced by its disk.
// At kMaxDepth the current device counts as a leaf. The set keeps a disk once when several
// branches reach it.
void DisksAt(const std::string& blockName, const std::string& sysfsRoot, int depth, std::set<std::string>& disks) {
    fs::path folder = BlockFolder(blockName, sysfsRoot);
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::exists(folder / "partition", ec)) folder = folder.parent_path();
    const std::vector<std::string> under = depth < kMaxDepth ? Slaves(folder) : std::vector<std::string>{};
    if (under.empty()) disks.insert(folder.filename().string());
    for (const std::string& slave : under) DisksAt(slave, sysfsRoot, depth + 1, disks);
}

// A unit linked to /dev/null is masked.
bool LinkMasks(const fs::path& unit) {
    std::error_code ec;
    return fs::is_symlink(unit, ec) && fs::read_symlink(unit, ec) == "/dev/null";
}

}  // namespace

// Gives the kernel name ("sda1", "dm-0") or empty. It first tries the node's device numbers
// through dev/block/<major>:<minor>, then the resolved file name, which is accepted only if
// class/block has it. "server:/export" and relative paths give empty.
std::string BlockDeviceName(const std::string& device, const std::string& sysfsRoot) {
    if (device.empty() || device[0] != '/') return {};
    struct stat st {};
    std::error_code ec;
    if (::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        const fs::path byNumber = fs::path(sysfsRoot) / "dev" / "block" /
                                  (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
        const fs::path folder = fs::canonical(byNumber, ec);
        if (!ec) return folder.filename().string();
    }
    // "/dev/mapper/data" is a link to "../dm-0"; a name that is not there is taken as it stands.
    fs::path resolved = fs::canonical(device, ec);
    const std::string name = (ec ? fs::path(device) : resolved).filename().string();
    return fs::exists(fs::path(sysfsRoot) / "class" / "block" / name, ec) ? name : std::string();
}

bool DeviceDiscards(const std::string& blockName, const std::string& sysfsRoot) {
    return !blockName.empty() && DiscardsAt(blockName, sysfsRoot, 0);
}

std::string CryptDeviceUnder(const std::string& blockName, const std::string& sysfsRoot) {
    return blockName.empty() ? std::string() : CryptAt(blockName, sysfsRoot, 0);
}

// When no disk is found the device text itself comes back, so the list is never empty.
std::vector<std::string> PhysicalDevicesOf(const std::string& device, const std::string& sysfsRoot) {
    std::set<std::string> disks;
    if (const std::string name = BlockDeviceName(device, sysfsRoot); !name.empty()) DisksAt(name, sysfsRoot, 0, disks);
    if (disks.empty()) return {device};
    return {disks.begin(), disks.end()};
}

// Same as above for a device number; the fallback is its "major:minor" text, e.g. "8:1".
std::vector<std::string> PhysicalDevicesOfNumber(dev_t number, const std::string& sysfsRoot) {
    const std::string id = std::to_string(major(number)) + ":" + std::to_string(minor(number));
    std::error_code ec;
    const fs::path folder = fs::canonical(fs::path(sysfsRoot) / "dev" / "block" / id, ec);
    std::set<std::string> disks;
    if (!ec) DisksAt(folder.filename().string(), sysfsRoot, 0, disks);
    if (disks.empty()) return {id};
    return {disks.begin(), disks.end()};
}

// A systemctl answer decides outright; a missing hook or nullopt falls through to the link checks.
bool TrimTimerEnabled(const RiskSources& sources) {
    if (sources.AskSystemctl) {
        if (const std::optional<bool> answer = sources.AskSystemctl()) return *answer;
    }
    // What `systemctl enable` leaves behind: a link to the unit in a *.wants folder of a target,
    // in the administrator's, the runtime's or the vendor's unit folders; a link to /dev/null
    // in the first two masks the unit whatever else says.
    const fs::path root(sources.SystemdRoot);
    const fs::path folders[] = {root / "etc/systemd/system", root / "run/systemd/system",
                                root / "usr/lib/systemd/system", root / "lib/systemd/system"};
    // Masks are looked for only in etc and run, and before any wants link, so a mask there
    // outweighs an enable anywhere.
    for (int i = 0; i < 2; ++i)
        if (LinkMasks(folders[i] / "fstrim.timer")) return false;
    std::error_code ec;
    for (const fs::path& folder : folders) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Needs more than six characters, so a folder named just ".wants" is skipped.
            if (name.size() <= 6 || name.compare(name.size() - 6, 6, ".wants") != 0) continue;
            std::error_code linkEc;
            // symlink_status looks at the link itself, so a dangling link still counts as enabled.
            if (fs::exists(fs::symlink_status(it->path() / "fstrim.timer", linkEc))) return true;
        }
        // An unreadable folder leaves ec set; clearing it lets the next folder be scanned.
        ec.clear();
    }
    return false;
}

// Runs `systemctl is-enabled fstrim.timer` with stdout on a pipe and stderr sent to /dev/null;
// nullopt when spawning fails or the word printed is not one listed below.
std::optional<bool> AskSystemctlForTrimTimer() {
    int out[2];
    // O_CLOEXEC keeps both ends out of the child, except the write end that dup2 places on its
    // descriptor 1.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"systemctl", "is-enabled", "fstrim.timer", nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    // Reads to end of file, retrying after EINTR and stopping on other errors; skipped entirely
    // when the spawn failed.
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    // Reaps the child; its exit status is not used, since the printed word decides.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only the first line counts: "enabled\n" gives "enabled".
    const std::string word = text.substr(0, text.find('\n'));
    if (word == "enabled" || word == "enabled-runtime" || word == "alias") return true;
    if (word == "disabled" || word == "masked" || word == "masked-runtime" || word == "static" ||
        word == "indirect" || word == "not-found")
        return false;
    return std::nullopt;
}

// Only btrfs is considered; the first compress or compress-force option is returned with its
// value, e.g. "compress=zstd:3".
std::string CompressionOption(const std::string& fileSystem, const std::string& options) {
    if (fileSystem != "btrfs") return {};
    for (const std::string& option : OptionList(options)) {
        const std::string name = option.substr(0, option.find('='));
        if (name == "compress" || name == "compress-force") return option;
    }
    return {};
}

// Network shares return at once with their single risk and CD-ROMs with none. A discard option
// takes the place of the weekly trim, which is reported only when the device accepts discards;
// crypt and compression are added on their own.
std::vector<EraseRisk> EraseRisksOf(const DriveEntry& drive, bool timerEnabled, const std::string& sysfsRoot) {
    std::vector<EraseRisk> risks;
    if (kNetworkFileSystems.count(drive.FileSystem) != 0) {
        risks.push_back({EraseRiskKind::Network, drive.FileSystem + " share " + drive.Device});
        return risks;
    }
    if (drive.DriveType == DRIVE_CDROM) return risks;

    std::vector<std::string> options = OptionList(drive.MountOptions);
    for (const std::string& option : OptionList(drive.SuperOptions)) options.push_back(option);
    const bool btrfs = drive.FileSystem == "btrfs";
    std::string discard;
    for (const std::string& option : options) {
        // The first option named discard wins, mount options before super options; "discard=async"
        // matches as well.
        if (option.substr(0, option.find('=')) == "discard" && discard.empty()) discard = option;
    }
    // OptionList drops the empty piece left when either side is empty.
    const std::string compress = CompressionOption(drive.FileSystem, drive.MountOptions + "," + drive.SuperOptions);

    const std::string device = BlockDeviceName(drive.Device, sysfsRoot);
    if (!discard.empty())
        risks.push_back({EraseRiskKind::FreedAtOnce, (btrfs ? "btrfs " : "mount option ") + discard});
    else if (timerEnabled && DeviceDiscards(device, sysfsRoot))
        risks.push_back({EraseRiskKind::WeeklyTrim, "fstrim.timer is enabled and " + device + " accepts discards"});
    if (const std::string crypt = CryptDeviceUnder(device, sysfsRoot); !crypt.empty())
        risks.push_back({EraseRiskKind::Encrypted, "dm-crypt device " + crypt});
    if (!compress.empty()) risks.push_back({EraseRiskKind::Compressed, "btrfs " + compress});
    return risks;
}

}  // namespace platform::posix
