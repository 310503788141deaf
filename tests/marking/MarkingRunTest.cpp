// The run core's verdicts and notes over a drive of the test's own (a capacity-limited folder).
#include <gtest/gtest.h>

#include <filesystem>

#include "TestDrives.h"
#include "marking/MarkingRun.h"

using namespace testsupport;

namespace {

// Small pieces, so a few MiB make several.
class TSmallPieceEraser : public TSpaceEraser {
public:
    TSmallPieceEraser() { SetPieceLimit(1 << 20); }
};

class MarkingRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        run.RetryPause = std::chrono::milliseconds(0);
        std::string error;
        ASSERT_TRUE(run.Prepare("Owner: Jane Example", error)) << error;
        drive = *marking::ChooseDrive('T');
    }

    TTestDrives drives{std::vector<TDriveSpec>{{'T', platform::DRIVE_FIXED, 5u << 19}}};  // 2.5 MiB
    TSmallPieceEraser eraser;
    marking::TMarkingRun run{eraser, 65536};
    marking::TDriveChoice drive;
};

// A folder of the test's own has no raw volume: the fill is whole, but "marked" needs the proof.
TEST_F(MarkingRunTest, FillsAndCountsTheBytesButWithoutARawVolumeIsNotVerified) {
    const marking::TDriveResult result = run.MarkDrive(drive);
    EXPECT_EQ(result.Verdict, marking::TVerdict::WrittenNotVerified) << result.Reason;
    EXPECT_EQ(result.BytesWritten, 5 << 19);
    EXPECT_EQ(result.FreeSpace, 5 << 19);
    EXPECT_FALSE(result.Coverage.has_value());
    EXPECT_EQ(result.Summary().rfind("Drive T: (" + drives.Folder('T') + ") written, not verified (2.5 MiB written): "
                                     "the raw volume of drive T: cannot be read: ", 0), 0u) << result.Summary();
}

// Where the system lets only one piece stay open, the others keep names: the user is told.
TEST_F(MarkingRunTest, PiecesThatKeptTheirNamesAreNamedInTheNotes) {
    drives.Double().LimitOpenHandles(1);
    drives.Double().DropsOpenFiles(true);
    const marking::TDriveResult result = run.MarkDrive(drive);
    EXPECT_EQ(result.Verdict, marking::TVerdict::WrittenNotVerified) << result.Reason;
    EXPECT_EQ(result.NamedPieces, 2);
    ASSERT_EQ(result.Notes().size(), 1u);
    EXPECT_EQ(result.Notes()[0].rfind("2 temporary file(s) kept their names", 0), 0u) << result.Notes()[0];
    EXPECT_TRUE(FolderEntries(drives.Folder('T')).empty());
}

TEST_F(MarkingRunTest, ADriveAnotherRunHoldsIsRefusedAndAVanishedOneFails) {
    platform::VolumeIdentity held;
    ASSERT_TRUE(platform::Platform().PinDriveRoot('T', held));
    marking::TDriveResult result = run.MarkDrive(drive);
    EXPECT_EQ(result.Verdict, marking::TVerdict::Failed);
    EXPECT_EQ(result.Reason, "another run is marking it");
    ASSERT_TRUE(platform::Platform().UnpinDriveRoot('T'));

    // The folder that stood for the drive is another one now: the chosen volume is gone.
    const std::string folder = drives.Folder('T');
    std::filesystem::rename(folder, folder + "-gone");
    std::filesystem::create_directory(folder);
    result = run.MarkDrive(drive);
    EXPECT_EQ(result.Verdict, marking::TVerdict::Failed);
    EXPECT_EQ(result.Reason, "the volume of drive T: (" + folder + ") is no longer mounted there");
    EXPECT_EQ(drives.Double().CallCount(platform::TestPlatform::Call::WriteFile), 0);
    std::filesystem::remove_all(folder);
    std::filesystem::rename(folder + "-gone", folder);
}

TEST_F(MarkingRunTest, AStopEndsTheDriveStoppedWithNothingLeft) {
    run.OnProgress = [this](int64_t, int64_t) { run.RequestStop(); };
    const marking::TDriveResult result = run.MarkDrive(drive);
    EXPECT_EQ(result.Verdict, marking::TVerdict::Stopped);
    EXPECT_TRUE(run.Stopped());
    EXPECT_EQ(result.Summary(), "Drive T: (" + drives.Folder('T') + ") stopped; its temporary files were deleted");
    EXPECT_TRUE(FolderEntries(drives.Folder('T')).empty());
}

TEST(WatermarkProblem, EmptyAndTooLongTextsAreRefused) {
    EXPECT_EQ(marking::WatermarkProblem(""), "the watermark text is empty");
    EXPECT_EQ(marking::WatermarkProblem(std::string(65536, 'x')), "");
    EXPECT_EQ(marking::WatermarkProblem(std::string(65537, 'x')),
              "the watermark text is 65537 bytes long; it may be at most 65536 bytes");
    EXPECT_EQ(marking::Megabytes(2'023'600'000), "1,929.9 MiB");
    EXPECT_EQ(marking::Megabytes(16 << 20), "16.0 MiB");
}

}  // namespace
