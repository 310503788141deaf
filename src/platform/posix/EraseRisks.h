#pragma once
// What may take a watermark off a Linux volume's free space, read from the mount's options, the
// block device's sysfs folder and systemd's trim timer. The roots of sysfs and of the systemd
// configuration are parameters, so tests give small trees of their own.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform::posix {

struct RiskSources {
    std::string SysfsRoot = "/sys";
    // Where etc/systemd/system, run/systemd/system, usr/lib/systemd/system and lib/systemd/system lie.
    std::string SystemdRoot = "/";
    // systemctl's word on whether fstrim.timer is enabled; nothing when it cannot answer (no
    // systemctl, no answer we know). Unset: the unit links decide.
    std::function<std::optional<bool>()> AskSystemctl;
};

// The kernel's name of the block device a mount's source is ("/dev/mapper/data" gives "dm-0");
// empty when it is no block device that sysfs knows.
[[nodiscard]] std::string BlockDeviceName(const std::string& device, const std::string& sysfsRoot = "/sys");

// Whether discards sent to the block device reach a device that takes them: its own queue says
// so (a partition asks its disk); a device without a queue of its own asks the devices under it.
[[nodiscard]] bool DeviceDiscards(const std::string& blockName, const std::string& sysfsRoot = "/sys");

// The dm-crypt device the block device is, or lies on ("dm-0"); empty when none.
[[nodiscard]] std::string CryptDeviceUnder(const std::string& blockName, const std::string& sysfsRoot = "/sys");

// The whole disks at the bottom of the block device a mount's source is: "sdb" for "/dev/sdb1",
// every disk under a device-mapper or RAID device; a source that is no block device (a network
// share) stands for itself.
[[nodiscard]] std::vector<std::string> PhysicalDevicesOf(const std::string& device, const std::string& sysfsRoot = "/sys");

// The same for a file system known by its device number alone (st_dev); one without a block
// device (tmpfs) is its number ("0:52").
[[nodiscard]] std::vector<std::string> PhysicalDevicesOfNumber(dev_t number, const std::string& sysfsRoot = "/sys");

// Whether fstrim.timer is enabled: systemctl's answer when it gives one, else the unit links
// (a link in some *.wants folder, none that masks it).
[[nodiscard]] bool TrimTimerEnabled(const RiskSources& sources);

// systemctl is-enabled fstrim.timer, turned into yes, no or "cannot tell".
[[nodiscard]] std::optional<bool> AskSystemctlForTrimTimer();

// The option by which a mount compresses what is written ("compress-force=zstd:3"); empty when
// it does not. Only btrfs compresses by a mount option.
[[nodiscard]] std::string CompressionOption(const std::string& fileSystem, const std::string& options);

// The risks of one drive, most severe first. timerEnabled: TrimTimerEnabled, asked once by the caller.
[[nodiscard]] std::vector<EraseRisk> EraseRisksOf(const DriveEntry& drive, bool timerEnabled,
                                                  const std::string& sysfsRoot = "/sys");

}  // namespace platform::posix
