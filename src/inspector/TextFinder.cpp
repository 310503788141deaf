#include "inspector/TextFinder.h"

#include <algorithm>
#include <cstring>

namespace inspector {

namespace {

constexpr size_t kLanes = 16;
// The compiler's vector types: SSE2 on x86, NEON on ARM, plain loops elsewhere.
using Bytes16 = uint8_t __attribute__((vector_size(kLanes)));
using Words2 = uint64_t __attribute__((vector_size(kLanes)));

Bytes16 Load(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, kLanes);
    return v;
}

Bytes16 Splat(uint8_t b) {
    Bytes16 v;
    for (size_t i = 0; i < kLanes; ++i) v[i] = b;
    return v;
}

bool Any(Bytes16 v) {
    const Words2 w = reinterpret_cast<Words2>(v);
    return (w[0] | w[1]) != 0;
}

// A text's first and last bytes, spread over the lanes, and where its last byte lies.
struct TEnds {
    Bytes16 First;
    Bytes16 Last;
    size_t LastAt;
};

}  // namespace

TTextFinder::TTextFinder(std::vector<std::string> texts) : texts_(std::move(texts)) {
    for (size_t i = 0; i < texts_.size(); ++i) {
        if (texts_[i].empty()) continue;
        live_.push_back(i);
        longest_ = std::max(longest_, texts_[i].size());
        shortest_ = shortest_ == 0 ? texts_[i].size() : std::min(shortest_, texts_[i].size());
    }
}

int TTextFinder::MatchAt(const uint8_t* data, size_t at, size_t size) const {
    for (const size_t i : live_) {
        const std::string& t = texts_[i];
        if (at + t.size() <= size && data[at] == static_cast<uint8_t>(t.front()) &&
            data[at + t.size() - 1] == static_cast<uint8_t>(t.back()) && std::memcmp(data + at, t.data(), t.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Starts below `full` leave room for every text and are tested 16 at a time; the few starts
// above it, where only shorter texts fit, one by one.
int64_t TTextFinder::FindFirst(const uint8_t* data, size_t size, size_t* which) const {
    if (live_.empty() || size < shortest_) return -1;
    const size_t full = size >= longest_ ? size - longest_ + 1 : 0;
    std::vector<TEnds> ends;
    ends.reserve(live_.size());
    for (const size_t i : live_)
        ends.push_back({Splat(static_cast<uint8_t>(texts_[i].front())), Splat(static_cast<uint8_t>(texts_[i].back())),
                        texts_[i].size() - 1});
    const auto found = [&](size_t at, int text) {
        if (which != nullptr) *which = static_cast<size_t>(text);
        return static_cast<int64_t>(at);
    };
    size_t i = 0;
    for (; i + kLanes <= full; i += kLanes) {
        const Bytes16 here = Load(data + i);
        Bytes16 hits{};
        for (const TEnds& e : ends) hits |= (here == e.First) & (Load(data + i + e.LastAt) == e.Last);
        if (!Any(hits)) continue;
        for (size_t k = 0; k < kLanes; ++k)
            if (hits[k] != 0)
                if (const int t = MatchAt(data, i + k, size); t >= 0) return found(i + k, t);
    }
    for (; i + shortest_ <= size; ++i)
        if (const int t = MatchAt(data, i, size); t >= 0) return found(i, t);
    return -1;
}

int64_t TTextFinder::FindLast(const uint8_t* data, size_t size, size_t* which) const {
    if (live_.empty() || size < shortest_) return -1;
    const size_t full = size >= longest_ ? size - longest_ + 1 : 0;
    std::vector<TEnds> ends;
    ends.reserve(live_.size());
    for (const size_t i : live_)
        ends.push_back({Splat(static_cast<uint8_t>(texts_[i].front())), Splat(static_cast<uint8_t>(texts_[i].back())),
                        texts_[i].size() - 1});
    // Of the texts that begin at the same offset, the one listed first, as forwards.
    const auto found = [&](size_t at, int text) {
        if (which != nullptr) *which = static_cast<size_t>(text);
        return static_cast<int64_t>(at);
    };
    for (size_t at = size - shortest_ + 1; at-- > full;)
        if (const int t = MatchAt(data, at, size); t >= 0) return found(at, t);
    size_t end = full;  // starts below end are left, tested from the top down
    for (; end >= kLanes; end -= kLanes) {
        const size_t i = end - kLanes;
        const Bytes16 here = Load(data + i);
        Bytes16 hits{};
        for (const TEnds& e : ends) hits |= (here == e.First) & (Load(data + i + e.LastAt) == e.Last);
        if (!Any(hits)) continue;
        for (size_t k = kLanes; k-- > 0;)
            if (hits[k] != 0)
                if (const int t = MatchAt(data, i + k, size); t >= 0) return found(i + k, t);
    }
    while (end-- > 0)
        if (const int t = MatchAt(data, end, size); t >= 0) return found(end, t);
    return -1;
}

}  // namespace inspector
