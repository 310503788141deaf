#pragma once
// UTF-8 (the cores' texts) to and from UTF-16 (the W calls of the windows).
#include <string>
#include <string_view>

namespace common {

[[nodiscard]] std::wstring Widen(std::string_view utf8);
[[nodiscard]] std::string Narrow(std::wstring_view utf16);

}  // namespace common
