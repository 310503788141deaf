#include "platform/posix/DriveTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace platform::posix {

namespace fs = std::filesystem;

namespace {

const std::set<std::string> kDiskFileSystems = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk",
    "f2fs", "iso9660", "udf", "hfs", "hfsplus", "jfs", "reiserfs", "nilfs2", "bcachefs",
};
const std::set<std::string> kNetworkFileSystems = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsNetwork(const MountInfoEntry& e) { return kNetworkFileSystems.count(e.FileSystem) != 0; }

bool IsVolume(const MountInfoEntry& e) {
    if (IsNetwork(e)) return true;
    return StartsWith(e.Source, "/dev/") && kDiskFileSystems.count(e.FileSystem) != 0;
}

uint32_t Fnv1a(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sysfs folder of a block device; for a partition, that of the disk holding it.
fs::path SysfsDiskFolder(uint32_t major, uint32_t minor) {
    std::error_code ec;
    fs::path dev = fs::canonical("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), ec);
    if (ec) return {};
    if (fs::exists(dev / "partition", ec)) return dev.parent_path();
    return dev;
}

// udev writes unsafe characters of label link names as "\xHH".
std::string DecodeUdevName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The name of the link in a /dev/disk/by-* folder that leads to the device.
std::string LinkNameFor(const std::string& folder, const std::string& device) {
    std::error_code ec;
    fs::path target = fs::canonical(device, ec);
    if (ec) return {};
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkEc;
        if (fs::canonical(it->path(), linkEc) == target && !linkEc) return DecodeUdevName(it->path().filename().string());
    }
    return {};
}

bool ReadExtSuperblock(const std::string& device, std::array<unsigned char, 1024>& block) {
    int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ssize_t got = ::pread(fd, block.data(), block.size(), 1024);
    ::close(fd);
    // s_magic at 0x38
    return got == static_cast<ssize_t>(block.size()) && block[0x38] == 0x53 && block[0x39] == 0xEF;
}

std::string ReadExtUuid(const std::string& device) {
    std::array<unsigned char, 1024> block{};
    if (!ReadExtSuperblock(device, block)) return {};
    std::string text;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(hex, sizeof hex, "%02x", block[0x68 + i]);
        text += hex;
    }
    return text;
}

bool IsExt(const std::string& fileSystem) { return fileSystem == "ext2" || fileSystem == "ext3" || fileSystem == "ext4"; }

std::string LastComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    size_t start = path.find_last_of('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

uint32_t DriveTypeOf(const MountInfoEntry& e, const DeviceFacts& facts) {
    if (IsNetwork(e)) return DRIVE_REMOTE;
    if (StartsWith(e.Source, "/dev/sr") || e.FileSystem == "iso9660" || e.FileSystem == "udf") return DRIVE_CDROM;
    if (StartsWith(e.Source, "/dev/zram") || StartsWith(e.Source, "/dev/ram")) return DRIVE_RAMDISK;
    if (StartsWith(e.Source, "/dev/fd")) return DRIVE_REMOVABLE;
    if (facts.IsRemovable && facts.IsRemovable(e)) return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

const char* TypeNameOf(uint32_t driveType) {
    switch (driveType) {
    case DRIVE_REMOVABLE: return "Removable Disk";
    case DRIVE_CDROM: return "CD Drive";
    case DRIVE_REMOTE: return "Network Drive";
    case DRIVE_RAMDISK: return "RAM Disk";
    default: return "Local Disk";
    }
}

// true when `path` is `prefix` or lies inside it.
bool PathWithin(const std::string& path, const std::string& prefix) {
    if (prefix == "/") return StartsWith(path, "/");
    return StartsWith(path, prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

bool IsUuidKey(const std::string& key) { return StartsWith(key, "uuid:"); }

// The keys a volume is known by in the letter books, the strongest first: its file system's
// UUID, then what names its device across reboots; the source as the last resort.
std::vector<std::string> VolumeKeys(const MountInfoEntry& e, const std::string& uuid, const DeviceFacts& facts) {
    std::vector<std::string> keys;
    if (!uuid.empty()) {
        std::string lower = uuid;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        keys.push_back("uuid:" + lower);
    }
    if (facts.StableIds)
        for (const std::string& id : facts.StableIds(e))
            if (!id.empty() && std::find(keys.begin(), keys.end(), id) == keys.end()) keys.push_back(id);
    if (keys.empty()) keys.push_back("src:" + e.Source);
    return keys;
}

// The entry of a book that stands for a volume with these keys; -1 when none. The UUID decides
// when both have one (a reformatted volume on the same device is another volume); any shared
// key does when one of them has none (a process that cannot read the UUID of a device).
int FindEntry(const LetterBook& book, const std::vector<std::string>& keys) {
    const bool hasUuid = IsUuidKey(keys.front());
    // Copies of one file system share its UUID: the entry that also knows this very device (its
    // backing file, its id) is this copy's, whichever copy was mounted first this time.
    const auto uuidPart = [](const std::string& key) { return key.substr(0, key.find('|')); };
    for (size_t i = 0; hasUuid && i < book.Entries.size(); ++i) {
        const auto& k = book.Entries[i].Keys;
        const bool sameFileSystem = std::any_of(k.begin(), k.end(), [&](const std::string& key) {
            return IsUuidKey(key) && uuidPart(key) == uuidPart(keys.front());
        });
        const bool sameDevice = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
            return !IsUuidKey(key) && std::find(k.begin(), k.end(), key) != k.end();
        });
        if (sameFileSystem && sameDevice) return static_cast<int>(i);
    }
    for (size_t i = 0; hasUuid && i < book.Entries.size(); ++i) {
        const auto& k = book.Entries[i].Keys;
        if (std::find(k.begin(), k.end(), keys.front()) != k.end()) return static_cast<int>(i);
    }
    for (size_t i = 0; i < book.Entries.size(); ++i) {
        const auto& k = book.Entries[i].Keys;
        if (hasUuid && std::any_of(k.begin(), k.end(), IsUuidKey)) continue;
        for (const std::string& key : keys)
            if (std::find(k.begin(), k.end(), key) != k.end()) return static_cast<int>(i);
    }
    return -1;
}

// Every link name in a /dev/disk/by-* folder that leads to the device, sorted.
std::vector<std::string> LinkNamesFor(const std::string& folder, const std::string& device) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::path target = fs::canonical(device, ec);
    if (ec) return names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkEc;
        if (fs::canonical(it->path(), linkEc) == target && !linkEc) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What names a block device across reboots: its first /dev/disk/by-id name, the device-mapper
// uuid (LVM, LUKS), or for a loop device the file behind it (path and inode).
std::vector<std::string> DeviceStableIds(const MountInfoEntry& e) {
    std::vector<std::string> ids;
    if (!StartsWith(e.Source, "/dev/")) return ids;
    if (const auto names = LinkNamesFor("/dev/disk/by-id", e.Source); !names.empty()) ids.push_back("id:" + names.front());
    if (e.Major == 0) return ids;
    std::error_code ec;
    fs::path dev = fs::canonical("/sys/dev/block/" + std::to_string(e.Major) + ":" + std::to_string(e.Minor), ec);
    if (ec) return ids;
    if (const std::string dm = ReadSmallFile((dev / "dm" / "uuid").string()); !dm.empty()) ids.push_back("dm:" + dm);
    std::string partition;
    fs::path loopDisk = dev;
    if (fs::exists(dev / "partition", ec)) {
        partition = "#" + ReadSmallFile((dev / "partition").string());
        loopDisk = dev.parent_path();
    }
    std::string backing = ReadSmallFile((loopDisk / "loop" / "backing_file").string());
    struct stat st {};
    if (!backing.empty() && backing.find(" (deleted)") == std::string::npos && ::stat(backing.c_str(), &st) == 0)
        ids.push_back("loop:" + backing + "@" + std::to_string(st.st_ino) + partition);
    return ids;
}

}  // namespace

std::string DecodeMountEscapes(const std::string& text) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<MountInfoEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountInfoEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        // id parent maj:min root mount-point options [optional...] - fstype source super-options
        size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (dash + 2 >= f.size()) continue;  // no "-", or no file system type and source after it
        MountInfoEntry e;
        unsigned major = 0, minor = 0;
        if (std::sscanf(f[2].c_str(), "%u:%u", &major, &minor) != 2) continue;
        e.MountId = std::strtoull(f[0].c_str(), nullptr, 10);
        e.Major = major;
        e.Minor = minor;
        e.Root = DecodeMountEscapes(f[3]);
        e.MountPoint = DecodeMountEscapes(f[4]);
        e.FileSystem = DecodeMountEscapes(f[dash + 1]);
        e.Source = DecodeMountEscapes(f[dash + 2]);
        e.Options = f[5];
        e.SuperOptions = dash + 3 < f.size() ? f[dash + 3] : std::string();
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<DriveEntry> BuildDriveTable(const std::string& mountInfoText, const DeviceFacts& facts,
                                        LetterBooks& books, int64_t now) {
    // One group per source, in the order of first appearance; bind mounts and repeated
    // mounts of a device join its group instead of getting a letter of their own.
    struct Group {
        std::string Source;
        std::vector<MountInfoEntry> Mounts;
        const MountInfoEntry* Chosen = nullptr;
        std::string Uuid;
        std::vector<std::string> Keys;
        int Letter = 0;  // -1: no drive
    };
    std::vector<Group> groups;
    for (const MountInfoEntry& e : ParseMountInfo(mountInfoText)) {
        if (!IsVolume(e)) continue;
        if (facts.IsFolder && !facts.IsFolder(e.MountPoint)) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.Source == e.Source; });
        if (it != groups.end()) {
            it->Mounts.push_back(e);
            continue;
        }
        Group g;
        g.Source = e.Source;
        g.Mounts.push_back(e);
        groups.push_back(std::move(g));
    }

    uint32_t used = 0;
    auto isUsed = [&](char letter) { return (used & (1u << (letter - 'A'))) != 0; };
    auto use = [&](char letter) { used |= 1u << (letter - 'A'); };
    std::set<std::string> keysInTable;
    for (Group& g : groups) {
        // The system's own "/" wins; else the mount of the whole file system; else the first.
        for (const auto& m : g.Mounts)
            if (m.MountPoint == "/") g.Chosen = &m;
        for (const auto& m : g.Mounts)
            if (g.Chosen == nullptr && m.Root == "/") g.Chosen = &m;
        if (g.Chosen == nullptr) g.Chosen = &g.Mounts.front();
        g.Uuid = facts.Uuid ? facts.Uuid(*g.Chosen) : std::string();
        g.Keys = VolumeKeys(*g.Chosen, g.Uuid, facts);
        // A key names one volume. Copies of one file system (same UUID) mounted at once: the
        // later ones are told apart by their source.
        std::vector<std::string> keys;
        if (keysInTable.count(g.Keys.front()) != 0) keys.push_back(g.Keys.front() + "|" + g.Source);
        for (const std::string& key : g.Keys)
            if (keysInTable.count(key) == 0) keys.push_back(key);
        g.Keys = std::move(keys);
        keysInTable.insert(g.Keys.begin(), g.Keys.end());

        if (g.Chosen->MountPoint == "/") g.Letter = 'C';
        else if (g.Source == "/dev/fd0") g.Letter = 'A';
        else if (g.Source == "/dev/fd1") g.Letter = 'B';
        if (g.Letter != 0 && isUsed(g.Letter)) g.Letter = -1;  // taken by an earlier group: no drive
        if (g.Letter > 0) use(g.Letter);
    }

    // Root's book goes first: an own entry that names one of its volumes or letters is dropped.
    LetterBook& own = books.Own;
    const LetterBook& shared = books.Shared;
    std::erase_if(own.Entries, [&](const LetterBookEntry& o) {
        return std::any_of(shared.Entries.begin(), shared.Entries.end(), [&](const LetterBookEntry& s) {
            return s.Letter == o.Letter || std::any_of(o.Keys.begin(), o.Keys.end(), [&](const std::string& k) {
                       return std::find(s.Keys.begin(), s.Keys.end(), k) != s.Keys.end();
                   });
        });
    });
    uint32_t booked = 0;
    for (const LetterBookEntry& e : shared.Entries) booked |= 1u << (e.Letter - 'A');
    for (const LetterBookEntry& e : own.Entries) booked |= 1u << (e.Letter - 'A');

    // Volumes the books know keep their letters.
    std::vector<bool> sharedSeen(shared.Entries.size()), ownSeen(own.Entries.size());
    // A key names one volume: the entry that saw it last takes it from the others.
    auto see = [&](size_t index, const Group& g) {
        for (size_t i = 0; i < own.Entries.size(); ++i) {
            if (i == index) continue;
            std::erase_if(own.Entries[i].Keys, [&](const std::string& k) {
                return std::find(g.Keys.begin(), g.Keys.end(), k) != g.Keys.end();
            });
        }
        LetterBookEntry& mine = own.Entries[index];
        mine.LastSeen = now;
        for (const std::string& key : g.Keys)
            if (std::find(mine.Keys.begin(), mine.Keys.end(), key) == mine.Keys.end()) mine.Keys.push_back(key);
    };
    for (Group& g : groups) {
        if (g.Letter != 0) continue;
        if (const int i = FindEntry(shared, g.Keys); i >= 0) {
            if (sharedSeen[i] || isUsed(shared.Entries[i].Letter)) continue;
            sharedSeen[i] = true;
            g.Letter = shared.Entries[i].Letter;
        } else if (const int j = FindEntry(own, g.Keys); j >= 0) {
            if (ownSeen[j] || isUsed(own.Entries[j].Letter)) continue;
            ownSeen[j] = true;
            g.Letter = own.Entries[j].Letter;
            see(static_cast<size_t>(j), g);
        } else {
            continue;
        }
        use(g.Letter);
    }

    // New volumes take the first letter that no volume, mounted or not, has. When none is left,
    // the letter of the volume unseen for the longest time: an entry of the own book is then
    // given to the new volume; a letter of root's book is only lent for this run.
    for (Group& g : groups) {
        if (g.Letter != 0) continue;
        for (char c = 'D'; c <= 'Z' && g.Letter == 0; ++c)
            if (!isUsed(c) && (booked & (1u << (c - 'A'))) == 0) g.Letter = c;
        if (g.Letter != 0) {
            own.Entries.push_back({static_cast<char>(g.Letter), now, {}});
            ownSeen.push_back(true);
            see(own.Entries.size() - 1, g);
            use(g.Letter);
            continue;
        }
        const LetterBookEntry* oldest = nullptr;
        int oldestOwn = -1;
        for (size_t i = 0; i < own.Entries.size(); ++i) {
            const LetterBookEntry& e = own.Entries[i];
            if (!ownSeen[i] && !isUsed(e.Letter) && (oldest == nullptr || e.LastSeen < oldest->LastSeen)) {
                oldest = &e;
                oldestOwn = static_cast<int>(i);
            }
        }
        for (size_t i = 0; i < shared.Entries.size(); ++i) {
            const LetterBookEntry& e = shared.Entries[i];
            if (!sharedSeen[i] && !isUsed(e.Letter) && (oldest == nullptr || e.LastSeen < oldest->LastSeen)) {
                oldest = &e;
                oldestOwn = -1;
            }
        }
        if (oldest == nullptr) continue;  // every letter is on a mounted volume: no drive
        g.Letter = oldest->Letter;
        if (oldestOwn >= 0) {
            own.Entries[oldestOwn].Keys.clear();
            ownSeen[oldestOwn] = true;
            see(static_cast<size_t>(oldestOwn), g);
        }
        use(g.Letter);
    }
    // Entries whose every key went to volumes seen since name nothing any more.
    std::erase_if(own.Entries, [](const LetterBookEntry& e) { return e.Keys.empty(); });

    std::vector<DriveEntry> table;
    for (const Group& g : groups) {
        if (g.Letter <= 0) continue;
        const MountInfoEntry* chosen = g.Chosen;
        const char letter = static_cast<char>(g.Letter);
        DriveEntry d;
        d.Letter = letter;
        d.MountPoint = chosen->MountPoint;
        d.Device = chosen->Source;
        d.FileSystem = chosen->FileSystem;
        d.MountId = chosen->MountId;
        d.MountOptions = chosen->Options;
        d.SuperOptions = chosen->SuperOptions;
        d.Label = facts.Label ? facts.Label(*chosen) : std::string();
        d.Uuid = g.Uuid;
        d.DriveType = DriveTypeOf(*chosen, facts);
        d.TypeName = TypeNameOf(d.DriveType);
        std::string name = !d.Label.empty() ? d.Label : d.MountPoint == "/" ? "System" : LastComponent(d.MountPoint);
        d.DisplayName = name + " (" + letter + ":) on " + d.MountPoint;
        d.SerialNumber = SerialFromUuid(g.Uuid.empty() ? d.Device : g.Uuid);
        table.push_back(std::move(d));
    }
    std::sort(table.begin(), table.end(), [](const DriveEntry& a, const DriveEntry& b) { return a.Letter < b.Letter; });
    return table;
}

std::vector<DriveEntry> BuildDriveTable(const std::string& mountInfoText, const DeviceFacts& facts) {
    LetterBooks none;
    return BuildDriveTable(mountInfoText, facts, none, 0);
}

DeviceFacts SystemDeviceFacts() {
    DeviceFacts facts;
    facts.IsRemovable = [](const MountInfoEntry& e) {
        if (e.Major == 0) return false;
        fs::path disk = SysfsDiskFolder(e.Major, e.Minor);
        return !disk.empty() && ReadSmallFile((disk / "removable").string()) == "1";
    };
    facts.Label = [](const MountInfoEntry& e) {
        std::string label = LinkNameFor("/dev/disk/by-label", e.Source);
        if (label.empty() && IsExt(e.FileSystem)) label = ReadExtLabel(e.Source);
        return label;
    };
    facts.Uuid = [](const MountInfoEntry& e) {
        std::string uuid = LinkNameFor("/dev/disk/by-uuid", e.Source);
        if (uuid.empty() && IsExt(e.FileSystem)) uuid = ReadExtUuid(e.Source);
        return uuid;
    };
    facts.IsFolder = [](const std::string& mountPoint) {
        struct stat st {};
        return ::stat(mountPoint.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    facts.StableIds = DeviceStableIds;
    return facts;
}

std::vector<DriveEntry> SystemDriveTable() {
    const LetterBookPaths paths = SystemLetterBookPaths();
    LetterBookFile own(paths.Own, paths.Shared.empty());
    LetterBooks books{own.Content(), paths.Shared.empty() ? LetterBook{} : ReadLetterBook(paths.Shared)};
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    std::vector<DriveEntry> table =
        BuildDriveTable(ReadWholeFile("/proc/self/mountinfo"), SystemDeviceFacts(), books, now.count());
    own.Save(books.Own);
    return table;
}

uint32_t SerialFromUuid(const std::string& uuid) {
    // FAT and exFAT volume ids are shown as "ABCD-1234": that is the serial Windows reports.
    if (uuid.size() == 9 && uuid[4] == '-') {
        std::string digits = uuid.substr(0, 4) + uuid.substr(5);
        if (digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
            return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    }
    return Fnv1a(uuid);
}

std::string ReadExtLabel(const std::string& device) {
    std::array<unsigned char, 1024> block{};
    if (!ReadExtSuperblock(device, block)) return {};
    // s_volume_name: 16 bytes at 0x78, zero-padded
    std::string label(reinterpret_cast<const char*>(block.data() + 0x78), 16);
    label.resize(label.find('\0') == std::string::npos ? 16 : label.find('\0'));
    return label;
}

uint32_t LogicalSectorSize(uint32_t major, uint32_t minor) {
    fs::path disk = SysfsDiskFolder(major, minor);
    if (disk.empty()) return 512;
    std::string text = ReadSmallFile((disk / "queue" / "logical_block_size").string());
    char* end = nullptr;
    unsigned long size = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str() || size < 512 || size > 65536 || (size & (size - 1)) != 0) return 512;
    return static_cast<uint32_t>(size);
}

std::string FileSystemOfPath(const std::string& path) {
    std::error_code ec;
    std::string canonical = fs::weakly_canonical(fs::absolute(path, ec), ec).string();
    if (ec) return {};
    std::string best;
    size_t bestLength = 0;
    // Later mounts at the same point cover earlier ones, hence ">=".
    for (const MountInfoEntry& e : ParseMountInfo(ReadWholeFile("/proc/self/mountinfo"))) {
        if (PathWithin(canonical, e.MountPoint) && e.MountPoint.size() >= bestLength) {
            best = e.FileSystem;
            bestLength = e.MountPoint.size();
        }
    }
    return best;
}

}  // namespace platform::posix
