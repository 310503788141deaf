#include "common/SystemText.h"

#include <windows.h>

#include <algorithm>

#include "common/TextEncodings.h"

namespace common {

namespace {

std::wstring Wide(std::string_view text, UINT codePage) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(n, 0)), L'\0');
    if (n > 0) ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// Whether the ANSI code page takes more than one byte for some characters (East Asian Windows).
bool DoubleByteCodePage() {
    CPINFO info{};
    return ::GetACP() != CP_UTF8 && ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

// The wide text in the ANSI code page; false when a character had to be replaced. Without
// WC_NO_BEST_FIT_CHARS Windows writes "L" for "Ł" and says nothing. On a double-byte code page
// only characters of one byte count: a watermark is one byte a character, which is what a search
// on either system can look for.
bool Narrow(const std::wstring& wide, std::string& out) {
    if (wide.empty()) {
        out.clear();
        return true;
    }
    const UINT acp = ::GetACP();
    // The UTF-8 code page takes no flags and holds everything.
    const DWORD flags = acp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = acp == CP_UTF8 ? nullptr : &usedDefault;
    const int n = ::WideCharToMultiByte(acp, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, used);
    if (n <= 0) return false;
    std::string bytes(static_cast<size_t>(n), '\0');
    usedDefault = FALSE;
    ::WideCharToMultiByte(acp, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, used);
    if (usedDefault) return false;
    if (DoubleByteCodePage() && bytes.size() != wide.size()) return false;
    out = std::move(bytes);
    return true;
}

}  // namespace

std::string SystemEncodingName() {
    const UINT acp = ::GetACP();
    return acp == CP_UTF8 ? "UTF-8" : CodePageName(static_cast<int>(acp));
}

bool ToSystemText(std::string_view utf8, std::string& out, std::u32string* unheld) {
    if (Narrow(Wide(utf8, CP_UTF8), out)) return true;
    if (unheld != nullptr) {
        // Which characters: each one on its own.
        std::u32string chars;
        if (DecodeUtf8(utf8, chars)) {
            for (const char32_t c : chars) {
                std::string one;
                if (!Narrow(Wide(EncodeUtf8(std::u32string(1, c)), CP_UTF8), one) && unheld->find(c) == std::u32string::npos)
                    *unheld += c;
            }
        }
    }
    return false;
}

std::string SystemTextToUtf8(std::string_view text) {
    const std::wstring wide = Wide(text, CP_ACP);
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace common
