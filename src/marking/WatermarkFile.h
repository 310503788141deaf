#pragma once
// Watermark files (".fvn"): the text byte for byte, no header, no terminator. Shared by the
// wizard's load and save links and by `fvn write --file`. No Qt here, so the command-line
// program can use it without a GUI library.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/TextEncodings.h"

namespace marking {

// A file could not be opened, created, read or written; what() is the text shown to the user.
class EWatermarkFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A typed watermark holds characters that the system's own encoding cannot hold (the ANSI code
// page on Windows); what() names them.
class EWatermarkTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A watermark typed as UTF-8 (a command line, a text box) in the system's own text, line breaks
// normalised. Windows writes a watermark in its ANSI code page, a byte a character; a character
// the page lacks would be written as "?" or a look-alike, so it is refused instead
// (EWatermarkTextError). On Linux the text stays UTF-8.
[[nodiscard]] std::string WatermarkOfText(std::string_view utf8);

// CR LF, a lone CR and a lone LF all become one CR LF (so LF CR gives two line breaks).
[[nodiscard]] std::string NormalizeLineBreaks(std::string_view bytes);

// The largest watermark file read; a watermark is far smaller (one pattern block).
inline constexpr uint64_t MaxWatermarkFileBytes = 1u << 20;

// The file's text as the text box takes it: line breaks normalised, cut at the first NUL, a UTF-8
// byte order mark left out, a UTF-16 file (with its byte order mark) read as the text it holds. Where the system's text is a code page (Windows), a file that is
// well-formed UTF-8 is converted to it as a typed text is (refused, as EWatermarkFileError, when
// the page cannot hold it); any other file is taken as that code page already.
// Throws EWatermarkFileError: "Cannot open file "<name>". <reason>", "Stream read error", or a
// refusal, before reading, of a file that is not a regular file or is larger than 1 MiB.
[[nodiscard]] std::string LoadWatermarkFile(const std::string& fileName);

// A watermark to look for (verify): the encodings a mark of it may lie in, this system's own
// bytes first where its encoding holds the text. Never refused for the code page: a mark written
// by the other system is to be found whatever this one could write.
struct TSoughtWatermark {
    std::string Utf8;  // the text in UTF-8 (the bytes as they are where they are not UTF-8)
    std::vector<common::TEncodedText> Encodings;
};
// A typed text (UTF-8), line breaks normalised.
[[nodiscard]] TSoughtWatermark SoughtWatermarkOfText(std::string_view utf8);
// A watermark file, read as LoadWatermarkFile reads it; throws EWatermarkFileError as it does.
[[nodiscard]] TSoughtWatermark SoughtWatermarkOfFile(const std::string& fileName);

// Creates or truncates the file and writes the text exactly, nothing added.
// Throws EWatermarkFileError: "Cannot create file "<name>". <reason>" or "Stream write error".
void SaveWatermarkFile(const std::string& fileName, std::string_view text);

}  // namespace marking
