// One suite for every backend of the platform interface: what the engine, the writer and the
// inspector rely on must hold on each of them alike.
#ifndef _WIN32
#include <sys/statvfs.h>
#endif
#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "PlatformBackends.h"
#ifndef _WIN32
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/posix/DriveTable.h"
#endif

using namespace platform;
using namespace fvntest;

namespace {

using testsupport::MakeReadOnly;

// Typed fixture that runs every test below once per backend listed in AllBackends. Its helpers
// turn a bare file name into a drive-letter path, so each test goes through the platform interface
// the way the engine does, rather than through native paths.
template <class Backend>
class PlatformConformance : public BackendTest<Backend> {
protected:
    // Prefixes the fixture's drive letter and a backslash root. For example, "a.bin" becomes
    // "<letter>:\a.bin", and an empty name yields "<letter>:\", the drive root that the volume and
    // free-space calls take.
    static std::string Drive(const std::string& name) { return std::string(1, kLetter) + ":\\" + name; }

    // Passes share mode 0, so every handle made here is unshared. Access defaults to read and
    // write, and flags default to none.
    HANDLE Create(const std::string& name, uint32_t disposition, uint32_t access = GENERIC_READ | GENERIC_WRITE,
                  uint32_t flags = 0) {
        return this->P().CreateFile(Drive(name), access, 0, disposition, flags);
    }
};

// Name generator for the typed suite. gtest calls GetName<T>(index), the index is ignored, and
// each instantiation is labelled by the backend's own Name.
struct BackendNames {
    template <class T>
    static std::string GetName(int) {
        return T::Name;
    }
};

TYPED_TEST_SUITE(PlatformConformance, AllBackends, BackendNames);

// Checks each of the five Win32 dispositions against an existing file and against a new name. For
// example, CREATE_ALWAYS on an existing file must open it, report ERROR_ALREADY_EXISTS and leave
// it truncated to empty.
TYPED_TEST(PlatformConformance, CreateFileFollowsItsDisposition) {
    const struct {
        const char* Case;
        uint32_t Disposition;
        bool Exists;
        bool Opens;
        uint32_t Error;
        // An empty string means the file must exist afterwards with no content.
        const char* ContentAfter;  // nullptr: no file afterwards
    } cases[] = {
        {"create-new on an existing file", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "original"},
        {"create-new on a new name", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {"create-always on an existing file", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {"create-always on a new name", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"open-existing on an existing file", OPEN_EXISTING, true, true, ERROR_SUCCESS, "original"},
        {"open-existing on a new name", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"open-always on an existing file", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "original"},
        {"open-always on a new name", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"truncate-existing on an existing file", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {"truncate-existing on a new name", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Each case gets its own name, file0.bin through file9.bin, so no case sees a file that an
        // earlier case left behind.
        const std::string name = "file" + std::to_string(i++) + ".bin";
        if (c.Exists) WriteNativeFile(this->Native(name), "original");
        // Seeds the last error with a value no call returns. A backend that succeeds without
        // setting ERROR_SUCCESS or ERROR_ALREADY_EXISTS itself then fails the check below.
        this->P().SetLastError(12345);
        const HANDLE h = this->Create(name, c.Disposition);
        const uint32_t error = this->P().GetLastError();
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.Opens);
        EXPECT_EQ(error, c.Error);
        if (h != INVALID_HANDLE_VALUE) {
            // Zero must not be handed out as a valid handle either.
            EXPECT_NE(h, 0);
            EXPECT_TRUE(this->P().CloseHandle(h));
        }
        // For the failing open-existing and truncate-existing cases, the refused call must not
        // have created the file as a side effect.
        if (c.ContentAfter == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(this->Native(name)));
        } else {
            EXPECT_EQ(ReadNativeFile(this->Native(name)), c.ContentAfter);
        }
    }
}

// A folder is refused with ERROR_ACCESS_DENIED for both opening and creating. A missing parent
// folder and a letter the backend does not map, Q:, both give ERROR_PATH_NOT_FOUND.
TYPED_TEST(PlatformConformance, CreateFileRefusesFoldersMissingFoldersAndUnknownDrives) {
    std::filesystem::create_directory(this->Native("folder"));
    const struct {
        std::string Path;
        uint32_t Disposition;
        uint32_t Error;
    } cases[] = {
        {this->Drive("folder"), OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {this->Drive("folder"), CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {this->Drive("missing\\file.bin"), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {this->Drive("missing\\file.bin"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"Q:\\file.bin", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(this->P().CreateFile(c.Path, GENERIC_READ | GENERIC_WRITE, 0, c.Disposition, 0), INVALID_HANDLE_VALUE);
        EXPECT_EQ(this->P().GetLastError(), c.Error);
    }
}

TYPED_TEST(PlatformConformance, WritesReadsAndSeeksRoundTripWithTheEngineFlags) {
    // The engine's flags with a buffer and a count no sector size divides: a backend that
    // cannot do unbuffered I/O here must still get every byte there.
    // Windows refuses unbuffered I/O that is not whole sectors at aligned addresses (Wine accepts
    // it, so it cannot show that): there the engine's own shape, whole 4 KiB blocks from an
    // aligned buffer.
#ifdef _WIN32
    constexpr uint32_t size = 24 * 4096, skew = 0, back = 8192, ahead = 4096;
#else
    // Off Windows the size of 100000 is no multiple of any sector size, and skew 1 shifts the
    // source one byte off its 4096 alignment. The tail seek goes to 100000 - 10 = 99990, then
    // forward 4 to 99994, so the last read returns 6 bytes.
    constexpr uint32_t size = 100000, skew = 1, back = 10, ahead = 4;
#endif
    // These are the same flags the engine opens its files with: unbuffered, write-through and
    // sequential.
    const uint32_t flags = FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN;
    struct AlignedFree {
        void operator()(char* p) const { ::operator delete[](p, std::align_val_t{4096}); }
    };
    // The extra 4096 bytes let the write start at data + skew and still read size bytes inside the
    // allocation. Both buffers come from aligned new and are released by the matching aligned
    // delete in AlignedFree.
    const std::unique_ptr<char[], AlignedFree> data(new (std::align_val_t{4096}) char[size + 4096]);
    const std::unique_ptr<char[], AlignedFree> read(new (std::align_val_t{4096}) char[size]);
    // Fills the buffer with a varying byte pattern, so a byte written or read at the wrong offset
    // will usually compare unequal.
    for (size_t i = 0; i < size + 4096; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    const HANDLE h = this->Create("round.bin", CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE, flags);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint32_t done = 0;
    ASSERT_TRUE(this->P().WriteFile(h, data.get() + skew, size, done));
    EXPECT_EQ(done, size);
    EXPECT_TRUE(this->P().FlushFileBuffers(h));

    EXPECT_EQ(this->P().SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    ASSERT_TRUE(this->P().ReadFile(h, read.get(), size, done));
    EXPECT_EQ(done, size);
    // The whole read-back must match what was written, starting from the skewed source, so none of
    // the misalignment is lost.
    EXPECT_TRUE(std::equal(read.get(), read.get() + size, data.get() + skew));
    ASSERT_TRUE(this->P().ReadFile(h, read.get(), 4096, done));  // end of file: success, nothing read
    EXPECT_EQ(done, 0u);

    // A negative distance from FILE_END moves back from the end. On Windows this goes to 98304 -
    // 8192 = 90112, then forward 4096 to 94208, which leaves 4096 bytes to read.
    EXPECT_EQ(this->P().SetFilePointer(h, -static_cast<int32_t>(back), nullptr, FILE_END), size - back);
    EXPECT_EQ(this->P().SetFilePointer(h, ahead, nullptr, FILE_CURRENT), size - back + ahead);
    ASSERT_TRUE(this->P().ReadFile(h, read.get(), 4096, done));
    EXPECT_EQ(done, back - ahead);
    EXPECT_EQ(read[0], data[skew + size - back + ahead]);
    EXPECT_TRUE(this->P().CloseHandle(h));
    // The file is exactly size bytes long, so no sector padding from unbuffered I/O is left at its
    // end.
    EXPECT_EQ(std::filesystem::file_size(this->Native("round.bin")), size);
    // Closing the same handle a second time must fail with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(this->P().CloseHandle(h));
    EXPECT_EQ(this->P().GetLastError(), ERROR_INVALID_HANDLE);
}

TYPED_TEST(PlatformConformance, SetFilePointerHasBothWin32Forms) {
    const HANDLE h = this->Create("seek.bin", CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    IPlatform& p = this->P();

    // 64-bit form to 5 GiB: low half back as the result, high half into the variable.
    int32_t high = 1;
    // With high = 1 and low = 0x40000000, the target is 2^32 + 2^30 = 5 GiB. The low half comes
    // back as the result and the high half stays 1.
    EXPECT_EQ(p.SetFilePointer(h, 0x40000000, &high, FILE_BEGIN), 0x40000000u);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(p.GetLastError(), ERROR_SUCCESS);

    // The 32-bit form cannot tell a position beyond 4 GiB, and does not move.
    EXPECT_EQ(p.SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(p.GetLastError(), ERROR_INVALID_PARAMETER);
    high = 0;
    EXPECT_EQ(p.SetFilePointer(h, 0, &high, FILE_CURRENT), 0x40000000u);
    EXPECT_EQ(high, 1);

    // Low half all ones is a position, told from a failure by the last error.
    p.SetLastError(ERROR_GEN_FAILURE);
    high = 0;
    // With a high pointer, a low distance of -1 is taken as the unsigned low half, giving
    // 0xFFFFFFFF = 4 GiB - 1. That equals INVALID_SET_FILE_POINTER, so the last error was preset
    // to a failure to prove the call resets it to ERROR_SUCCESS.
    EXPECT_EQ(p.SetFilePointer(h, -1, &high, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(p.GetLastError(), ERROR_SUCCESS);
    p.SetLastError(ERROR_GEN_FAILURE);
    // 4 GiB - 1 still fits in 32 bits, so the 32-bit form can report this position.
    EXPECT_EQ(p.SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0xFFFFFFFFu);
    EXPECT_EQ(p.GetLastError(), ERROR_SUCCESS);

    // 32-bit distances are signed.
    EXPECT_EQ(p.SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
    // In the 32-bit form, distances are signed: 0x7FFFFFFF plus -0x7FFFFFFF from the current
    // position lands back at 0.
    EXPECT_EQ(p.SetFilePointer(h, -0x7FFFFFFF, nullptr, FILE_CURRENT), 0u);
    // Without the high pointer, -1 means one byte before the start, so the seek is refused with
    // ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(p.SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(p.GetLastError(), ERROR_NEGATIVE_SEEK);
    high = -1;
    // With high = -1 and low = -1, the 64-bit distance is -1. The file is still empty, so seeking
    // from its end would go below zero.
    EXPECT_EQ(p.SetFilePointer(h, -1, &high, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(p.GetLastError(), ERROR_NEGATIVE_SEEK);
    // 7 is not one of FILE_BEGIN, FILE_CURRENT or FILE_END.
    EXPECT_EQ(p.SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(p.GetLastError(), ERROR_INVALID_PARAMETER);

    // A write at a 64-bit position lands there.
    high = 0;
    // The file is still empty, so writing 4 bytes at 0x10000 must extend it to 0x10004 bytes.
    ASSERT_EQ(p.SetFilePointer(h, 0x10000, &high, FILE_BEGIN), 0x10000u);
    uint32_t done = 0;
    ASSERT_TRUE(p.WriteFile(h, "tail", 4, done));
    EXPECT_TRUE(p.CloseHandle(h));
    EXPECT_EQ(std::filesystem::file_size(this->Native("seek.bin")), 0x10004u);
}

// The order of the cases matters. The second plain.bin case finds the file already gone from the
// first case and must report ERROR_FILE_NOT_FOUND.
TYPED_TEST(PlatformConformance, DeleteFileAndItsErrors) {
    WriteNativeFile(this->Native("plain.bin"), "x");
    WriteNativeFile(this->Native("readonly.bin"), "x");
    MakeReadOnly(this->Native("readonly.bin"));
    std::filesystem::create_directory(this->Native("folder"));
    const struct {
        const char* Name;
        bool Deletes;
        uint32_t Error;
        bool ExistsAfter;
    } cases[] = {
        {"plain.bin", true, ERROR_SUCCESS, false},
        {"plain.bin", false, ERROR_FILE_NOT_FOUND, false},
        {"missing\\plain.bin", false, ERROR_PATH_NOT_FOUND, false},
        {"readonly.bin", false, ERROR_ACCESS_DENIED, true},  // even for root, as Win32's read-only attribute
        {"folder", false, ERROR_ACCESS_DENIED, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(this->P().DeleteFile(this->Drive(c.Name)), c.Deletes);
        if (!c.Deletes) {
            EXPECT_EQ(this->P().GetLastError(), c.Error);
        }
        std::string native = this->Native(c.Name);
        // Drive paths may hold backslashes, such as "missing\plain.bin". They become slashes so
        // std::filesystem sees the nested path on POSIX.
        std::replace(native.begin(), native.end(), '\\', '/');
        EXPECT_EQ(std::filesystem::exists(native), c.ExistsAfter);
    }
    // A file created with the read-only attribute takes its data through that handle, and is
    // read-only from then on.
    const HANDLE h = this->Create("made-readonly.bin", CREATE_NEW, GENERIC_WRITE, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint32_t done = 0;
    EXPECT_TRUE(this->P().WriteFile(h, "data", 4, done));
    EXPECT_TRUE(this->P().CloseHandle(h));
    // Once closed, the file refuses deletion like any other read-only file.
    EXPECT_FALSE(this->P().DeleteFile(this->Drive("made-readonly.bin")));
    EXPECT_EQ(this->P().GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadNativeFile(this->Native("made-readonly.bin")), "data");

    // Nor can a read-only file be opened for writing. Wine keeps the attribute as the file's Unix
    // mode, which root (the tests' user) writes through: there this is Windows's word alone.
    if (!testsupport::RunsUnderWine()) {
        // An open for writing of the read-only file must fail with ERROR_ACCESS_DENIED.
        EXPECT_EQ(this->Create("readonly.bin", OPEN_EXISTING, GENERIC_WRITE), INVALID_HANDLE_VALUE);
        EXPECT_EQ(this->P().GetLastError(), ERROR_ACCESS_DENIED);
    }
    // Whichever branch ran, the read-only file still holds its original content.
    EXPECT_EQ(ReadNativeFile(this->Native("readonly.bin")), "x");
}

// A run pins its drive: files go relative to the root folder it opened, the volume stays the one
// it saw, and no second run can pin the same drive until the first lets go.
TYPED_TEST(PlatformConformance, APinnedDriveRootKeepsItsVolumeAndIsHeldForOneRun) {
    // Reads the volume identity before pinning. Pinning must then report the same volume.
    VolumeIdentity seen, pinned;
    ASSERT_TRUE(this->P().GetVolumeIdentity(this->Drive(""), seen));
    ASSERT_TRUE(this->P().PinDriveRoot(kLetter, pinned));
    EXPECT_EQ(pinned, seen);
    EXPECT_TRUE(this->P().DriveRootMounted(kLetter));
    VolumeIdentity again;
    // The same process pinning the same letter again is refused with ERROR_LOCK_VIOLATION.
    EXPECT_FALSE(this->P().PinDriveRoot(kLetter, again));
    EXPECT_EQ(this->P().GetLastError(), ERROR_LOCK_VIOLATION);

    const HANDLE h = this->Create("pinned.bin", CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint32_t done = 0;
    EXPECT_TRUE(this->P().WriteFile(h, "pin", 3, done));
    EXPECT_TRUE(this->P().CloseHandle(h));
    EXPECT_EQ(ReadNativeFile(this->Native("pinned.bin")), "pin");
    uint64_t available = 0, total = 0, totalFree = 0;
    // Free space is queried through the pinned root, to show that pinning does not block it.
    EXPECT_TRUE(this->P().GetDiskFreeSpaceEx(this->Drive(""), available, total, totalFree));
    EXPECT_GT(total, 0u);
    EXPECT_TRUE(this->P().DeleteFile(this->Drive("pinned.bin")));

    EXPECT_TRUE(this->P().UnpinDriveRoot(kLetter));
    EXPECT_FALSE(this->P().DriveRootMounted(kLetter));  // nothing pinned any more
    // After unpinning, the letter can be pinned again. It is then released, so the test leaves
    // nothing pinned.
    ASSERT_TRUE(this->P().PinDriveRoot(kLetter, again));
    EXPECT_TRUE(this->P().UnpinDriveRoot(kLetter));
}

// Another process cannot pin a drive that this one holds; the kernel lets go when it ends.
TYPED_TEST(PlatformConformance, AnotherProcessCannotPinAHeldDrive) {
    VolumeIdentity pinned;
    ASSERT_TRUE(this->P().PinDriveRoot(kLetter, pinned));
    // Runs the pin attempt in a separate process with its own platform instance. The exit code is
    // 1 for a refusal with ERROR_LOCK_VIOLATION, 2 for any other refusal, and 0 when the pin
    // succeeds, in which case it is released again.
    const auto pinInChild = [this] {
        return InAnotherProcess(*this->backend_, [](IPlatform& fresh) {
            VolumeIdentity identity;
            if (!fresh.PinDriveRoot(kLetter, identity)) return fresh.GetLastError() == ERROR_LOCK_VIOLATION ? 1 : 2;
            fresh.UnpinDriveRoot(kLetter);
            return 0;
        });
    };
    // While this process holds the pin, the other process must be refused for the lock itself and
    // not for some other reason.
    EXPECT_EQ(pinInChild(), 1);
    EXPECT_TRUE(this->P().UnpinDriveRoot(kLetter));
    // After this process unpins, a fresh process must be able to pin the letter.
    EXPECT_EQ(pinInChild(), 0);
}

TYPED_TEST(PlatformConformance, OnlyADrivesMountPointNamesTheDrive) {
    std::filesystem::create_directory(this->Native("sub"));
    // The backend's native folder is the drive's mount point.
    const std::string& folder = this->backend_->Folder();
    EXPECT_EQ(this->P().DriveOfMountPoint(folder), kLetter);
    // Builds the same folder with a trailing '/'. A trailing backslash is replaced, otherwise the
    // slash is appended, so a trailing separator still names the drive.
    const std::string slashed = folder.back() == '\\' ? folder.substr(0, folder.size() - 1) + "/" : folder + "/";
    EXPECT_EQ(this->P().DriveOfMountPoint(slashed), kLetter);
    // A folder inside the mount point is not itself a mount point, so it gives 0.
    EXPECT_EQ(this->P().DriveOfMountPoint(this->Native("sub")), 0);
#ifdef _WIN32
    EXPECT_EQ(this->P().DriveOfMountPoint(this->Drive("")), kLetter);  // on Windows the root is the mount point
#else
    EXPECT_EQ(this->P().DriveOfMountPoint(this->Drive("")), 0);  // a letter is no path
#endif
    EXPECT_TRUE(this->P().CheckFolderWritable(this->Drive("")));
}

// A file made to vanish with its handle leaves nothing behind, whatever ends the process, and
// gives its space back when the handle goes.
TYPED_TEST(PlatformConformance, ADeleteOnCloseFileVanishesWithItsHandle) {
    // Skips, rather than fails, on volumes where the backend reports that an open file cannot be
    // set to vanish.
    if (!this->P().CanDeleteOnClose(this->Drive(""))) GTEST_SKIP() << "this volume cannot drop an open file";
    uint64_t before = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(this->P().GetDiskFreeSpaceEx(this->Drive(""), before, total, totalFree));
    const HANDLE h = this->Create("0A1B2C3D.FVNTMP", CREATE_NEW, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Writes four 1 MiB blocks, 4 MiB in all. The during-check only asks for 3 MiB less free
    // space, leaving 1 MiB of slack.
    const std::string block(1u << 20, 'v');
    uint32_t done = 0;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(this->P().WriteFile(h, block.data(), static_cast<uint32_t>(block.size()), done));
    ASSERT_TRUE(this->P().FlushFileBuffers(h));
    // Free space tells only on a volume of the test's own: the machine's disk changes meanwhile.
    constexpr bool ownVolume = TypeParam::OwnVolume;
    uint64_t during = 0;
    ASSERT_TRUE(this->P().GetDiskFreeSpaceEx(this->Drive(""), during, total, totalFree));
    if (ownVolume) {
        EXPECT_LE(during + (3u << 20), before);  // the data takes its space meanwhile
    }
    EXPECT_TRUE(this->P().CloseHandle(h));
    // The file is gone as soon as its handle closes.
    EXPECT_FALSE(std::filesystem::exists(this->Native("0A1B2C3D.FVNTMP")));
    uint64_t after = 0;
    ASSERT_TRUE(this->P().GetDiskFreeSpaceEx(this->Drive(""), after, total, totalFree));
    if (ownVolume) {
        EXPECT_GE(after + (256u << 10), before);  // back, but for the odd metadata block
    }
    // Only a new file can be one.
    EXPECT_EQ(this->Create("x.bin", CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_DELETE_ON_CLOSE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(this->P().GetLastError(), ERROR_INVALID_PARAMETER);
}

// A handle with no sharing keeps every other open and deletion out, in this process and in
// others, until it is closed.
TYPED_TEST(PlatformConformance, AnUnsharedHandleKeepsOthersOut) {
    const HANDLE h = this->Create("1234ABCD.FVNTMP", CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string name = this->Drive("1234ABCD.FVNTMP");
    // The second opener offers every kind of sharing. Any refusal can therefore come only from the
    // first handle's share mode of 0.
    const uint32_t shared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    EXPECT_EQ(this->P().CreateFile(name, GENERIC_READ, shared, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(this->P().GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(this->P().DeleteFile(name));
    EXPECT_EQ(this->P().GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(InAnotherProcess(*this->backend_,
                               [&name](IPlatform& fresh) {
                                   // Returns 0 only if the delete in the other process failed with
                                   // ERROR_SUCCESS-free reason ERROR_SHARING_VIOLATION; any other
                                   // outcome returns 1.
                                   return !fresh.DeleteFile(name) && fresh.GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1;
                               }),
              0)
        << "another process deleted a file held unshared";
    EXPECT_TRUE(std::filesystem::exists(this->Native("1234ABCD.FVNTMP")));

    EXPECT_TRUE(this->P().CloseHandle(h));
    // Once the unshared handle is closed, an ordinary open and the delete both succeed.
    const HANDLE reader = this->P().CreateFile(name, GENERIC_READ, shared, OPEN_EXISTING, 0);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(this->P().CloseHandle(reader));
    EXPECT_TRUE(this->P().DeleteFile(name));
}

TYPED_TEST(PlatformConformance, FindsByMaskWithoutCaseAndWithoutEnteringFolders) {
    WriteNativeFile(this->Native("A1.FVNTMP"), "12345");
    WriteNativeFile(this->Native("b2.fvntmp"), "");
    WriteNativeFile(this->Native("c3.txt"), "");
    WriteNativeFile(this->Native(".hidden.FVNTMP"), "");
    // The hidden and read-only files must still be listed, now carrying their attribute bits.
    testsupport::MakeHidden(this->Native(".hidden.FVNTMP"));
    WriteNativeFile(this->Native("ro.FVNTMP"), "");
    MakeReadOnly(this->Native("ro.FVNTMP"));
    std::filesystem::create_directory(this->Native("sub.FVNTMP"));
    // inner.FVNTMP sits inside a matching folder and must not be listed.
    WriteNativeFile(this->Native("sub.FVNTMP/inner.FVNTMP"), "");

    FindData data;
    // The mask is in mixed case, so it must match A1.FVNTMP and b2.fvntmp alike while leaving out
    // c3.txt.
    const HANDLE find = this->P().FindFirstFile(this->Drive("*.FvnTmp"), data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::map<std::string, FindData> found;
    // do-while because FindFirstFile has already filled data with the first match.
    do found[data.FileName] = data;
    while (this->P().FindNextFile(find, data));
    // The listing ends with FindNextFile returning false and ERROR_NO_MORE_FILES.
    EXPECT_EQ(this->P().GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(this->P().FindClose(find));

    std::set<std::string> names;
    for (const auto& [name, entry] : found) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{".hidden.FVNTMP", "A1.FVNTMP", "b2.fvntmp", "ro.FVNTMP", "sub.FVNTMP"}));
    // The size of A1.FVNTMP is its 5 bytes of content. Its attributes carry none of the directory,
    // hidden or read-only bits.
    EXPECT_EQ(found["A1.FVNTMP"].FileSize, 5u);
    EXPECT_EQ(found["A1.FVNTMP"].FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_NE(found["sub.FVNTMP"].FileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(found[".hidden.FVNTMP"].FileAttributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_NE(found["ro.FVNTMP"].FileAttributes & FILE_ATTRIBUTE_READONLY, 0u);

    // Each pattern must match exactly one entry or none. A native path is accepted as well as a
    // drive path. No match gives ERROR_FILE_NOT_FOUND, while a missing folder gives
    // ERROR_PATH_NOT_FOUND.
    const struct {
        std::string Pattern;
        const char* OnlyMatch;  // nullptr: no match
        uint32_t Error;
    } cases[] = {
        {this->Drive("?1.fvntmp"), "A1.FVNTMP", ERROR_SUCCESS},
        {this->Drive("C3.TXT"), "c3.txt", ERROR_SUCCESS},
        {this->Native("c*"), "c3.txt", ERROR_SUCCESS},
        {this->Drive("*.none"), nullptr, ERROR_FILE_NOT_FOUND},
        {this->Drive("missing\\*"), nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pattern);
        const HANDLE h = this->P().FindFirstFile(c.Pattern, data);
        if (c.OnlyMatch == nullptr) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(this->P().GetLastError(), c.Error);
            continue;
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(data.FileName, c.OnlyMatch);
        // There must be no second match.
        EXPECT_FALSE(this->P().FindNextFile(h, data));
        EXPECT_TRUE(this->P().FindClose(h));
    }
}

TYPED_TEST(PlatformConformance, DrivePathsStandForTheMountPoint) {
    IPlatform& p = this->P();
    // OR-ing 0x20 lowercases an ASCII capital letter. The second path then uses a lowercase letter
    // and forward slashes.
    const std::string letter(1, kLetter), lower(1, static_cast<char>(kLetter | 0x20));
    for (const std::string& path : {letter + ":\\dir\\name.bin", lower + ":/dir/name.bin"}) {
        SCOPED_TRACE(path);
        // On the second pass the folder already exists, and create_directory just returns false
        // without throwing.
        std::filesystem::create_directory(this->Native("dir"));
        const HANDLE h = p.CreateFile(path, GENERIC_WRITE, 0, CREATE_NEW, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(p.CloseHandle(h));
        EXPECT_TRUE(std::filesystem::exists(this->Native("dir/name.bin")));
        EXPECT_TRUE(p.DeleteFile(path));
    }
    EXPECT_EQ(p.GetDriveType(this->Drive("")), DRIVE_FIXED);
    EXPECT_EQ(p.GetDriveType("Q:\\"), DRIVE_NO_ROOT_DIR);
    // Bit n stands for the letter 'A' + n. For example, 'D' gives 1 << 3 = 8. Only the fixture's
    // own letter is set.
    EXPECT_EQ(p.GetLogicalDrives(), 1u << (kLetter - 'A'));
    ASSERT_EQ(p.GetDriveTable().size(), 1u);
    EXPECT_EQ(p.GetDriveTable()[0].Letter, kLetter);
    // A native path under the mount point maps back to the drive letter, and so does a drive path
    // with a lowercase letter.
    EXPECT_EQ(p.DriveOfPath(this->Native("dir/name.bin")), kLetter);
    EXPECT_EQ(p.DriveOfPath(lower + ":\\anything"), kLetter);
    EXPECT_EQ(p.DriveOfPath("Q:\\anything"), 0);
#ifndef _WIN32
    EXPECT_EQ(p.DriveOfPath(this->backend_->Folder() + "-sibling"), 0);  // a drive's root has no siblings on Windows
#endif

    VolumeInformation info;
    ASSERT_TRUE(p.GetVolumeInformation(this->Drive(""), info));
    // The volume information must agree with the drive table's label and serial number.
    EXPECT_EQ(info.VolumeName, p.GetDriveTable()[0].Label);
    EXPECT_EQ(info.SerialNumber, p.GetDriveTable()[0].SerialNumber);
    EXPECT_EQ(info.MaxComponentLength, 255u);
#ifdef _WIN32
    // Wine names every volume "NTFS"; Windows promises the name the drive table shows.
    EXPECT_EQ(info.FileSystemName, p.GetDriveTable()[0].FileSystem);
#else
    EXPECT_EQ(info.FileSystemName, posix::FileSystemOfPath(this->backend_->Folder()));
#endif
    EXPECT_FALSE(info.FileSystemName.empty());
    // An unmapped letter has no volume information.
    EXPECT_FALSE(p.GetVolumeInformation("Q:\\", info));
}

TYPED_TEST(PlatformConformance, ReportsFreeSpaceInBothForms) {
    IPlatform& p = this->P();
    uint64_t available = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(p.GetDiskFreeSpaceEx(this->Drive(""), available, total, totalFree));
    // total must be positive, and totalFree can be no more than total.
    EXPECT_GT(total, 0u);
    EXPECT_LE(totalFree, total);
    // Windows gives the caller no more than is free; Wine gives root's reserve too, so this
    // holds there only on a volume without one.
    EXPECT_LE(available, totalFree);
#ifndef _WIN32
    // Never less than any user may fill; root may fill the reserved blocks too.
    struct statvfs anyUser {};
    // f_bavail * f_frsize is what an unprivileged user may fill. The check runs only when statvfs
    // itself succeeds.
    if (::statvfs(this->Native("").c_str(), &anyUser) == 0) {
        EXPECT_GE(available, uint64_t{anyUser.f_bavail} * anyUser.f_frsize);
    }
#endif

    uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(p.GetDiskFreeSpace(this->Drive(""), sectorsPerCluster, bytesPerSector, freeClusters, totalClusters));
#ifdef _WIN32
    // The device's own sector size, whatever it is: 512 or 4096 on today's disks.
    EXPECT_TRUE(bytesPerSector == 512u || bytesPerSector == 4096u) << bytesPerSector;
#else
    struct statvfs sv {};
    ASSERT_EQ(::statvfs(this->backend_->Folder().c_str(), &sv), 0);
    // Off Windows, sectors are reported as 512 bytes, and a cluster is one fragment. For example,
    // an f_frsize of 4096 means 8 sectors per cluster.
    EXPECT_EQ(bytesPerSector, 512u);
    EXPECT_EQ(uint64_t{sectorsPerCluster} * bytesPerSector, sv.f_frsize);
#endif
    // The cluster form must give the same total bytes as the extended form.
    EXPECT_EQ(uint64_t{totalClusters} * sectorsPerCluster * bytesPerSector, total);

    // A missing folder fails with ERROR_PATH_NOT_FOUND, and an unmapped letter fails too.
    EXPECT_FALSE(p.GetDiskFreeSpaceEx(this->Drive("missing\\"), available, total, totalFree));
    EXPECT_EQ(p.GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(p.GetDiskFreeSpaceEx("Q:\\", available, total, totalFree));
}

TYPED_TEST(PlatformConformance, CurrentFolderCanBeSetAndRestored) {
    // The guard restores the process's current folder when the test ends, whatever happens inside
    // it.
    CurrentFolderGuard guard;
    IPlatform& p = this->P();
    std::filesystem::create_directory(this->Native("sub"));
    const std::string saved = p.GetCurrentDirectory();
    ASSERT_FALSE(saved.empty());

    ASSERT_TRUE(p.SetCurrentDirectory(this->Drive("sub")));
    // After setting a drive path, the current folder reads back as the native path.
    EXPECT_EQ(p.GetCurrentDirectory(), this->Native("sub"));
    ASSERT_TRUE(p.SetCurrentDirectory(this->Drive("")));
    EXPECT_EQ(p.GetCurrentDirectory(), this->backend_->Folder());

    EXPECT_FALSE(p.SetCurrentDirectory(this->Drive("missing")));
    EXPECT_EQ(p.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(p.SetCurrentDirectory("Q:\\"));
    EXPECT_EQ(p.GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(p.GetCurrentDirectory(), this->backend_->Folder());

#ifdef _WIN32
    // The test started on a drive that this backend does not show: that drive is not there for
    // it, and the guard puts the folder back.
    EXPECT_FALSE(p.SetCurrentDirectory(saved));
    EXPECT_EQ(p.GetLastError(), ERROR_PATH_NOT_FOUND);
#else
    EXPECT_TRUE(p.SetCurrentDirectory(saved));
    EXPECT_EQ(p.GetCurrentDirectory(), saved);
#endif

    // SetErrorMode returns the previous mode. Restoring the saved mode must therefore return the
    // mode just set.
    const uint32_t before = p.SetErrorMode(SEM_FAILCRITICALERRORS);
    EXPECT_EQ(p.SetErrorMode(before), SEM_FAILCRITICALERRORS);
}

TYPED_TEST(PlatformConformance, FailingCallsSetLastErrorAndContext) {
    IPlatform& p = this->P();
    EXPECT_EQ(this->Create("nope.bin", OPEN_EXISTING), INVALID_HANDLE_VALUE);
    FailureContext failure = p.LastFailure();
    // A failed open records the operation name, the drive path as given, an Offset of -1 because
    // no file position applies, and the error code. Text() renders these as "Operation Path:
    // message".
    EXPECT_EQ(failure.Operation, "CreateFile");
    EXPECT_EQ(failure.Path, this->Drive("nope.bin"));
    EXPECT_EQ(failure.Offset, -1);
    EXPECT_EQ(failure.Error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(failure.Text(), "CreateFile " + this->Drive("nope.bin") + ": The system cannot find the file specified.");

    // A write through a handle opened for reading only.
    WriteNativeFile(this->Native("in.bin"), "0123456789");
    const HANDLE h = this->Create("in.bin", OPEN_EXISTING, GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The handle sits at position 3, so the failed write must record Offset 3 and Length 3.
    ASSERT_EQ(p.SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
    // done starts at 99 to prove that the failed write sets it to 0.
    uint32_t done = 99;
    EXPECT_FALSE(p.WriteFile(h, "abc", 3, done));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(p.GetLastError(), ERROR_ACCESS_DENIED);
    failure = p.LastFailure();
    EXPECT_EQ(failure.Operation, "WriteFile");
    EXPECT_EQ(failure.Path, this->Drive("in.bin"));
    EXPECT_EQ(failure.Offset, 3);
    EXPECT_EQ(failure.Length, 3);
    EXPECT_TRUE(p.CloseHandle(h));
    EXPECT_EQ(ReadNativeFile(this->Native("in.bin")), "0123456789");

    // The last error belongs to the calling thread. Starting and joining a thread are system
    // calls that may set it themselves, so it is looked at while the other thread runs.
    std::atomic<int> step{0};
    uint32_t seenByOther = 1;
    std::thread other([&] {
        while (step.load() != 1) std::this_thread::yield();
        seenByOther = p.GetLastError();
        p.SetLastError(7);
        step.store(2);
    });
    p.SetLastError(4321);
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
    EXPECT_EQ(p.GetLastError(), 4321u);
    other.join();
    // A new thread starts with ERROR_SUCCESS, not the 4321 set by the main thread.
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
}

TYPED_TEST(PlatformConformance, KeepsRegistryDwordValues) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows this key is the machine's own (HKLM), which the engine sets too; Win32PlatformTest "
                    "round-trips values under HKCU";
#endif
    IPlatform& p = this->P();
    const std::string key = "System\\CurrentControlSet\\Control\\FileSystem";
    const std::string name = "DisableLowDiskSpaceBroadcast";
    // The value is absent to begin with, and setting it fails while its key does not exist.
    EXPECT_FALSE(p.RegQueryValue(RegRoot::LocalMachine, key, name).has_value());
    EXPECT_FALSE(p.RegSetValue(RegRoot::LocalMachine, key, name, RegValue{REG_DWORD, {1, 0, 0, 0}}));  // no key yet

    ASSERT_TRUE(p.RegCreateKey(RegRoot::LocalMachine, key));
    ASSERT_TRUE(p.RegSetValue(RegRoot::LocalMachine, key, name, RegValue{REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}}));
    // The key path is queried in a different case and must still be found.
    const auto value = p.RegQueryValue(RegRoot::LocalMachine, "SYSTEM\\currentcontrolset\\control\\filesystem", name);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->Type, REG_DWORD);
    EXPECT_EQ(value->Data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    // The same key under the other root has no such value.
    EXPECT_FALSE(p.RegQueryValue(RegRoot::CurrentUser, key, name).has_value());

    EXPECT_TRUE(p.RegDeleteValue(RegRoot::LocalMachine, key, name));
    EXPECT_FALSE(p.RegQueryValue(RegRoot::LocalMachine, key, name).has_value());
    // Deleting a value that is already gone fails.
    EXPECT_FALSE(p.RegDeleteValue(RegRoot::LocalMachine, key, name));
}

TYPED_TEST(PlatformConformance, TellsLiveProcessesFromGoneOnesAndSharesASettingsLock) {
    IPlatform& p = this->P();
    const std::string me = p.ProcessTag();
    EXPECT_TRUE(p.ProcessAlive(me)) << me;
    // The tag starts with the process id before the colon. Every variant below must count as dead:
    // the id with another suffix, a huge id, a non-numeric id, an empty tag, and the bare id.
    const std::string pid = me.substr(0, me.find(':'));
    for (const std::string& gone : {pid + ":1", std::string("2147483646:1"), std::string("x:1"), std::string(""), pid})
        EXPECT_FALSE(p.ProcessAlive(gone)) << gone;
    // Held once at a time; free again after.
    ASSERT_TRUE(p.LockSharedSetting("FerrovaneConformance"));
    std::atomic<bool> had{false};
    std::thread other([&] {
        if (p.LockSharedSetting("FerrovaneConformance")) {
            had = true;
            p.UnlockSharedSetting("FerrovaneConformance");
        }
    });
    // The other thread gets 100 ms to try. had still being false means it did not get the lock
    // while this thread held it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(had);
    p.UnlockSharedSetting("FerrovaneConformance");
    other.join();
    // After this thread unlocks, the other thread's call returns with the lock. It waited rather
    // than failing.
    EXPECT_TRUE(had);
}

TYPED_TEST(PlatformConformance, ReadsAnImageFileAsAVolume) {
    IPlatform& p = this->P();
    // The image is 3 * 512 + 100 = 1636 bytes. Each byte holds its sector index plus 1, so reading
    // the sector at offset 512 gives all 2s.
    std::string image(3 * 512 + 100, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i / 512 + 1);
    WriteNativeFile(this->Native("disk.img"), image);

    // The same image is opened by its drive path and by its native path.
    for (const std::string& path : {this->Drive("disk.img"), this->Native("disk.img")}) {
        SCOPED_TRACE(path);
        const HANDLE v = p.OpenVolume(path);
        ASSERT_NE(v, INVALID_HANDLE_VALUE);
        uint32_t sector = 0;
        uint64_t size = 0;
        EXPECT_TRUE(p.GetVolumeSectorSize(v, sector));
        EXPECT_EQ(sector, 512u);
        EXPECT_TRUE(p.GetVolumeByteSize(v, size));
        EXPECT_EQ(size, image.size());

        std::vector<char> buffer(512, 'z');
        uint32_t done = 0;
        ASSERT_TRUE(p.ReadVolume(v, 512, buffer.data(), 512, done));
        EXPECT_EQ(done, 512u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), image.substr(512, 512));
        // From offset 1536 only 1636 - 1536 = 100 bytes remain.
        ASSERT_TRUE(p.ReadVolume(v, 1536, buffer.data(), 512, done));  // short read at the end
        EXPECT_EQ(done, 100u);
        // At or past the end of the image, even 2^40, a read succeeds but returns nothing.
        for (uint64_t past : {uint64_t{1636}, uint64_t{1} << 40}) {
            ASSERT_TRUE(p.ReadVolume(v, past, buffer.data(), 512, done));
            EXPECT_EQ(done, 0u);
        }

        // A second opener cannot take the lock while the first holds it.
        const HANDLE other = p.OpenVolume(path);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(p.LockVolume(v));
        // A second handle to the same image is refused with ERROR_LOCK_VIOLATION while the first
        // holds the lock, and gets it once the lock is released.
        EXPECT_FALSE(p.LockVolume(other));
        EXPECT_EQ(p.GetLastError(), ERROR_LOCK_VIOLATION);
        EXPECT_TRUE(p.UnlockVolume(v));
        EXPECT_TRUE(p.LockVolume(other));
        EXPECT_TRUE(p.CloseHandle(other));
        EXPECT_TRUE(p.CloseHandle(v));
    }
    // A missing image and the volume device of an unmapped letter both fail with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(p.OpenVolume(this->Drive("absent.img")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(p.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(p.OpenVolume("\\\\.\\Q:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(p.GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
