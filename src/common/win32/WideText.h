#pragma once
// Text between the windows (UTF-16) and the cores (bytes of the system's ANSI code page, the
// encoding of every path and name the platform layer hands out on Windows).
#include <string>

namespace common {

[[nodiscard]] std::wstring WideFromAnsi(const std::string& Text);
// Characters the code page cannot hold become '?' (never a best-fit look-alike).
[[nodiscard]] std::string AnsiFromWide(const std::wstring& Text);
[[nodiscard]] std::wstring WideFromUtf8(const std::string& Text);
[[nodiscard]] std::string Utf8FromWide(const std::wstring& Text);

}  // namespace common
