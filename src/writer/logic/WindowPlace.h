#pragma once
// The stored window place: "Left" and "Top" as decimal text in the section "Options" of the key
// "Software\Ferrovane\Ferrovane". Both windows (Qt and Win32) read their values through this.
#include <cstdint>
#include <string>

namespace writer {

// Read for a value or section that is missing or does not convert; never applied.
inline constexpr int32_t NoPlacementValue = 2147483647;

// A stored value's text as a signed 32-bit number; the marker when it is none.
[[nodiscard]] int32_t PlacementValueFromText(const std::string& Text);

}  // namespace writer
