#include "marking/Coverage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <deque>
#include <mutex>
#include <thread>

#include "common/SystemText.h"
#include "common/TextEncodings.h"
#include "engine/Wipers.h"
#include "marking/KeptMark.h"
#include "marking/MarkingRun.h"
#include "platform/Platform.h"

namespace marking {

namespace {

uint64_t Key(const uint8_t* Bytes) {
    uint64_t key;
    std::memcpy(&key, Bytes, sizeof key);
    return key;
}

uint32_t Slot(uint64_t Key, uint32_t Mask) {
    return static_cast<uint32_t>((Key * 0x9E3779B97F4A7C15ull) >> 40) & Mask;
}

constexpr uint32_t kChunkBytes = 4u << 20;        // one read of a full pass
constexpr uint32_t kSampleChunkBytes = 1u << 20;  // one read of a sample
constexpr int kSampleChunks = static_cast<int>(SampleReadBytes / kSampleChunkBytes);
// Direct reads kept in flight: one alone leaves the device idle between a read's end and the
// next one's start, and a queue lets it merge and overlap them.
constexpr int kReadsInFlight = 4;

// Reads the plan's chunks with several direct reads in flight, each on a thread of its own that
// also counts the chunk it read while the others wait on the device, and hands the counts to the
// caller in plan order.
class TChunkCounter {
public:
    struct TChunk {
        uint32_t Bytes = 0;
        uint64_t Found = 0;                  // sectors that hold a slice
        std::vector<uint64_t> PerWatermark;  // of which, per watermark
    };

    TChunkCounter(platform::HANDLE Volume, const std::vector<std::pair<uint64_t, uint32_t>>& Plan,
                  const TPatternSlices& Slices)
        : FVolume(Volume), FPlan(Plan), FSlices(Slices), FResults(Plan.size()), FStopAt(Plan.size()) {
        const int threads = static_cast<int>(std::min<size_t>(kReadsInFlight, Plan.size()));
        for (int i = 0; i < threads; ++i) FThreads.emplace_back([this] { Run(); });
    }
    ~TChunkCounter() {
        {
            std::lock_guard lock(FMutex);
            FStopAt = 0;
        }
        for (std::thread& thread : FThreads) thread.join();
    }

    // The chunk at Index of the plan, in order from 0; false at the end of what could be read,
    // with Error saying why when a read failed.
    bool Get(size_t Index, TChunk& Chunk, std::string& Error) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return Index >= FStopAt || FResults[Index].State != TState::Pending; });
        if (Index < FResults.size() && FResults[Index].State == TState::Read) {
            Chunk = FResults[Index].Chunk;
            return true;
        }
        if (Index < FResults.size() && FResults[Index].State == TState::Failed) Error = FResults[Index].Error;
        return false;
    }

private:
    enum class TState : uint8_t { Pending, Read, Failed };
    struct TResult {
        TState State = TState::Pending;
        TChunk Chunk;
        std::string Error;
    };
    struct TFree {
        void operator()(uint8_t* Data) const { ::operator delete[](Data, std::align_val_t{4096}); }
    };

    void Run() {
        platform::IPlatform& os = platform::Platform();
        uint32_t largest = 4096;
        for (const auto& step : FPlan) largest = std::max(largest, (step.second + 4095) / 4096 * 4096);
        // Aligned to a page, so the platform can read the device past its page cache.
        std::unique_ptr<uint8_t, TFree> data(static_cast<uint8_t*>(::operator new[](largest, std::align_val_t{4096}, std::nothrow)));
        for (;;) {
            const size_t index = FNext.fetch_add(1);
            {
                std::lock_guard lock(FMutex);
                if (index >= FStopAt) return;
            }
            const auto [position, count] = FPlan[index];
            uint32_t got = 0;
            std::string error;
            bool ok = data != nullptr;
            if (!ok) error = "there is not enough memory to read it";
            else if (!(ok = os.ReadVolume(FVolume, position, data.get(), count, got))) error = os.LastFailure().Text();
            std::vector<uint64_t> perWatermark;
            const uint64_t found = ok ? FSlices.Count(data.get(), got, &perWatermark) : 0;
            std::lock_guard lock(FMutex);
            TResult& result = FResults[index];
            if (ok) {
                result.State = TState::Read;
                result.Chunk = TChunk{got, found, std::move(perWatermark)};
                if (got < count) FStopAt = std::min(FStopAt, index + 1);  // the device ended early
            } else {
                result.State = TState::Failed;
                result.Error = error;
                FStopAt = std::min(FStopAt, index + 1);
            }
            FChanged.notify_all();
        }
    }

    platform::HANDLE FVolume;
    const std::vector<std::pair<uint64_t, uint32_t>>& FPlan;
    const TPatternSlices& FSlices;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<TResult> FResults;
    size_t FStopAt;  // no chunk from here on is read or handed out
    std::atomic<size_t> FNext{0};
    std::vector<std::thread> FThreads;
};

}  // namespace

std::string PatternBlock(const std::string& Watermark) {
    std::string block(PatternBlockSize, '\0');
    // The engine writes a text up to its first NUL; a text with NULs in it (UTF-16) is no text a
    // run writes, and lies on the disk as another program repeats it, whole.
    if (!Watermark.empty() && Watermark.find('\0') != std::string::npos) {
        const size_t copies = block.size() / Watermark.size();
        for (size_t i = 0; i < copies; ++i) block.replace(i * Watermark.size(), Watermark.size(), Watermark);
        return block;
    }
    TWipePass pass;
    pass.SetTextPattern(Watermark);
    pass.FillText(reinterpret_cast<uint8_t*>(block.data()), PatternBlockSize);
    return block;
}

TPatternSlices::TPatternSlices(const std::string& Watermark, uint32_t SectorSize)
    : TPatternSlices(std::vector<std::string>{Watermark}, SectorSize) {}

TPatternSlices::TPatternSlices(const std::vector<std::string>& Watermarks, uint32_t SectorSize)
    : FSectorSize(SectorSize) {
    // An empty text or one longer than a block lies nowhere as a block of it.
    std::vector<bool> left(Watermarks.size(), false);
    for (size_t i = 0; i < Watermarks.size(); ++i)
        left[i] = Watermarks[i].empty() || Watermarks[i].size() > static_cast<size_t>(PatternBlockSize);
    for (size_t i = 0; i < Watermarks.size(); ++i)
        FBlock += left[i] ? std::string(PatternBlockSize, '\0') : PatternBlock(Watermarks[i]);
    uint32_t slots = 16;
    while (slots < 4 * (static_cast<uint32_t>(FBlock.size()) / std::max<uint32_t>(SectorSize, 8))) slots *= 2;
    FMask = slots - 1;
    FKeys.assign(slots, 0);
    FFirst.assign(slots, -1);
    for (uint32_t at = 0; at + SectorSize <= FBlock.size(); at += SectorSize) {
        // A slice never runs from one watermark's block into the next.
        if (at / PatternBlockSize != (at + SectorSize - 1) / PatternBlockSize) continue;
        if (left[at / PatternBlockSize]) continue;
        const char* slice = FBlock.data() + at;
        const bool seen = std::any_of(FSlices.begin(), FSlices.end(), [&](uint32_t other) {
            return std::memcmp(FBlock.data() + other, slice, SectorSize) == 0;
        });
        if (seen) continue;
        FSlices.push_back(at);
    }
    // Slices with the same first bytes lie next to each other in FSlices, found from one slot.
    std::stable_sort(FSlices.begin(), FSlices.end(), [&](uint32_t a, uint32_t b) {
        return Key(reinterpret_cast<const uint8_t*>(FBlock.data() + a)) < Key(reinterpret_cast<const uint8_t*>(FBlock.data() + b));
    });
    for (size_t i = 0; i < FSlices.size(); ++i) {
        const uint64_t key = Key(reinterpret_cast<const uint8_t*>(FBlock.data() + FSlices[i]));
        uint32_t slot = Slot(key, FMask);
        while (FFirst[slot] >= 0 && FKeys[slot] != key) slot = (slot + 1) & FMask;
        if (FFirst[slot] >= 0) continue;
        FKeys[slot] = key;
        FFirst[slot] = static_cast<int32_t>(i);
    }
}

int32_t TPatternSlices::Find(const uint8_t* Sector) const {
    const uint64_t key = Key(Sector);
    uint32_t slot = Slot(key, FMask);
    while (FFirst[slot] >= 0 && FKeys[slot] != key) slot = (slot + 1) & FMask;
    if (FFirst[slot] < 0) return -1;
    for (size_t i = static_cast<size_t>(FFirst[slot]); i < FSlices.size(); ++i) {
        const uint8_t* slice = reinterpret_cast<const uint8_t*>(FBlock.data() + FSlices[i]);
        if (Key(slice) != key) break;
        if (std::memcmp(slice, Sector, FSectorSize) == 0) return static_cast<int32_t>(FSlices[i]);
    }
    return -1;
}

int TPatternSlices::Which(const uint8_t* Sector) const {
    const int32_t slice = Find(Sector);
    return slice < 0 ? -1 : slice / PatternBlockSize;
}

uint64_t TPatternSlices::Count(const uint8_t* Data, size_t Bytes, std::vector<uint64_t>* PerWatermark) const {
    // A file's blocks lie mostly one after the other on the volume, so the sector after a slice
    // is as a rule the next slice of the same block: the run up to the block's end is compared
    // in one go, and only a sector that breaks it is looked up on its own.
    const uint8_t* blocks = reinterpret_cast<const uint8_t*>(FBlock.data());
    const size_t whole = Bytes / FSectorSize * FSectorSize;
    uint64_t found = 0;
    const auto tally = [&](int64_t Offset, uint64_t Sectors) {
        found += Sectors;
        if (PerWatermark == nullptr) return;
        const size_t which = static_cast<size_t>(Offset / PatternBlockSize);
        if (PerWatermark->size() <= which) PerWatermark->resize(which + 1);
        (*PerWatermark)[which] += Sectors;
    };
    int64_t expected = -1;  // where in FBlock the next sector would continue the run
    for (size_t at = 0; at < whole;) {
        if (expected >= 0) {
            const int64_t blockStart = expected - expected % PatternBlockSize;
            const int64_t blockEnd = blockStart + PatternBlockSize;
            const size_t run = std::min<size_t>(whole - at, static_cast<size_t>(blockEnd - expected));
            if (std::memcmp(Data + at, blocks + expected, run) == 0) {
                tally(expected, run / FSectorSize);
                at += run;
                expected += static_cast<int64_t>(run);
                if (expected == blockEnd) expected = blockStart;  // each file restarts the block
                continue;
            }
            // The run breaks somewhere inside: its sectors one by one up to the break.
            for (; at < whole && expected < blockEnd; at += FSectorSize, expected += FSectorSize) {
                if (std::memcmp(Data + at, blocks + expected, FSectorSize) != 0) break;
                tally(expected, 1);
            }
            expected = -1;
            if (at >= whole) break;
        }
        const int32_t slice = Find(Data + at);
        at += FSectorSize;
        if (slice >= 0) {
            tally(slice, 1);
            expected = slice + static_cast<int64_t>(FSectorSize);
            if (expected % PatternBlockSize == 0) expected -= PatternBlockSize;
        }
    }
    return found;
}

double TCoverage::Percent() const {
    if (FreeBytes <= 0) return 0;
    const double share = static_cast<double>(std::max<int64_t>(0, MarkedBytes - KeptMarkBytes)) / static_cast<double>(FreeBytes);
    return std::clamp(share * 100.0, 0.0, 100.0);
}

std::string TCoverage::ShareText() const {
    const int64_t inFree = std::clamp<int64_t>(MarkedBytes - KeptMarkBytes, 0, std::max<int64_t>(FreeBytes, 0));
    const std::string marked = Megabytes(inFree);
    const std::string of = " (" + marked.substr(0, marked.size() - 4) + " of " + Megabytes(FreeBytes) + ")";
    char share[64];
    if (Sampled)
        std::snprintf(share, sizeof share, "about %.1f%% (\u00b1 %.1f points)", Percent(), Margin);
    else
        std::snprintf(share, sizeof share, "%.1f%%", Percent());
    return std::string(share) + " of the free space that can be filled holds the watermark" + of;
}

std::string TCoverage::Line() const { return "Drive " + std::string(1, Letter) + ": " + ShareText(); }

bool MeasureCoverage(char Letter, const std::string& Watermark, const TCoverageOptions& Options, TCoverage& Result,
                     std::string& Error) {
    Result = TCoverage{};
    if (Error = WatermarkProblem(Watermark); !Error.empty()) return false;
    // A mark may have been made by either system: in UTF-8, in a Windows code page, in UTF-16LE.
    return MeasureCoverage(Letter,
                           common::WatermarkEncodings(Watermark, common::SystemTextToUtf8(Watermark),
                                                      common::SystemEncodingName()),
                           Options, Result, Error);
}

bool MeasureCoverage(char Letter, const std::vector<common::TEncodedText>& Encodings, const TCoverageOptions& Options,
                     TCoverage& Result, std::string& Error) {
    platform::IPlatform& os = platform::Platform();
    if (Letter >= 'a' && Letter <= 'z') Letter = static_cast<char>(Letter - 'a' + 'A');
    Result = TCoverage{};
    Result.Letter = Letter;
    Result.Sampled = Options.Sample;
    Error = Encodings.empty() ? std::string("the watermark text is empty") : WatermarkProblem(Encodings.front().Bytes);
    if (!Error.empty()) return false;

    const std::string root = std::string(1, Letter) + ":\\";
    Result.KeptMarkBytes = std::max<int64_t>(0, KeptMarkSize(Letter));

    const platform::HANDLE volume = os.OpenVolume("\\\\.\\" + std::string(1, Letter) + ":");
    if (volume == platform::INVALID_HANDLE_VALUE) {
        Error = "the raw volume of drive " + std::string(1, Letter) + ": cannot be read: " + os.LastFailure().Text();
        return false;
    }
    struct Close {
        platform::HANDLE Handle;
        ~Close() { (void)platform::Platform().CloseHandle(Handle); }
    } close{volume};
    // Blocks the last run freed are discarded, where the volume discards, only once its file
    // system commits: the figure must show what stays, not what is about to go.
    (void)os.FlushFileBuffers(volume);
    // The share is of the space a run can fill now, taken once the file system's own count of
    // free blocks has settled (btrfs and xfs free a deleted file's blocks a moment after the
    // commit; both have after a few milliseconds, measured on RAM-backed volumes): two equal
    // counts at least 50 ms apart. The first is taken now; reading the volume is the wait.
    const auto freeNow = [&](int64_t& Bytes) {
        uint64_t available = 0, total = 0, totalFree = 0;
        if (!os.GetDiskFreeSpaceEx(root, available, total, totalFree)) {
            Error = "the free space of drive " + std::string(1, Letter) + ": cannot be read: " + os.LastFailure().Text();
            return false;
        }
        Bytes = static_cast<int64_t>(available);
        return true;
    };
    int64_t freeBytes = -1;
    if (!freeNow(freeBytes)) return false;
    auto countedAt = std::chrono::steady_clock::now();
    const auto settle = [&] {
        for (int round = 0; round < 20; ++round) {
            const auto wait = std::chrono::milliseconds(round == 0 ? 50 : 250) - (std::chrono::steady_clock::now() - countedAt);
            if (wait.count() > 0) std::this_thread::sleep_for(wait);
            int64_t again = -1;
            if (!freeNow(again)) return false;
            countedAt = std::chrono::steady_clock::now();
            if (again == freeBytes) break;
            freeBytes = again;
        }
        Result.FreeBytes = freeBytes;
        return true;
    };
    uint32_t sectorSize = 0;
    uint64_t volumeBytes = 0;
    if (!os.GetVolumeSectorSize(volume, sectorSize) || !os.GetVolumeByteSize(volume, volumeBytes) || sectorSize == 0 ||
        PatternBlockSize % sectorSize != 0) {
        Error = "the sector size of drive " + std::string(1, Letter) + ": cannot be read: " + os.LastFailure().Text();
        return false;
    }
    Result.SectorSize = sectorSize;
    Result.VolumeBytes = static_cast<int64_t>(volumeBytes);
    const std::vector<common::TEncodedText>& encodings = Encodings;
    std::vector<std::string> watermarks;
    for (const common::TEncodedText& e : encodings) watermarks.push_back(e.Bytes);
    const TPatternSlices slices(watermarks, sectorSize);
    std::vector<uint64_t> perEncoding(encodings.size(), 0);

    // The plan: the whole volume in chunks, or evenly spread chunks of a sample.
    std::vector<std::pair<uint64_t, uint32_t>> plan;
    const uint64_t sectors = volumeBytes / sectorSize;
    const uint64_t sampleSectors = kSampleChunkBytes / sectorSize;
    const bool sample = Options.Sample && sectors > sampleSectors * kSampleChunks;
    if (sample) {
        for (int i = 0; i < kSampleChunks; ++i) {
            const uint64_t first = (sectors - sampleSectors) * static_cast<uint64_t>(i) / (kSampleChunks - 1);
            plan.emplace_back(first * sectorSize, kSampleChunkBytes);
        }
    } else {
        for (uint64_t at = 0; at < sectors * sectorSize; at += kChunkBytes)
            plan.emplace_back(at, static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, sectors * sectorSize - at)));
    }
    int64_t toRead = 0;
    for (const auto& step : plan) toRead += step.second;

    std::vector<double> shares;  // per sampled chunk
    uint64_t marked = 0;
    {
        TChunkCounter reader(volume, plan, slices);
        TChunkCounter::TChunk chunk;
        std::string readError;
        for (size_t index = 0; reader.Get(index, chunk, readError); ++index) {
            marked += chunk.Found;
            for (size_t i = 0; i < chunk.PerWatermark.size() && i < perEncoding.size(); ++i)
                perEncoding[i] += chunk.PerWatermark[i];
            Result.ReadBytes += chunk.Bytes;
            if (sample) shares.push_back(static_cast<double>(chunk.Found) / static_cast<double>(sampleSectors));
            if (Options.OnProgress) Options.OnProgress(Result.ReadBytes, toRead);
            if (Options.ShouldStop && Options.ShouldStop()) {
                Error = "the check was stopped";
                return false;
            }
        }
        if (!readError.empty()) {
            Error = "the raw volume of drive " + std::string(1, Letter) + ": could not be read: " + readError;
            return false;
        }
    }
    if (!settle()) return false;
    const auto most = std::max_element(perEncoding.begin(), perEncoding.end());
    if (most != perEncoding.end() && *most > 0) Result.Encoding = encodings[static_cast<size_t>(most - perEncoding.begin())].Encoding;
    if (!sample) {
        Result.Sampled = false;
        Result.MarkedBytes = static_cast<int64_t>(marked * sectorSize);
        return true;
    }
    // Chunks are the units drawn: their shares' spread gives the margin, narrowed by the part
    // of the volume that was read.
    double mean = 0;
    for (double s : shares) mean += s;
    mean /= static_cast<double>(shares.size());
    double variance = 0;
    for (double s : shares) variance += (s - mean) * (s - mean);
    variance /= static_cast<double>(shares.size() - 1);
    const double drawn = static_cast<double>(shares.size());
    const double population = static_cast<double>(sectors) / static_cast<double>(sampleSectors);
    const double standardError = std::sqrt(variance / drawn * std::max(0.0, 1.0 - drawn / population));
    const double volumeShare = static_cast<double>(volumeBytes) / static_cast<double>(std::max<int64_t>(1, Result.FreeBytes));
    Result.MarkedBytes = static_cast<int64_t>(mean * static_cast<double>(volumeBytes));
    Result.Margin = std::min(100.0, 1.96 * standardError * volumeShare * 100.0);
    return true;
}

}  // namespace marking
