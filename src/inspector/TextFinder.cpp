#include "inspector/TextFinder.h"

#include <cstring>

namespace inspector {

namespace {

constexpr size_t kLanes = 16;
// Four vectors a round: one test for all of them keeps the loop short between branches.
constexpr size_t kBlock = 4 * kLanes;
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

}  // namespace

bool TTextFinder::MatchesAt(const uint8_t* at) const { return std::memcmp(at, text_.data(), text_.size()) == 0; }

int64_t TTextFinder::FindFirst(const uint8_t* data, size_t size) const {
    const size_t m = text_.size();
    if (m == 0 || size < m) return -1;
    const size_t positions = size - m + 1;  // candidate starts 0 .. size - m
    const auto first = static_cast<uint8_t>(text_.front());
    const auto last = static_cast<uint8_t>(text_.back());
    const Bytes16 vFirst = Splat(first);
    const Bytes16 vLast = Splat(last);
    size_t i = 0;
    for (; i + kBlock <= positions; i += kBlock) {
        const uint8_t* p = data + i;
        const uint8_t* q = data + i + m - 1;
        const Bytes16 any = ((Load(p) == vFirst) & (Load(q) == vLast)) | ((Load(p + 16) == vFirst) & (Load(q + 16) == vLast)) |
                            ((Load(p + 32) == vFirst) & (Load(q + 32) == vLast)) |
                            ((Load(p + 48) == vFirst) & (Load(q + 48) == vLast));
        if (!Any(any)) continue;
        for (size_t k = 0; k < kBlock; ++k)
            if (p[k] == first && q[k] == last && MatchesAt(p + k)) return static_cast<int64_t>(i + k);
    }
    for (; i + kLanes <= positions; i += kLanes) {
        const Bytes16 hits = (Load(data + i) == vFirst) & (Load(data + i + m - 1) == vLast);
        if (!Any(hits)) continue;
        for (size_t k = 0; k < kLanes; ++k)
            if (hits[k] != 0 && MatchesAt(data + i + k)) return static_cast<int64_t>(i + k);
    }
    for (; i < positions; ++i)
        if (data[i] == first && data[i + m - 1] == last && MatchesAt(data + i)) return static_cast<int64_t>(i);
    return -1;
}

int64_t TTextFinder::FindLast(const uint8_t* data, size_t size) const {
    const size_t m = text_.size();
    if (m == 0 || size < m) return -1;
    const auto first = static_cast<uint8_t>(text_.front());
    const auto last = static_cast<uint8_t>(text_.back());
    const Bytes16 vFirst = Splat(first);
    const Bytes16 vLast = Splat(last);
    size_t end = size - m + 1;  // candidate starts below end, tested from the top down
    for (; end >= kBlock; end -= kBlock) {
        const uint8_t* p = data + end - kBlock;
        const uint8_t* q = p + m - 1;
        const Bytes16 any = ((Load(p) == vFirst) & (Load(q) == vLast)) | ((Load(p + 16) == vFirst) & (Load(q + 16) == vLast)) |
                            ((Load(p + 32) == vFirst) & (Load(q + 32) == vLast)) |
                            ((Load(p + 48) == vFirst) & (Load(q + 48) == vLast));
        if (!Any(any)) continue;
        for (size_t k = kBlock; k-- > 0;)
            if (p[k] == first && q[k] == last && MatchesAt(p + k)) return static_cast<int64_t>(end - kBlock + k);
    }
    for (; end >= kLanes; end -= kLanes) {
        const size_t i = end - kLanes;
        const Bytes16 hits = (Load(data + i) == vFirst) & (Load(data + i + m - 1) == vLast);
        if (!Any(hits)) continue;
        for (size_t k = kLanes; k-- > 0;)
            if (hits[k] != 0 && MatchesAt(data + i + k)) return static_cast<int64_t>(i + k);
    }
    while (end-- > 0)
        if (data[end] == first && data[end + m - 1] == last && MatchesAt(data + end)) return static_cast<int64_t>(end);
    return -1;
}

}  // namespace inspector
