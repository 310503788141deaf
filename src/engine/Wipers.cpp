/*
 * Random bytes come from one Mersenne Twister generator shared by the whole process, and a mutex
 * guards every seed and every draw from it. A wipe pass fills a buffer in one of three ways: with
 * one byte value, with a repeated text, or with random bytes between two bounds. A pass list owns
 * its passes. A method counts its passes, and a pass with verification counts as two.
 */
#include "engine/Wipers.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

namespace {
std::mt19937& Generator() {
    // The generator is built on first use. Until RandomizeFromClock or SeedRandom is called, every
    // process starts from this same seed and draws the same sequence.
    static std::mt19937 generator(5489u);
    return generator;
}
// Drives on different devices are written on threads of their own, all drawing from the one
// process-wide generator.
std::mutex& GeneratorMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

void RandomizeFromClock() {
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    const std::lock_guard lock(GeneratorMutex());
    // The high 32 bits of the tick count are XORed into the low ones, so both halves change the
    // 32-bit seed.
    Generator().seed(static_cast<uint32_t>(ticks ^ (ticks >> 32)));
}

void SeedRandom(uint32_t Seed) {
    const std::lock_guard lock(GeneratorMutex());
    Generator().seed(Seed);
}

uint32_t RandomBelow(uint32_t Range) {
    // A Range of 0 would make the bound Range - 1 wrap around to the largest uint32_t, so 0 is
    // returned without drawing.
    if (Range == 0) return 0;
    const std::lock_guard lock(GeneratorMutex());
    return std::uniform_int_distribution<uint32_t>(0, Range - 1)(Generator());
}

void TWipePass::SetBytePattern(uint8_t Value) {
    PatternKind = pkByte;
    FillByte = Value;
    Text.clear();
}

void TWipePass::SetTextPattern(const std::string& Value) {
    PatternKind = pkText;
    Text = Value;
}

uint8_t TWipePass::RandomBound(int32_t Index) const {
    switch (Index) {
    case 0: return RandomLow;
    case 1: return RandomHigh;
    default: return 0;
    }
}

void TWipePass::FillText(uint8_t* Buffer, int32_t Size) const {
    // The text ends at its first NUL, so "AB\0C" repeats as "AB". An empty text throws even when
    // Size is 0. For example, "AB" with Size 5 gives "ABABA", and "ABCD" with Size 10 gives
    // "ABCDABCD" and two spaces.
    const size_t nul = Text.find('\0');
    const size_t L = nul == std::string::npos ? Text.size() : nul;
    if (L == 0) throw EEmptyPattern();
    if (Size <= 0) return;
    const size_t B = static_cast<size_t>(Size);
    const size_t copies = B / L;
    for (size_t i = 0; i < copies; ++i) std::memcpy(Buffer + i * L, Text.data(), L);
    const size_t R = B % L;
    // Short texts stay a seamless repetition cut at the buffer's end; longer ones get a
    // neutral tail so no broken copy of the watermark is laid down.
    if (L > 3)
        std::memset(Buffer + copies * L, ' ', R);
    else
        std::memcpy(Buffer + copies * L, Text.data(), R);
}

void TWipePass::FillRandom(uint8_t* Buffer, int32_t Size) const {
    // Reversed bounds are swapped. The range is computed as uint32_t, so bounds 0 and 255 give 256
    // without wrapping. Each byte is one locked draw.
    const uint8_t low = RandomLow <= RandomHigh ? RandomLow : RandomHigh;
    const uint8_t high = RandomLow <= RandomHigh ? RandomHigh : RandomLow;
    const uint32_t range = static_cast<uint32_t>(high - low) + 1;
    for (int32_t i = 0; i < Size; ++i) Buffer[i] = static_cast<uint8_t>(low + RandomBelow(range));
}

TWipePass* TWipePassList::Items(int32_t Index) const {
    // An index out of range gives nullptr instead of throwing.
    if (Index < 0 || Index >= Count()) return nullptr;
    return Items_[static_cast<size_t>(Index)].get();
}

TWipePass* TWipePassList::Add(std::unique_ptr<TWipePass> Pass) {
    Items_.push_back(std::move(Pass));
    return Items_.back().get();
}

TWipePass* TWipeMethod::AddPass() { return Passes.Add(std::make_unique<TWipePass>()); }

int32_t TWipeMethod::TotalPassCount() const {
    int32_t total = 0;
    for (int32_t i = 0; i < PassCount(); ++i) {
        const TWipePass* pass = Pass(i);
        // Null entries are skipped. Three passes, one of them with Verify, give 4.
        if (pass != nullptr) total += pass->Verify ? 2 : 1;
    }
    return total;
}
