// Reads one sector of a drive the Windows 9x way, through the Win32 backend, and checks that a
// text lies at an offset in it. Run as a program that Wine tells it is Windows 95 (interrupt
// 25h through VWIN32; Wine has no function 7305h), it shows that the backend chooses that way
// and that its requests read the right sector.
// Usage: win9x_read_probe LETTER SECTOR OFFSET TEXT
// The sector is read into memory at 0x10000000 when it can be had there: Wine takes the
// transfer address of interrupt 25h for a 16:16 pointer, which a flat address whose upper half
// names no local selector survives.
#include "platform/win32/Win32Platform.h"

// Taken before <windows.h> makes the name a macro.
static const platform::HANDLE kNoHandle = platform::INVALID_HANDLE_VALUE;

#include "platform/win32/Win9xVolumes.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::printf("usage: win9x_read_probe LETTER SECTOR OFFSET TEXT\n");
        return 2;
    }
    const char letter = argv[1][0];
    const uint64_t sector = std::strtoull(argv[2], nullptr, 10);
    const size_t offset = std::strtoul(argv[3], nullptr, 10);
    const std::string text = argv[4];
    if (!platform::win9x::Running()) {
        std::printf("FAILED: the system does not say it is of the Windows 9x family\n");
        return 1;
    }
    std::printf("Windows 9x family, build %u\n", platform::win9x::BuildNumber());
    platform::Win32Platform os(std::string(1, letter));
    const platform::HANDLE volume = os.OpenVolume(std::string("\\\\.\\") + letter + ":");
    if (volume == kNoHandle) {
        std::printf("FAILED: OpenVolume: %s\n", os.LastFailure().Text().c_str());
        return 1;
    }
    void* memory = VirtualAlloc(reinterpret_cast<void*>(0x10000000), 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) memory = VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    auto* bytes = static_cast<uint8_t*>(memory);
    uint32_t got = 0;
    if (!os.ReadVolume(volume, sector * 512, bytes, 512, got)) {
        std::printf("FAILED: ReadVolume: %s\n", os.LastFailure().Text().c_str());
        return 1;
    }
    os.CloseHandle(volume);
    if (got != 512 || offset + text.size() > 512 || std::memcmp(bytes + offset, text.data(), text.size()) != 0) {
        std::printf("FAILED: sector %llu does not hold the text at offset %zu\n", static_cast<unsigned long long>(sector), offset);
        return 1;
    }
    std::printf("PASSED: sector %llu read through VWIN32 holds the text at offset %zu\n",
                static_cast<unsigned long long>(sector), offset);
    return 0;
}
