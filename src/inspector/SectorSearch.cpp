#include "inspector/SectorSearch.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "inspector/TextFinder.h"

namespace inspector {

using platform::ERROR_HANDLE_EOF;
using platform::FailureContext;

// One chunk's sectors as they came from the disk, and where the text lies in them.
struct TSectorSearch::TChunk {
    struct TFree {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(4096)); }
    };
    // Aligned as the device's pages are, which keeps the copy from the page cache fast.
    std::unique_ptr<uint8_t[], TFree> Data;
    size_t Capacity = 0;
    int32_t BytesPerSector = 512;

    size_t Index = 0;     // the chunk's place in the search's order
    uint64_t First = 0;   // sector number of Data[0]
    uint32_t Count = 0;   // sectors asked for
    // Readable bytes, [begin, end) from Data[0], in order; everything else is not searched.
    std::vector<std::pair<size_t, size_t>> Runs;
    // Unreadable sectors, [first, end), in order.
    std::vector<std::pair<uint64_t, uint64_t>> Unreadable;
    FailureContext Failure;
    // Where in Data the occurrence that counts for this chunk begins; -1 when none does.
    int64_t Hit = -1;
    size_t HitText = 0;  // which text begins at Hit

    void Allocate(size_t bytes) {
        if (Capacity == bytes) return;
        Data.reset(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(4096))));
        Capacity = bytes;
    }
    void AddRun(size_t begin, size_t end) {
        if (!Runs.empty() && Runs.back().second == begin) {
            Runs.back().second = end;
        } else {
            Runs.emplace_back(begin, end);
        }
    }
    void AddUnreadable(uint64_t sector, uint64_t end) {
        if (!Unreadable.empty() && Unreadable.back().second == sector) {
            Unreadable.back().second = end;
        } else {
            Unreadable.emplace_back(sector, end);
        }
    }
};

// Reads and scans the chunks of one search on threads of their own, each thread a whole chunk
// at a time, as far ahead of the caller as there are free buffers. The caller takes the chunks
// in the search's order.
class TSectorSearch::TReaders {
public:
    // Where the n-th chunk lies: its first sector and its count; false after the last.
    using TPlace = std::function<bool(size_t n, uint64_t& first, uint32_t& count)>;

    // Starts reading the chunks that `place` gives, on `threads` threads; with `advise`, the
    // system is asked to read the chunks ahead before they are read.
    TReaders(TSectorSearch& search, const std::vector<TChunk*>& buffers, TPlace place, size_t threads, bool advise)
        : search_(search), free_(buffers.begin(), buffers.end()), place_(std::move(place)), advise_(advise) {
        for (size_t k = 0; k < threads; ++k) threads_.emplace_back([this] { Loop(); });
    }
    ~TReaders() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    // The next chunk in order, read and scanned; null after the last.
    TChunk* Next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_.count(next_) != 0 || (placedAll_ && next_ >= placed_); });
        const auto found = ready_.find(next_);
        if (found == ready_.end()) return nullptr;
        TChunk* chunk = found->second;
        ready_.erase(found);
        ++next_;
        return chunk;
    }
    // A chunk done with; its buffer takes another read.
    void Release(TChunk* chunk) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(chunk);
        }
        changed_.notify_all();
    }

private:
    void Loop() {
        for (;;) {
            TChunk* chunk = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !free_.empty() || stop_ || placedAll_; });
                if (stop_ || placedAll_) break;
                uint64_t first = 0;
                uint32_t count = 0;
                if (!place_(placed_, first, count)) {
                    placedAll_ = true;
                    break;
                }
                chunk = free_.front();
                free_.pop_front();
                chunk->Index = placed_++;
                chunk->First = first;
                chunk->Count = count;
                // The chunks after this one are read ahead while it is read and scanned.
                for (; advise_ && advised_ <= chunk->Index + ChunksAdvisedAhead; ++advised_) {
                    if (!place_(advised_, first, count)) break;
                    search_.disk_.AdviseReads(first, count);
                }
            }
            search_.ReadChunk(*chunk);
            search_.ScanChunk(*chunk);
            {
                std::lock_guard lock(mutex_);
                ready_[chunk->Index] = chunk;
            }
            changed_.notify_all();
        }
        changed_.notify_all();
    }

    TSectorSearch& search_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TChunk*> free_;
    std::map<size_t, TChunk*> ready_;
    TPlace place_;
    const bool advise_;
    size_t placed_ = 0;   // the next chunk to be given to a thread
    size_t advised_ = 1;  // the first chunk not yet advised
    size_t next_ = 0;     // the next chunk the caller takes
    bool placedAll_ = false;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

TSectorSearch::TSectorSearch(TDirDisk& disk) : disk_(disk) {
    for (auto& chunk : chunks_) chunk = std::make_unique<TChunk>();
}

TSectorSearch::~TSectorSearch() = default;

TChunkPlan TSectorSearch::Plan(int32_t bytesPerSector, size_t textBytes) {
    TChunkPlan plan;
    if (bytesPerSector <= 0) return plan;
    const auto bps = static_cast<uint64_t>(bytesPerSector);
    const uint64_t overlap = textBytes > 1 ? (textBytes - 1 + bps - 1) / bps : 0;
    // Chunks begin on page boundaries: reads at aligned positions copy fastest from the cache.
    const uint64_t page = std::max<uint64_t>(1, 4096 / bps);
    uint64_t chunk = std::max<uint64_t>(1, ChunkBytes / bps);
    // A text too long for the usual chunk makes the chunk larger rather than the step small.
    if (overlap * 2 > chunk) chunk = overlap * 2;
    uint64_t step = (chunk - overlap) / page * page;
    if (step == 0) {
        step = page;
        chunk = step + overlap;
    }
    plan.ChunkSectors = static_cast<uint32_t>(chunk);
    plan.StepSectors = static_cast<uint32_t>(step);
    return plan;
}

bool TSectorSearch::StepHoldsMultiple(int64_t lo, int64_t hi, uint32_t m) {
    if (hi < lo) return false;
    // The largest multiple of m not above hi (floor division, also for negative hi).
    const int64_t mm = m;
    const int64_t floorDiv = hi >= 0 ? hi / mm : -((-hi + mm - 1) / mm);
    return floorDiv * mm >= lo;
}

TSearchResult TSectorSearch::Run(const std::string& text, uint64_t startSector, TSearchDirection direction) {
    return Run(std::vector<std::string>{text}, startSector, direction);
}

TSearchResult TSectorSearch::RunFromByte(const std::string& text, uint64_t from, TSearchDirection direction) {
    return RunFromByte(std::vector<std::string>{text}, from, direction);
}

TSearchResult TSectorSearch::Run(const std::vector<std::string>& texts, uint64_t startSector,
                                 TSearchDirection direction) {
    const auto bps = static_cast<uint64_t>(std::max(disk_.BytesPerSector(), 1));
    if (startSector >= disk_.TotalSectors()) return {};
    const uint64_t from = direction == TSearchDirection::sdForward ? startSector * bps : (startSector + 1) * bps;
    return RunFromByte(texts, from, direction);
}

TSearchResult TSectorSearch::RunFromByte(const std::vector<std::string>& texts, uint64_t from,
                                         TSearchDirection direction) {
    result_ = TSearchResult{};
    direction_ = direction;
    bound_ = from;
    const uint64_t total = disk_.TotalSectors();
    const int32_t bytesPerSector = disk_.BytesPerSector();
    size_t longest = 0;
    for (const std::string& text : texts) longest = std::max(longest, text.size());
    const TChunkPlan plan = Plan(bytesPerSector, longest);
    if (plan.ChunkSectors == 0 || total == 0) return result_;
    const auto bps = static_cast<uint64_t>(bytesPerSector);
    const bool forward = direction == TSearchDirection::sdForward;

    // Chunks begin at multiples of the step, the first one at or before the start; hits
    // beyond the bound are left out of it.
    const uint64_t step = plan.StepSectors;
    uint64_t first = 0;
    if (forward) {
        if (from / bps >= total) return result_;
        first = from / bps / step * step;
    } else {
        if (from == 0) return result_;
        first = std::min((from - 1) / bps, total - 1) / step * step;
    }
    // Only the sectors from the start on count as unreadable, not the rest of the first chunk.
    countedEnd_ = forward ? from / bps : first;
    countedBegin_ = forward ? first : std::min((from - 1) / bps + 1, total);
    if (!disk_.OpenForReads()) {
        // Nothing can be read: every sector the search would have looked at is unreadable.
        result_.UnreadableSectors = forward ? total - countedEnd_ : countedBegin_;
        result_.LastReadFailure = disk_.LastFailure();
        return result_;
    }
    finder_.emplace(texts);

    const size_t bytes = static_cast<size_t>(plan.ChunkSectors) * bps;
    std::vector<TChunk*> buffers;
    for (auto& chunk : chunks_) {
        chunk->Allocate(bytes);
        chunk->BytesPerSector = bytesPerSector;
        buffers.push_back(chunk.get());
    }
    // The n-th chunk: forward from `first` up to the end, backward from it down to sector 0.
    const auto place = [=](size_t n, uint64_t& chunkFirst, uint32_t& count) {
        const uint64_t k = n;
        if (forward ? k > (total - 1 - first) / step : k > first / step) return false;
        chunkFirst = forward ? first + k * step : first - k * step;
        count = static_cast<uint32_t>(std::min<uint64_t>(plan.ChunkSectors, total - chunkFirst));
        return true;
    };
    {
        // Ends (and waits for) the reads before anyone else uses the disk again.
        // Forwards the system reads ahead of its own; backwards it is asked to.
        TReaders reads(*this, buffers, place, Readers, !forward);
        while (TChunk* chunk = reads.Next()) {
            const auto lo = static_cast<int64_t>(chunk->First);
            const bool stop = TakeChunk(*chunk, chunk->First, lo, lo + static_cast<int64_t>(step) - 1);
            if (stop) break;
            reads.Release(chunk);
        }
    }
    finder_.reset();
    return result_;
}

void TSectorSearch::ReadChunk(TChunk& chunk) const {
    chunk.Runs.clear();
    chunk.Unreadable.clear();
    chunk.Failure = FailureContext{};
    const auto bps = static_cast<uint32_t>(chunk.BytesPerSector);
    const uint64_t end = chunk.First + chunk.Count;
    uint32_t got = 0;
    FailureContext failure;
    if (disk_.ReadRun(chunk.First, chunk.Count, chunk.Data.get(), got, failure)) {
        if (got > 0) chunk.AddRun(0, got);
        // Sectors past the device's end (a cut image) cannot be read, and are not searched.
        const uint64_t readable = chunk.First + (got + bps - 1) / bps;
        if (readable < end) {
            chunk.AddUnreadable(readable, end);
            chunk.Failure = FailureContext{"ReadVolume", disk_.DeviceName(), static_cast<int64_t>(readable * bps), -1,
                                           ERROR_HANDLE_EOF};
        }
        return;
    }
    if (failure.Error == ERROR_HANDLE_EOF) {
        chunk.AddUnreadable(chunk.First, end);
        chunk.Failure = failure;
        return;
    }
    // Never search what a failed read left behind: take the chunk sector by sector and leave
    // out what cannot be read, so one bad sector hides only itself.
    for (uint32_t k = 0; k < chunk.Count; ++k) {
        const size_t at = static_cast<size_t>(k) * bps;
        if (disk_.ReadRun(chunk.First + k, 1, chunk.Data.get() + at, got, failure)) {
            chunk.AddRun(at, at + got);
        } else {
            chunk.AddUnreadable(chunk.First + k, chunk.First + k + 1);
            chunk.Failure = failure;
        }
    }
}

void TSectorSearch::ScanChunk(TChunk& chunk) const {
    const auto bps = static_cast<uint64_t>(chunk.BytesPerSector);
    const uint64_t base = chunk.First * bps;
    const uint8_t* data = chunk.Data.get();
    chunk.Hit = -1;
    if (direction_ == TSearchDirection::sdForward) {
        // Nothing that begins before the start byte counts.
        const size_t skip = bound_ > base ? static_cast<size_t>(bound_ - base) : 0;
        for (auto it = chunk.Runs.begin(); it != chunk.Runs.end() && chunk.Hit < 0; ++it) {
            const size_t begin = std::max(it->first, skip);
            if (begin >= it->second) continue;
            const int64_t at = finder_->FindFirst(data + begin, it->second - begin, &chunk.HitText);
            if (at >= 0) chunk.Hit = static_cast<int64_t>(begin) + at;
        }
    } else {
        // Nothing that ends after the end bound counts.
        const uint64_t limit = bound_ - base;
        for (auto it = chunk.Runs.rbegin(); it != chunk.Runs.rend() && chunk.Hit < 0; ++it) {
            const size_t end = static_cast<size_t>(std::min<uint64_t>(it->second, limit));
            if (end <= it->first) continue;
            const int64_t at = finder_->FindLast(data + it->first, end - it->first, &chunk.HitText);
            if (at >= 0) chunk.Hit = static_cast<int64_t>(it->first) + at;
        }
    }
}

void TSectorSearch::CountUnreadable(const TChunk& chunk) {
    // Chunks overlap: a sector that an earlier chunk held has been counted there. A hit ends the
    // search, so what lies beyond it in the search's direction was never to be searched.
    const bool forward = direction_ == TSearchDirection::sdForward;
    const uint64_t hitSector =
        chunk.Hit >= 0 ? chunk.First + static_cast<uint64_t>(chunk.Hit) / static_cast<uint64_t>(chunk.BytesPerSector) : 0;
    for (const auto& [first, end] : chunk.Unreadable) {
        uint64_t lo = forward ? std::max(first, countedEnd_) : first;
        uint64_t hi = forward ? end : std::min(end, countedBegin_);
        if (chunk.Hit >= 0 && forward) hi = std::min(hi, hitSector);
        if (chunk.Hit >= 0 && !forward) lo = std::max(lo, hitSector + 1);
        if (hi > lo) result_.UnreadableSectors += hi - lo;
        if (hi > lo || result_.LastReadFailure.Error == platform::ERROR_SUCCESS) result_.LastReadFailure = chunk.Failure;
    }
    const uint64_t chunkEnd = chunk.First + chunk.Count;
    if (direction_ == TSearchDirection::sdForward) {
        countedEnd_ = std::max(countedEnd_, chunkEnd);
    } else {
        countedBegin_ = std::min(countedBegin_, chunk.First);
    }
}

bool TSectorSearch::TakeChunk(const TChunk& chunk, uint64_t key, int64_t lo, int64_t hi) {
    bool stop = false;
    CountUnreadable(chunk);
    if (chunk.Hit >= 0) {
        const auto bps = static_cast<uint64_t>(chunk.BytesPerSector);
        result_.FoundSector = static_cast<int64_t>(chunk.First + static_cast<uint64_t>(chunk.Hit) / bps);
        result_.FoundOffset = static_cast<int32_t>(static_cast<uint64_t>(chunk.Hit) % bps);
        result_.FoundText = static_cast<int32_t>(chunk.HitText);
        stop = true;
    }

    if (StepHoldsMultiple(lo, hi, ProgressInterval) && OnProgress) OnProgress(key);
    if (StepHoldsMultiple(lo, hi, MessageInterval) && OnProcessMessages) {
        if (OnProcessMessages()) {
            result_.Cancelled = true;
            stop = true;
        }
    }
    return stop;
}

}  // namespace inspector
