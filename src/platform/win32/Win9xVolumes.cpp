/*
 * Detects the Windows 9x family and reads raw sectors through the VWIN32 device. ReadSectors
 * splits a request into chunks of at most vwin32::MaxSectorsPerRead. For each chunk it builds a
 * disk I/O packet and an absolute-read request, then hands them to Send. Send runs DeviceIoControl
 * and turns either a failed call or a failed service into a DWORD error. The channel passed in
 * comes from OpenChannel.
 */
#include "platform/win32/Win9xVolumes.h"

#include <algorithm>

namespace platform::win9x {

namespace {
OSVERSIONINFOA Version() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ::GetVersionExA(&info);
    return info;
}
}  // namespace

bool Running() { return Version().dwPlatformId == VER_PLATFORM_WIN32_WINDOWS; }

uint32_t BuildNumber() { return Version().dwBuildNumber & 0xFFFF; }

::HANDLE OpenChannel() {
    return ::CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

bool Send(::HANDLE channel, vwin32::Request& request, DWORD& error) {
    DWORD returned = 0;
    // The registers are both input and output buffer, so after the call they hold what the service
    // returned.
    if (!::DeviceIoControl(channel, request.ControlCode, &request.Registers, sizeof request.Registers, &request.Registers,
                           sizeof request.Registers, &returned, nullptr)) {
        error = ::GetLastError();
        return false;
    }
    if (!vwin32::Succeeded(request.Registers)) {
        // The DOS error in AX; 0 would say nothing, so the generic read fault then.
        error = request.Registers.EAX & 0xFFFF;
        if (error == 0) error = ERROR_READ_FAULT;
        return false;
    }
    return true;
}

bool ReadSectors(::HANDLE channel, int drive, uint32_t first, uint32_t sectors, uint32_t bytesPerSector, void* buffer,
                 DWORD& error) {
    // Asked once per call; the flag picks the request form AbsoluteRead builds for every chunk.
    const bool fat32 = vwin32::Fat32Capable(BuildNumber());
    auto* at = static_cast<uint8_t*>(buffer);
    while (sectors > 0) {
        const uint32_t n = std::min(sectors, vwin32::MaxSectorsPerRead);
        // The services take 32-bit addresses: this program is a 32-bit one.
        vwin32::DiskIo packet =
            vwin32::ReadPacket(first, static_cast<uint16_t>(n), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)));
        vwin32::Request read = vwin32::AbsoluteRead(drive, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&packet)), fat32);
        if (!Send(channel, read, error)) return false;
        first += n;
        sectors -= n;
        // The buffer must hold sectors × bytesPerSector bytes; for example, a chunk of 128 sectors
        // of 512 bytes moves the write position on by 65,536.
        at += static_cast<size_t>(n) * bytesPerSector;
    }
    return true;
}

}  // namespace platform::win9x
