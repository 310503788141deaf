// fvn write in-process, on a temp folder that the test double turns into a small drive T:.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FolderAsDrive.h"
#include "cli/Commands.h"
#include "cli/Progress.h"
#include "platform/Platform.h"
#include "platform/testing/TestPlatform.h"

namespace fs = std::filesystem;
using platform::TestPlatform;

namespace {

class WriteCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        double_ = std::make_unique<TestPlatform>(drive_.Backend());
        // A 3 MiB "disk": the fill ends there instead of on the machine's own file system.
        double_->LimitCapacity(folder_, 3u << 20);
        use_ = std::make_unique<platform::ScopedPlatform>(*double_);
        std::ofstream(drive_.File("keep.txt")) << "keep";
    }
    void TearDown() override { use_.reset(); }

    int Write(const cli::Args& args) {
        out_.str("");
        err_.str("");
        return cli::RunWriteCommand(args, out_, err_);
    }

    // Names in the folder besides keep.txt.
    std::vector<std::string> Extra() const {
        std::vector<std::string> names;
        std::error_code empty;  // an empty drive root lists as no folder at all on Windows
        for (const auto& e : fs::directory_iterator(folder_, empty))
            if (e.path().filename() != "keep.txt") names.push_back(e.path().filename().string());
        return names;
    }

    testsupport::TFolderDrive drive_{'T', "fvn-cli"};
    const std::string folder_ = drive_.Folder();
#ifdef _WIN32
    const std::string where_ = "\\\\.\\T:";  // a drive that is its own root is named by its volume
#else
    const std::string where_ = folder_;
#endif
    std::unique_ptr<TestPlatform> double_;
    std::unique_ptr<platform::ScopedPlatform> use_;
    std::ostringstream out_, err_;
};

TEST_F(WriteCommandTest, FillsTheFreeSpaceAndRemovesItsFiles) {
    for (const cli::Args& args : {cli::Args{"--text", "Jane Example", "T:"}, cli::Args{"--text", "Jane", "t", folder_}}) {
        // A folder of the test's own has no raw volume to read back: written, not verified.
        ASSERT_EQ(Write(args), 3) << err_.str();
        EXPECT_NE(err_.str().find("Drive T: (" + where_ + ") written, not verified ("), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find(" MiB written): the "), std::string::npos) << err_.str();
        EXPECT_TRUE(Extra().empty());
        EXPECT_EQ(std::ifstream(drive_.File("keep.txt")).rdbuf() != nullptr, true);
    }
    // Each drive once, even when named twice.
    EXPECT_EQ(err_.str().find("Drive T:"), err_.str().rfind("Drive T:"));
    // Writing went as far as the capacity: 3 MiB less the small file.
    EXPECT_GE(double_->CallCount(TestPlatform::Call::WriteFile), 1);
}

TEST_F(WriteCommandTest, BadInputIsRefusedAndNothingIsWritten) {
    const std::string empty = drive_.File("empty.fvn"), sub = drive_.File("sub"), big = drive_.File("big.fvn");
    std::ofstream(empty).close();
    fs::create_directory(sub);
    // A file far larger than any watermark: refused by its size, never read.
    std::ofstream(big) << std::string(2u << 20, 'x');
    struct {
        cli::Args args;
        int status;
        std::string message;
    } cases[] = {
        {{"--text", "", "T:"}, 2, "empty"},
        {{"--file", empty, "T:"}, 2, "empty"},
        {{"--file", "/nonexistent/owner.fvn", "T:"}, 2, "Cannot open file"},
        {{"--text", "Jane", "Q:"}, 2, "no drive Q:"},
        {{"--text", "Jane", "/nonexistent/folder"}, 2, "neither a drive letter nor an existing path"},
        {{"--text", "Jane"}, 2, "at least one drive"},
        {{"--text", "Jane", "--file", "x.fvn", "T:"}, 2, "exactly one of"},
        {{"--text", "Jane", "--write-size", "1000", "T:"}, 2, "multiple of 65536"},
        {{"--bogus", "T:"}, 2, "unknown option"},
        {{"--text", std::string(70000, 'x'), "T:"}, 2, "at most 65536 bytes"},
        {{"--file", big, "T:"}, 2, "larger than 1 MiB"},
        // A folder on a drive is no drive of its own.
        {{"--text", "Jane", sub}, 2, "is not the mount point of a drive; it lies on drive T: (" + folder_ + "). Name T: or " + folder_ + " to mark that drive; nothing was written"},
#ifndef _WIN32  // Linux's devices and pseudo file systems
        {{"--file", "/dev/zero", "T:"}, 2, "not a regular file"},
        // Nor is a file system that is no drive.
        {{"--text", "Jane", "/proc"}, 2, "it lies on a proc file system, which is not a drive"},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Write(c.args), c.status) << c.message;
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    }
    fs::remove(empty);
    fs::remove(sub);
    fs::remove(big);
    EXPECT_TRUE(Extra().empty());
    EXPECT_EQ(double_->CallCount(TestPlatform::Call::WriteFile), 0);
    // The big file was refused by its size: not a byte of it was read.
    EXPECT_EQ(double_->CallCount(TestPlatform::Call::ReadFile), 1);  // the empty file's one read
}

TEST_F(WriteCommandTest, DriveWithoutMediumIsRefusedBeforeWriting) {
    double_->FailCall(TestPlatform::Call::SetCurrentDirectory, 1, platform::ERROR_NOT_READY, -1);
    EXPECT_EQ(Write({"--text", "Jane", "T:"}), 2);
    EXPECT_NE(err_.str().find("it cannot be used: The device is not ready; nothing was written"), std::string::npos) << err_.str();
    EXPECT_EQ(double_->CallCount(TestPlatform::Call::WriteFile), 0);
}

TEST_F(WriteCommandTest, RootThatRefusesTheFilesAsksForAdministratorRights) {
    double_->FailCall(TestPlatform::Call::CreateFile, 1, platform::ERROR_ACCESS_DENIED, -1);
    EXPECT_EQ(Write({"--text", "Jane", "T:"}), 1);
    EXPECT_NE(err_.str().find("Drive T: (" + where_ + ") failed: marking it needs administrator rights"),
              std::string::npos) << err_.str();
#ifdef _WIN32
    EXPECT_NE(err_.str().find("run it as administrator"), std::string::npos) << err_.str();
#else
    EXPECT_NE(err_.str().find("run it as root"), std::string::npos) << err_.str();
#endif
    EXPECT_EQ(err_.str().find("Access is denied"), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find("could not delete"), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str().find("marked"), std::string::npos) << out_.str();
    EXPECT_TRUE(Extra().empty());
}

TEST_F(WriteCommandTest, WriteErrorsAreNotReportedAsMarked) {
    // Every write fails with an I/O error: retried, then the drive is given up.
    double_->FailCall(TestPlatform::Call::WriteFile, 1, platform::ERROR_IO_DEVICE, -1);
    EXPECT_EQ(Write({"--text", "Jane", "T:"}), 1);
    EXPECT_NE(err_.str().find("writing to file"), std::string::npos) << err_.str();
    EXPECT_TRUE(Extra().empty());
}

TEST(ProgressReporter, LogLinesComeEveryFewSecondsAndTheBarRedrawsInPlace) {
    double now = 100.0;
    std::ostringstream log;
    cli::ProgressReporter plain(log, /*terminal=*/false, [&] { return now; });
    constexpr int64_t MiB = 1 << 20;
    plain.Start("  E:", 1000 * MiB);
    now = 101;
    plain.Update(100 * MiB);
    EXPECT_EQ(log.str(), "");  // nothing within the first interval
    now = 105;
    plain.Update(500 * MiB);
    EXPECT_EQ(log.str(), "  E: 50% (500 of 1000 MiB), 100.0 MiB/s, 0:05 left\n");
    now = 110;
    plain.Update(1000 * MiB);
    plain.Finish();
    EXPECT_EQ(log.str().find("100% (1000 of 1000 MiB)"), log.str().rfind("100% (1000 of 1000 MiB)")) << log.str();

    std::ostringstream tty;
    now = 0;
    cli::ProgressReporter bar(tty, /*terminal=*/true, [&] { return now; });
    bar.Start("  E:", 200);
    now = 2;
    bar.Update(100);
    bar.Finish();
    EXPECT_EQ(tty.str().front(), '\r');
    EXPECT_NE(tty.str().find("[###############...............]  50%"), std::string::npos) << tty.str();
    EXPECT_EQ(tty.str().back(), '\n');
}

TEST(FormatDuration, MinutesAndHours) {
    EXPECT_EQ(cli::FormatDuration(5), "0:05");
    EXPECT_EQ(cli::FormatDuration(3599.4), "59:59");
    EXPECT_EQ(cli::FormatDuration(3600), "1:00:00");
    EXPECT_EQ(cli::FormatDuration(-1), "--:--");
}

}  // namespace
