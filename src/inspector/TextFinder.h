#pragma once
// TTextFinder: finds a byte string in a block of bytes, first or last occurrence, compared byte
// for byte. It tests 16 positions at a time on the text's first and last bytes and compares the
// whole text only where both match, so it keeps up with reads from the page cache.
#include <cstddef>
#include <cstdint>
#include <string>

namespace inspector {

class TTextFinder {
public:
    TTextFinder() = default;
    explicit TTextFinder(std::string text) : text_(std::move(text)) {}

    [[nodiscard]] const std::string& Text() const { return text_; }
    [[nodiscard]] size_t Size() const { return text_.size(); }

    // Offset of the first / last occurrence lying wholly in data[0, size); -1 when there is
    // none. An empty text is never found.
    [[nodiscard]] int64_t FindFirst(const uint8_t* data, size_t size) const;
    [[nodiscard]] int64_t FindLast(const uint8_t* data, size_t size) const;

private:
    [[nodiscard]] bool MatchesAt(const uint8_t* at) const;

    std::string text_;
};

}  // namespace inspector
