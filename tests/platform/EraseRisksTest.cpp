// Erase risks from mount table lines, small sysfs trees and systemd unit folders of the test's own.
#include "platform/posix/EraseRisks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "platform/posix/DriveTable.h"

using platform::DriveEntry;
using platform::EraseRisk;
using platform::EraseRiskKind;
using namespace platform::posix;
namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// /sys as the kernel lays it out, for the few files the risks are read from: block devices
// under block/, reached through class/block/<name> links; a partition inside its disk's folder.
class SysfsTree {
public:
    [[nodiscard]] std::string Root() const { return folder_.Path(); }

    void Disk(const std::string& name, const std::string& discardMaxBytes) {
        WriteText(Block(name) / "queue" / "discard_max_bytes", discardMaxBytes);
        Link(name, "block/" + name);
    }
    void Partition(const std::string& disk, const std::string& name) {
        WriteText(Block(disk) / name / "partition", "1");
        Link(name, "block/" + disk + "/" + name);
    }
    // A device-mapper device; discardMaxBytes empty: a tree without the queue file.
    void Mapper(const std::string& name, const std::string& uuid, const std::string& slave,
                const std::string& discardMaxBytes = {}) {
        WriteText(Block(name) / "dm" / "uuid", uuid);
        fs::create_directories(Block(name) / "slaves" / slave);
        if (!discardMaxBytes.empty()) WriteText(Block(name) / "queue" / "discard_max_bytes", discardMaxBytes);
        Link(name, "block/" + name);
    }

    // One more device under a stacked one.
    void AlsoOn(const std::string& name, const std::string& slave) { fs::create_directories(Block(name) / "slaves" / slave); }

private:
    fs::path Block(const std::string& name) const { return fs::path(Root()) / "block" / name; }
    void Link(const std::string& name, const std::string& target) {
        fs::create_directories(fs::path(Root()) / "class" / "block");
        fs::create_symlink("../../" + target, fs::path(Root()) / "class" / "block" / name);
    }
    testsupport::TempFolder folder_{"fvn-sysfs"};
};

// One machine: sda discards (sda1, sda2 on it), sdb does not, dm-0 is LUKS on sda2 with no queue
// file of its own, dm-1 is LUKS on sda3 and does not pass discards on, dm-2 is LVM on dm-0.
SysfsTree& Machine() {
    static SysfsTree tree;
    static const bool built = [] {
        tree.Disk("sda", "2147450880");
        tree.Partition("sda", "sda1");
        tree.Partition("sda", "sda2");
        tree.Partition("sda", "sda3");
        tree.Disk("sdb", "0");
        tree.Partition("sdb", "sdb1");
        tree.Mapper("dm-0", "CRYPT-LUKS2-0123456789abcdef-cryptdata", "sda2");
        tree.Mapper("dm-1", "CRYPT-LUKS2-fedcba9876543210-cryptold", "sda3", "0");
        tree.Mapper("dm-2", "LVM-abcdefABCDEF", "dm-0");
        tree.Mapper("dm-3", "LVM-spanned", "sda1");
        tree.AlsoOn("dm-3", "sdb1");
        return true;
    }();
    (void)built;
    return tree;
}

DriveEntry EntryOf(const std::string& mountInfoLine) {
    const auto table = BuildDriveTable(mountInfoLine + "\n");
    EXPECT_EQ(table.size(), 1u) << mountInfoLine;
    return table.empty() ? DriveEntry{} : table.front();
}

std::string Describe(const std::vector<EraseRisk>& risks) {
    std::string text;
    for (const EraseRisk& r : risks) text += std::to_string(static_cast<int>(r.Kind)) + " " + r.Evidence + "; ";
    return text;
}

}  // namespace

TEST(EraseRisks, FromMountOptionsDevicesAndTheTrimTimer) {
    using K = EraseRiskKind;
    struct Case {
        const char* Line;
        bool Timer;
        std::vector<EraseRisk> Expected;
    };
    const Case cases[] = {
        // Freed blocks discarded at once; the weekly trim then finds nothing more to erase.
        {"40 1 8:1 / /mnt/a rw,relatime - ext4 /dev/sda1 rw,discard", true, {{K::FreedAtOnce, "mount option discard"}}},
        {"40 1 8:1 / /mnt/a rw,discard - xfs /dev/sdb1 rw", false, {{K::FreedAtOnce, "mount option discard"}}},
        {"40 1 0:40 / /mnt/b rw - btrfs /dev/sda1 rw,ssd,discard=async,compress-force=zstd:3,subvol=/", false,
         {{K::FreedAtOnce, "btrfs discard=async"}, {K::Compressed, "btrfs compress-force=zstd:3"}}},
        {"40 1 0:40 / /mnt/b rw - btrfs /dev/sdb1 rw,nodiscard,compress=lzo", false, {{K::Compressed, "btrfs compress=lzo"}}},
        // The weekly trim: a partition asks its disk; the timer must be on.
        {"40 1 8:1 / /mnt/a rw - ext4 /dev/sda1 rw", true,
         {{K::WeeklyTrim, "fstrim.timer is enabled and sda1 accepts discards"}}},
        {"40 1 8:1 / /mnt/a rw - ext4 /dev/sda1 rw", false, {}},
        {"40 1 8:17 / /mnt/a rw - ext4 /dev/sdb1 rw,nodiscard", true, {}},
        // dm-crypt: found through the mapper and through LVM on it; discards reach sda only
        // where the mapper passes them on.
        {"40 1 254:0 / /mnt/c rw - ext4 /dev/dm-0 rw", true,
         {{K::WeeklyTrim, "fstrim.timer is enabled and dm-0 accepts discards"}, {K::Encrypted, "dm-crypt device dm-0"}}},
        {"40 1 254:2 / /mnt/c rw - ext4 /dev/dm-2 rw", false, {{K::Encrypted, "dm-crypt device dm-0"}}},
        {"40 1 254:1 / /mnt/c rw - ext4 /dev/dm-1 rw", true, {{K::Encrypted, "dm-crypt device dm-1"}}},
        // Another machine's disk: nothing else about it can be known here.
        {"40 1 0:50 / /net/share rw - nfs4 server:/export rw,vers=4.2", true, {{K::Network, "nfs4 share server:/export"}}},
        {"40 1 0:51 / /net/home rw - fuse.sshfs user@host:/home rw", true,
         {{K::Network, "fuse.sshfs share user@host:/home"}}},
        // A device sysfs does not know: only the options speak.
        {"40 1 8:99 / /mnt/d rw - ext4 /dev/sdz9 rw", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        const auto risks = EraseRisksOf(EntryOf(c.Line), c.Timer, Machine().Root());
        EXPECT_EQ(risks, c.Expected) << Describe(risks);
    }
}

TEST(EraseRisks, DeviceNamesAndDiscardsThroughTheTree) {
    const std::string sys = Machine().Root();
    EXPECT_EQ(BlockDeviceName("/dev/sda2", sys), "sda2");
    EXPECT_EQ(BlockDeviceName("/dev/sdz9", sys), "");
    EXPECT_EQ(BlockDeviceName("server:/export", sys), "");
    EXPECT_TRUE(DeviceDiscards("sda", sys));
    EXPECT_TRUE(DeviceDiscards("sda1", sys));
    EXPECT_FALSE(DeviceDiscards("sdb1", sys));
    EXPECT_TRUE(DeviceDiscards("dm-2", sys));  // LVM on dm-0 on sda2
    EXPECT_FALSE(DeviceDiscards("dm-1", sys));
    EXPECT_EQ(CryptDeviceUnder("sda2", sys), "");
}

TEST(EraseRisks, PhysicalDevicesAreTheDisksAtTheBottom) {
    const std::string sys = Machine().Root();
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"/dev/sda1", {"sda"}},          // a partition lies on its disk
        {"/dev/sdb", {"sdb"}},           // a disk on itself
        {"/dev/dm-2", {"sda"}},          // LVM on LUKS on a partition
        {"/dev/dm-3", {"sda", "sdb"}},   // a volume spanning two disks
        {"server:/export", {"server:/export"}},  // a share stands for itself
    };
    for (const auto& [device, disks] : cases) EXPECT_EQ(PhysicalDevicesOf(device, sys), disks) << device;
}

TEST(EraseRisks, TrimTimerFromSystemctlOrItsUnitLinks) {
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Links;  // link below the root, its target
        std::optional<bool> Systemctl;                            // nothing: cannot answer
        bool Expected;
    };
    const Case cases[] = {
        {"enabled", {{"etc/systemd/system/timers.target.wants/fstrim.timer", "/lib/systemd/system/fstrim.timer"}},
         std::nullopt, true},
        {"enabled by the vendor", {{"usr/lib/systemd/system/timers.target.wants/fstrim.timer", "../fstrim.timer"}},
         std::nullopt, true},
        {"disabled", {{"etc/systemd/system/timers.target.wants/apt-daily.timer", "/lib/systemd/system/apt-daily.timer"}},
         std::nullopt, false},
        {"masked",
         {{"usr/lib/systemd/system/timers.target.wants/fstrim.timer", "../fstrim.timer"},
          {"etc/systemd/system/fstrim.timer", "/dev/null"}},
         std::nullopt, false},
        {"systemctl says disabled", {{"etc/systemd/system/timers.target.wants/fstrim.timer", "/x/fstrim.timer"}}, false,
         false},
        {"systemctl says enabled", {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempFolder root("fvn-systemd");
        for (const auto& [link, target] : c.Links) {
            const fs::path at = fs::path(root.Path()) / link;
            fs::create_directories(at.parent_path());
            fs::create_symlink(target, at);
        }
        RiskSources sources;
        sources.SystemdRoot = root.Path();
        sources.AskSystemctl = [&] { return c.Systemctl; };
        EXPECT_EQ(TrimTimerEnabled(sources), c.Expected);
    }
}
