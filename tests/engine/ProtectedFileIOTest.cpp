/*
 * Tests the protected file I/O wrapper, which makes a platform call and, when it fails, asks its
 * owner through OnDecisionNeeded and keeps the answer in Status. Answer 1 makes the call again, 2
 * moves on past the failure, 3 and 4 report failure, and DiskFullResult or an unknown answer such
 * as 9 keeps what was done and stays put. Owner wires a handler that always gives one answer and
 * records each operation asked. Each case arms a failure in the recording double, then checks the
 * return value, the number of platform calls and the handle's position afterwards.
 */
#include "engine/ProtectedFileIO.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineTestDrive.h"
#include "engine/BaseEraser.h"

namespace {

using enginetest::TTestDrive;
using platform::HANDLE;
using platform::INVALID_HANDLE_VALUE;
using Call = platform::TestPlatform::Call;

// Read-write access for every file these tests open.
constexpr uint32_t ReadWrite = platform::GENERIC_READ | platform::GENERIC_WRITE;

// The file I/O object with an owner that always gives the same answer.
struct Owner {
    TProtectedFileIO IO;
    // Starts at 2, the same answer the wrapper gives itself when no handler is set.
    int32_t Answer = 2;
    std::vector<TEraseIOErrors> Asked;

    Owner() {
        // Records the operation, then writes the fixed answer back through the reference.
        IO.OnDecisionNeeded = [this](TProtectedFileIO*, TEraseIOErrors Op, int32_t& A) {
            Asked.push_back(Op);
            A = Answer;
        };
    }
};

// A zero move from the current position reports the position in two halves; the high half goes
// through uint32_t so a negative value does not sign-extend, e.g. high 1 and low 0 give
// 4294967296.
int64_t Position(HANDLE h) {
    int32_t high = 0;
    const uint32_t low = platform::Platform().SetFilePointer(h, 0, &high, platform::FILE_CURRENT);
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

class ProtectedFileIOTest : public ::testing::Test {
protected:
    // Shared: a case opens the same file again while the earlier handles stay open.
    HANDLE Open(const std::string& name = "T:\\f.bin") {
        // Shared for reading and writing and OPEN_ALWAYS, so the file can be opened again while
        // earlier handles stay open.
        return platform::Platform().CreateFile(name, ReadWrite, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_ALWAYS, 0);
    }
    void TearDown() override {
        // Closes every handle that went through Keep, after each test.
        for (HANDLE h : open_) platform::Platform().CloseHandle(h);
    }
    HANDLE Keep(HANDLE h) {
        open_.push_back(h);
        return h;
    }

    TTestDrive drive;
    Owner owner;

private:
    std::vector<HANDLE> open_;
};

// With no handler AskDecision answers 2 and writes that back to Status, replacing the 4 set
// before.
TEST_F(ProtectedFileIOTest, WithoutAHandlerEveryQuestionIsAnsweredIgnore) {
    TProtectedFileIO io;
    EXPECT_EQ(io.Status, 2);
    io.Status = 4;
    EXPECT_EQ(io.AskDecision(IOEWriteFile), 2);
    EXPECT_EQ(io.Status, 2);
}

struct TransferCase {
    int32_t Answer;
    // What the wrapper's call returns.
    int32_t Result;
    int64_t Position;  // after the call
    int Calls;         // of the platform's write or read
};

// A write of 512 bytes of which the system takes only 100 before failing.
TEST_F(ProtectedFileIOTest, PartialWriteFollowsTheAnswer) {
    // Answer 1 seeks back over the 100 bytes and writes all 512 again, so two calls. Answer 2
    // returns the 100 written but moves on to 512. Answers 3 and 4 return -1 and stay at 100.
    // DiskFullResult and 9 return the 100 and stay there. Status always ends holding the answer.
    const std::vector<TransferCase> cases = {
        {1, 512, 512, 2},   // back over the 100 bytes, then all of it again
        {2, 100, 512, 1},   // on to the end of the range
        {3, -1, 100, 1},    {4, -1, 100, 1},
        {DiskFullResult, 100, 100, 1},  // an answer of the owner's own
        {9, 100, 100, 1},
    };
    const std::string data(512, 'w');
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.Answer);
        owner.Answer = c.Answer;
        owner.Asked.clear();
        // Shared for reading: the test reads the file while it is open.
        const HANDLE h = Keep(platform::Platform().CreateFile("T:\\w" + std::to_string(c.Answer + 20), ReadWrite,
                                                               platform::FILE_SHARE_READ, platform::CREATE_NEW, 0));
        // The first write takes 100 bytes and then fails with the given error.
        drive.Double().PartialWrite(1, 100, platform::ERROR_WRITE_FAULT);
        const int before = drive.Double().CallCount(Call::WriteFile);
        EXPECT_EQ(owner.IO.WriteBlock(h, data.data(), 512), c.Result);
        EXPECT_EQ(drive.Double().CallCount(Call::WriteFile) - before, c.Calls);
        EXPECT_EQ(Position(h), c.Position);
        EXPECT_EQ(owner.Asked, std::vector<TEraseIOErrors>{IOEWriteFile});
        // The answer stays in Status after the call.
        EXPECT_EQ(owner.IO.Status, c.Answer);
    }
    EXPECT_EQ(drive.Read("w21"), data);  // the retried range holds the whole block once
}

TEST_F(ProtectedFileIOTest, ShortWriteReportedAsSuccessIsAFailureAllTheSame) {
    const HANDLE h = Keep(Open());
    // No error code: the call reports success but takes only 10 of 64 bytes.
    drive.Double().PartialWrite(1, 10);
    const std::string data(64, 'x');
    // Still asked; with the default answer 2 it returns the 10 written and moves on to 64.
    EXPECT_EQ(owner.IO.WriteBlock(h, data.data(), 64), 10);
    EXPECT_EQ(owner.Asked, std::vector<TEraseIOErrors>{IOEWriteFile});
    EXPECT_EQ(Position(h), 64);
}

TEST_F(ProtectedFileIOTest, FailedReadFollowsTheAnswer) {
    drive.Write("r.bin", std::string(1024, 'r'));
    // Answer 1 reads all 512 again in a second call. Answer 2 returns 0 but moves on to 512.
    // Answers 3 and 4 return -1 at 0, and DiskFullResult returns 0 at 0.
    const std::vector<TransferCase> cases = {
        {1, 512, 512, 2}, {2, 0, 512, 1}, {3, -1, 0, 1}, {4, -1, 0, 1}, {DiskFullResult, 0, 0, 1},
    };
    std::vector<char> buffer(512);
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.Answer);
        owner.Answer = c.Answer;
        owner.Asked.clear();
        // Opened afresh each case, so every read starts at position 0.
        const HANDLE h = Keep(Open("T:\\r.bin"));
        drive.Double().FailCall(Call::ReadFile, 1, platform::ERROR_READ_FAULT);
        const int before = drive.Double().CallCount(Call::ReadFile);
        EXPECT_EQ(owner.IO.ReadBlock(h, buffer.data(), 512), c.Result);
        EXPECT_EQ(drive.Double().CallCount(Call::ReadFile) - before, c.Calls);
        EXPECT_EQ(Position(h), c.Position);
        EXPECT_EQ(owner.Asked, std::vector<TEraseIOErrors>{IOEReadFile});
    }
}

TEST_F(ProtectedFileIOTest, ReadAtTheEndOfTheFileSucceedsWithNothingAndAsksNothing) {
    drive.Write("e.bin", "abc");
    const HANDLE h = Keep(Open("T:\\e.bin"));
    char buffer[16];
    // A short read at the end of the file is no failure: 3 bytes, then 0, with no question asked.
    EXPECT_EQ(owner.IO.ReadBlock(h, buffer, 16), 3);
    EXPECT_EQ(owner.IO.ReadBlock(h, buffer, 16), 0);
    EXPECT_TRUE(owner.Asked.empty());
}

// One failure of a call that either works or not: retry makes it again, every other answer
// reports the failure.
struct SingleCallCase {
    const char* Name;
    Call Op;
    TEraseIOErrors Asked;
    // Makes the wrapped call and tells whether it succeeded.
    std::function<bool(TProtectedFileIO&, TTestDrive&)> Run;
};

// For six calls and five answers, only answer 1 makes the failed call again and succeeds; every
// other answer reports failure. The owner is asked once each time and Status keeps the answer.
TEST_F(ProtectedFileIOTest, OpenSeekFlushDeleteAndDriveCheckRetryOrReportFailure) {
    const HANDLE file = Keep(Open("T:\\s.bin"));
    const std::vector<SingleCallCase> cases = {
        {"open", Call::CreateFile, IOECreateFile,
         [this](TProtectedFileIO& io, TTestDrive&) {
             const HANDLE h = io.OpenFile("T:\\o.bin", ReadWrite, 0, platform::OPEN_ALWAYS, 0);
             if (h != INVALID_HANDLE_VALUE) Keep(h);
             return h != INVALID_HANDLE_VALUE;
         }},
        {"seek", Call::SetFilePointer, IOESetFilePointer,
         [file](TProtectedFileIO& io, TTestDrive&) { return io.SeekFile(file, 10, platform::FILE_BEGIN) == 10; }},
        {"seek64", Call::SetFilePointer, IOESetFilePointer,
         [file](TProtectedFileIO& io, TTestDrive&) {
             // 5000000000 is beyond 32 bits, so both halves of the position are used.
             const int64_t at = io.SeekFile64(file, 5'000'000'000, platform::FILE_BEGIN);
             EXPECT_TRUE(at == 5'000'000'000 || at == -1) << at;
             return at == 5'000'000'000;
         }},
        {"flush", Call::FlushFileBuffers, IOEFlushBuffers,
         [file](TProtectedFileIO& io, TTestDrive&) { return io.FlushFile(file); }},
        {"delete", Call::DeleteFile, IOEDeleteFile,
         [](TProtectedFileIO& io, TTestDrive& d) {
             // Written again each round, since an earlier round may have deleted it.
             d.Write("d.bin", "x");
             return io.DeleteFileProtected("T:\\d.bin");
         }},
        {"drive", Call::SetCurrentDirectory, IOEDriveNotReady,
         [](TProtectedFileIO& io, TTestDrive&) { return io.CheckDrive('T'); }},
    };
    for (const SingleCallCase& c : cases) {
        for (int32_t answer : {1, 2, 3, 4, DiskFullResult}) {
            SCOPED_TRACE(std::string(c.Name) + " answered " + std::to_string(answer));
            owner.Answer = answer;
            owner.Asked.clear();
            // Only the first call of that operation fails; a repeated call goes through.
            drive.Double().FailCall(c.Op, 1, platform::ERROR_NOT_READY);
            EXPECT_EQ(c.Run(owner.IO, drive), answer == 1);
            EXPECT_EQ(owner.Asked, std::vector<TEraseIOErrors>{c.Asked});
            EXPECT_EQ(owner.IO.Status, answer);
        }
    }
    EXPECT_EQ(drive.Files().size(), 3u);  // s.bin, o.bin and the d.bin whose deletion failed last
}

// Position 0xFFFFFFFF has the same low half as INVALID_SET_FILE_POINTER. SeekFile64 returns it as
// a position because no error is reported, while the 32-bit SeekFile landing on the same position
// returns INVALID_SET_FILE_POINTER and asks the owner.
TEST_F(ProtectedFileIOTest, AnAllOnesLowHalfIsAPositionForSeekFile64OnlyWhenNoErrorIsReported) {
    const HANDLE h = Keep(Open());
    EXPECT_EQ(owner.IO.SeekFile64(h, 0xFFFFFFFFll, platform::FILE_BEGIN), 0xFFFFFFFFll);
    EXPECT_TRUE(owner.Asked.empty());
    EXPECT_EQ(owner.IO.SeekFile(h, 0, platform::FILE_CURRENT), platform::INVALID_SET_FILE_POINTER);
    EXPECT_EQ(owner.Asked, std::vector<TEraseIOErrors>{IOESetFilePointer});
}

// A missing drive is reported as not ready and gives false. The current folder and the error mode
// are the same afterwards, and an existing drive gives true without moving the folder.
TEST_F(ProtectedFileIOTest, CheckDriveOnAMissingDriveLeavesFolderAndErrorModeAsTheyWere) {
    auto& system = platform::Platform();
#ifdef _WIN32
    // The backend shows T: alone and the test starts on the build's drive: it starts from T:\ instead.
    std::filesystem::current_path(drive.Folder());
#endif
    const std::string folder = system.GetCurrentDirectory();
    // SetErrorMode returns the mode before the call, so the caller's mode can be put back at the
    // end.
    const uint32_t callersMode = system.SetErrorMode(platform::SEM_NOALIGNMENTFAULTEXCEPT);
    EXPECT_FALSE(owner.IO.CheckDrive('Q'));
    EXPECT_EQ(owner.Asked, std::vector<TEraseIOErrors>{IOEDriveNotReady});
    EXPECT_EQ(system.GetCurrentDirectory(), folder);
    // Getting the mode set above back shows CheckDrive left the error mode as it found it.
    EXPECT_EQ(system.SetErrorMode(callersMode), platform::SEM_NOALIGNMENTFAULTEXCEPT);

    EXPECT_TRUE(owner.IO.CheckDrive('T'));
    EXPECT_EQ(system.GetCurrentDirectory(), folder);
}

// Each value from 0 to 18 has its text, with 0 and IOECRCCheck mapping to an empty one. Values
// outside that range, such as 19 and -1, give an empty text as well.
TEST(IOErrorOperationText, NamesEveryOperationAndNothingElse) {
    const std::vector<std::string> texts = {"",
                                            "opening file",
                                            "getting file time",
                                            "setting file time",
                                            "getting file size",
                                            "setting file pointer",
                                            "reading from file",
                                            "writing to file",
                                            "flushing buffers",
                                            "truncating file",
                                            "getting/setting file attributes",
                                            "renaming file",
                                            "deleting file",
                                            "deleting file using Recycle Bin",
                                            "removing directory",
                                            "finding file",
                                            "finding folder",
                                            "accessing drive",
                                            ""};
    for (int32_t op = 0; op < static_cast<int32_t>(texts.size()); ++op)
        EXPECT_EQ(IOErrorOperationText(static_cast<TEraseIOErrors>(op)), texts[static_cast<size_t>(op)]) << op;
    // The check operation is the last index of the table above.
    EXPECT_EQ(IOECRCCheck, 18);
    EXPECT_EQ(IOErrorOperationText(static_cast<TEraseIOErrors>(19)), "");
    EXPECT_EQ(IOErrorOperationText(static_cast<TEraseIOErrors>(-1)), "");
}

}  // namespace
