#pragma once
// The encodings a watermark can lie on a disk in. The Linux programs write UTF-8; the Windows
// programs write the system's ANSI code page (one byte a character), and a text may also have
// been written as UTF-16LE by other tools. A search has to look for all of them, so that a mark
// made on one system is found on the other. No system calls here: the code pages are tables of
// our own, the same on both systems.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A text as the bytes of one encoding.
struct TEncodedText {
    std::string Encoding;  // "UTF-8", "Windows-1252", "UTF-16LE", "ASCII", ...
    std::string Bytes;
};

// Code points of well-formed UTF-8; false (and `out` unchanged) when it is not well-formed.
[[nodiscard]] bool DecodeUtf8(std::string_view utf8, std::u32string& out);
[[nodiscard]] std::string EncodeUtf8(std::u32string_view text);
[[nodiscard]] std::string EncodeUtf16Le(std::u32string_view text);

// The single-byte Windows code pages known here: 874 and 1250 to 1258.
[[nodiscard]] std::vector<int> SingleByteCodePages();
// "Windows-1252"; "code page 932" for a page without a table here.
[[nodiscard]] std::string CodePageName(int codePage);
// The text in a single-byte Windows code page. False when the page lacks a character (or is not
// known here): `unheld` then lists each such character once, in order of appearance.
[[nodiscard]] bool EncodeCodePage(std::u32string_view text, int codePage, std::string& out,
                                  std::u32string* unheld = nullptr);
// The bytes of a single-byte Windows code page as code points; false when one is undefined there.
[[nodiscard]] bool DecodeCodePage(std::string_view bytes, int codePage, std::u32string& out);

// "U+65E5, U+672C": characters named so that any console shows them.
[[nodiscard]] std::string CodePointList(std::u32string_view characters);

// Every byte string under which either system may have written a text given as UTF-8: UTF-8,
// then each single-byte Windows code page that holds the text (Windows-1252 first), then
// UTF-16LE. A text of ASCII alone is the same in UTF-8 and every code page: it is tried once, as
// "ASCII". A text that is not well-formed UTF-8 is taken as the bytes given ("as given").
[[nodiscard]] std::vector<TEncodedText> SearchEncodings(std::string_view text);

// The encodings of a watermark held as a system writes it (`ownBytes` in `ownEncoding`): those
// very bytes first, then every other encoding of the same text, without repeats.
[[nodiscard]] std::vector<TEncodedText> WatermarkEncodings(std::string_view ownBytes, std::string_view asUtf8,
                                                           std::string_view ownEncoding);

namespace detail {
struct TCodePageTable {
    int CodePage;
    uint16_t Upper[128];  // 0x80 .. 0xFF; 0 = undefined
};
extern const TCodePageTable CodePageTables[];
extern const size_t CodePageTableCount;
}  // namespace detail

}  // namespace common
