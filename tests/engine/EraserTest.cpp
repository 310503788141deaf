/*
 * Tests the core eraser through a local subclass that exposes its protected open, naming and wipe
 * steps, each wipe running on a capacity-limited test drive whose recording double notes every
 * write size, read size and create flag. The fixture holds one drive, eraser, method and event
 * log. UseText adds a text pass and hands the method over. WipeFile opens T:\wipe.bin, clears the
 * recorded sizes, wipes from offset 0 and closes the handle. Table-driven tests release the
 * method, change a setting and set the method again before each case, then compare the log, the
 * recorded sizes and the file against ExpectedTextLayout.
 */
#include "engine/BaseEraser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EngineTestDrive.h"

namespace {

using namespace enginetest;
using Call = platform::TestPlatform::Call;

// The core on its own: a plain eraser that opens and wipes one file.
class TTestEraser : public TEraser {
public:
    using TEraser::BeginErase;
    using TEraser::OpenFile;
    using TEraser::SetFileName;
    using TEraser::Wipe;
    // Lets a test switch the eraser to free-space filling, where a full disk ends a pass without
    // asking OnIOError.
    void SetKind(TEraserKind Kind) { FEraserKind = Kind; }
    [[nodiscard]] std::string GetDescription() const override { return "file " + FileName(); }
};

// The one text pattern of this file; expected contents come from ExpectedTextLayout, which fills a
// block from it the way a pass does, rather than repeating the text by hand.
const std::string Watermark = "Property of Alice, call 555-0100. ";

class EraserTest : public ::testing::Test {
protected:
    // ASSERT inside a void helper only returns from the helper, so a rejected method shows as a
    // failure but the calling test goes on.
    void UseText(bool Verify = false) {
        TWipePass* pass = method.AddPass();
        pass->SetTextPattern(Watermark);
        pass->Verify = Verify;
        ASSERT_TRUE(eraser.SetWipeMethod(&method));
    }
    // Opens the file, wipes it from 0 and closes it again; the wipe's result.
    bool WipeFile(int64_t WipeSize) {
        // Always the same file; CREATE_ALWAYS below truncates what an earlier case left there.
        eraser.SetFileName("T:\\wipe.bin");
        const platform::HANDLE h = eraser.OpenFile(platform::CREATE_ALWAYS);
        // EXPECT, not ASSERT, because this helper returns a value.
        EXPECT_NE(h, platform::INVALID_HANDLE_VALUE);
        // Cleared after the open, so the vectors hold only the wipe's own calls.
        drive.Double().WriteSizes.clear();
        drive.Double().ReadSizes.clear();
        // The last argument is the start offset that WipeStart reports.
        const bool completed = eraser.Wipe(true, WipeSize, 0);
        platform::Platform().CloseHandle(h);
        return completed;
    }
    [[nodiscard]] std::vector<std::string> ProgressEvents() const { return log.Of("Progress"); }

    // Room for every wipe here unless a test lowers the limit.
    TTestDrive drive{16 * MiB};
    TTestEraser eraser;
    TWipeMethod method;
    TEventLog log;
};

// Builds the lines TEventLog writes for progress, e.g. {65536} gives "Progress 65536".
std::vector<std::string> Progress(std::initializer_list<int64_t> values) {
    std::vector<std::string> out;
    for (int64_t v : values) out.push_back("Progress " + std::to_string(v));
    return out;
}

struct WriteLoopCase {
    int64_t WipeSize;
    int32_t WriteSize;
    std::vector<uint32_t> Writes;
    std::vector<std::string> Progress;
};

// A write size of 0 means one 65536-byte block per write. A region ending on a block boundary
// still ends with a zero-length write whose progress event repeats the total, as 2*65536 shows.
// With four blocks per write, 9*65536+100 is 262144, 262144 and the remaining 65636. A write size
// larger than the region gives one write, and 100 (under a block) behaves like 0.
TEST_F(EraserTest, WriteLoopCutsTheRegionIntoWriteUnitsAndLaysTheBlockDownUnchanged) {
    const std::vector<WriteLoopCase> cases = {
        {0, 0, {0}, Progress({0})},
        {2 * 65536, 0, {65536, 65536, 0}, Progress({65536, 131072, 131072})},
        {3 * 65536 + 100, 0, {65536, 65536, 65536, 100}, Progress({65536, 131072, 196608, 196708})},
        // Several blocks per call: the same bytes, one progress event per call.
        {9 * 65536 + 100, 4 * 65536, {262144, 262144, 65636}, Progress({262144, 524288, 589924})},
        {3 * 65536 + 100, 4 * 65536 + 1000, {196708}, Progress({196708})},
        {2 * 65536, 100, {65536, 65536, 0}, Progress({65536, 131072, 131072})},  // less than a block: one
    };
    // One pass shared by all cases; only the eraser's settings change between them.
    method.AddPass()->SetTextPattern(Watermark);
    for (const WriteLoopCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.WipeSize) + " by " + std::to_string(c.WriteSize));
        // The write size is changed with the method released and takes part when the method is set
        // again.
        eraser.ReleaseWipeMethod();
        eraser.SetWriteSize(c.WriteSize);
        ASSERT_TRUE(eraser.SetWipeMethod(&method));
        // The block stays 65536 bytes whatever the write size, so the expected layout is the same
        // in every case.
        EXPECT_EQ(eraser.BufferSize(), 65536);
        log.Lines.clear();
        // Attaching again replaces the handlers, so only this case's events reach the cleared log.
        log.Attach(eraser);
        EXPECT_TRUE(WipeFile(c.WipeSize));
        EXPECT_EQ(drive.Double().WriteSizes, c.Writes);
        EXPECT_EQ(ProgressEvents(), c.Progress);
        EXPECT_EQ(log.Lines.front(), "WipeStart " + std::to_string(c.WipeSize) + " 0");
        EXPECT_EQ(log.Lines.back(), "WipeEnd 1");
        EXPECT_EQ(eraser.Progress(), c.WipeSize);
        // Several blocks per call still put down the same bytes as one block per call.
        EXPECT_EQ(drive.Read("wipe.bin"), ExpectedTextLayout(Watermark, 65536, c.WipeSize));
    }
}

TEST_F(EraserTest, StopRequestedDuringProgressEndsTheWipeRightThere) {
    UseText();
    log.Attach(eraser);
    // Replaces the progress handler Attach set, so it logs the line itself to keep ProgressEvents
    // complete.
    eraser.OnShowProgress = [&](TEraser* e, int64_t p) {
        log.Lines.push_back("Progress " + std::to_string(p));
        // 131072 is the end of the second write, so the third of five writes never happens.
        if (p == 131072) e->SetStopRequested(true);
    };
    EXPECT_FALSE(WipeFile(5 * 65536));
    EXPECT_EQ(ProgressEvents(), Progress({65536, 131072}));
    EXPECT_EQ(log.Lines.back(), "WipeEnd 0");
    EXPECT_EQ(drive.Double().WriteSizes.size(), 2u);
    // A stopped wipe never reaches the flush that follows a finished pass.
    EXPECT_EQ(drive.Double().CallCount(Call::FlushFileBuffers), 0);
    // The stop request stays set after the wipe returns.
    EXPECT_TRUE(eraser.StopRequested());
}

// Only setting true goes through OnEraseStop, which can refuse; setting false never asks, hence
// two calls. With no handler, true is taken at once.
TEST_F(EraserTest, StopRequestGoesThroughOnEraseStopOnlyWhenSettingTrue) {
    int asked = 0;
    bool allow = false;
    eraser.OnEraseStop = [&](TEraser*, bool& AllowStop) {
        ++asked;
        AllowStop = allow;
    };
    eraser.SetStopRequested(true);
    EXPECT_FALSE(eraser.StopRequested());  // refused
    allow = true;
    eraser.SetStopRequested(true);
    EXPECT_TRUE(eraser.StopRequested());
    eraser.SetStopRequested(false);
    EXPECT_FALSE(eraser.StopRequested());
    EXPECT_EQ(asked, 2);
    eraser.OnEraseStop = nullptr;
    eraser.SetStopRequested(true);
    EXPECT_TRUE(eraser.StopRequested());
}

// One failure injected into a wipe of 3 blocks, answered through OnIOError (or by nobody).
struct FailureCase {
    const char* Name;
    Call Op;
    // Which call of that operation fails, counted once the failure is armed.
    int Nth;
    std::optional<TErrorHandlingDecision> Decision;  // none: no handler
    bool Completed;
    // Number of PassStart events; a restarted pass raises one more.
    int PassStarts;
    int64_t Progress;
};

// Write failure on the second write: unanswered, retry and ignore complete with all W counted,
// skip and abort end after the first block. Failure of the first seek: unanswered and ignore
// restart the pass, retry repeats the seek, skip and abort end with nothing counted. A failed
// flush leaves all of W counted, but skip and abort make the wipe report it unfinished. An
// unanswered failure leaves LastDecision at dIgnore.
TEST_F(EraserTest, FailedWriteSeekOrFlushIsDecidedByTheHandler) {
    // Three blocks of 65536 bytes.
    const int64_t W = 3 * 65536;
    const std::vector<FailureCase> cases = {
        {"write", Call::WriteFile, 2, std::nullopt, true, 1, W},  // ignored: still counts as written
        {"write", Call::WriteFile, 2, dRetry, true, 1, W},
        {"write", Call::WriteFile, 2, dIgnore, true, 1, W},
        {"write", Call::WriteFile, 2, dSkip, false, 1, 65536},
        {"write", Call::WriteFile, 2, dAbort, false, 1, 65536},
        {"seek", Call::SetFilePointer, 1, std::nullopt, true, 2, W},  // ignored: the pass starts over
        {"seek", Call::SetFilePointer, 1, dRetry, true, 1, W},
        {"seek", Call::SetFilePointer, 1, dIgnore, true, 2, W},
        {"seek", Call::SetFilePointer, 1, dSkip, false, 1, 0},
        {"seek", Call::SetFilePointer, 1, dAbort, false, 1, 0},
        {"flush", Call::FlushFileBuffers, 1, std::nullopt, true, 1, W},
        {"flush", Call::FlushFileBuffers, 1, dRetry, true, 1, W},
        {"flush", Call::FlushFileBuffers, 1, dIgnore, true, 1, W},
        {"flush", Call::FlushFileBuffers, 1, dSkip, false, 1, W},
        {"flush", Call::FlushFileBuffers, 1, dAbort, false, 1, W},
    };
    UseText();
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + (c.Decision ? std::to_string(*c.Decision) : "unanswered"));
        log.Lines.clear();
        log.Attach(eraser);
        TDecisions decisions;
        // Cleared each time, so an unanswered case runs with no handler left from the case before,
        // whose TDecisions no longer exists.
        eraser.OnIOError = nullptr;
        if (c.Decision) {
            decisions.Attach(eraser);
            // A retry is answered once; the repeated call then succeeds.
            decisions.Answers = {{IOEWriteFile, *c.Decision}, {IOESetFilePointer, *c.Decision},
                                 {IOEFlushBuffers, *c.Decision}};
        }
        (void)eraser.BeginErase();
        eraser.SetFileName("T:\\wipe.bin");
        const platform::HANDLE h = eraser.OpenFile(platform::CREATE_ALWAYS);
        // Armed only after the open, so the failing call is one the wipe itself makes.
        drive.Double().FailCall(c.Op, c.Nth, platform::ERROR_IO_DEVICE);
        EXPECT_EQ(eraser.Wipe(true, W, 0), c.Completed);
        platform::Platform().CloseHandle(h);
        EXPECT_EQ(log.Count("PassStart"), static_cast<size_t>(c.PassStarts));
        EXPECT_EQ(eraser.Progress(), c.Progress);
        EXPECT_EQ(log.Lines.back(), std::string("WipeEnd ") + (c.Completed ? "1" : "0"));
        if (c.Decision) {
            // Asked once even on retry: the repeated call succeeded without a second question.
            EXPECT_EQ(decisions.Asked.size(), 1u);
            EXPECT_EQ(eraser.LastDecision(), *c.Decision);
        } else {
            EXPECT_EQ(eraser.LastDecision(), dIgnore);
        }
        ASSERT_TRUE(eraser.LastFailure().has_value());
        EXPECT_EQ(eraser.LastFailure()->SysErrorCode, static_cast<int32_t>(platform::ERROR_IO_DEVICE));
        // The seek and flush cases that complete must leave the full layout on disk.
        if (c.Completed && c.Op != Call::WriteFile) {
            EXPECT_EQ(drive.Read("wipe.bin"), ExpectedTextLayout(Watermark, 65536, W));
        }
    }
}

// 100 KiB is 102400 bytes: the first 65536-byte write fits, the second and third meet the full
// disk. With no answers the handler leaves the decision as it comes, so both are ignored and the
// wipe completes. Operation 7 is the write, 112 the system's disk-full code. The failure text
// joins the operation, the file name and the system message, and its context names the platform
// call.
TEST_F(EraserTest, FailureIsReportedWithOperationFileAndSystemText) {
    UseText();
    TDecisions decisions;
    decisions.Attach(eraser);
    drive.LimitCapacity(100 * KiB);
    EXPECT_TRUE(WipeFile(3 * 65536));  // ignored: the block after the full one fails as well
    EXPECT_EQ(decisions.Asked, std::vector<std::string>(2, "7 writing to file 112"));
    ASSERT_TRUE(eraser.LastFailure().has_value());
    EXPECT_EQ(eraser.LastFailure()->Text(), "writing to file T:\\wipe.bin: There is not enough space on the disk.");
    EXPECT_EQ(eraser.LastFailure()->Context.Operation, "WriteFile");
    (void)eraser.BeginErase();
    EXPECT_FALSE(eraser.LastFailure().has_value());
}

// The last argument -1 keeps every following seek failing, as the 17 pass starts show. With no
// handler each failure is ignored and the pass starts over, until the sixteenth restart ends the
// wipe unfinished without a single write.
TEST_F(EraserTest, PositioningFailuresAnsweredIgnoreRestartThePassOnlySoOften) {
    UseText();
    log.Attach(eraser);
    eraser.SetFileName("T:\\wipe.bin");
    const platform::HANDLE h = eraser.OpenFile(platform::CREATE_ALWAYS);
    drive.Double().FailCall(Call::SetFilePointer, 1, platform::ERROR_SEEK, -1);
    EXPECT_FALSE(eraser.Wipe(true, 65536, 0));
    platform::Platform().CloseHandle(h);
    EXPECT_EQ(log.Count("PassStart"), 17u);  // the first start and 16 restarts
    EXPECT_EQ(log.Lines.back(), "WipeEnd 0");
    EXPECT_EQ(drive.Double().CallCount(Call::WriteFile), 0);
}

// Free-space filling with a 100 KiB limit: the second write gets 102400 - 65536 = 36864 bytes in
// and the pass ends there without any error. Two writes, one flush, completed, no failure
// recorded.
TEST_F(EraserTest, FullDiskEndsThePassQuietlyOnlyWhenFillingFreeSpace) {
    UseText();
    drive.LimitCapacity(100 * KiB);
    eraser.SetKind(ekFreeSpace);
    eraser.OnIOError = [](TEraser*, TEraseIOErrors, const std::string&, int32_t, TErrorHandlingDecision&) {
        ADD_FAILURE() << "a full disk is no error while filling free space";
    };
    log.Attach(eraser);
    EXPECT_TRUE(WipeFile(4 * 65536));
    // The write that met the full disk still counts the part that fit.
    EXPECT_EQ(ProgressEvents(), Progress({65536, 100 * KiB}));
    EXPECT_EQ(drive.Double().WriteSizes.size(), 2u);
    EXPECT_EQ(drive.Double().CallCount(Call::FlushFileBuffers), 1);
    EXPECT_EQ(drive.Read("wipe.bin").size(), static_cast<size_t>(100 * KiB));
    EXPECT_FALSE(eraser.LastFailure().has_value());
}

struct OpenCase {
    int32_t UserBufferSize;
    bool DirectWrites;
    int32_t WriteSize;
    int32_t BufferSize;
    bool Unbuffered;
    bool WriteThrough;
};

// A user buffer size of 0 or below picks 65536. 3000 bytes is not a whole number of sectors and
// opens buffered, while 4096 opens unbuffered. Without direct writes neither flag is set. With
// several blocks per write the file is still unbuffered but not write-through.
TEST_F(EraserTest, OpensUnbufferedOnlyWhenAskedAndTheBlockIsAWholeNumberOfSectors) {
    const std::vector<OpenCase> cases = {
        {0, true, 0, 65536, true, true},
        {3000, true, 0, 3000, false, false},  // not a whole number of sectors
        {4096, true, 0, 4096, true, true},
        {0, false, 0, 65536, false, false},
        {-5, true, 0, 65536, true, true},  // automatic
        // Several blocks per call: unbuffered, flushed per pass and before closing instead.
        {0, true, 4 * 65536, 65536, true, false},
    };
    // A pass with no pattern set; the content check shows it writes zero bytes.
    method.AddPass();
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.UserBufferSize);
        eraser.ReleaseWipeMethod();
        eraser.SetUserBufferSize(c.UserBufferSize);
        eraser.SetDirectWrites(c.DirectWrites);
        eraser.SetWriteSize(c.WriteSize);
        ASSERT_TRUE(eraser.SetWipeMethod(&method));
        EXPECT_EQ(eraser.BufferSize(), c.BufferSize);
        drive.Double().CreateFlags.clear();
        EXPECT_TRUE(WipeFile(10000));
        ASSERT_EQ(drive.Double().CreateFlags.size(), 1u);
        const uint32_t flags = drive.Double().CreateFlags[0];
        const uint32_t direct = platform::FILE_FLAG_NO_BUFFERING | platform::FILE_FLAG_WRITE_THROUGH;
        // Apart from the two direct flags, every open asks for sequential scan and a normal
        // attribute.
        EXPECT_EQ(flags & ~direct, platform::FILE_FLAG_SEQUENTIAL_SCAN | platform::FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ((flags & platform::FILE_FLAG_NO_BUFFERING) != 0, c.Unbuffered);
        EXPECT_EQ((flags & platform::FILE_FLAG_WRITE_THROUGH) != 0, c.WriteThrough);
        EXPECT_EQ(drive.Read("wipe.bin"), std::string(10000, '\0'));
    }
}

// Pass 0 writes 0xAA over all 70000 bytes before pass 1 starts, and pass 1 leaves the text layout.
// Progress adds both passes: 2 * 70000.
TEST_F(EraserTest, EveryPassSweepsTheWholeRegionInTurn) {
    method.AddPass()->SetBytePattern(0xAA);
    method.AddPass()->SetTextPattern(Watermark);
    ASSERT_TRUE(eraser.SetWipeMethod(&method));
    log.Attach(eraser);
    int sawFirstPass = 0;
    // Replaces the handler Attach set and logs the line itself, so the PassStart lines are still
    // complete.
    eraser.OnPassStart = [&](TEraser*, int32_t pass) {
        log.Lines.push_back("PassStart " + std::to_string(pass));
        // Read while the eraser still holds the file open.
        if (pass == 1) sawFirstPass = drive.Read("wipe.bin") == std::string(70000, '\xAA');
    };
    EXPECT_TRUE(WipeFile(70000));
    EXPECT_EQ(log.Of("PassStart"), (std::vector<std::string>{"PassStart 0", "PassStart 1"}));
#ifndef _WIN32  // the eraser holds its file unshared, which on Windows keeps this test's reader out too
    EXPECT_EQ(sawFirstPass, 1);
#endif
    EXPECT_EQ(eraser.Progress(), 140000);
    EXPECT_EQ(drive.Double().CallCount(Call::FlushFileBuffers), 2);  // data on the device after each pass
    EXPECT_EQ(drive.Read("wipe.bin"), ExpectedTextLayout(Watermark, 65536, 70000));
}

// No passes: only the start and end events, with no write at all.
TEST_F(EraserTest, MethodWithoutPassesCompletesAtOnce) {
    ASSERT_TRUE(eraser.SetWipeMethod(&method));
    log.Attach(eraser);
    EXPECT_TRUE(WipeFile(70000));
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"WipeStart 70000 0", "WipeEnd 1"}));
    EXPECT_TRUE(drive.Double().WriteSizes.empty());
}

// Without a method the open makes no platform call, the wipe raises no events and BeginErase
// reports failure.
TEST_F(EraserTest, NothingHappensBeforeAMethodIsSet) {
    log.Attach(eraser);
    eraser.SetFileName("T:\\wipe.bin");
    EXPECT_EQ(eraser.OpenFile(platform::CREATE_ALWAYS), platform::INVALID_HANDLE_VALUE);
    EXPECT_EQ(eraser.Wipe(true, 100, 0), false);
    EXPECT_EQ(drive.Double().CallCount(Call::CreateFile), 0);
    EXPECT_EQ(drive.Double().CallCount(Call::GetDiskFreeSpace), 0);
    EXPECT_TRUE(log.Lines.empty());
    EXPECT_FALSE(eraser.BeginErase());
}

// An empty text pass makes SetWipeMethod throw EEmptyPattern and leaves the eraser not ready, and
// a wipe then returns false without raising any event. Once the text is fixed the same method is
// taken, and releasing it makes the eraser not ready again.
TEST_F(EraserTest, EmptyTextRaisesAndLeavesTheEraserNotReady) {
    method.AddPass()->SetBytePattern(1);
    method.AddPass()->SetTextPattern("");
    EXPECT_THROW((void)eraser.SetWipeMethod(&method), EEmptyPattern);
    EXPECT_FALSE(eraser.Ready());
    log.Attach(eraser);
    EXPECT_FALSE(eraser.Wipe(true, 100, 0));
    EXPECT_TRUE(log.Lines.empty());

    method.Pass(1)->SetTextPattern("ok");
    EXPECT_TRUE(eraser.SetWipeMethod(&method));  // the failed attempt left nothing held
    EXPECT_TRUE(eraser.Ready());
    eraser.ReleaseWipeMethod();
    EXPECT_FALSE(eraser.Ready());
}

// 'a' to 'z' gives 26 values, all of which appear in 128 KiB. Differing halves show the buffer is
// drawn again for the second write instead of written twice.
TEST_F(EraserTest, RandomPassDrawsEveryWriteAnew) {
    TWipePass* pass = method.AddPass();
    pass->PatternKind = pkRandom;
    pass->RandomLow = 'a';
    pass->RandomHigh = 'z';
    ASSERT_TRUE(eraser.SetWipeMethod(&method));
    EXPECT_TRUE(WipeFile(2 * 65536));
    const std::string content = drive.Read("wipe.bin");
    ASSERT_EQ(content.size(), 2u * 65536);
    EXPECT_EQ(std::set<char>(content.begin(), content.end()).size(), 26u);
    EXPECT_NE(content.substr(0, 65536), content.substr(65536));
}

// ---- read-back of a verified pass ----

TEST_F(EraserTest, VerifiedPassReadsBackWhatItWrote) {
    struct Case {
        int64_t WipeSize;
        std::vector<uint32_t> Reads;
    };
    // After writing, the pass reads back block by block. For 3*65536+100 the reads are three
    // blocks, the 100-byte rest and a full-block read that meets the end of the file. For 2*65536
    // the last read asks for the empty remainder.
    const std::vector<Case> cases = {
        {3 * 65536 + 100, {65536, 65536, 65536, 100, 65536}},  // the last read meets the end
        {2 * 65536, {65536, 65536, 0}},                        // the read of no remainder ends it
    };
    UseText(true);
    eraser.SetDirectWrites(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.WipeSize);
        log.Lines.clear();
        log.Attach(eraser);
        eraser.OnCRCError = [](TEraser*, int32_t, TErrorHandlingDecision&) { ADD_FAILURE() << "mismatch"; };
        EXPECT_TRUE(WipeFile(c.WipeSize));
        EXPECT_EQ(drive.Double().ReadSizes, c.Reads);
        // Reading back counts toward progress as much as writing does, hence twice the size.
        EXPECT_EQ(eraser.Progress(), 2 * c.WipeSize);
        EXPECT_EQ(log.Count("CRCStart"), 1u);
    }
}

#ifndef _WIN32  // the eraser holds its file unshared, which on Windows keeps this test from changing it
// A byte changed before the first read-back makes verification fail. Unanswered and ignore
// complete, and retry runs the pass again from progress 0. Skip and abort end unfinished with both
// write and read counted. The handler always receives dIgnore as its starting decision, and the
// stop it asks for survives only an abort.
TEST_F(EraserTest, ReadBackMismatchIsDecidedByOnCRCError) {
    struct Case {
        std::optional<TErrorHandlingDecision> Decision;
        bool Completed;
        std::vector<std::string> PassStarts;  // with the progress each one saw
        int64_t Progress;
    };
    // Two blocks and 10 bytes, so offset 70000 lies in the second block.
    const int64_t W = 2 * 65536 + 10;
    const std::vector<Case> cases = {
        {std::nullopt, true, {"0 at 0"}, 2 * W},
        {dIgnore, true, {"0 at 0"}, 2 * W},
        {dRetry, true, {"0 at 0", "0 at 0"}, 2 * W},  // progress drops back, the pass runs again
        {dSkip, false, {"0 at 0"}, W + W},
        {dAbort, false, {"0 at 0"}, W + W},
    };
    UseText(true);
    eraser.SetDirectWrites(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Decision ? std::to_string(*c.Decision) : "unanswered");
        std::vector<std::string> passStarts;
        int crcStarts = 0, crcErrors = 0;
        eraser.OnPassStart = [&](TEraser* e, int32_t pass) {
            passStarts.push_back(std::to_string(pass) + " at " + std::to_string(e->Progress()));
        };
        // Someone changes the file between the write and the first read-back.
        eraser.OnCRCStart = [&](TEraser*, int32_t) {
            // Only the first read-back is disturbed, so a retried pass verifies cleanly.
            if (++crcStarts > 1) return;
            std::fstream f(drive.Native("wipe.bin"), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(70000);
            f.put('#');
        };
        eraser.OnCRCError = nullptr;
        if (c.Decision)
            eraser.OnCRCError = [&](TEraser* e, int32_t pass, TErrorHandlingDecision& d) {
                ++crcErrors;
                EXPECT_EQ(pass, 0);
                EXPECT_EQ(d, dIgnore);
                // The stop is set from inside the handler before the decision is given.
                e->SetStopRequested(true);  // only an abort keeps a stop asked for here
                d = *c.Decision;
            };
        EXPECT_EQ(WipeFile(W), c.Completed);
        EXPECT_EQ(passStarts, c.PassStarts);
        EXPECT_EQ(eraser.Progress(), c.Progress);
        EXPECT_EQ(crcErrors, c.Decision ? 1 : 0);
        EXPECT_EQ(eraser.StopRequested(), c.Decision == dAbort);
    }
}
#endif

// With no space at all nothing is written. The read-back still starts once but makes no read,
// finds no mismatch, and the wipe completes with 0 progress.
TEST_F(EraserTest, NothingWrittenOnAFullDiskVerifiesAgainstNothingRead) {
    UseText(true);
    eraser.SetKind(ekFreeSpace);
    drive.LimitCapacity(0);
    log.Attach(eraser);
    eraser.OnCRCError = [](TEraser*, int32_t, TErrorHandlingDecision&) { ADD_FAILURE() << "mismatch"; };
    EXPECT_TRUE(WipeFile(3 * 65536));
    EXPECT_EQ(log.Count("CRCStart"), 1u);
    EXPECT_TRUE(drive.Double().ReadSizes.empty());
    EXPECT_EQ(eraser.Progress(), 0);
}

}  // namespace
