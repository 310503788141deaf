// fvn's commands in-process on Windows, through the Win32 backend, on the scratch drive alone
// (a 3 MiB capacity from the test double, so a fill ends quickly under Wine and on Windows).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchDrive.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "marking/WatermarkFile.h"
#include "platform/Platform.h"
#include "platform/testing/TestPlatform.h"
#include "platform/win32/Win32Platform.h"

// Last, for the handle count alone.
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using fvntest::ScratchLetter;

class FvnOnWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        FVN_REQUIRE_SCRATCH_DRIVE();
        root_ = std::string(1, ScratchLetter()) + ":\\";
        backend_.emplace(std::string(1, ScratchLetter()));
        double_.emplace(*backend_);
        double_->LimitCapacity(root_, 3u << 20);
        use_.emplace(*double_);
        std::ofstream(root_ + "keep.txt") << "keep";
    }
    void TearDown() override {
        use_.reset();
        std::error_code ec;
        if (!root_.empty()) fs::remove(root_ + "keep.txt", ec);
    }

    int Run(int (*command)(const cli::Args&, std::ostream&, std::ostream&), const cli::Args& args) {
        out_.str("");
        err_.str("");
        return command(args, out_, err_);
    }
    // The files in the root besides keep.txt (the scratch drive is this test's alone; folders are
    // other tests' scratch folders).
    std::vector<std::string> Extra() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_))
            if (!e.is_directory() && e.path().filename() != "keep.txt") names.push_back(e.path().filename().string());
        return names;
    }

    std::string root_;
    std::optional<platform::Win32Platform> backend_;
    std::optional<platform::TestPlatform> double_;
    std::optional<platform::ScopedPlatform> use_;
    std::ostringstream out_, err_;
};

TEST_F(FvnOnWin32Test, WriteFillsTheDriveAndLeavesOnlyWhatWasThere) {
    const char letter = ScratchLetter();
    // The scratch drive is a folder Wine shows as a drive: its raw volume cannot be read back, so
    // the whole fill is written, not verified.
    ASSERT_EQ(Run(cli::RunWriteCommand, {"--text", "Jane Example", std::string(1, letter) + ":"}), 3) << err_.str();
    EXPECT_NE(err_.str().find(std::string("Drive ") + letter + ": "), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(" written, not verified ("), std::string::npos) << err_.str();
    EXPECT_EQ(Extra(), std::vector<std::string>{});
    std::ifstream in(root_ + "keep.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(FvnOnWin32Test, DrivesTheBackendDoesNotShowAreRefusedBeforeAnythingIsWritten) {
    for (const char* drive : {"C:", "Z:", "Z:\\"}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(Run(cli::RunWriteCommand, {"--text", "Jane", drive}), 2);
        EXPECT_NE(err_.str().find("nothing was written"), std::string::npos) << err_.str();
    }
    EXPECT_EQ(Extra(), std::vector<std::string>{});
}

TEST_F(FvnOnWin32Test, DrivesListsTheScratchDriveAlone) {
    ASSERT_EQ(Run(cli::RunDrivesCommand, {}), 0) << err_.str();
    EXPECT_NE(out_.str().find(std::string(1, ScratchLetter()) + ":"), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().find("C:"), std::string::npos) << out_.str();
}

TEST_F(FvnOnWin32Test, SearchFindsTheTextInAnImageFile) {
    const fvntest::ScratchFolder folder;
    std::string image(64 * 512, '\0');
    const std::string text = "Jane Example";
    image.replace(5 * 512 + 7, text.size(), text);
    std::ofstream(folder / "disk.img", std::ios::binary) << image;
    ASSERT_EQ(Run(cli::RunSearchCommand, {text, folder / "disk.img"}), 0) << err_.str();
    EXPECT_NE(out_.str().find("sector 5, offset 7"), std::string::npos) << out_.str();
}

// The Windows programs write the watermark in the ANSI code page (Windows-1252 here): a typed or
// UTF-8 file text is converted, never with look-alikes, and a file in the code page is taken as it
// is. Each case: the file's bytes (or the typed text), and the watermark or the refusal.
TEST(WatermarkTextOnWin32, TypedTextsAndFilesBecomeCodePageTextOrAreRefused) {
    FVN_REQUIRE_SCRATCH_DRIVE();
    ASSERT_EQ(::GetACP(), 1252u) << "the cases are for a Western Windows";
    const fvntest::ScratchFolder folder;
    const std::string file = folder / "text.fvn";
    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Watermark;  // nullptr: refused
    };
    const Case cases[] = {
        {"typed UTF-8", "Jos\xC3\xA9 M\xC3\xBCller \xE2\x80\x93 Stra\xC3\x9F" "e", "Jos\xE9 M\xFCller \x96 Stra\xDF" "e"},
        {"UTF-8 file with a BOM", "\xEF\xBB\xBFJos\xC3\xA9\nM\xC3\xBCller", "Jos\xE9\r\nM\xFCller"},
        {"Windows-1252 file", "Jos\xE9 M\xFCller", "Jos\xE9 M\xFCller"},
        {"UTF-8 beyond the code page", "W\xC5\x82" "asno\xC5\x9B\xC4\x87 \xE6\x97\xA5", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool typed = std::string(c.Name).rfind("typed", 0) == 0;
        for (const bool fromFile : {false, true}) {
            if (typed == fromFile) continue;
            std::string got;
            std::string refusal;
            try {
                if (fromFile) {
                    std::ofstream(file, std::ios::binary) << c.Bytes;
                    got = marking::LoadWatermarkFile(file);
                } else {
                    got = marking::WatermarkOfText(c.Bytes);
                }
            } catch (const std::exception& e) {
                refusal = e.what();
            }
            if (c.Watermark != nullptr) {
                EXPECT_EQ(got, c.Watermark) << refusal;
            } else {
                EXPECT_NE(refusal.find("U+0142, U+015B, U+0107, U+65E5"), std::string::npos) << refusal;
            }
        }
    }
    EXPECT_THROW((void)marking::WatermarkOfText("\xE6\x97\xA5"), marking::EWatermarkTextError);
}

// Every run asks for stop requests afresh (a service or a test runs many in one process): the
// process keeps one handle for them, not one more per run. Wine counts no handles, but Windows
// and Wine both hand out a freed handle's slot next, so a handle a run leaves open takes it.
TEST(StopRequestsOnWin32, RunAfterRunLeaveNoHandleOpen) {
    const auto probe = [] {
        const HANDLE h = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ::CloseHandle(h);
        return h;
    };
    { const cli::StopRequests first; }
    const HANDLE free = probe();
    ASSERT_NE(free, nullptr);
    for (int run = 0; run < 20; ++run) {
        const cli::StopRequests requests;
        EXPECT_FALSE(cli::StopRequests::Requested());
    }
    EXPECT_EQ(probe(), free);
}

}  // namespace
