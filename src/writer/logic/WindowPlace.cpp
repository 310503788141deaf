/*
 * Parses a stored window coordinate leniently and falls back to NoPlacementValue for anything that
 * is not a whole signed 32-bit decimal number.
 */
#include "writer/logic/WindowPlace.h"

#include <charconv>

namespace writer {

// Surrounding spaces and control characters, and one '+', are accepted: " +42 " gives 42 and "-7"
// gives -7, while "", "12px" and "99999999999" give the marker.
int32_t PlacementValueFromText(const std::string& Text) {
    size_t first = 0, last = Text.size();
    while (first < last && static_cast<unsigned char>(Text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(Text[last - 1]) <= ' ') --last;
    if (first < last && Text[first] == '+') ++first;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(Text.data() + first, Text.data() + last, value, 10);
    if (first == last || error != std::errc() || end != Text.data() + last) return NoPlacementValue;
    return value;
}

}  // namespace writer
