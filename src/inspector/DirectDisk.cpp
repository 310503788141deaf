/*
 * Reads raw sectors of a drive letter, a block device or an image file through the platform layer
 * and never writes to them. Selecting a drive or a path closes the previous volume handle and
 * reads the geometry again. That geometry comes from sector 0's FAT, exFAT or NTFS parameter block
 * when one is found, and otherwise from the device's own sector size and byte size. ReadSectors
 * opens the volume on first use and then reuses the handle; ReadRun and AdviseReads need
 * OpenForReads first. Failures are kept in lastFailure_ with the device's name, and FailureReason
 * puts them into words.
 */
#include "inspector/DirectDisk.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "common/AdministratorRights.h"

namespace inspector {

using namespace platform;

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian fields of the boot sector are assembled byte by byte, so the host's byte order
// does not matter; Le64 joins two Le32 halves.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Le64(const uint8_t* p) { return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool UsableSectorSize(uint64_t bytes) { return IsPowerOfTwo(bytes) && bytes >= 512 && bytes <= 4096; }

}  // namespace

std::optional<TBootGeometry> BootSectorGeometry(const uint8_t* s) {
    TBootGeometry g;
    if (std::memcmp(s + 3, "EXFAT   ", 8) == 0) {
        // exFAT zeroes the FAT fields and keeps its sizes as powers of two further on.
        const uint32_t sectorShift = s[108];
        const uint32_t clusterShift = s[109];
        // A sector shift of 9..12 means 512..4096 bytes. The cluster shift is capped so a cluster
        // stays at or below 2^25 bytes: with 4096-byte sectors (shift 12) the cluster shift may be
        // at most 13.
        if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return std::nullopt;
        g.BytesPerSector = 1 << sectorShift;
        g.SectorsPerCluster = 1 << clusterShift;
        // exFAT's 64-bit volume length in sectors.
        g.TotalSectors = Le64(s + 72);
        return g;
    }
    const uint32_t bytesPerSector = Le16(s + 11);
    uint32_t sectorsPerCluster = s[13];
    const bool ntfs = std::memcmp(s + 3, "NTFS    ", 8) == 0;
    // NTFS writes clusters above 128 sectors as a negative power of two.
    if (ntfs && sectorsPerCluster > 0x80) {
        // For example, a byte of 0xF4 (244) gives a shift of 12, that is 4096 sectors per cluster.
        const uint32_t shift = 256 - sectorsPerCluster;
        // A shift of 32 or more gives 0, which the power-of-two check below rejects.
        sectorsPerCluster = shift < 32 ? 1u << shift : 0;
    }
    // ext4, xfs and btrfs put no parameter block in sector 0: sizes that no real one has.
    if (!UsableSectorSize(bytesPerSector) || !IsPowerOfTwo(sectorsPerCluster)) return std::nullopt;
    g.BytesPerSector = static_cast<int32_t>(bytesPerSector);
    g.SectorsPerCluster = static_cast<int32_t>(sectorsPerCluster);
    // NTFS's own count leaves out the backup boot sector at the end; the device's size is whole.
    if (!ntfs) {
        const uint32_t count16 = Le16(s + 19);
        // FAT keeps the 16-bit count at offset 19 zero when the volume is too big for it, and then
        // the 32-bit count at offset 32 holds it. For NTFS TotalSectors stays 0, and ReadGeometry
        // falls back to the volume's size.
        g.TotalSectors = count16 != 0 ? count16 : Le32(s + 32);
    }
    return g;
}

TChsAddress FloppyChs(uint32_t logicalSector, const TFloppyFormat& format) {
    const uint32_t spt = static_cast<uint32_t>(format.SectorsPerTrack);
    const uint32_t heads = static_cast<uint32_t>(format.Heads);
    TChsAddress a;
    // Example with 18 sectors per track and 2 heads: logical sector 40 gives sector 40 mod 18 + 1
    // = 5, track 2, head 2 mod 2 = 0 and cylinder 2 / 2 = 1.
    a.Sector = static_cast<uint8_t>(logicalSector % spt + 1);
    a.Head = static_cast<uint8_t>((logicalSector / spt) % heads);
    a.Cylinder = static_cast<uint8_t>((logicalSector / spt) / heads);
    return a;
}

// driveName_ starts at 0, so this call never takes the early return for an unchanged letter.
TDirDisk::TDirDisk(IPlatform& platform) : platform_(platform) { SetDriveName('C'); }

TDirDisk::~TDirDisk() { CloseDevices(); }

void TDirDisk::SetDriveName(char value) {
    const bool letter = (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z');
    if (!letter) {
        driveValid_ = false;
        return;
    }
    // Upper-cased because VolumePath, RootOf and DriveIndex take the letter as stored.
    const char upper = (value >= 'a') ? static_cast<char>(value - 'a' + 'A') : value;
    if (upper == driveName_) return;
    // OpenVolume reuses any open handle whatever letter it was opened for, so the old volume must
    // be closed before the name changes.
    CloseDevices();
    driveName_ = upper;
    devicePath_.clear();
    driveNumber_ = DriveIndex(upper);
    driveValid_ = true;
    ClearFailure();
    // A failed query shows as TotalSectors 0; the reason stays in LastFailure.
    (void)ReadGeometry(upper);
}

// Clamped before the narrowing to uint8_t, so 300 becomes 25 instead of wrapping, and 0 becomes 1.
void TDirDisk::SetRetries(int value) { retries_ = static_cast<TRetries>(std::clamp<int>(value, RetriesMin, RetriesMax)); }

void TDirDisk::SetDevicePath(const std::string& path) {
    if (driveName_ == DevicePathDrive && path == devicePath_) return;
    CloseDevices();
    driveName_ = DevicePathDrive;
    devicePath_ = path;
    driveValid_ = !path.empty();
    ClearFailure();
    if (path.empty()) {
        // With driveValid_ false every read fails with ERROR_INVALID_DRIVE, and the zeroed counts
        // show that no device is selected.
        SelectNothing();
        return;
    }
    (void)ReadGeometry(DevicePathDrive);
}

std::string TDirDisk::VolumePath(char letter) const {
    if (letter == DevicePathDrive) return devicePath_;
    return std::string("\\\\.\\") + letter + ":";
}

std::string TDirDisk::RootOf(char letter) const { return std::string(1, letter) + ":\\"; }

std::string TDirDisk::DeviceName() const {
    if (driveName_ == DevicePathDrive) return devicePath_;
    // The platform's drive table supplies the system's device name when it has one for the letter;
    // otherwise the Win32 volume path is used.
    for (const DriveEntry& d : platform_.GetDriveTable())
        if (d.Letter == driveName_ && !d.Device.empty()) return d.Device;
    return VolumePath(driveName_);
}

void TDirDisk::SelectNothing() {
    firstSector_ = 0;
    sectors_ = 1;
    totalSectors_ = totalClusters_ = capacitySectors_ = capacityClusters_ = 0;
    geometryFromDevice_ = false;
}

bool TDirDisk::ReadGeometry(char letter) {
    // These overwrite the caller's run so that ReadSectors reads exactly sector 0; a caller sets
    // them again after selecting a drive.
    firstSector_ = 0;
    sectors_ = 1;
    geometryFromDevice_ = false;

    // A size no sector 0 read can use would refuse every later query; start over from 512.
    if (bytesPerSector_ <= 0 || bytesPerSector_ > 4096) bytesPerSector_ = 512;
    std::vector<uint8_t> scratch(4096);
    // 4095 is the last index of the 4096-byte scratch buffer, which is large enough for any sector
    // size the size check above leaves.
    if (!ReadSectors(scratch.data(), 4095)) {
        totalSectors_ = totalClusters_ = capacitySectors_ = capacityClusters_ = 0;
        return false;
    }

    // The size of the volume as its file system reports it; for a device or image selected by
    // path there is no file system to ask, and the device's own size stands in.
    uint64_t deviceBytes = 0;
    // The device's size is asked for even for a drive letter: it stands in when sector 0 has no
    // parameter block.
    const bool haveDeviceBytes = platform_.GetVolumeByteSize(volumeHandle_, deviceBytes);
    if (!haveDeviceBytes) KeepPlatformFailure("GetVolumeByteSize");
    int64_t size = -1;
    if (letter == DevicePathDrive) {
        if (haveDeviceBytes) size = static_cast<int64_t>(deviceBytes);
    } else {
        uint64_t avail = 0, total = 0, freeBytes = 0;
        if (platform_.GetDiskFreeSpaceEx(RootOf(letter), avail, total, freeBytes)) size = static_cast<int64_t>(total);
    }
    // A failed query and a size of 0 both count as no size.
    const bool sizeObtained = size > 0;

    bool result = true;
    uint64_t total = 0;
    // The sector count is taken from the first of these that is available: the boot sector's own
    // count, the volume's size divided by its sector size, or failure.
    if (const std::optional<TBootGeometry> boot = BootSectorGeometry(scratch.data())) {
        bytesPerSector_ = boot->BytesPerSector;
        sectorsPerCluster_ = boot->SectorsPerCluster;
        if (boot->TotalSectors != 0) {
            total = boot->TotalSectors;
        } else if (sizeObtained) {
            // For example, an NTFS volume of 1,048,576 bytes with 4096-byte sectors gives 256
            // sectors.
            total = static_cast<uint64_t>(size) / static_cast<uint64_t>(bytesPerSector_);
        } else {
            result = false;
            KeepFailure("ReadGeometry", ERROR_INVALID_PARAMETER);
        }
    } else {
        // No parameter block: the device's own sector size (512 for an image file) and size.
        uint32_t sectorSize = 0;
        // The sector size is asked only once the device's size is known, since the count below
        // needs both.
        bool ok = haveDeviceBytes && platform_.GetVolumeSectorSize(volumeHandle_, sectorSize);
        if (haveDeviceBytes && !ok) KeepPlatformFailure("GetVolumeSectorSize");
        // Up to 65536 bytes is accepted here, a wider range than the 4096 accepted from a
        // parameter block.
        if (ok && (!IsPowerOfTwo(sectorSize) || sectorSize < 512 || sectorSize > 65536)) {
            ok = false;
            KeepFailure("GetVolumeSectorSize", ERROR_NOT_SUPPORTED);
        }
        if (ok) {
            bytesPerSector_ = static_cast<int32_t>(sectorSize);
            // 8 stays when no cluster size is known, as for a device path or a failed query.
            sectorsPerCluster_ = 8;
            uint32_t spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
            if (letter != DevicePathDrive &&
                platform_.GetDiskFreeSpace(RootOf(letter), spc, bps, freeClusters, totalClusters)) {
                const uint64_t clusterBytes = static_cast<uint64_t>(spc) * bps;
                // For example, 4096-byte clusters on 512-byte sectors give 8. A cluster smaller
                // than a sector keeps 8.
                if (clusterBytes >= sectorSize) sectorsPerCluster_ = static_cast<int32_t>(clusterBytes / sectorSize);
            }
            // An image whose size is no multiple of the sector size ends in a partial sector;
            // its bytes are on the disk as much as the others.
            total = (deviceBytes + sectorSize - 1) / sectorSize;
            geometryFromDevice_ = true;
        } else {
            result = false;
        }
    }

    if (result) {
        // Clears failures kept by the size queries above when the geometry was found anyway.
        ClearFailure();
        totalSectors_ = total;
        // sectorsPerCluster_ is at least 1 on both paths (a power of two or a quotient of at least
        // 1), so this division is defined.
        totalClusters_ = totalSectors_ / static_cast<uint32_t>(sectorsPerCluster_);
    } else {
        totalSectors_ = totalClusters_ = 0;
    }
    if (sizeObtained) {
        // Capacity comes from the file system's total, or from the device for a path,
        // independently of the boot sector's count, so the two may differ.
        capacitySectors_ = static_cast<uint64_t>(size) / static_cast<uint64_t>(bytesPerSector_);
        capacityClusters_ = capacitySectors_ / static_cast<uint32_t>(sectorsPerCluster_);
    } else {
        capacitySectors_ = capacityClusters_ = 0;
    }
    return result;
}

bool TDirDisk::ReadSectors(uint8_t* buffer, uint32_t high) {
    ClearFailure();
    const uint64_t size = static_cast<uint64_t>(sectors_) * static_cast<uint32_t>(bytesPerSector_);
    // high + 1 is the buffer's length: 8 sectors of 512 bytes need high of at least 4095. A run of
    // 4 GiB or more is refused because one read takes a 32-bit length.
    if (static_cast<uint64_t>(high) + 1 < size || size > std::numeric_limits<uint32_t>::max()) {
        KeepFailure("ReadSectors", ERROR_INVALID_PARAMETER, -1, static_cast<int64_t>(size));
        return false;
    }
    if (!driveValid_) {
        KeepFailure("ReadSectors", ERROR_INVALID_DRIVE);
        return false;
    }
    // Refuses a sector number whose byte position would overflow 64 bits.
    if (firstSector_ > std::numeric_limits<uint64_t>::max() / static_cast<uint32_t>(bytesPerSector_)) {
        KeepFailure("ReadSectors", ERROR_INVALID_PARAMETER);
        return false;
    }
    const uint64_t position = firstSector_ * static_cast<uint32_t>(bytesPerSector_);
    for (int attempt = 0; attempt < retries_; ++attempt) {
        if (ReadVolumeNT(driveName_, static_cast<uint32_t>(size), buffer, position)) {
            ClearFailure();
            return true;
        }
    }
    // lastFailure_ keeps what the last attempt's ReadVolumeNT or OpenVolume recorded.
    return false;
}

bool TDirDisk::OpenForReads() {
    ClearFailure();
    if (!driveValid_) {
        KeepFailure("OpenVolume", ERROR_INVALID_DRIVE);
        return false;
    }
    return OpenVolume(driveName_);
}

bool TDirDisk::ReadRun(uint64_t firstSector, uint32_t sectors, uint8_t* buffer, uint32_t& bytesRead,
                       FailureContext& failure) const {
    // Writes only through its arguments. The caller's buffer must hold sectors x BytesPerSector
    // bytes; no length is checked here.
    bytesRead = 0;
    const auto bps = static_cast<uint64_t>(bytesPerSector_);
    const uint64_t size = sectors * bps;
    if (!driveValid_ || volumeHandle_ == INVALID_HANDLE_VALUE) {
        failure = Failure("ReadSectors", ERROR_INVALID_DRIVE);
        return false;
    }
    if (size > std::numeric_limits<uint32_t>::max() || firstSector > std::numeric_limits<uint64_t>::max() / bps) {
        failure = Failure("ReadSectors", ERROR_INVALID_PARAMETER, -1, static_cast<int64_t>(size));
        return false;
    }
    for (int attempt = 0; attempt < retries_; ++attempt)
        if (ReadVolumeAt(firstSector * bps, static_cast<uint32_t>(size), buffer, bytesRead, failure)) return true;
    return false;
}

void TDirDisk::AdviseReads(uint64_t firstSector, uint64_t sectors) const {
    const auto bps = static_cast<uint64_t>(bytesPerSector_);
    // Does nothing without an open volume, for zero sectors, or when the byte offset would exceed
    // half the 64-bit range. Nothing is recorded in lastFailure_ because this is only a hint.
    if (!driveValid_ || volumeHandle_ == INVALID_HANDLE_VALUE || sectors == 0 ||
        firstSector > std::numeric_limits<uint64_t>::max() / bps / 2)
        return;
    // The length is capped at totalSectors_ sectors.
    platform_.AdviseVolumeRead(volumeHandle_, firstSector * bps, std::min(sectors, totalSectors_) * bps);
}

bool TDirDisk::ReadVolumeNT(char letter, uint32_t size, uint8_t* destination, uint64_t position) {
    // An already open handle is used as it is, so a caller reading another letter closes it first,
    // as ReadFloppySectors does.
    if (!OpenVolume(letter)) return false;
    uint32_t got = 0;
    FailureContext failure;
    if (!ReadVolumeAt(position, size, destination, got, failure)) {
        lastFailure_ = failure;
        return false;
    }
    // Set only on success, so a failed read leaves the previous count.
    lastReadBytes_ = got;
    return true;
}

bool TDirDisk::ReadVolumeAt(uint64_t position, uint32_t size, uint8_t* destination, uint32_t& got,
                            FailureContext& failure) const {
    // A locked volume is read by one thread at a time, each read between its lock and unlock.
    std::unique_lock serial(lockedReads_, std::defer_lock);
    if (needDiskLock_) {
        serial.lock();
        if (!platform_.LockVolume(volumeHandle_)) {
            failure = PlatformFailure("LockVolume");
            return false;
        }
    }
    bool result = false;
    for (int attempt = 0; attempt < retries_ && !result; ++attempt) {
        // Reset on every attempt, so a failed attempt's count never reaches the caller.
        got = 0;
        result = platform_.ReadVolume(volumeHandle_, position, destination, size, got);
        if (!result) {
            failure = PlatformFailure("ReadVolume");
        } else if (got < size) {
            // A short read is only whole when it stopped at the device's end.
            uint64_t deviceBytes = 0;
            // For example, on a device of 1,000,000 bytes a 4096-byte read at 999,424 that gets
            // 576 bytes ends exactly at the device's end, and the last 3520 bytes are zeroed. A
            // read that gets 0 bytes never counts as ending there and fails with ERROR_HANDLE_EOF.
            const bool atEnd = got > 0 && platform_.GetVolumeByteSize(volumeHandle_, deviceBytes) &&
                               position + got == deviceBytes;
            if (atEnd) {
                std::memset(destination + got, 0, size - got);
            } else {
                result = false;
                failure = Failure("ReadVolume", got == 0 ? ERROR_HANDLE_EOF : ERROR_READ_FAULT,
                                  static_cast<int64_t>(position), size);
            }
        }
    }
    // Unlocked also after a failed read, which keeps its own failure.
    if (needDiskLock_ && !platform_.UnlockVolume(volumeHandle_) && result) {
        // Only a read that succeeded is turned into a failure here.
        failure = PlatformFailure("UnlockVolume");
        result = false;
    }
    return result;
}

bool TDirDisk::ReadFloppySectors(char letter, uint8_t* buffer, uint8_t floppyFormat) {
    try {
        ClearFailure();
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (platform_.GetDriveType(RootOf(letter)) != DRIVE_REMOVABLE) {
            driveValid_ = false;
            KeepFailure("ReadFloppySectors", ERROR_INVALID_DRIVE);
            return false;
        }
        // Indexes past the FloppyFormats table are refused before the lookup.
        if (floppyFormat >= FloppyFormats.size()) {
            KeepFailure("ReadFloppySectors", ERROR_INVALID_PARAMETER);
            return false;
        }
        const TFloppyFormat& format = FloppyFormats[floppyFormat];
        // The run's size and position use the format's sector size, not bytesPerSector_.
        const uint64_t size = static_cast<uint64_t>(sectors_) * static_cast<uint32_t>(format.BytesPerSector);
        if (size > std::numeric_limits<uint32_t>::max()) {
            KeepFailure("ReadFloppySectors", ERROR_INVALID_PARAMETER);
            return false;
        }
        // The open volume is the selected drive's; another letter is opened for this read only.
        const bool other = letter != driveName_;
        // Reading the selected letter keeps its open handle. Another letter is closed afterwards,
        // so the selected drive's volume opens again on its next read.
        if (other) CloseDevices();
        const bool result = ReadVolumeNT(letter, static_cast<uint32_t>(size), buffer,
                                         firstSector_ * static_cast<uint32_t>(format.BytesPerSector));
        if (other) CloseDevices();
        return result;
    } catch (...) {
        // Any exception closes the handle and gives false; lastFailure_ keeps whatever was
        // recorded before the exception.
        CloseDevices();
        return false;
    }
}

bool TDirDisk::OpenVolume(char letter) {
    if (volumeHandle_ == INVALID_HANDLE_VALUE) {
        platform_.SetErrorMode(SEM_FAILCRITICALERRORS);
        volumeHandle_ = platform_.OpenVolume(VolumePath(letter));
        if (volumeHandle_ == INVALID_HANDLE_VALUE) KeepPlatformFailure("OpenVolume");
        platform_.SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
    }
    return volumeHandle_ != INVALID_HANDLE_VALUE;
}

void TDirDisk::CloseDevices() {
    // The handle is reset so repeated calls, such as the destructor after a new selection, close
    // nothing twice.
    if (volumeHandle_ != INVALID_HANDLE_VALUE) platform_.CloseHandle(volumeHandle_);
    volumeHandle_ = INVALID_HANDLE_VALUE;
}

void TDirDisk::ClearFailure() { lastFailure_ = FailureContext{}; }

FailureContext TDirDisk::PlatformFailure(const char* operation) const {
    // The error is taken from the platform's failure context, then from its last error, then
    // ERROR_GEN_FAILURE, so a kept failure never reads as ERROR_SUCCESS.
    FailureContext f = platform_.LastFailure();
    if (f.Error == ERROR_SUCCESS) f.Error = platform_.GetLastError();
    if (f.Error == ERROR_SUCCESS) f.Error = ERROR_GEN_FAILURE;
    if (f.Operation.empty()) f.Operation = operation;
    // Name the device as this system knows it (/dev/sdb1), not by its Win32 form.
    if (f.Path.empty() || f.Path == VolumePath(driveName_)) f.Path = DeviceName();
    return f;
}

void TDirDisk::KeepPlatformFailure(const char* operation) { lastFailure_ = PlatformFailure(operation); }

FailureContext TDirDisk::Failure(const char* operation, uint32_t error, int64_t offset, int64_t length) const {
    FailureContext f;
    f.Operation = operation;
    f.Path = DeviceName();
    f.Offset = offset;
    f.Length = length;
    f.Error = error;
    return f;
}

void TDirDisk::KeepFailure(const char* operation, uint32_t error, int64_t offset, int64_t length) {
    lastFailure_ = Failure(operation, error, offset, length);
}

std::string TDirDisk::FailureReason() const {
    // An empty string means the last operation did not fail.
    if (lastFailure_.Error == ERROR_SUCCESS) return {};
    if (lastFailure_.Error == ERROR_ACCESS_DENIED) {
        // Without root the cure is plain; as root a refusal comes from the system itself
        // (a sandbox, a security module), and asking for root would mislead.
        if (!common::HasAdministratorRights()) return "Reading raw sectors needs root (" + ErrorText(ERROR_ACCESS_DENIED) + ")";
        return "The system refuses to open " + (lastFailure_.Path.empty() ? std::string("the device") : lastFailure_.Path) +
               " for reading (" + ErrorText(ERROR_ACCESS_DENIED) + ")";
    }
    return lastFailure_.Text();
}

}  // namespace inspector
