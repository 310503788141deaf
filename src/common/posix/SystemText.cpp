#include "common/SystemText.h"

namespace common {

// Linux names and texts are bytes, UTF-8 by convention: nothing to convert, nothing to refuse.
std::string SystemEncodingName() { return "UTF-8"; }

bool ToSystemText(std::string_view utf8, std::string& out, std::u32string* /*unheld*/) {
    out.assign(utf8);
    return true;
}

std::string SystemTextToUtf8(std::string_view text) { return std::string(text); }

}  // namespace common
