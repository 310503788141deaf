/*
 * Sets test files hidden or read-only the way the system keeps them, and tells whether a Windows
 * build runs under Wine.
 */
#include "FileAttributes.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

namespace fs = std::filesystem;

void MakeHidden([[maybe_unused]] const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // Adds the hidden bit to the attributes already there; a path whose attributes cannot be read
    // is left unchanged.
    if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
#endif
}

void MakeReadOnly(const std::string& path) {
    // Removes every write bit and keeps the read and execute bits.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

bool RunsUnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports wine_get_version, so finding it marks the run as Wine.
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace testsupport
