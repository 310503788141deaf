#pragma once
// UTF-8 as both programs and fvn read it: where a well-formed sequence begins and how long it is.
#include <cstddef>
#include <string_view>

namespace common {

// The length of the well-formed UTF-8 sequence of two to four bytes that begins at `at`
// (shortest form, no surrogates, at most U+10FFFF); 0 when none begins there.
[[nodiscard]] size_t Utf8SequenceLength(std::string_view bytes, size_t at);

}  // namespace common
