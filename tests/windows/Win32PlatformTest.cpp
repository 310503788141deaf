// The platform interface on Windows: the Win32 backend, and the test double around it, on a
// scratch drive of the test run's own. What Windows promises is checked; where Wine only
// imitates it, a comment says so.
#include <gtest/gtest.h>

#include <process.h>

#include <cstring>
#include <optional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ScratchDrive.h"
#include "platform/Platform.h"
#include "platform/testing/TestPlatform.h"
#include "platform/win32/Win32Platform.h"

namespace {

using namespace platform;
using fvntest::ScratchFolder;
using fvntest::ScratchLetter;

class Win32PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        FVN_REQUIRE_SCRATCH_DRIVE();
        p_.emplace(std::string(1, ScratchLetter()));
    }
    IPlatform& P() { return *p_; }
    std::string Root() const { return std::string(1, ScratchLetter()) + ":\\"; }

    HANDLE Create(const std::string& path, uint32_t share = 0, uint32_t flags = FILE_ATTRIBUTE_NORMAL) {
        return P().CreateFile(path, GENERIC_READ | GENERIC_WRITE, share, CREATE_NEW, flags);
    }
    void WriteAll(HANDLE h, const std::string& bytes) {
        uint32_t written = 0;
        ASSERT_TRUE(P().WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), written));
        ASSERT_EQ(written, bytes.size());
    }

    ScratchFolder folder_;
    std::optional<Win32Platform> p_;
};

TEST_F(Win32PlatformTest, FilesAreWrittenReadAndPositionedIn32And64BitForms) {
    const std::string name = folder_ / "a.bin";
    const HANDLE h = Create(name);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WriteAll(h, "0123456789");
    EXPECT_TRUE(P().FlushFileBuffers(h));

    struct Move { int32_t low; bool wide; uint32_t method; uint32_t expected; };
    for (const Move& m : {Move{2, false, FILE_BEGIN, 2}, Move{3, true, FILE_CURRENT, 5}, Move{-1, true, FILE_END, 9}}) {
        int32_t high = m.low < 0 ? -1 : 0;  // the 64-bit distance is high:low
        EXPECT_EQ(P().SetFilePointer(h, m.low, m.wide ? &high : nullptr, m.method), m.expected);
        EXPECT_EQ(P().GetLastError(), ERROR_SUCCESS);  // success says so, for a low half of all ones
        EXPECT_EQ(high, 0);
    }
    char byte = 0;
    uint32_t read = 0;
    ASSERT_TRUE(P().ReadFile(h, &byte, 1, read));
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(byte, '9');
    ASSERT_TRUE(P().ReadFile(h, &byte, 1, read));  // the end of the file is success with nothing read
    EXPECT_EQ(read, 0u);
    bool asWritten = false;
    EXPECT_TRUE(P().GetFileStoredAsWritten(h, asWritten));
    EXPECT_TRUE(asWritten);
    EXPECT_TRUE(P().CloseHandle(h));
}

TEST_F(Win32PlatformTest, FailuresCarryTheWin32ErrorAndTheirContext) {
    std::ofstream(folder_ / "taken") << "x";
    struct Case { std::string path; uint32_t disposition; uint32_t flags; uint32_t error; };
    const std::vector<Case> cases = {
        {folder_ / "taken", CREATE_NEW, 0, ERROR_FILE_EXISTS},
        {folder_ / "missing", OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
        {folder_ / "no-such-folder\\x", CREATE_NEW, 0, ERROR_PATH_NOT_FOUND},
        // Delete-on-close is for new files only.
        {folder_ / "d", OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, ERROR_INVALID_PARAMETER},
        // Drives the backend was not given are not there: C: is the system's, never a test's.
        {"C:\\fvn-must-not-exist", CREATE_NEW, 0, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(P().CreateFile(c.path, GENERIC_WRITE, 0, c.disposition, c.flags), INVALID_HANDLE_VALUE);
        EXPECT_EQ(P().GetLastError(), c.error);
        const FailureContext f = P().LastFailure();
        EXPECT_EQ(f.Operation, "CreateFile");
        EXPECT_EQ(f.Path, c.path);
        EXPECT_EQ(f.Error, c.error);
    }
    EXPECT_FALSE(std::filesystem::exists("C:\\fvn-must-not-exist"));
}

TEST_F(Win32PlatformTest, FindListsMatchesWithoutRegardToCaseAndWithoutDotEntries) {
    for (const char* name : {"1A2B.FVNTMP", "ffff.fvntmp", "keep.txt", "x.FVNTMPX"}) std::ofstream(folder_ / name) << name;
    struct Case { std::string mask; std::set<std::string> found; };
    const std::vector<Case> cases = {
        {"*.FVNTMP", {"1A2B.FVNTMP", "ffff.fvntmp"}},
        {"????.txt", {"keep.txt"}},
        {"*", {"1A2B.FVNTMP", "ffff.fvntmp", "keep.txt", "x.FVNTMPX"}},
        {"*.none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        std::set<std::string> found;
        FindData data;
        const HANDLE find = P().FindFirstFile(folder_ / c.mask, data);
        if (c.found.empty()) {
            EXPECT_EQ(find, INVALID_HANDLE_VALUE);
            EXPECT_EQ(P().GetLastError(), ERROR_FILE_NOT_FOUND);
            continue;
        }
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        do {
            found.insert(data.FileName);
            EXPECT_EQ(data.FileSize, data.FileName.size());
        } while (P().FindNextFile(find, data));
        EXPECT_EQ(P().GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(P().FindClose(find));
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(Win32PlatformTest, AnUnsharedHandleKeepsOtherOpensAndDeletionsOut) {
    const std::string name = folder_ / "held";
    const HANDLE held = Create(name, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(P().CreateFile(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(P().GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(P().DeleteFile(name));
    EXPECT_EQ(P().GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(P().CloseHandle(held));

    // Shared for reading: readers come in, a writer does not.
    const HANDLE shared = Create(folder_ / "shared", FILE_SHARE_READ);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    const HANDLE reader = P().CreateFile(folder_ / "shared", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(P().CreateFile(folder_ / "shared", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(P().GetLastError(), ERROR_SHARING_VIOLATION);
    P().CloseHandle(reader);
    P().CloseHandle(shared);
}

TEST_F(Win32PlatformTest, ADeleteOnCloseFileGoesWithItsLastHandle) {
    const std::string name = folder_ / "piece.FVNTMP";
    const HANDLE h = Create(name, 0, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<char> block(4096, 'w');
    WriteAll(h, std::string(block.begin(), block.end()));
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_TRUE(P().CloseHandle(h));
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(Win32PlatformTest, ADeleteOnCloseFileGoesWithAProcessThatDies) {
    // The system closes a dead process's handles, and the last close deletes the file: a run
    // that crashes leaves nothing behind.
    // Windows runs a death test's statement in a new process of this program, which makes a
    // scratch folder of its own: the file's name is the same in both.
    const std::string name = Root() + "fvn-died.FVNTMP";
    EXPECT_DEATH(
        {
            const HANDLE h = Create(name, 0, FILE_FLAG_DELETE_ON_CLOSE);
            uint32_t written = 0;
            // Dies only once the file is there for certain.
            if (h != INVALID_HANDLE_VALUE && P().WriteFile(h, "mark", 4, written) && std::filesystem::exists(name)) {
                // The new process's own scratch folder goes first: no destructor runs after this.
                std::filesystem::remove_all(folder_.Path());
                std::abort();
            }
        },
        "");
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(Win32PlatformTest, TheScratchDriveIsTheOnlyDriveAndDescribesItself) {
    const char letter = ScratchLetter();
    EXPECT_EQ(P().GetLogicalDrives(), 1u << (letter - 'A'));
    const std::vector<DriveEntry> table = P().GetDriveTable();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].Letter, letter);
    EXPECT_EQ(table[0].MountPoint, Root());
    EXPECT_EQ(table[0].Device, std::string("\\\\.\\") + letter + ":");
    EXPECT_NE(table[0].DisplayName.find(std::string("(") + letter + ":)"), std::string::npos);
    EXPECT_EQ(P().GetDriveType(Root()), table[0].DriveType);
    EXPECT_EQ(P().GetDriveType("C:\\"), DRIVE_NO_ROOT_DIR);

    struct Case { std::string path; char drive; char mountPoint; };
    for (const Case& c : {Case{Root(), letter, letter}, Case{std::string(1, letter) + ":", letter, letter},
                          Case{folder_ / "x", letter, 0}, Case{"C:\\", 0, 0}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(P().DriveOfPath(c.path), c.drive);
        EXPECT_EQ(P().DriveOfMountPoint(c.path), c.mountPoint);
    }

    VolumeInformation info;
    ASSERT_TRUE(P().GetVolumeInformation(Root(), info));
    EXPECT_FALSE(info.FileSystemName.empty());  // Wine names every volume "NTFS"
    EXPECT_EQ(info.SerialNumber, table[0].SerialNumber);
}

TEST_F(Win32PlatformTest, BothFreeSpaceFormsAgree) {
    uint64_t available = 0, total = 0, free = 0;
    ASSERT_TRUE(P().GetDiskFreeSpaceEx(Root(), available, total, free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    // Windows promises no more to the caller than is free; Wine gives root's reserve too.
    EXPECT_LE(available, free);
    uint32_t spc = 0, bps = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(P().GetDiskFreeSpace(std::string(1, ScratchLetter()), spc, bps, freeClusters, clusters));
    EXPECT_GT(spc * bps, 0u);
    EXPECT_LE(uint64_t{clusters} * spc * bps, total + uint64_t{spc} * bps);
    EXPECT_TRUE(P().CheckFolderWritable(folder_.Path()));
    EXPECT_TRUE(P().CanDeleteOnClose(folder_.Path()));
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));  // the probe is gone
}

TEST_F(Win32PlatformTest, APinnedRootIsHeldForOneRunAndKnowsItsVolume) {
    const char letter = ScratchLetter();
    VolumeIdentity now, pinned;
    ASSERT_TRUE(P().GetVolumeIdentity(Root(), now));
    ASSERT_TRUE(P().PinDriveRoot(letter, pinned));
    EXPECT_EQ(pinned, now);
    EXPECT_TRUE(P().DriveRootMounted(letter));

    // Another backend stands for another process: the volume is held for this run alone.
    Win32Platform other(std::string(1, letter));
    VolumeIdentity ignored;
    EXPECT_FALSE(other.PinDriveRoot(letter, ignored));
    EXPECT_EQ(other.GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(P().PinDriveRoot(letter, ignored));
    EXPECT_EQ(P().GetLastError(), ERROR_LOCK_VIOLATION);

    // Files are made on the pinned volume as on any other.
    const HANDLE h = Create(folder_ / "on-pinned", 0, FILE_FLAG_DELETE_ON_CLOSE);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    P().CloseHandle(h);

    EXPECT_TRUE(P().UnpinDriveRoot(letter));
    EXPECT_TRUE(other.PinDriveRoot(letter, ignored));
    EXPECT_TRUE(other.UnpinDriveRoot(letter));
    EXPECT_FALSE(P().DriveRootMounted(letter));  // nothing pinned any more
}

TEST_F(Win32PlatformTest, RegistryValuesRoundTripUnderTheCurrentUser) {
    const std::string key = "Software\\Ferrovane\\Tests\\" + std::to_string(::_getpid());
    struct Case { std::string name; RegValue value; };
    const std::vector<Case> cases = {
        {"text", {REG_SZ, {'F', 'v', 'n'}}},
        {"number", {REG_DWORD, {0x78, 0x56, 0x34, 0x12}}},
        {"bytes", {REG_BINARY, {0, 1, 2, 0xFF}}},
    };
    ASSERT_TRUE(P().RegCreateKey(RegRoot::CurrentUser, key));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(P().RegSetValue(RegRoot::CurrentUser, key, c.name, c.value));
        const std::optional<RegValue> back = P().RegQueryValue(RegRoot::CurrentUser, key, c.name);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->Type, c.value.Type);
        EXPECT_EQ(back->Data, c.value.Data);
        EXPECT_TRUE(P().RegDeleteValue(RegRoot::CurrentUser, key, c.name));
        EXPECT_FALSE(P().RegQueryValue(RegRoot::CurrentUser, key, c.name).has_value());
    }
    // The machine's part is read for real: every Windows names its version there.
    const std::optional<RegValue> version =
        P().RegQueryValue(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->Type, REG_SZ);
}

TEST_F(Win32PlatformTest, AnImageFileReadsAsAVolume) {
    std::string image(3 * 512 + 100, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    std::ofstream(folder_ / "disk.img", std::ios::binary) << image;
    const HANDLE v = P().OpenVolume(folder_ / "disk.img");
    ASSERT_NE(v, INVALID_HANDLE_VALUE);
    uint32_t sector = 0;
    uint64_t size = 0;
    EXPECT_TRUE(P().GetVolumeSectorSize(v, sector));
    EXPECT_EQ(sector, 512u);
    EXPECT_TRUE(P().GetVolumeByteSize(v, size));
    EXPECT_EQ(size, image.size());
    struct Read { uint64_t at; uint32_t count; uint32_t expected; };
    for (const Read& r : {Read{0, 512, 512}, Read{1024, 1024, 612}, Read{image.size(), 512, 0}}) {
        SCOPED_TRACE(r.at);
        std::vector<char> buffer(r.count);
        uint32_t done = 0;
        ASSERT_TRUE(P().ReadVolume(v, r.at, buffer.data(), r.count, done));
        ASSERT_EQ(done, r.expected);
        EXPECT_EQ(std::memcmp(buffer.data(), image.data() + r.at, done), 0);
    }
    // Windows flushes a volume only through a handle with write access, which the read-only
    // volume handle is not; the flush must still reach it, and change nothing.
    EXPECT_TRUE(P().FlushFileBuffers(v)) << P().LastFailure().Text();
    EXPECT_TRUE(P().CloseHandle(v));
    std::ifstream back(folder_ / "disk.img", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), image);
}

TEST_F(Win32PlatformTest, RisksAreAnsweredForShownDrivesOnly) {
    std::vector<EraseRisk> risks;
    // Under Wine the storage properties cannot be asked, so a scratch folder shows no risk.
    EXPECT_TRUE(P().GetEraseRisks(ScratchLetter(), risks));
    EXPECT_FALSE(P().GetEraseRisks('C', risks));
    EXPECT_EQ(P().GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Windows keeps fsutil's "DisableDeleteNotify" as FileSystem\DisableDeleteNotification, and ReFS's
// as RefsDisableDeleteNotification: a DWORD, 1 = TRIM off, 0 or none = on. Set here in the test's
// own Wine prefix and put back as it was.
TEST_F(Win32PlatformTest, TrimIsOffOnlyWhereTheSystemsSettingSaysSo) {
    const std::string key = "SYSTEM\\CurrentControlSet\\Control\\FileSystem";
    const auto dword = [](uint8_t v) { return RegValue{REG_DWORD, {v, 0, 0, 0}}; };
    for (const bool refs : {false, true}) {
        const std::string name = refs ? "RefsDisableDeleteNotification" : "DisableDeleteNotification";
        SCOPED_TRACE(name);
        const std::optional<RegValue> before = P().RegQueryValue(RegRoot::LocalMachine, key, name);
        struct Case { std::optional<RegValue> value; bool sends; };
        for (const Case& c : {Case{std::nullopt, true}, Case{dword(0), true}, Case{dword(1), false}}) {
            if (c.value) {
                ASSERT_TRUE(P().RegSetValue(RegRoot::LocalMachine, key, name, *c.value));
            } else if (P().RegQueryValue(RegRoot::LocalMachine, key, name)) {
                ASSERT_TRUE(P().RegDeleteValue(RegRoot::LocalMachine, key, name));
            }
            EXPECT_EQ(Win32Platform::SystemSendsTrim(refs), c.sends);
            // The other file systems' setting is not this one.
            EXPECT_TRUE(Win32Platform::SystemSendsTrim(!refs));
        }
        if (before) EXPECT_TRUE(P().RegSetValue(RegRoot::LocalMachine, key, name, *before));
        else EXPECT_TRUE(P().RegDeleteValue(RegRoot::LocalMachine, key, name));
    }
}

// What a user meets when the manual or an address does not open: ShellExecute's own codes become
// the Win32 errors that say so, with the system's words.
TEST(ShellExecuteErrors, BecomeTheWin32ErrorsThatSayWhatWentWrong) {
    struct Case { intptr_t result; uint32_t error; const char* text; };
    const Case cases[] = {
        {31, ERROR_NO_ASSOCIATION, "No application is associated with the specified file for this operation."},  // SE_ERR_NOASSOC
        {27, ERROR_NO_ASSOCIATION, "No application is associated with the specified file for this operation."},  // SE_ERR_ASSOCINCOMPLETE
        {2, ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {5, ERROR_ACCESS_DENIED, "Access is denied."},                                                            // SE_ERR_ACCESSDENIED
        {26, ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},  // SE_ERR_SHARE
        {29, ERROR_DDE_FAIL, "An error occurred in sending the command to the application."},                   // SE_ERR_DDEFAIL
        {28, ERROR_TIMEOUT, "This operation returned because the timeout period expired."},                     // SE_ERR_DDETIMEOUT
        {32, ERROR_DLL_NOT_FOUND, "One of the library files needed to run this application cannot be found."},  // SE_ERR_DLLNOTFOUND
        {0, ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(ShellExecuteError(c.result), c.error);
        EXPECT_EQ(ErrorText(ShellExecuteError(c.result)), c.text);
    }
}

TEST_F(Win32PlatformTest, TheDoubleLimitsCapacityOverTheWin32Backend) {
    TestPlatform d(P());
    d.LimitCapacity(folder_.Path(), 10000);
    const HANDLE h = d.CreateFile(folder_ / "big", GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string block(8192, 'b');
    uint32_t written = 0;
    EXPECT_TRUE(d.WriteFile(h, block.data(), 8192, written));
    EXPECT_FALSE(d.WriteFile(h, block.data(), 8192, written));
    EXPECT_EQ(d.GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 10000u - 8192u);
    EXPECT_TRUE(d.CloseHandle(h));
}

TEST(Win32Platform, IsTheSystemsBackendAndTheOneToSwap) {
    EXPECT_NE(dynamic_cast<Win32Platform*>(&SystemPlatform()), nullptr);
    EXPECT_EQ(&Platform(), &SystemPlatform());
    Win32Platform scratch("T");
    {
        ScopedPlatform swap(scratch);
        EXPECT_EQ(&Platform(), &scratch);
    }
    EXPECT_EQ(&Platform(), &SystemPlatform());
}

}  // namespace
