// The run core's verdicts and notes over a drive of the test's own (a capacity-limited folder).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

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

TEST(GroupByDevice, DrivesThatShareADeviceRunOneAfterTheOther) {
    struct Case {
        const char* Name;
        std::vector<std::pair<char, std::vector<std::string>>> Devices;  // none given: cannot be told
        std::vector<std::vector<size_t>> Groups;
    };
    const Case cases[] = {
        {"each on its own", {{'D', {"sda"}}, {'E', {"sdb"}}, {'F', {"sdc"}}}, {{0}, {1}, {2}}},
        {"two partitions of one disk", {{'D', {"sda"}}, {'E', {"sdb"}}, {'F', {"sda"}}}, {{0, 2}, {1}}},
        {"a volume over two disks joins both", {{'D', {"sda"}}, {'E', {"sdb"}}, {'F', {"sda", "sdb"}}, {'G', {"sdc"}}},
         {{0, 1, 2}, {3}}},
        {"devices that cannot be told share one", {{'X', {}}, {'E', {"sdb"}}, {'Y', {}}}, {{0, 2}, {1}}},
    };
    TTestDrives drives{std::vector<TDriveSpec>{}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<marking::TDriveChoice> choices;
        for (const auto& [letter, devices] : c.Devices) {
            if (!devices.empty()) drives.Double().SetDriveDevices(letter, devices);
            marking::TDriveChoice choice;
            choice.Letter = letter;
            choices.push_back(choice);
        }
        EXPECT_EQ(marking::GroupByDevice(choices), c.Groups);
    }
}

// Writes take a moment and say which threads write at once.
class TSlowWrites : public platform::TestPlatform {
public:
    using TestPlatform::TestPlatform;
    bool WriteFile(platform::HANDLE file, const void* buffer, uint32_t count, uint32_t& written) override {
        {
            std::lock_guard lock(mutex);
            writers.insert(std::this_thread::get_id());
            most = std::max(most, ++active);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const bool ok = TestPlatform::WriteFile(file, buffer, count, written);
        std::lock_guard lock(mutex);
        --active;
        return ok;
    }
    std::mutex mutex;
    std::set<std::thread::id> writers;
    int active = 0, most = 0;
};

class MarkDrivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        run.RetryPause = std::chrono::milliseconds(0);
        std::string error;
        ASSERT_TRUE(run.Prepare("Owner: Jane Example", error)) << error;
        // D and F are partitions of one disk, E lies on another.
        for (const auto& [letter, device] : {std::pair{'D', "disk-a"}, {'E', "disk-b"}, {'F', "disk-a"}}) {
            slow.SetDriveDevices(letter, {device});
            choices.push_back(*marking::ChooseDrive(letter));
        }
        run.OnRunProgress = [this](const marking::TRunProgress& now) {
            threads.insert(std::this_thread::get_id());
            if (now.Writing.size() > 1) together.insert(std::string(now.Writing.begin(), now.Writing.end()));
        };
        run.OnDriveResult = [this](const marking::TDriveResult& result) {
            threads.insert(std::this_thread::get_id());
            order.push_back(result.Drive.Letter);
        };
    }

    TTestDrives drives{std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED, 3u << 20},
                                                {'E', platform::DRIVE_FIXED, 2u << 20},
                                                {'F', platform::DRIVE_FIXED, 1u << 20}}};
    TSlowWrites slow{drives.Double()};
    platform::ScopedPlatform use{slow};
    TSmallPieceEraser eraser;
    marking::TMarkingRun run{eraser, 65536};
    std::vector<marking::TDriveChoice> choices;
    std::set<std::thread::id> threads;  // where the run's events came
    std::set<std::string> together;     // drives written at the same time
    std::vector<char> order;            // of the results
};

TEST_F(MarkDrivesTest, DevicesAreWrittenAtOnceAndResultsComeInOrderWithTheirVerdicts) {
    const std::filesystem::path folder = std::filesystem::current_path();
    const std::vector<marking::TDriveResult> results = run.MarkDrives(choices);
    EXPECT_EQ(std::filesystem::current_path(), folder);  // the workers' drive checks put it back
    EXPECT_EQ(order, (std::vector<char>{'D', 'E', 'F'}));
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(slow.most, 2);                // one worker per device ...
    EXPECT_EQ(slow.writers.size(), 2u);     // ... D and F one after the other on one
    EXPECT_EQ(together.count("FE") + together.count("EF"), 0u);
    ASSERT_EQ(results.size(), 3u);
    // Each drive's verdict, bytes and words as a run of that drive alone gives them.
    for (const marking::TDriveResult& result : results) {
        SCOPED_TRACE(result.Drive.Letter);
        const marking::TDriveResult alone = run.MarkDrive(result.Drive);
        EXPECT_EQ(result.Verdict, alone.Verdict);
        EXPECT_EQ(result.BytesWritten, alone.BytesWritten);
        EXPECT_EQ(result.Summary(), alone.Summary());
        EXPECT_TRUE(FolderEntries(drives.Folder(result.Drive.Letter)).empty());
    }
    EXPECT_EQ(results[0].BytesWritten, 3 << 20);
    EXPECT_EQ(results[0].Verdict, marking::TVerdict::WrittenNotVerified);

    // On one device the drives run here, one after the other, with the borrowed eraser.
    for (const char letter : {'D', 'E', 'F'}) slow.SetDriveDevices(letter, {"disk-a"});
    slow.writers.clear();
    order.clear();
    std::vector<char> started;
    eraser.OnSpaceWipeStart = [&](TEraser*, char drive, int64_t) { started.push_back(drive); };
    EXPECT_EQ(run.MarkDrives(choices).size(), 3u);
    EXPECT_EQ(slow.writers, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(started, (std::vector<char>{'D', 'E', 'F'}));
    EXPECT_EQ(order, (std::vector<char>{'D', 'E', 'F'}));
}

TEST_F(MarkDrivesTest, AStopReachesEveryDriveAndBeginsNoOther) {
    // The wizard's Cancel sets the stop on the eraser it owns; fvn asks the run.
    for (const bool onEraser : {true, false}) {
        SCOPED_TRACE(onEraser);
        order.clear();
        eraser.SetStopRequested(false);  // as a new run of the wizard finds it
        run.OnRunProgress = [&](const marking::TRunProgress& now) {
            if (now.Writing.size() < 2) return;
            if (onEraser) eraser.SetStopRequested(true);
            else run.RequestStop();
        };
        const std::vector<marking::TDriveResult> results = run.MarkDrives(choices);
        // Every drive named has its result, in order; F was never begun and says so.
        EXPECT_EQ(order, (std::vector<char>{'D', 'E', 'F'}));
        for (const marking::TDriveResult& result : results) EXPECT_EQ(result.Verdict, marking::TVerdict::Stopped) << result.Drive.Letter;
        ASSERT_EQ(results.size(), 3u);
        EXPECT_TRUE(results[0].Begun && results[1].Begun);
        EXPECT_FALSE(results[2].Begun);
        const std::string summary = results[2].Summary();
        EXPECT_EQ(summary.rfind("Drive F: ", 0), 0u) << summary;
        EXPECT_NE(summary.find(" not begun: the run was stopped before it"), std::string::npos) << summary;
        for (const char letter : {'D', 'E', 'F'}) EXPECT_TRUE(FolderEntries(drives.Folder(letter)).empty()) << letter;
    }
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
