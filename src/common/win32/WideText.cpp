/*
 * Converts between UTF-16 and byte strings in the ANSI code page or UTF-8 with the Win32
 * conversion calls, each in two steps: a first call with no buffer measures the output length, a
 * second fills a string of exactly that size.
 */
#include "common/win32/WideText.h"

#include <windows.h>

namespace common {

namespace {

std::wstring Widen(UINT CodePage, const std::string& Text) {
    // An empty text returns at once instead of calling the conversion with a zero length.
    if (Text.empty()) return {};
    const int length = ::MultiByteToWideChar(CodePage, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CodePage, 0, Text.data(), static_cast<int>(Text.size()), wide.data(), length);
    return wide;
}

}  // namespace

std::wstring WideFromAnsi(const std::string& Text) { return Widen(CP_ACP, Text); }

std::wstring WideFromUtf8(const std::string& Text) { return Widen(CP_UTF8, Text); }

std::string Utf8FromWide(const std::wstring& Text) {
    if (Text.empty()) return {};
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), bytes.data(), length, nullptr,
                          nullptr);
    return bytes;
}

std::string AnsiFromWide(const std::wstring& Text) {
    if (Text.empty()) return {};
    // WC_NO_BEST_FIT_CHARS keeps Windows from writing a look-alike such as "L" for "Ł"; such
    // characters become the code page's default character instead.
    const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Text.data(), static_cast<int>(Text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Text.data(), static_cast<int>(Text.size()), bytes.data(),
                          length, nullptr, nullptr);
    return bytes;
}

}  // namespace common
