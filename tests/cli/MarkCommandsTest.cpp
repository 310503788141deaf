// Erase risks in fvn drives and fvn write, the kept mark, fvn verify and fvn unmark, in-process on
// a temp folder that the test double turns into a small drive T:, with a disk image of the
// test's own as its raw volume (on Windows the scratch drive T:, whose raw volume is its own).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FolderAsDrive.h"
#include "TempFolder.h"
#include "cli/Commands.h"
#include "marking/Coverage.h"
#include "marking/KeptMark.h"
#include "platform/Platform.h"
#include "platform/testing/TestPlatform.h"

namespace fs = std::filesystem;
using platform::EraseRisk;
using platform::EraseRiskKind;
using platform::TestPlatform;

namespace {

const std::string kText = "Owner: Jane Example, +1 555 0100";

#ifdef _WIN32
// The scratch drive is a folder Wine shows as a drive: its raw volume cannot be read back.
constexpr int kWritten = 3;
#else
// The image that stands for the drive's raw volume holds the pattern: the read-back finds it.
constexpr int kWritten = 0;
#endif

class MarkCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        // The raw volume a run reads back: the image stands for the folder's disk, and holds the
        // pattern all over, as a whole fill leaves it.
        std::string volume;
        while (volume.size() < (4u << 20)) volume += marking::PatternBlock(kText);
        std::ofstream(image_, std::ios::binary) << volume;
#endif
        double_ = std::make_unique<TestPlatform>(drive_.Backend());
        double_->LimitCapacity(folder_, 3u << 20);
        double_->SetEraseRisks('T', {});
        use_ = std::make_unique<platform::ScopedPlatform>(*double_);
    }
    void TearDown() override { use_.reset(); }

    int Run(int (*command)(const cli::Args&, std::ostream&, std::ostream&), const cli::Args& args) {
        out_.str("");
        err_.str("");
        return command(args, out_, err_);
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        std::error_code empty;  // an empty drive root lists as no folder at all on Windows
        for (const auto& e : fs::directory_iterator(folder_, empty)) names.push_back(e.path().filename().string());
        return names;
    }
    // The kept mark's file, as the system names it.
    std::string KeptMark() const { return drive_.File(marking::KeptMarkName); }

#ifdef _WIN32
    // The drive's raw volume is its own, "\\.\T:"; no image is made.
    const std::string image_ = "\\\\.\\T:";
#else
    testsupport::TempFolder volume_{"fvn-mark-volume"};
    const std::string image_ = volume_.File("volume.img");
#endif
    testsupport::TFolderDrive drive_{'T', "fvn-mark", "ext4", image_};
    const std::string folder_ = drive_.Folder();
#ifdef _WIN32
    const std::string where_ = image_;  // a drive that is its own root is named by its volume
#else
    const std::string where_ = folder_ + ", " + image_;
#endif
    std::unique_ptr<TestPlatform> double_;
    std::unique_ptr<platform::ScopedPlatform> use_;
    std::ostringstream out_, err_;
};

TEST_F(MarkCommandsTest, DrivesShowTheRiskWordAndItsTextOnRequest) {
    double_->SetEraseRisks('T', {{EraseRiskKind::WeeklyTrim, "fstrim.timer is enabled and sdb accepts discards"},
                                 {EraseRiskKind::FreedAtOnce, "mount option discard"}});
    ASSERT_EQ(Run(cli::RunDrivesCommand, {}), 0) << err_.str();
    std::istringstream lines(out_.str());
    std::string header, row;
    std::getline(lines, header);
    std::getline(lines, row);
    ASSERT_NE(header.find("Risk"), std::string::npos) << header;
    EXPECT_EQ(row.substr(header.find("Risk"), 8), "discard ") << row;  // the most severe of the two
    EXPECT_EQ(out_.str().find("TRIM"), std::string::npos);

    ASSERT_EQ(Run(cli::RunDrivesCommand, {"--long"}), 0);
    EXPECT_NE(out_.str().find("erased at once by discard/TRIM (mount option discard)"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("weekly trim (fstrim.timer is enabled and sdb accepts discards)"), std::string::npos);

    ASSERT_EQ(Run(cli::RunDrivesCommand, {"--json"}), 0);
    EXPECT_NE(out_.str().find("\"risks\": [{\"kind\": \"discard\", \"evidence\": \"mount option discard\""),
              std::string::npos) << out_.str();
}

TEST_F(MarkCommandsTest, WriteRefusesADiscardDriveUnlessForcedOrKeepingAMark) {
    double_->SetEraseRisks('T', {{EraseRiskKind::FreedAtOnce, "mount option discard"}});
    struct {
        cli::Args Args;
        int Status;
        bool Kept;
    } cases[] = {
        {{"--text", kText, "T:"}, 2, false},
        {{"--force", "--text", kText, "T:"}, kWritten, false},
        {{"--keep-mark", "64K", "--text", kText, "T:"}, kWritten, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.front());
        fs::remove(KeptMark());
        const int writesBefore = double_->CallCount(TestPlatform::Call::WriteFile);
        EXPECT_EQ(Run(cli::RunWriteCommand, c.Args), c.Status) << err_.str();
        EXPECT_NE(err_.str().find("discard/TRIM (mount option discard)"), std::string::npos) << err_.str();
        if (c.Status == 2) {
            EXPECT_NE(err_.str().find("nothing was written; give --keep-mark SIZE"), std::string::npos) << err_.str();
            EXPECT_EQ(double_->CallCount(TestPlatform::Call::WriteFile), writesBefore);
        } else if (kWritten == 0) {
            EXPECT_NE(out_.str().find(") marked: "), std::string::npos) << out_.str();
        }
        EXPECT_EQ(fs::exists(KeptMark()), c.Kept);
        if (c.Kept) {
            EXPECT_EQ(fs::file_size(KeptMark()), 65536u);
            EXPECT_NE(err_.str().find("kept mark of 0.1 MiB written to " + KeptMark()), std::string::npos)
                << err_.str();
            // The kept mark comes first, the free space after it.
            EXPECT_LT(err_.str().find("Keeping a mark of 0.1 MiB"), err_.str().find("Writing the watermark")) << err_.str();
            if (kWritten == 0) {
                EXPECT_NE(out_.str().find("marked: 100.0% of the free space that can be filled holds the watermark"),
                          std::string::npos) << out_.str();
            }
        }
    }
}

TEST_F(MarkCommandsTest, WriteWarnsOfTheOtherRisksBeforeItStarts) {
    double_->SetEraseRisks('T', {{EraseRiskKind::Encrypted, "dm-crypt device dm-0"},
                                 {EraseRiskKind::WeeklyTrim, "fstrim.timer is enabled and dm-0 accepts discards"}});
    ASSERT_EQ(Run(cli::RunWriteCommand, {"--text", kText, "T:"}), kWritten) << err_.str();
    const std::string err = err_.str();
    const size_t start = err.find("Writing the watermark");
    EXPECT_LT(err.find("warning: drive T: (" + where_ + "): The volume is encrypted (dm-crypt device dm-0)"), start) << err;
    EXPECT_LT(err.find("warning: drive T: (" + where_ + "): Freed blocks are erased by the weekly trim"), start) << err;
}

TEST_F(MarkCommandsTest, TheVerdictSaysWhenTheTextIsStoredCompressed) {
    double_->SetStoredAsWritten(false);
    ASSERT_EQ(Run(cli::RunWriteCommand, {"--text", kText, "T:"}), kWritten) << err_.str();
    EXPECT_NE(err_.str().find("drive T: the file system stored the text compressed"), std::string::npos) << err_.str();
    double_->SetStoredAsWritten(std::nullopt);
    ASSERT_EQ(Run(cli::RunWriteCommand, {"--text", kText, "T:"}), kWritten) << err_.str();
    EXPECT_EQ(err_.str().find("compressed"), std::string::npos) << err_.str();
}

#ifndef _WIN32  // on Windows the raw volume is the drive's own, not an image the test can lay out
TEST_F(MarkCommandsTest, VerifyCountsThePatternOnTheRawVolume) {
    ASSERT_EQ(Run(cli::RunWriteCommand, {"--keep-mark", "128K", "--text", kText, "T:"}), 0) << err_.str();
    // The raw volume: 2 MiB, the kept mark's 128 KiB, then 768 KiB of the pattern as the run
    // lays it down, and a few sectors that come close but are no slice of it.
    const std::string block = marking::PatternBlock(kText);
    std::string volume(2u << 20, '\0');
    for (size_t at = 0; at < (896u << 10); at += block.size()) volume.replace(at, block.size(), block);
    volume.replace(1u << 20, 512, block.substr(1, 512));
    std::string changed = block.substr(0, 512);
    changed[100] = 'x';
    volume.replace((1u << 20) + 512, 512, changed);
    std::ofstream(image_, std::ios::binary) << volume;

    ASSERT_EQ(Run(cli::RunVerifyCommand, {"--text", kText, "T"}), 0) << err_.str();
    const int64_t freeBytes = (3 << 20) - (128 << 10);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "Drive T: %.1f%% of the free space that can be filled holds the watermark (0.8 of %s)\n",
                  100.0 * (768 << 10) / freeBytes, marking::Megabytes(freeBytes).c_str());
    EXPECT_NE(out_.str().find("a kept mark of 0.1 MiB"), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().substr(out_.str().rfind("Drive T:")), expected);
    EXPECT_EQ(Run(cli::RunVerifyCommand, {"--sample", "--text", kText, folder_}), 0) << err_.str();
    EXPECT_EQ(out_.str().substr(out_.str().rfind("Drive T:")), expected);  // small volumes are read whole

    struct {
        cli::Args Args;
        const char* Message;
    } bad[] = {
        {{"T"}, "exactly one of --text and --file"},
        {{"--text", "", "T"}, "empty"},
        {{"--text", kText}, "name the drive"},
        {{"--text", kText, "--prometheus", "m.prom", "--marked-at", "soon", "T"}, "--marked-at needs seconds"},
        {{"--text", kText, "--marked-at", "1765000000", "T"}, "--marked-at is for the metrics"},
        {{"--text", kText, "--fast", "T"}, "unknown option --fast"},
        {{"--text", kText, "Q"}, "no drive Q:"},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(Run(cli::RunVerifyCommand, c.Args), 2) << c.Message;
        EXPECT_NE(err_.str().find(c.Message), std::string::npos) << err_.str();
    }
    fs::remove(image_);
    EXPECT_EQ(Run(cli::RunVerifyCommand, {"--text", kText, "T"}), 1);
    EXPECT_NE(err_.str().find("the raw volume of drive T: cannot be read"), std::string::npos) << err_.str();
}
#endif

TEST_F(MarkCommandsTest, UnmarkRemovesOnlyTheKeptMark) {
    ASSERT_EQ(Run(cli::RunWriteCommand, {"--keep-mark", "100000", "--text", kText, "T:"}), kWritten) << err_.str();
    EXPECT_EQ(fs::file_size(KeptMark()), 100000u);
    std::ofstream(drive_.File("keep.txt")) << "keep";
    EXPECT_EQ(Run(cli::RunCleanupCommand, {"--yes"}), 0) << err_.str();
    EXPECT_TRUE(fs::exists(KeptMark()));

    EXPECT_EQ(Run(cli::RunUnmarkCommand, {"T:"}), 0) << err_.str();
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(Run(cli::RunUnmarkCommand, {"T:"}), 1);
    EXPECT_NE(err_.str().find("has no kept mark"), std::string::npos) << err_.str();
    EXPECT_EQ(Run(cli::RunUnmarkCommand, {}), 2);

    for (const char* size : {"0", "12X", "-5", "2048G", "M"}) {
        EXPECT_EQ(Run(cli::RunWriteCommand, {"--keep-mark", size, "--text", kText, "T:"}), 2) << size;
        EXPECT_NE(err_.str().find("--keep-mark needs a size"), std::string::npos) << err_.str();
    }
    const int writes = double_->CallCount(TestPlatform::Call::WriteFile);
    EXPECT_EQ(Run(cli::RunWriteCommand, {"--keep-mark", "4M", "--text", kText, "T:"}), 2);
    EXPECT_NE(err_.str().find("a kept mark of 4.0 MiB does not fit in its free space of 3.0 MiB; nothing was written"),
              std::string::npos) << err_.str();
    EXPECT_EQ(double_->CallCount(TestPlatform::Call::WriteFile), writes);
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.txt"});
}

}  // namespace
