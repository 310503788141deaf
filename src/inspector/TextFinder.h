#pragma once
// TTextFinder: finds one of several byte strings (a text in its encodings) in a block of bytes,
// first or last occurrence, compared byte for byte. It tests 16 positions at a time on each
// text's first and last bytes and compares a whole text only where both match, so it keeps up
// with reads from the page cache.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace inspector {

class TTextFinder {
public:
    TTextFinder() = default;
    explicit TTextFinder(std::string text) : TTextFinder(std::vector<std::string>{std::move(text)}) {}
    // Empty texts are never found.
    explicit TTextFinder(std::vector<std::string> texts);

    [[nodiscard]] const std::vector<std::string>& Texts() const { return texts_; }
    // The longest text's length.
    [[nodiscard]] size_t Size() const { return longest_; }

    // Offset of the first / last occurrence of any of the texts that lies wholly in
    // data[0, size); -1 when there is none. `which` gets the index of the text found there (of two
    // that begin at the same offset, the one listed first).
    [[nodiscard]] int64_t FindFirst(const uint8_t* data, size_t size, size_t* which = nullptr) const;
    [[nodiscard]] int64_t FindLast(const uint8_t* data, size_t size, size_t* which = nullptr) const;

private:
    // The index of the first text that occurs at data + at and fits in size bytes; -1 when none.
    [[nodiscard]] int MatchAt(const uint8_t* data, size_t at, size_t size) const;

    std::vector<std::string> texts_;
    std::vector<size_t> live_;  // indices of the non-empty texts
    size_t longest_ = 0;
    size_t shortest_ = 0;  // of the non-empty texts
};

}  // namespace inspector
