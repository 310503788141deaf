/*
 * Converts text between UTF-8, code points, UTF-16LE and the single-byte Windows code pages in
 * detail::CodePageTables, and lists the byte forms in which a watermark may lie on a disk.
 * DecodeUtf8 turns the text into code points, and EncodeCodePage and EncodeUtf16Le produce the
 * candidate bytes. SearchEncodings and WatermarkEncodings gather these candidates without keeping
 * two equal byte strings. A code page that has no table holds only ASCII and cannot be decoded.
 */
#include "common/TextEncodings.h"

#include <algorithm>
#include <cstdio>

#include "common/Utf8.h"

namespace common {

namespace {

// Returns nullptr for a code page that has no table.
const detail::TCodePageTable* TableOf(int codePage) {
    for (size_t i = 0; i < detail::CodePageTableCount; ++i)
        if (detail::CodePageTables[i].CodePage == codePage) return &detail::CodePageTables[i];
    return nullptr;
}

bool HasNonAscii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The first entry for a byte string stays, so its label wins when two encodings give the same
// bytes.
void AddOnce(std::vector<TEncodedText>& list, TEncodedText text) {
    for (const TEncodedText& t : list)
        if (t.Bytes == text.Bytes) return;
    list.push_back(std::move(text));
}

}  // namespace

bool DecodeUtf8(std::string_view utf8, std::u32string& out) {
    std::u32string text;
    text.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            text += static_cast<char32_t>(b);
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(utf8, i);
        // An invalid sequence fails the whole decode and leaves out unchanged.
        if (n == 0) return false;
        // The mask 0x7F >> n strips the lead byte's length bits. For n = 2 it keeps the low five
        // bits, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        char32_t c = b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        text += c;
        i += n;
    }
    out = std::move(text);
    return true;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string EncodeUtf16Le(std::u32string_view text) {
    std::string out;
    out.reserve(2 * text.size());
    const auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (const char32_t c : text) {
        // A character up to U+FFFF is one unit with the low byte first. Above that it becomes a
        // surrogate pair: U+1F600 gives 0xD83D, then 0xDE00.
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::vector<int> SingleByteCodePages() {
    std::vector<int> pages;
    for (size_t i = 0; i < detail::CodePageTableCount; ++i) pages.push_back(detail::CodePageTables[i].CodePage);
    return pages;
}

std::string CodePageName(int codePage) {
    return (TableOf(codePage) != nullptr ? "Windows-" : "code page ") + std::to_string(codePage);
}

bool EncodeCodePage(std::u32string_view text, int codePage, std::string& out, std::u32string* unheld) {
    const detail::TCodePageTable* table = TableOf(codePage);
    std::string bytes;
    bytes.reserve(text.size());
    bool all = true;
    for (const char32_t c : text) {
        // ASCII maps to itself in every code page. Other characters are looked up among the 128
        // upper entries, where zero marks an unused byte.
        int byte = c < 0x80 ? static_cast<int>(c) : -1;
        for (int k = 0; byte < 0 && table != nullptr && k < 128; ++k)
            if (table->Upper[k] != 0 && table->Upper[k] == c) byte = 0x80 + k;
        if (byte < 0) {
            all = false;
            // Without an unheld list the first missing character ends the call. With a list, the
            // loop collects each missing character once. Either way, out is left unchanged on
            // failure.
            if (unheld == nullptr) return false;
            if (unheld->find(c) == std::u32string::npos) *unheld += c;
            continue;
        }
        bytes += static_cast<char>(byte);
    }
    if (all) out = std::move(bytes);
    return all;
}

bool DecodeCodePage(std::string_view bytes, int codePage, std::u32string& out) {
    const detail::TCodePageTable* table = TableOf(codePage);
    if (table == nullptr) return false;
    std::u32string text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        const char32_t c = u < 0x80 ? u : table->Upper[u - 0x80];
        // A zero entry means the byte is undefined in that code page, which fails the decode. Byte
        // 0x00 itself is ASCII and decodes to U+0000.
        if (c == 0 && u != 0) return false;
        text += c;
    }
    out = std::move(text);
    return true;
}

std::string CodePointList(std::u32string_view characters) {
    std::string list;
    for (const char32_t c : characters) {
        char name[16];
        // The code is padded to at least four hex digits, so 0xE9 is written U+00E9.
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    return list;
}

std::vector<TEncodedText> SearchEncodings(std::string_view text) {
    std::u32string chars;
    // Input that is not valid UTF-8 is searched only as its raw bytes, with no UTF-16 form.
    if (!DecodeUtf8(text, chars)) return {{"as given", std::string(text)}};
    std::vector<TEncodedText> list;
    // ASCII text has the same bytes in UTF-8 and in every code page, so one entry covers them all.
    if (!HasNonAscii(text)) {
        list.push_back({"ASCII", std::string(text)});
    } else {
        list.push_back({"UTF-8", std::string(text)});
        std::vector<int> pages = SingleByteCodePages();
        // Moves 1252 to the front and keeps the rest in table order, so bytes that several pages
        // share get the Windows-1252 label.
        std::stable_partition(pages.begin(), pages.end(), [](int p) { return p == 1252; });
        for (const int page : pages) {
            std::string bytes;
            if (EncodeCodePage(chars, page, bytes)) AddOnce(list, {CodePageName(page), std::move(bytes)});
        }
    }
    // Empty text adds no UTF-16LE entry.
    if (!text.empty()) AddOnce(list, {"UTF-16LE", EncodeUtf16Le(chars)});
    return list;
}

std::vector<TEncodedText> WatermarkEncodings(std::string_view ownBytes, std::string_view asUtf8,
                                             std::string_view ownEncoding) {
    // The system's own bytes come first, labelled ASCII when they hold no byte of 0x80 or more.
    // The search forms of the UTF-8 text follow, and any that repeat bytes already listed are
    // dropped.
    std::vector<TEncodedText> list{{HasNonAscii(ownBytes) ? std::string(ownEncoding) : "ASCII", std::string(ownBytes)}};
    for (TEncodedText& other : SearchEncodings(asUtf8)) AddOnce(list, std::move(other));
    return list;
}

}  // namespace common
