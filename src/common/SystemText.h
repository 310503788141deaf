#pragma once
// The system's own text: what the programs write a watermark in and hand to the system as names.
// UTF-8 on Linux; on Windows the ANSI code page, one byte a character (Windows-1252 on Western
// systems), as the Windows programs have always written it.
#include <string>
#include <string_view>

namespace common {

// "UTF-8", "Windows-1252", ...
[[nodiscard]] std::string SystemEncodingName();

// UTF-8 text in the system's own encoding, never with a stand-in for a character the encoding
// lacks: then false, and `unheld` lists each such character once.
[[nodiscard]] bool ToSystemText(std::string_view utf8, std::string& out, std::u32string* unheld = nullptr);

// The system's own text as UTF-8 (on Linux the bytes as they are).
[[nodiscard]] std::string SystemTextToUtf8(std::string_view text);

}  // namespace common
