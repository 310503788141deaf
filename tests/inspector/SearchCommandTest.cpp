// fvn search, in process, on image files of the test's own and on a drive table that holds
// only them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "InspectorImages.h"
#include "cli/Commands.h"
#include "platform/posix/PosixPlatform.h"

using namespace inspectortest;

namespace {

class SearchCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = tmp_.File("disk.img");
        // The image is 1,000 sectors of 512 bytes, so its last sector is 999. Each text is written
        // twice, in sectors 300 and 420, so forward and backward searches find different copies.
        ASSERT_TRUE(MakeImage(image_, 1000 * 512));
        ASSERT_TRUE(WriteAt(image_, 300 * 512 + 67, "Quillmore Ferrovane"));
        ASSERT_TRUE(WriteAt(image_, 420 * 512 + 3, "Quillmore Ferrovane"));
        // Drive E maps to the temp folder and the real image. Drive F points at an image that is
        // never created, so opening drive F fails rather than reporting that no such drive exists.
        posix_ = std::make_unique<platform::PosixPlatform>(std::vector<platform::DriveEntry>{
            Drive('E', tmp_.Path(), image_), Drive('F', tmp_.Path(), tmp_.File("missing.img"))});
        // Declared after posix_, so it is destroyed before the platform it wraps.
        scoped_ = std::make_unique<platform::ScopedPlatform>(*posix_);
        // The image under a one-letter name in the current folder.
        ASSERT_TRUE(std::filesystem::exists(tmp_.Path()));
        // Drive letters are only E and F, so the name "m" must resolve as a file in the current
        // folder.
        std::filesystem::create_hard_link(image_, tmp_.File("m"));
        previousFolder_ = std::filesystem::current_path();
        // The folder change lets "m" resolve relative to the temp folder. TearDown puts the
        // previous folder back, so later tests are unaffected.
        std::filesystem::current_path(tmp_.Path());
    }
    void TearDown() override { std::filesystem::current_path(previousFolder_); }
    int Run(const cli::Args& args) {
        // Both streams are cleared so each call's output is checked on its own, not appended to
        // the last case's.
        out_.str("");
        err_.str("");
        return cli::RunSearchCommand(args, out_, err_);
    }

    TempFolder tmp_;
    std::string image_;
    std::unique_ptr<platform::PosixPlatform> posix_;
    std::unique_ptr<platform::ScopedPlatform> scoped_;
    std::ostringstream out_, err_;
    std::filesystem::path previousFolder_;
};

TEST_F(SearchCommandTest, FindsPrintsAndExits) {
    struct Case {
        cli::Args args;
        int wantStatus;
        std::string wantOut;
    };
    // Exit status 0 means found and 1 means not found. The offset is counted within the sector.
    // "Ferrovane" follows the 10 bytes of "Quillmore ", so 300*512+67+10 gives byte 153677.
    // Lowercase "ferrovane" is not found, so matching is case-sensitive. After "--", "--from" is
    // taken as the TEXT.
    const Case cases[] = {
        {{"Ferrovane", image_}, 0, "found at sector 300, offset 77 (byte 153677) in ASCII\n"},
        {{"--from", "301", "Quillmore", image_}, 0, "found at sector 420, offset 3 (byte 215043) in ASCII\n"},
        {{"--from=301", "Quillmore", image_}, 0, "found at sector 420, offset 3 (byte 215043) in ASCII\n"},
        {{"--backward", "Quillmore", image_}, 0, "found at sector 420, offset 3 (byte 215043) in ASCII\n"},
        {{"--backward", "--from", "419", "Quillmore", image_}, 0, "found at sector 300, offset 67 (byte 153667) in ASCII\n"},
        {{"ferrovane", image_}, 1, "not found\n"},
        {{"--from", "421", "Quillmore", image_}, 1, "not found\n"},
        // A letter, and a folder on the drive, stand for the drive's volume.
        {{"Ferrovane", "E"}, 0, "found at sector 300, offset 77 (byte 153677) in ASCII\n"},
        {{"Ferrovane", "e:"}, 0, "found at sector 300, offset 77 (byte 153677) in ASCII\n"},
        {{"Ferrovane", tmp_.Path()}, 0, "found at sector 300, offset 77 (byte 153677) in ASCII\n"},
        {{"--", "--from", image_}, 1, "not found\n"},
        // A one-letter name that is no drive's letter is the file or folder of that name.
        {{"Ferrovane", "m"}, 0, "found at sector 300, offset 77 (byte 153677) in ASCII\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(Run(c.args), c.wantStatus) << err_.str();
        EXPECT_EQ(out_.str(), c.wantOut);
    }
}

TEST_F(SearchCommandTest, UsageErrorsAndUnreadableVolumesExit2WithTheReason) {
    struct Case {
        cli::Args args;
        std::string wantInErr;
    };
    // The expected text only needs to appear somewhere in the error stream, so each reason can
    // carry extra detail.
    const Case cases[] = {
        {{}, "give the TEXT and the VOLUME"},
        {{"Ferrovane"}, "give the TEXT and the VOLUME"},
        {{"--from", "Ferrovane", image_}, "is not a sector number"},
        {{"--from", "-1", "Ferrovane", image_}, "is not a sector number"},
        {{"--from"}, "--from needs a sector number"},
        {{"--fast", "Ferrovane", image_}, "unknown option '--fast'"},
        {{"", image_}, "the TEXT is empty"},
        {{std::string(65537, 'x'), image_}, "the TEXT is longer than 65,536 bytes"},
        {{"--from", "1000", "Ferrovane", image_}, "sector 1000 is beyond the last sector (999)"},
        {{"Ferrovane", tmp_.File("nothing.img")}, "neither a drive letter nor an existing path"},
        {{"Ferrovane", "Q"}, "there is no drive Q:"},
        {{"Ferrovane", "F:"}, "cannot read drive F: (OpenVolume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Every usage or volume error exits 2 and writes nothing to the output stream.
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_EQ(out_.str(), "");
        EXPECT_NE(err_.str().find(c.wantInErr), std::string::npos) << err_.str();
    }
    // Help is not an error: it exits 0 and prints the usage line to the output stream, not the
    // error stream.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.str().find("Usage: fvn search [--from SECTOR] [--backward] TEXT VOLUME"), std::string::npos);
}

TEST_F(SearchCommandTest, SectorsBeyond2To32OfA3TiBImage) {
    // Sparse: 3 TiB of which only the texts take room. 6,442,450,944 sectors of 512 bytes.
    const std::string huge = tmp_.File("huge.img");
    // Past 2^32, so a sector number held in 32 bits would wrap. 4294971538*512+33 gives byte
    // 2199025427489.
    const uint64_t far = (1ull << 32) + 4242;
    // 3*2^40/512 gives 6442450944 sectors, numbered up to 6442450943.
    const uint64_t last = (3ull << 40) / 512 - 1;
    const std::string longText(65536, 'L');
    ASSERT_TRUE(MakeImage(huge, 3ull << 40));
    ASSERT_TRUE(WriteAt(huge, far * 512 + 33, "Quillmore beyond 2^32"));
    ASSERT_TRUE(WriteAt(huge, (last - 1) * 512 + 7, "Quillmore at the end"));
    // Starts 30000 bytes before sector far+100000. That is 59 sectors back plus 208 bytes, so the
    // text starts at sector 4295071479, offset 208. It spans about 128 sectors across that
    // boundary, so neither direction can find it by reading one sector at a time.
    ASSERT_TRUE(WriteAt(huge, (far + 100000) * 512 - 30000, longText));
    struct Case {
        cli::Args args;
        std::string wantOut;
    };
    const Case cases[] = {
        {{"--from", "4294967296", "Quillmore", huge}, "found at sector 4294971538, offset 33 (byte 2199025427489) in ASCII\n"},
        {{"--backward", "Quillmore", huge}, "found at sector 6442450942, offset 7 (byte 3298534882311) in ASCII\n"},
        {{"--backward", "--from", "4294975000", "Quillmore", huge}, "found at sector 4294971538, offset 33 (byte 2199025427489) in ASCII\n"},
        {{"--from", "4294971539", longText, huge}, "found at sector 4295071479, offset 208 (byte 2199076597456) in ASCII\n"},
        {{"--backward", "--from", "4295071700", longText, huge}, "found at sector 4295071479, offset 208 (byte 2199076597456) in ASCII\n"},
    };
    for (const Case& c : cases) {
        // Shows the --from value, or "--backward", instead of the TEXT, so the 65,536-byte text is
        // never printed in a failure message.
        SCOPED_TRACE(c.args.size() > 2 ? c.args[c.args.size() - 3] : c.args[0]);
        EXPECT_EQ(Run(c.args), 0) << err_.str();
        EXPECT_EQ(out_.str(), c.wantOut);
    }
}

}  // namespace
