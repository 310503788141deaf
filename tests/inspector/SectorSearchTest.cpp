// The chunked sector search on raw images of the test's own (opened by path: 512-byte sectors,
// as many as the file holds), read through the test double to count and fail reads. Sparse
// files make images of many chunks, and of terabytes, cost nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>

#include "InspectorImages.h"
#include "inspector/DirectDisk.h"
#include "inspector/SectorSearch.h"
#include "inspector/TextFinder.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/testing/TestPlatform.h"

using inspector::TDirDisk;
using inspector::TSearchDirection;
using inspector::TSearchResult;
using inspector::TSectorSearch;
using platform::TestPlatform;
using namespace inspectortest;

namespace {

constexpr TSearchDirection kForward = TSearchDirection::sdForward;
constexpr TSearchDirection kBackward = TSearchDirection::sdBackward;
// Sectors of one 4 MiB chunk of 512-byte sectors.
constexpr uint64_t kChunk = TSectorSearch::ChunkBytes / 512;

uint64_t At(uint64_t sector, uint64_t offset) { return sector * 512 + offset; }

std::string RandomText(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>('A' + random() % 26);
    return text;
}

class SectorSearchTest : public ::testing::Test {
protected:
    // An image of `sectors` zero sectors (or `bytes` when given) with texts at chosen bytes.
    void MakeDisk(uint64_t sectors, const std::vector<std::pair<uint64_t, std::string>>& texts,
                  const std::vector<uint8_t>& bootSector = {}, uint64_t bytes = 0) {
        image_ = tmp_.File("disk.img");
        ASSERT_TRUE(MakeImage(image_, bytes != 0 ? bytes : sectors * 512));
        if (!bootSector.empty()) {
            ASSERT_TRUE(WriteAt(image_, 0, bootSector.data(), bootSector.size()));
        }
        for (const auto& [offset, text] : texts) ASSERT_TRUE(WriteAt(image_, offset, text));
        disk_ = std::make_unique<TDirDisk>(os_);
        disk_->SetDevicePath(image_);
        ASSERT_GT(disk_->TotalSectors(), 0u);
        search_ = std::make_unique<TSectorSearch>(*disk_);
        search_->OnProgress = [this](uint64_t s) { progress_.push_back(s); };
        search_->OnProcessMessages = [this] {
            ++polls_;
            return cancelAtPoll_ > 0 && polls_ >= cancelAtPoll_;
        };
        os_.Reset();
    }
    TSearchResult Run(const std::string& text, uint64_t start, TSearchDirection direction = kForward) {
        progress_.clear();
        polls_ = 0;
        os_.Reset();
        return search_->Run(text, start, direction);
    }
    int Calls(TestPlatform::Call call) const { return os_.CallCount(call); }

    TempFolder tmp_;
    platform::PosixPlatform posix_{std::vector<platform::DriveEntry>{}};
    TestPlatform os_{posix_};
    std::string image_;
    std::unique_ptr<TDirDisk> disk_;
    std::unique_ptr<TSectorSearch> search_;
    std::vector<uint64_t> progress_;
    int polls_ = 0;
    int cancelAtPoll_ = 0;
};

struct HitCase {
    const char* name;
    std::string text;
    uint64_t start;
    TSearchDirection direction;
    int64_t wantSector;
    int32_t wantOffset;
};

TEST_F(SectorSearchTest, FindsWhereTheTextBegins) {
    MakeDisk(1000, {{At(300, 67), "Quillmore Ferrovane"},
                    {At(420, 3), "Quillmore Ferrovane"},
                    {At(10, 508), "ACROSS-BOUNDARY"},
                    {At(600, 0), "WATERMARK"}});
    const HitCase cases[] = {
        {"a word", "Ferrovane", 0, kForward, 300, 77},
        {"the first hit at or after the start", "Quillmore", 301, kForward, 420, 3},
        {"from the sector it begins in", "Quillmore", 420, kForward, 420, 3},
        {"across a sector boundary", "ACROSS-BOUNDARY", 0, kForward, 10, 508},
        {"case matters", "watermark", 0, kForward, -1, -1},
        {"upper case as written", "WATERMARK", 0, kForward, 600, 0},
        {"an empty text", "", 0, kForward, -1, -1},
        {"start beyond the end", "Quillmore", 1000, kForward, -1, -1},
        // Backward: the occurrence nearest before the end of the start sector.
        {"backward: the nearer of two", "Quillmore", 999, kBackward, 420, 3},
        {"backward: passes over later ones", "Quillmore", 419, kBackward, 300, 67},
        {"backward: ending in the start sector", "ACROSS-BOUNDARY", 11, kBackward, 10, 508},
        {"backward: not when it runs past the start sector", "ACROSS-BOUNDARY", 10, kBackward, -1, -1},
        {"backward: an empty text", "", 999, kBackward, -1, -1},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TSearchResult r = Run(c.text, c.start, c.direction);
        EXPECT_EQ(r.FoundSector, c.wantSector);
        EXPECT_EQ(r.FoundOffset, c.wantOffset);
        EXPECT_FALSE(r.Cancelled);
        EXPECT_EQ(r.UnreadableSectors, 0u);
    }
}

TEST_F(SectorSearchTest, LongTextsAcrossChunkStepsAsAPlainByteSearchFindsThem) {
    // Three texts, each laid across a chunk step of its own search and once more elsewhere;
    // every search must agree with a plain search of the image's bytes.
    const std::string texts[] = {RandomText(1025, 1), RandomText(5000, 2), RandomText(65536, 3)};
    const uint64_t sectors = 3 * kChunk + 100;
    std::vector<std::pair<uint64_t, std::string>> placed;
    for (size_t i = 0; i < 3; ++i) {
        const uint64_t step = TSectorSearch::Plan(512, texts[i].size()).StepSectors;
        // Across the first, the second and the third step.
        placed.emplace_back(step * 512 - texts[i].size() / 2 - i * 7, texts[i]);
        placed.emplace_back(2 * step * 512 - texts[i].size() / 3 + i * 11, texts[i]);
        placed.emplace_back(3 * step * 512 - texts[i].size() / 2 + i * 5, texts[i]);
    }
    MakeDisk(sectors, placed);
    std::string bytes(sectors * 512, '\0');
    {
        std::ifstream in(image_, std::ios::binary);
        ASSERT_TRUE(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
    }
    for (const std::string& text : texts) {
        std::vector<uint64_t> starts = {0, sectors - 1};
        for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) {
            const uint64_t first = at / 512, last = (at + text.size() - 1) / 512;
            starts.insert(starts.end(), {first - 1, first, first + 1, last - 1, last, last + 1});
        }
        for (const uint64_t start : starts) {
            for (const TSearchDirection direction : {kForward, kBackward}) {
                SCOPED_TRACE(testing::Message() << text.size() << " bytes from sector " << start
                                                << (direction == kForward ? " forward" : " backward"));
                // Forward: the first that begins at or after the start; backward: the last
                // that ends at or before the end of the start sector.
                int64_t want = -1;
                if (direction == kForward) {
                    const size_t at = bytes.find(text, start * 512);
                    if (at != std::string::npos) want = static_cast<int64_t>(at);
                } else if ((start + 1) * 512 >= text.size()) {
                    const size_t at = bytes.rfind(text, (start + 1) * 512 - text.size());
                    if (at != std::string::npos) want = static_cast<int64_t>(at);
                }
                const TSearchResult r = Run(text, start, direction);
                EXPECT_EQ(r.FoundSector, want < 0 ? -1 : want / 512);
                EXPECT_EQ(r.FoundOffset, want < 0 ? -1 : want % 512);
            }
        }
    }
}

TEST_F(SectorSearchTest, ReadsEachChunkOnceFromOneOpenVolume) {
    MakeDisk(3 * kChunk, {});
    // An empty text is never found: the whole disk is read, chunk by chunk, overlapping by
    // the text's length (none here), on the volume the geometry query opened.
    EXPECT_EQ(Run("", 0).FoundSector, -1);
    EXPECT_EQ(Calls(TestPlatform::Call::ReadVolume), 3);
    EXPECT_EQ(Calls(TestPlatform::Call::OpenVolume), 0);
    // Backward the same chunks, the other way round.
    EXPECT_EQ(Run("", 3 * kChunk - 1, kBackward).FoundSector, -1);
    EXPECT_EQ(Calls(TestPlatform::Call::ReadVolume), 3);
    EXPECT_EQ(Calls(TestPlatform::Call::OpenVolume), 0);
    // Forward from the last sector: one chunk, cut to that one sector.
    EXPECT_EQ(Run("x", 3 * kChunk - 1).FoundSector, -1);
    EXPECT_EQ(Calls(TestPlatform::Call::ReadVolume), 1);
}

TEST_F(SectorSearchTest, BackwardsTheChunksAheadAreAdvisedBeforeTheyAreRead) {
    // Reads backwards get no read-ahead from the system: the search asks for it, chunk by
    // chunk, the way it goes, each chunk once. Forwards the system's own read-ahead serves.
    const uint64_t chunks = TSectorSearch::ChunksAdvisedAhead + 4;
    const uint64_t total = chunks * kChunk;
    MakeDisk(total, {});
    const uint64_t step = TSectorSearch::Plan(512, 1).StepSectors;
    (void)Run("x", 0, kForward);
    EXPECT_TRUE(os_.AdvisedVolumeReads().empty());

    const uint64_t first = (total - 1) / step * step;
    (void)Run("x", total - 1, kBackward);
    const auto advised = os_.AdvisedVolumeReads();
    ASSERT_EQ(advised.size(), first / step) << "every chunk but the first, read at once";
    for (uint64_t k = 1; k <= first / step; ++k) {
        const uint64_t sector = first - k * step;
        EXPECT_EQ(advised[k - 1].first, sector * 512) << "chunk " << k;
        EXPECT_EQ(advised[k - 1].second, std::min<uint64_t>(kChunk, total - sector) * 512);
    }
}

TEST_F(SectorSearchTest, ThePartialLastSectorCountsAndNothingPastTheEnd) {
    // Four whole sectors and 100 bytes; beyond them the read fills zeros that are not the disk's.
    MakeDisk(0, {{At(4, 92), "TAIL1234"}, {At(3, 500), "ACROSS"}}, {}, 4 * 512 + 100);
    ASSERT_EQ(disk_->TotalSectors(), 5u);
    const HitCase cases[] = {
        {"forward", "TAIL", 0, kForward, 4, 92},
        {"backward", "TAIL", 4, kBackward, 4, 92},
        {"into the partial sector", "ACROSS", 0, kForward, 3, 500},
        {"up to the last byte", "TAIL1234", 4, kForward, 4, 92},
        {"not past the last byte", std::string("1234\0\0", 6), 0, kForward, -1, -1},
        {"not past the last byte, backward", std::string("1234\0\0", 6), 4, kBackward, -1, -1},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TSearchResult r = Run(c.text, c.start, c.direction);
        EXPECT_EQ(r.FoundSector, c.wantSector);
        EXPECT_EQ(r.FoundOffset, c.wantOffset);
        EXPECT_EQ(r.UnreadableSectors, 0u);
    }
}

TEST_F(SectorSearchTest, ACutImageCountsEachMissingSectorOnce) {
    // The boot sector says 3 chunks and a bit; the file holds only 1.5 chunks of them.
    const uint64_t said = 3 * kChunk + 77;
    const uint64_t held = kChunk + kChunk / 2;
    MakeDisk(held, {{At(held - 1, 500), "LAST WORDS"}}, BootSector(512, 8, 0, static_cast<uint32_t>(said)));
    ASSERT_EQ(disk_->TotalSectors(), said);
    // A long text makes the chunks overlap by many sectors, which must not be counted twice.
    const std::string absent = RandomText(20000, 9);
    for (const TSearchDirection direction : {kForward, kBackward}) {
        SCOPED_TRACE(direction == kForward ? "forward" : "backward");
        const TSearchResult r = Run(absent, direction == kForward ? 0 : said - 1, direction);
        EXPECT_EQ(r.FoundSector, -1);
        EXPECT_EQ(r.UnreadableSectors, said - held);
        EXPECT_EQ(r.LastReadFailure.Error, platform::ERROR_HANDLE_EOF);
        EXPECT_EQ(r.LastReadFailure.Path, image_);
    }
    // Backward the missing sectors come before the hit; forward after it, where the search never went.
    const TSearchResult back = Run("LAST WORDS", said - 1, kBackward);
    EXPECT_EQ(back.FoundSector, static_cast<int64_t>(held - 1));
    EXPECT_EQ(back.UnreadableSectors, said - held);
    const TSearchResult ahead = Run("LAST WORDS", 0, kForward);
    EXPECT_EQ(ahead.FoundSector, static_cast<int64_t>(held - 1));
    EXPECT_EQ(ahead.UnreadableSectors, 0u);
}

TEST_F(SectorSearchTest, ABadSectorIsLeftOutOnceAndTheRestSearched) {
    // A text of 1,025 bytes: chunks overlap by 3 sectors, the second chunk begins at step.
    const std::string text = RandomText(1025, 4);
    const uint64_t step = TSectorSearch::Plan(512, text.size()).StepSectors;
    const uint64_t bad = step + 1;  // in both chunks
    MakeDisk(2 * kChunk, {{At(bad, 0), text.substr(0, 500)}, {At(step + 40, 0), text}});
    // Each chunk's read fails on it; read again sector by sector, only that sector fails.
    os_.Reset();
    os_.FailVolumeReads(At(bad, 0), At(bad + 1, 0), platform::ERROR_CRC);
    progress_.clear();
    const TSearchResult r = search_->Run(text, 0, kForward);
    EXPECT_EQ(r.FoundSector, static_cast<int64_t>(step + 40));
    EXPECT_EQ(r.FoundOffset, 0);
    EXPECT_EQ(r.UnreadableSectors, 1u);
    EXPECT_EQ(r.LastReadFailure.Error, platform::ERROR_CRC);
    EXPECT_EQ(r.LastReadFailure.Offset, static_cast<int64_t>(At(bad, 0)));
}

TEST_F(SectorSearchTest, ProgressAndMessagesEveryChunkAndCancelStops) {
    MakeDisk(5 * kChunk, {{At(2 * kChunk + 5, 0), "LATE"}});
    // A short text: chunks overlap by one sector, and begin on 4 KiB pages, every 8,184
    // sectors. Each such step passes multiples of 500 and of 200, so every chunk reports and
    // lets messages through.
    const uint64_t step = 8184;
    const std::vector<uint64_t> forward = {0, step, 2 * step, 3 * step, 4 * step, 5 * step};
    (void)Run("absent", 0);
    EXPECT_EQ(progress_, forward);
    EXPECT_EQ(polls_, 6);
    (void)Run("absent", 5000);
    EXPECT_EQ(progress_, forward) << "the first chunk holds the start";
    (void)Run("absent", 5 * kChunk - 1, kBackward);
    EXPECT_EQ(progress_, (std::vector<uint64_t>{5 * step, 4 * step, 3 * step, 2 * step, step, 0}));
    EXPECT_EQ(polls_, 6);

    cancelAtPoll_ = 1;
    const TSearchResult r = Run("LATE", 0);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(r.FoundSector, -1);
    EXPECT_LE(Calls(TestPlatform::Call::ReadVolume), static_cast<int>(TSectorSearch::ChunksInMemory))
        << "no more chunks than buffers";
}

TEST_F(SectorSearchTest, TextsBeyondSector2To32OnA3TiBImage) {
    const uint64_t total = (3ull << 40) / 512;
    const uint64_t far = (1ull << 32) + 12345;
    MakeDisk(total, {{At(far, 200), "FAR BEYOND 2^32"}, {At(total - 3, 10), "FAR BEYOND 2^32"}});
    ASSERT_EQ(disk_->TotalSectors(), total);
    const HitCase cases[] = {
        {"forward from 2^32", "FAR BEYOND 2^32", 1ull << 32, kForward, static_cast<int64_t>(far), 200},
        {"backward from the last sector", "FAR BEYOND 2^32", total - 1, kBackward, static_cast<int64_t>(total - 3), 10},
        {"backward from past the first", "FAR BEYOND 2^32", far + 2 * kChunk, kBackward, static_cast<int64_t>(far), 200},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TSearchResult r = Run(c.text, c.start, c.direction);
        EXPECT_EQ(r.FoundSector, c.wantSector);
        EXPECT_EQ(r.FoundOffset, c.wantOffset);
    }
}

TEST_F(SectorSearchTest, AnyOfATextsEncodingsIsFoundAndNamed) {
    // The same name written by the Windows programs (Windows-1252) and, further on, as UTF-16LE.
    MakeDisk(600, {{100 * 512 + 7, "Caf\xE9 Ost"}, {300 * 512 + 500, std::string("C\0a\0f\0\xE9\0", 8)}});
    const std::vector<std::string> texts{"Caf\xC3\xA9", "Caf\xE9", std::string("C\0a\0f\0\xE9\0", 8)};
    TSearchResult r = search_->Run(texts, 0, kForward);
    EXPECT_EQ(r.FoundSector, 100);
    EXPECT_EQ(r.FoundOffset, 7);
    EXPECT_EQ(r.FoundText, 1);
    r = search_->Run(texts, 599, kBackward);
    EXPECT_EQ(r.FoundSector, 300);  // begins in sector 300 and runs into 301
    EXPECT_EQ(r.FoundOffset, 500);
    EXPECT_EQ(r.FoundText, 2);
    EXPECT_EQ(search_->Run(std::vector<std::string>{"Caf\xC3\xA9"}, 0, kForward).FoundText, -1);
}

TEST(TextFinder, FirstAndLastAgreeWithAPlainSearch) {
    // Every length around the 16-byte blocks, hits at every alignment, near both ends.
    std::mt19937 random(7);
    std::string hay(300, '\0');
    for (char& c : hay) c = static_cast<char>('a' + random() % 3);
    for (size_t m = 1; m <= 40; ++m) {
        for (size_t at = 0; at + m <= hay.size(); at += 13) {
            const std::string text = hay.substr(at, m);
            const inspector::TTextFinder finder(text);
            for (const size_t size : {hay.size(), hay.size() - 1, m, m + 15, m + 17}) {
                const auto* data = reinterpret_cast<const uint8_t*>(hay.data());
                const std::string part = hay.substr(0, size);
                const size_t first = part.find(text);
                const size_t last = part.rfind(text);
                ASSERT_EQ(finder.FindFirst(data, size), first == std::string::npos ? -1 : static_cast<int64_t>(first))
                    << m << " " << at << " " << size;
                ASSERT_EQ(finder.FindLast(data, size), last == std::string::npos ? -1 : static_cast<int64_t>(last))
                    << m << " " << at << " " << size;
            }
        }
    }
    EXPECT_EQ(inspector::TTextFinder("").FindFirst(reinterpret_cast<const uint8_t*>("abc"), 3), -1);
}

TEST(TextFinder, SeveralTextsAgreeWithTheNearestOfPlainSearches) {
    // Texts of different lengths (a text in UTF-8 and UTF-16LE is twice as long), some sharing
    // their first byte, an empty one among them; hits near both ends, where only the shorter fit.
    std::mt19937 random(11);
    std::string hay(400, '\0');
    for (char& c : hay) c = static_cast<char>("ab\0"[random() % 3]);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> texts;
        const size_t count = 1 + random() % 4;
        for (size_t t = 0; t < count; ++t) {
            const size_t m = random() % 5 == 0 ? 0 : 1 + random() % 40;
            const size_t at = random() % (hay.size() - m);
            texts.push_back(hay.substr(at, m));
        }
        const inspector::TTextFinder finder(texts);
        for (const size_t size : {hay.size(), hay.size() - 3, size_t{45}, size_t{17}}) {
            const std::string part = hay.substr(0, size);
            int64_t first = -1, last = -1;
            size_t firstText = 0, lastText = 0;
            for (size_t t = 0; t < texts.size(); ++t) {
                if (texts[t].empty()) continue;
                const size_t f = part.find(texts[t]);
                const size_t l = part.rfind(texts[t]);
                if (f != std::string::npos && (first < 0 || static_cast<int64_t>(f) < first)) first = static_cast<int64_t>(f), firstText = t;
                if (l != std::string::npos && (last < 0 || static_cast<int64_t>(l) > last)) last = static_cast<int64_t>(l), lastText = t;
            }
            size_t which = 99;
            const auto* data = reinterpret_cast<const uint8_t*>(hay.data());
            ASSERT_EQ(finder.FindFirst(data, size, &which), first) << round << " " << size;
            if (first >= 0) ASSERT_EQ(which, firstText) << round;
            ASSERT_EQ(finder.FindLast(data, size, &which), last) << round << " " << size;
            if (last >= 0) ASSERT_EQ(which, lastText) << round;
        }
    }
}

}  // namespace
