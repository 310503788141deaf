#pragma once
// Raw volume reads on the Windows 9x family, where "\\.\E:" cannot be opened: the DOS absolute
// disk read through the VWIN32 device. The Win32 backend chooses this way when the system says
// it is of that family, behind the same raw-volume calls as the volume device on NT.
#include <windows.h>

#include <cstdint>

#include "platform/Vwin32Requests.h"

namespace platform::win9x {

// Whether this is Windows 95, 98 or Me (GetVersionExA's platform identifier), and its build.
[[nodiscard]] bool Running();
[[nodiscard]] uint32_t BuildNumber();

// The channel to VWIN32, closed with CloseHandle; INVALID_HANDLE_VALUE when it cannot be opened.
[[nodiscard]] ::HANDLE OpenChannel();
// Sends a request and takes back the registers the service returned; false when the call
// itself failed or the service set the carry flag, with the system's or the service's error
// (AX) in `error`.
bool Send(::HANDLE channel, vwin32::Request& request, DWORD& error);
// `sectors` sectors of drive `drive` (0 = A:) from `first` into `buffer`, in reads of at most
// 65,535 sectors.
bool ReadSectors(::HANDLE channel, int drive, uint32_t first, uint32_t sectors, uint32_t bytesPerSector, void* buffer,
                 DWORD& error);

}  // namespace platform::win9x
