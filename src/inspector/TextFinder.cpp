#include "inspector/TextFinder.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FVN_WIDE_SCAN 1
#endif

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

#ifdef FVN_WIDE_SCAN
// 32 starts at a time where the processor has AVX2: the scan then costs a small part of the
// copy that brought the bytes, even with the processor shared. Up to this many texts.
constexpr size_t kWideTexts = 16;

bool HasWideScan() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The candidates among the starts [i, i + 32): bit k set when some text's first and last bytes
// lie at i + k and i + k + its length - 1.
struct TWideEnds {
    uint8_t First[kWideTexts];
    uint8_t Last[kWideTexts];
    size_t LastAt[kWideTexts];
    size_t Count = 0;
};

// Scans the starts from i up (forward) or from end down (backward) in steps of 32 while the
// step fits below `full`; `check` is asked about every candidate, in the scan's order, and a
// true answer ends the scan there. Returns where the scan stopped: the start found, or the first
// start (forward) / the end (backward) it left for the narrow scan.
// The texts' first and last bytes spread over 32 lanes, and the starts among the 32 from `at`
// where some text's first and last bytes both match.
struct TWideLanes {
    __m256i First[kWideTexts], Last[kWideTexts];
};

__attribute__((target("avx2"))) inline TWideLanes WideLanes(const TWideEnds& ends) {
    TWideLanes lanes;
    for (size_t t = 0; t < ends.Count; ++t) {
        lanes.First[t] = _mm256_set1_epi8(static_cast<char>(ends.First[t]));
        lanes.Last[t] = _mm256_set1_epi8(static_cast<char>(ends.Last[t]));
    }
    return lanes;
}

__attribute__((target("avx2"), always_inline)) inline uint32_t WideHits(const uint8_t* at, const TWideEnds& ends,
                                                                       const TWideLanes& lanes) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i hits = _mm256_setzero_si256();
    for (size_t t = 0; t < ends.Count; ++t) {
        const __m256i there = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + ends.LastAt[t]));
        hits = _mm256_or_si256(hits, _mm256_and_si256(_mm256_cmpeq_epi8(here, lanes.First[t]), _mm256_cmpeq_epi8(there, lanes.Last[t])));
    }
    return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

template <class Check>
__attribute__((target("avx2"))) bool WideFirst(const uint8_t* data, size_t full, const TWideEnds& ends, size_t& i, Check check) {
    const TWideLanes lanes = WideLanes(ends);
    for (; i + 32 <= full; i += 32) {
        for (uint32_t mask = WideHits(data + i, ends, lanes); mask != 0; mask &= mask - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            if (check(at)) {
                i = at;
                return true;
            }
        }
    }
    return false;
}

template <class Check>
__attribute__((target("avx2"))) bool WideLast(const uint8_t* data, const TWideEnds& ends, size_t& end, Check check) {
    const TWideLanes lanes = WideLanes(ends);
    for (; end >= 32; end -= 32) {
        const size_t i = end - 32;
        for (uint32_t mask = WideHits(data + i, ends, lanes); mask != 0; mask &= ~(1u << (31 - __builtin_clz(mask)))) {
            const size_t at = i + static_cast<size_t>(31 - __builtin_clz(mask));
            if (check(at)) {
                end = at;
                return true;
            }
        }
    }
    return false;
}

#ifdef __x86_64__
// 64 at a time where the processor has AVX-512BW: the compares land in mask registers, and the
// first and last bytes of a text are tested in one masked compare.
bool HasWiderScan() {
    static const bool has = __builtin_cpu_supports("avx512bw");
    return has;
}

struct TWiderLanes {
    __m512i First[kWideTexts], Last[kWideTexts];
};

__attribute__((target("avx512bw"))) inline TWiderLanes WiderLanes(const TWideEnds& ends) {
    TWiderLanes lanes;
    for (size_t t = 0; t < ends.Count; ++t) {
        lanes.First[t] = _mm512_set1_epi8(static_cast<char>(ends.First[t]));
        lanes.Last[t] = _mm512_set1_epi8(static_cast<char>(ends.Last[t]));
    }
    return lanes;
}

__attribute__((target("avx512bw"), always_inline)) inline uint64_t WiderHits(const uint8_t* at, const TWideEnds& ends,
                                                                            const TWiderLanes& lanes) {
    const __m512i here = _mm512_loadu_si512(at);
    __mmask64 hits = 0;
    for (size_t t = 0; t < ends.Count; ++t)
        hits |= _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(here, lanes.First[t]), _mm512_loadu_si512(at + ends.LastAt[t]),
                                            lanes.Last[t]);
    return static_cast<uint64_t>(hits);
}

template <class Check>
__attribute__((target("avx512bw"))) bool WiderFirst(const uint8_t* data, size_t full, const TWideEnds& ends, size_t& i, Check check) {
    const TWiderLanes lanes = WiderLanes(ends);
    for (; i + 64 <= full; i += 64) {
        for (uint64_t mask = WiderHits(data + i, ends, lanes); mask != 0; mask &= mask - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
            if (check(at)) {
                i = at;
                return true;
            }
        }
    }
    return false;
}

template <class Check>
__attribute__((target("avx512bw"))) bool WiderLast(const uint8_t* data, const TWideEnds& ends, size_t& end, Check check) {
    const TWiderLanes lanes = WiderLanes(ends);
    for (; end >= 64; end -= 64) {
        const size_t i = end - 64;
        for (uint64_t mask = WiderHits(data + i, ends, lanes); mask != 0; mask &= ~(uint64_t{1} << (63 - __builtin_clzll(mask)))) {
            const size_t at = i + static_cast<size_t>(63 - __builtin_clzll(mask));
            if (check(at)) {
                end = at;
                return true;
            }
        }
    }
    return false;
}
#endif
#endif

}  // namespace

namespace {

std::vector<TEnds> EndsOf(const std::vector<std::string>& texts, const std::vector<size_t>& live) {
    std::vector<TEnds> ends;
    ends.reserve(live.size());
    for (const size_t i : live)
        ends.push_back({Splat(static_cast<uint8_t>(texts[i].front())), Splat(static_cast<uint8_t>(texts[i].back())),
                        texts[i].size() - 1});
    return ends;
}

#ifdef FVN_WIDE_SCAN
TWideEnds WideEndsOf(const std::vector<std::string>& texts, const std::vector<size_t>& live) {
    TWideEnds wide;
    for (const size_t t : live) {
        wide.First[wide.Count] = static_cast<uint8_t>(texts[t].front());
        wide.Last[wide.Count] = static_cast<uint8_t>(texts[t].back());
        wide.LastAt[wide.Count++] = texts[t].size() - 1;
    }
    return wide;
}
#endif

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
    const std::vector<TEnds> ends = EndsOf(texts_, live_);
    const auto found = [&](size_t at, int text) {
        if (which != nullptr) *which = static_cast<size_t>(text);
        return static_cast<int64_t>(at);
    };
    size_t i = 0;
#ifdef FVN_WIDE_SCAN
    if (live_.size() <= kWideTexts && HasWideScan()) {
        const TWideEnds wide = WideEndsOf(texts_, live_);
        int text = -1;
        const auto check = [&](size_t at) { return (text = MatchAt(data, at, size)) >= 0; };
#ifdef __x86_64__
        if (HasWiderScan() && WiderFirst(data, full, wide, i, check)) return found(i, text);
#endif
        if (WideFirst(data, full, wide, i, check)) return found(i, text);
    }
#endif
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
    const std::vector<TEnds> ends = EndsOf(texts_, live_);
    // Of the texts that begin at the same offset, the one listed first, as forwards.
    const auto found = [&](size_t at, int text) {
        if (which != nullptr) *which = static_cast<size_t>(text);
        return static_cast<int64_t>(at);
    };
    for (size_t at = size - shortest_ + 1; at-- > full;)
        if (const int t = MatchAt(data, at, size); t >= 0) return found(at, t);
    size_t end = full;  // starts below end are left, tested from the top down
#ifdef FVN_WIDE_SCAN
    if (live_.size() <= kWideTexts && HasWideScan()) {
        const TWideEnds wide = WideEndsOf(texts_, live_);
        int text = -1;
        const auto check = [&](size_t at) { return (text = MatchAt(data, at, size)) >= 0; };
#ifdef __x86_64__
        if (HasWiderScan() && WiderLast(data, wide, end, check)) return found(end, text);
#endif
        if (WideLast(data, wide, end, check)) return found(end, text);
    }
#endif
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
