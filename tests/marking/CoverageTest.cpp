// The pattern's sector slices, the coverage of a raw volume (whole and sampled) and the kept mark,
// on folders and disk images of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "FolderDrive.h"
#include "TempFolder.h"
#include "marking/Coverage.h"
#include "marking/KeptMark.h"
#include "marking/LeftoverFiles.h"
#include "marking/MarkingRun.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/testing/TestPlatform.h"

namespace fs = std::filesystem;
using namespace marking;

namespace {

const std::string kText = "Owner: Jane Example, 12 Sample Road, +1 555 0100";

// A drive T: on a folder, its raw volume an image file next to it, its free space `capacity`.
class ImageDrive {
public:
    // Gives drive T: a raw device that is the image file, so the coverage code reads the image as
    // the volume. The TestPlatform wraps the POSIX backend to cap the free space it reports. The
    // ScopedPlatform makes that wrapper the current platform for as long as this object lives.
    explicit ImageDrive(uint64_t capacity) {
        fs::create_directory(folder_);
        std::ofstream(image_).close();
        platform::DriveEntry drive = testsupport::FolderDrive('T', folder_);
        drive.Device = image_;
        backend_ = std::make_unique<platform::PosixPlatform>(std::vector<platform::DriveEntry>{drive});
        double_ = std::make_unique<platform::TestPlatform>(*backend_);
        // This limit is the free space the percentages are taken of: 64 MiB marked over a 640 MiB
        // limit gives the 10.0% checked below.
        double_->LimitCapacity(folder_, capacity);
        use_ = std::make_unique<platform::ScopedPlatform>(*double_);
    }
    [[nodiscard]] const std::string& Folder() const { return folder_; }
    [[nodiscard]] const std::string& Image() const { return image_; }
    [[nodiscard]] platform::TestPlatform& Double() { return *double_; }

private:
    // Declared first because folder_ and image_ are initialised from tmp_, and members are
    // initialised in declaration order.
    testsupport::TempFolder tmp_{"fvn-coverage"};
    std::string folder_ = tmp_.File("drive");
    std::string image_ = tmp_.File("volume.img");
    // Destroyed in reverse order, so use_ puts the previous platform back before the double and
    // its backend go away.
    std::unique_ptr<platform::PosixPlatform> backend_;
    std::unique_ptr<platform::TestPlatform> double_;
    std::unique_ptr<platform::ScopedPlatform> use_;
};

// A failed measurement is recorded with its error text but does not stop the test; the default
// coverage is then returned.
TCoverage Measure(bool sample) {
    TCoverage coverage;
    std::string error;
    TCoverageOptions options;
    options.Sample = sample;
    EXPECT_TRUE(MeasureCoverage('T', kText, options, coverage, error)) << error;
    return coverage;
}

}  // namespace

// Builds the expected block without the library: whole copies of the text while they fit in 65536
// bytes, then spaces. For the 48-byte kText that is 1365 copies (65520 bytes) followed by 16
// spaces.
TEST(Coverage, TheBlockIsTheTextEndToEndAndItsSlicesAreKnownByteForByte) {
    std::string independent;
    while (independent.size() + kText.size() <= 65536) independent += kText;
    independent.append(65536 - independent.size(), ' ');
    EXPECT_EQ(PatternBlock(kText), independent);

    // The texts include one and three bytes and a 601-byte text longer than a 512-byte sector. For
    // the 601-byte text the block holds 109 copies (65509 bytes) and 27 spaces.
    for (const std::string& text : {kText, std::string("abc"), std::string("x"), std::string(600, 'q') + "!"}) {
        for (const uint32_t sector : {512u, 4096u}) {
            SCOPED_TRACE(text.substr(0, 8) + " / " + std::to_string(sector));
            const TPatternSlices slices(text, sector);
            const std::string block = PatternBlock(text);
            std::string data;
            // Cutting the block into sector pieces and joining them again gives the whole block,
            // which must hold 65536/sector slices: 128 for 512-byte sectors, 16 for 4096.
            for (size_t at = 0; at < block.size(); at += sector) data += block.substr(at, sector);
            EXPECT_EQ(slices.Count(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 65536 / sector);
            std::string other(sector, '\0');
            EXPECT_FALSE(slices.Holds(reinterpret_cast<const uint8_t*>(other.data())));
            // The second slice with one bit flipped in its middle must no longer match, so the
            // match depends on every byte of the sector.
            other = block.substr(sector, sector);
            other[sector / 2] ^= 0x01;
            EXPECT_FALSE(slices.Holds(reinterpret_cast<const uint8_t*>(other.data())));
        }
    }
    // Text that starts off a slice's boundary is no mark the run laid down.
    const std::string shifted = PatternBlock(kText).substr(1, 512);
    // Only slices starting at multiples of the sector inside the block count; a one-byte shift
    // gives different sector contents.
    EXPECT_FALSE(TPatternSlices(kText, 512).Holds(reinterpret_cast<const uint8_t*>(shifted.data())));
}

TEST(Coverage, AWholeReadCountsExactlyAndASampleHoldsTheTruthWithinItsMargin) {
    // 640 MiB of volume, 64 of its MiB filled with the pattern at places drawn at random: 10% of
    // a free space as large as the volume.
    constexpr uint64_t kMiB = 1u << 20;
    ImageDrive drive(640 * kMiB);
    const std::string block = PatternBlock(kText);
    std::string marked;
    while (marked.size() < kMiB) marked += block;
    std::vector<int> places(640);
    for (int i = 0; i < 640; ++i) places[i] = i;
    // The fixed seed keeps the places the same on every run. The first 64 shuffled places are
    // distinct MiB indexes, so exactly 64 MiB is marked, with no overlap.
    std::shuffle(places.begin(), places.end(), std::mt19937(12345));
    {
        std::ofstream image(drive.Image(), std::ios::binary);
        for (int i = 0; i < 64; ++i) {
            image.seekp(static_cast<std::streamoff>(places[i] * kMiB));
            image.write(marked.data(), static_cast<std::streamsize>(kMiB));
        }
    }
    // Unwritten parts read back as zeros, and the image reaches the full 640 MiB even if the last
    // MiB was not among those written.
    fs::resize_file(drive.Image(), 640 * kMiB);

    const TCoverage whole = Measure(false);
    EXPECT_EQ(whole.MarkedBytes, static_cast<int64_t>(64 * kMiB));
    EXPECT_DOUBLE_EQ(whole.Percent(), 10.0);
    EXPECT_EQ(whole.Line(), "Drive T: 10.0% of the free space that can be filled holds the watermark (64.0 of 640.0 MiB)");

    const TCoverage sample = Measure(true);
    EXPECT_TRUE(sample.Sampled);
    // A sample reads 256 of the 640 MiB, and the measured percent must lie within its reported
    // margin of the true 10%.
    EXPECT_EQ(sample.ReadBytes, static_cast<int64_t>(256 * kMiB));
    EXPECT_GT(sample.Margin, 0.5);
    EXPECT_LT(sample.Margin, 5.0);
    EXPECT_NEAR(sample.Percent(), 10.0, sample.Margin) << sample.Line();
    EXPECT_NE(sample.Line().find("about "), std::string::npos) << sample.Line();
}

TEST(Coverage, AMarkMadeByTheOtherSystemCountsAndItsEncodingIsNamed) {
    // The watermark as this system holds it (UTF-8); 3 MiB of the volume as the Windows programs
    // write it (Windows-1252), 1 MiB as this system does, 1 MiB of a stranger's text.
    constexpr uint64_t kMiB = 1u << 20;
    // The same text in UTF-8 here and in Windows-1252 on the next line; the umlauts and sharp s
    // are single bytes only in the second.
    const std::string utf8 = "Eigent\xC3\xBCmer: J\xC3\xBCrgen M\xC3\xBCller, Stra\xC3\x9F" "e 1";
    const std::string ansi = "Eigent\xFCmer: J\xFCrgen M\xFCller, Stra\xDF" "e 1";
    ImageDrive drive(16 * kMiB);
    {
        std::ofstream image(drive.Image(), std::ios::binary);
        const auto put = [&](uint64_t mib, const std::string& text) {
            const std::string block = PatternBlock(text);
            image.seekp(static_cast<std::streamoff>(mib * kMiB));
            for (uint64_t at = 0; at < kMiB; at += block.size()) image.write(block.data(), static_cast<std::streamsize>(block.size()));
        };
        // MiB 2, 5 and 9 in Windows-1252 plus MiB 12 in UTF-8 make the 4 MiB expected. The foreign
        // text at MiB 14 is not counted.
        for (const uint64_t mib : {2, 5, 9}) put(mib, ansi);
        put(12, utf8);
        put(14, "Somebody else entirely");
    }
    fs::resize_file(drive.Image(), 16 * kMiB);
    TCoverage coverage;
    std::string error;
    ASSERT_TRUE(MeasureCoverage('T', utf8, TCoverageOptions{}, coverage, error)) << error;
    EXPECT_EQ(coverage.MarkedBytes, static_cast<int64_t>(4 * kMiB));
    // The coverage names the other encoding that was found on the volume.
    EXPECT_EQ(coverage.Encoding, "Windows-1252");
}

TEST(Coverage, UTF16TextsAreWholePatternsNotTheirFirstByte) {
    // UTF-16LE holds NULs; "Ādam" even begins with one after its first byte. Such a text lies on
    // the disk whole, and a sector of one repeated byte is no mark of it.
    const std::string utf16("\x00\x01" "d\0a\0m\0", 8);
    const TPatternSlices slices(std::vector<std::string>{"\xC4\x80" "dam", utf16}, 512);
    std::string block = PatternBlock(utf16);
    EXPECT_EQ(block.substr(0, 16), utf16 + utf16);
    // The sector at offset 512 is 64 whole copies of the 8-byte text; Which returns the index of
    // the matching text, here the second one.
    EXPECT_EQ(slices.Which(reinterpret_cast<const uint8_t*>(block.data() + 512)), 1);
    const std::string same(512, '\x00');
    const std::string as(512, 'a');
    EXPECT_EQ(slices.Which(reinterpret_cast<const uint8_t*>(same.data())), -1);
    EXPECT_EQ(slices.Which(reinterpret_cast<const uint8_t*>(as.data())), -1);
}

TEST(KeptMark, SizesInBytesOrPowersOf1024) {
    const std::pair<const char*, int64_t> good[] = {
        {"100000", 100000}, {"1k", 1024}, {"64K", 64 << 10}, {"16M", 16 << 20}, {"3G", 3ll << 30}, {"1024G", 1ll << 40}};
    for (const auto& [text, bytes] : good) {
        int64_t parsed = 0;
        EXPECT_TRUE(ParseKeptMarkSize(text, parsed)) << text;
        EXPECT_EQ(parsed, bytes) << text;
    }
    // Zero, a bare suffix, fractions, signs, unknown or two-letter suffixes, leading spaces and
    // anything above 1024G are refused.
    for (const char* text : {"", "0", "0M", "M", "1.5M", "-1", "+5", "12X", "16MB", "1025G", " 5"}) {
        int64_t parsed = 0;
        EXPECT_FALSE(ParseKeptMarkSize(text, parsed)) << text;
    }
}

TEST(KeptMark, ReplacesTheOldOneHoldsThePatternAndIsNoLeftover) {
    ImageDrive drive(4u << 20);
    TDriveChoice choice;
    choice.Letter = 'T';
    choice.MountPoint = drive.Folder();
    // The volume identity read here is what TDriveHold checks at the end.
    ASSERT_TRUE(platform::Platform().GetVolumeIdentity("T:\\", choice.Identity));
    const std::string path = drive.Folder() + "/" + KeptMarkName;

    // Each write replaces the previous mark. The last size, 70000, is one whole block plus the
    // first 4464 bytes of the next.
    for (const int64_t size : {int64_t{300000}, int64_t{3} << 20, int64_t{70000}}) {
        const TKeptMarkResult result = WriteKeptMark(choice, kText, size);
        ASSERT_TRUE(result.Written) << result.Reason;
        EXPECT_EQ(KeptMarkSize('T'), size);
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, PatternBlock(kText) + PatternBlock(kText).substr(0, 70000 - 65536));
    // The kept mark is not reported as a leftover file.
    EXPECT_TRUE(FindLeftoverFiles({"T:\\"}).empty());

    // What does not fit is refused before anything is written; a failed write leaves the old
    // mark as it was and nothing else.
    EXPECT_FALSE(WriteKeptMark(choice, kText, 5u << 20).Written);
    EXPECT_EQ(KeptMarkSize('T'), 70000);
    drive.Double().FailCall(platform::TestPlatform::Call::WriteFile, 1, platform::ERROR_IO_DEVICE);
    const TKeptMarkResult failed = WriteKeptMark(choice, kText, 1u << 20);
    EXPECT_FALSE(failed.Written);
    EXPECT_NE(failed.Reason.find("writing it failed"), std::string::npos) << failed.Reason;
    EXPECT_EQ(KeptMarkSize('T'), 70000);
    EXPECT_TRUE(FindLeftoverFiles({"T:\\"}).empty());
    TDriveHold hold;
    std::string why;
    // Changing the root id makes the recorded identity no longer match the mounted volume.
    choice.Identity.RootId += 1;
    EXPECT_FALSE(hold.Take(choice, why));
    EXPECT_NE(why.find("no longer mounted there"), std::string::npos) << why;
}
