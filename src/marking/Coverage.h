#pragma once
// Proof of a mark: how much of a drive's free space holds the watermark on its raw volume, read
// back sector by sector. A sector counts when it holds, byte for byte, one of the sector-sized
// slices of the pattern block as the run lays it down: every temporary file restarts the block
// at each multiple of its size, and file-system blocks are whole sectors, so every sector of a
// filled file holds one such slice, whatever the file system's block size.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/TextEncodings.h"

namespace marking {

// The block the run writes over and over.
inline constexpr int32_t PatternBlockSize = 65536;

// The watermark repeated end to end over the block, the rest filled as the engine fills it.
[[nodiscard]] std::string PatternBlock(const std::string& Watermark);

// Tells sectors that hold a slice of the pattern block of a watermark, in any of its encodings,
// from all others.
class TPatternSlices {
public:
    TPatternSlices(const std::string& Watermark, uint32_t SectorSize);
    // The watermark as each of its encodings lays it down (an encoding longer than a block is
    // left out: no run writes it).
    TPatternSlices(const std::vector<std::string>& Watermarks, uint32_t SectorSize);

    [[nodiscard]] uint32_t SectorSize() const { return FSectorSize; }
    // Whether the sector-sized bytes at Sector are one of the slices.
    [[nodiscard]] bool Holds(const uint8_t* Sector) const { return Which(Sector) >= 0; }
    // The index of the watermark whose slice the sector holds; -1 when none.
    [[nodiscard]] int Which(const uint8_t* Sector) const;
    // Where in the watermarks' blocks, one after the other, a slice with the sector's bytes
    // begins; -1 when none does.
    [[nodiscard]] int32_t Find(const uint8_t* Sector) const;
    // How many of the whole sectors in Data hold a slice; PerWatermark (one count per watermark,
    // added to) says of which.
    [[nodiscard]] uint64_t Count(const uint8_t* Data, size_t Bytes, std::vector<uint64_t>* PerWatermark = nullptr) const;

private:
    uint32_t FSectorSize;
    std::string FBlock;             // the watermarks' blocks one after the other
    std::vector<uint32_t> FSlices;  // offsets of the distinct slices in FBlock
    // Open addressing on the first 8 bytes: most sectors are turned away by one probe.
    std::vector<uint64_t> FKeys;
    std::vector<int32_t> FFirst;  // index into FSlices of the first slice with that key, -1 empty
    uint32_t FMask = 0;
};

struct TCoverage {
    char Letter = 0;
    uint32_t SectorSize = 0;
    int64_t VolumeBytes = 0;    // the raw volume's size
    int64_t ReadBytes = 0;      // bytes of it read (all of it unless sampled)
    int64_t MarkedBytes = 0;    // bytes in sectors that hold the pattern (estimated when sampled)
    int64_t KeptMarkBytes = 0;  // of which the kept mark's file holds, not free space
    int64_t FreeBytes = 0;      // the free space a run can fill on the volume now
    bool Sampled = false;
    double Margin = 0;          // points either side, 95% confidence (sampled only)
    // The encoding most marked sectors hold the watermark in ("UTF-8", "Windows-1252", ...);
    // empty when none does.
    std::string Encoding;

    // Share of the free space that holds the watermark, 0 to 100.
    [[nodiscard]] double Percent() const;
    // "98.7% of the free space that can be filled holds the watermark (1,912.3 of 1,937.0 MiB)";
    // when sampled "about 98.7% (± 0.4 points) of ...".
    [[nodiscard]] std::string ShareText() const;
    // "Drive E: " and the share.
    [[nodiscard]] std::string Line() const;
};

// Bytes a sample reads (all of a smaller volume).
inline constexpr int64_t SampleReadBytes = int64_t{256} << 20;

struct TCoverageOptions {
    // Read an evenly spread share of the volume instead of all of it.
    bool Sample = false;
    // Raised now and then with the bytes read so far and the bytes to read.
    std::function<void(int64_t Done, int64_t Total)> OnProgress;
    // Asked after every chunk; true ends the reading, which then fails with "the check was stopped".
    std::function<bool()> ShouldStop;
};

// Reads the drive's raw volume (read only; the system may want administrator rights for it) and
// counts the sectors that hold the watermark (given in the system's own text), in the encoding
// this system writes it in or in any other that either system writes. False with the reason when the volume cannot be
// read or the drive's free space is unknown.
[[nodiscard]] bool MeasureCoverage(char Letter, const std::string& Watermark, const TCoverageOptions& Options,
                                   TCoverage& Result, std::string& Error);
// The same for a watermark given in the encodings to look for (the first one's size is checked).
[[nodiscard]] bool MeasureCoverage(char Letter, const std::vector<common::TEncodedText>& Encodings,
                                   const TCoverageOptions& Options, TCoverage& Result, std::string& Error);

}  // namespace marking
