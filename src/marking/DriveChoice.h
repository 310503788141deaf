#pragma once
// A drive as the user chose it, and how the run names drives and sizes to the user.
#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace marking {

// A drive as the user chose it: the letter and what was mounted there at the time.
struct TDriveChoice {
    char Letter = 0;
    std::string MountPoint;
    std::string Device;
    std::string Uuid;
    platform::VolumeIdentity Identity;
};

// "E: (/media/usb, /dev/sdb1)", or "E: (/media/usb)" without a device.
[[nodiscard]] std::string DriveLabel(const TDriveChoice& Drive);

// "1,929.9 MiB": sizes to the user are in MiB (2^20 bytes, one decimal), everywhere.
[[nodiscard]] std::string Megabytes(int64_t Bytes);

}  // namespace marking
