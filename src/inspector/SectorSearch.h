#pragma once
// TSectorSearch: finds a piece of the watermark in a drive's raw sectors, reading overlapping
// chunks through a TDirDisk. Shared by the search dialog and `fvn search`; knows nothing of
// windows: progress and message processing go through the two callbacks.
//
// Chunks are large (4 MiB) and overlap by the text's length, so a text of any length is found
// wherever it lies, and each chunk is read straight into the buffer that is searched. While one
// Two threads read and scan the chunks, each its own chunk, while the caller takes them in order:
// the copy from the page cache and the scan of one chunk run beside those of the next, and the
// device has more than one read to work on. The callbacks and the result stay on the caller's
// thread. Backwards, the system is told of the chunks to come before they are read, so that a
// disk read backwards is read ahead as one read forwards is.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspector/DirectDisk.h"
#include "inspector/TextFinder.h"
#include "platform/Platform.h"

namespace inspector {

enum class TSearchDirection { sdForward, sdBackward };

struct TSearchResult {
    // Sector in which the found text begins and the text's offset in it; -1 when not found.
    int64_t FoundSector = -1;
    int32_t FoundOffset = -1;
    // Which of the texts searched for begins there (its index); -1 when not found.
    int32_t FoundText = -1;
    bool Cancelled = false;
    // Sectors that could not be read even one by one, each counted once; they were left out.
    uint64_t UnreadableSectors = 0;
    platform::FailureContext LastReadFailure;
};

// How a search cuts the disk: chunks of ChunkSectors that begin at the multiples of
// StepSectors (a whole number of 4 KiB pages).
struct TChunkPlan {
    uint32_t ChunkSectors = 0;
    uint32_t StepSectors = 0;
};

class TSectorSearch {
public:
    // Small enough for the chunks in memory to stay in the processor's cache between the read
    // and the search, large enough for few reads.
    static constexpr uint32_t ChunkBytes = 4u << 20;
    // Chunks beyond the one being read that the system is asked to read ahead, backwards. (Forwards
    // its own read-ahead does better: asked for more, a virtual disk reads slower.)
    static constexpr size_t ChunksAdvisedAhead = 8;
    // The longest text the programs accept; longer ones would only make chunks larger.
    static constexpr size_t MaxTextBytes = 65536;
    // Threads that read and scan chunks.
    static constexpr size_t Readers = 2;
    // Chunks in memory: those being read and those read that the caller has yet to take.
    static constexpr size_t ChunksInMemory = 2 * Readers;
    static constexpr uint32_t ProgressInterval = 500;
    static constexpr uint32_t MessageInterval = 200;

    explicit TSectorSearch(TDirDisk& disk);
    ~TSectorSearch();
    TSectorSearch(const TSectorSearch&) = delete;
    TSectorSearch& operator=(const TSectorSearch&) = delete;

    // Raised with a chunk's first sector whenever its step (the sectors from there to the next
    // chunk's first) passes a multiple of 500 sectors.
    std::function<void(uint64_t sector)> OnProgress;
    // Raised whenever a chunk's step passes a multiple of 200 sectors; true asks to stop.
    std::function<bool()> OnProcessMessages;

    // Forward: the first occurrence that begins at or after the start of startSector.
    // Backward: the last occurrence among those that end within startSector or before it.
    // An empty text is never found. A start at or beyond TotalSectors searches nothing.
    [[nodiscard]] TSearchResult Run(const std::string& text, uint64_t startSector, TSearchDirection direction);
    // Any of several texts (a text in its encodings): the nearest occurrence of any of them.
    [[nodiscard]] TSearchResult Run(const std::vector<std::string>& texts, uint64_t startSector,
                                    TSearchDirection direction);
    // The same to the byte: forward, the first occurrence that begins at or after byte `from`;
    // backward, the last one that ends at or before byte `from`. Find Next and Previous use it.
    [[nodiscard]] TSearchResult RunFromByte(const std::string& text, uint64_t from, TSearchDirection direction);
    [[nodiscard]] TSearchResult RunFromByte(const std::vector<std::string>& texts, uint64_t from,
                                            TSearchDirection direction);

    // Chunks of ChunkBytes (at least one sector), overlapping by enough whole sectors to hold
    // the text less one byte.
    [[nodiscard]] static TChunkPlan Plan(int32_t bytesPerSector, size_t textBytes);
    // Whether lo..hi (inclusive, lo may be negative) holds a multiple of m.
    [[nodiscard]] static bool StepHoldsMultiple(int64_t lo, int64_t hi, uint32_t m);

private:
    struct TChunk;
    class TReaders;

    // On the reading threads.
    void ReadChunk(TChunk& chunk) const;
    void ScanChunk(TChunk& chunk) const;
    // On the caller's thread, in order: counts a chunk that has been read and scanned, and
    // answers whether the search is to stop.
    bool TakeChunk(const TChunk& chunk, uint64_t key, int64_t lo, int64_t hi);
    void CountUnreadable(const TChunk& chunk);

    TDirDisk& disk_;
    std::unique_ptr<TChunk> chunks_[ChunksInMemory];

    // The running search.
    std::optional<TTextFinder> finder_;
    TSearchDirection direction_ = TSearchDirection::sdForward;
    uint64_t bound_ = 0;          // forward: no hit begins before it; backward: none ends after it
    uint64_t countedBegin_ = 0;   // sectors already looked at for being unreadable
    uint64_t countedEnd_ = 0;
    TSearchResult result_;
};

}  // namespace inspector
