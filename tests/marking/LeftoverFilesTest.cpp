/*
 * These tests check the search for the engine's leftover temporary pieces and their deletion,
 * running against a platform double over real folders of the test's own. TTestDrives maps each
 * drive letter to a folder and a drive type, and each test builds its own drives.
 * FindLeftoverFiles returns drive-letter paths, and DeleteLeftoverFiles sorts the paths it is
 * given into Deleted, InUse and Failed, with FailReasons alongside. ListFilesByMask appends mask
 * matches to a list the caller owns. Deletion is always fed the list just found or an explicit
 * list, so nothing outside that list is touched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "TestDrives.h"
#include "marking/LeftoverFiles.h"

using namespace testsupport;

namespace {

// Only the engine's own pieces are leftovers: regular files with its names, in the root folders
// of fixed drives. Whatever else matches the mask belongs to someone else and stays.
TEST(LeftoverFilesTest, OnlyTheEnginesOwnPiecesInFixedRootsAreFound) {
    // E is removable, so the default search must pass it by even though it holds a well-formed
    // piece.
    TTestDrives drives({{'C', platform::DRIVE_FIXED, 0}, {'E', platform::DRIVE_REMOVABLE, 0}});
    const std::string c = drives.Folder('C');
    WriteBytes(c + "/0A1B2C3D.FVNTMP", "x");     // a piece
    WriteBytes(c + "/report.fvntmp", "x");       // a user's file
    WriteBytes(c + "/.hidden.FVNTMP", "x");
    WriteBytes(c + "/7f000000.fvntmp", "x");     // the engine writes upper case
    WriteBytes(c + "/123456789.FVNTMP", "x");    // nine digits
    WriteBytes(c + "/keep.txt", "x");
    // A FIFO, a symlink and a folder below each carry a valid piece name, so only the kind of
    // entry tells them apart from a piece.
    ASSERT_EQ(mkfifo((c + "/1111AAAA.FVNTMP").c_str(), 0600), 0);
    std::filesystem::create_symlink(c + "/keep.txt", c + "/2222BBBB.FVNTMP");
    std::filesystem::create_directories(c + "/3333CCCC.FVNTMP");
    std::filesystem::create_directories(c + "/sub");
    WriteBytes(c + "/sub/11111111.FVNTMP", "x");  // subfolders are not searched
    WriteBytes(drives.Folder('E') + "/22222222.FVNTMP", "x");

    // The default call searches fixed drives only, and only their root folders. It reports paths
    // as drive letter plus backslash, not the test folder behind them.
    EXPECT_EQ(marking::FindLeftoverFiles(), (std::vector<std::string>{"C:\\0A1B2C3D.FVNTMP"}));
    // Named drives are searched whatever their type.
    EXPECT_EQ(marking::FindLeftoverFiles({"E:\\"}, /*FixedOnly=*/false), (std::vector<std::string>{"E:\\22222222.FVNTMP"}));
    // The listing that follows shows every decoy untouched, and keep.txt survives alongside its
    // link, so the symlink was not followed for deletion.
    const marking::TLeftoverDeletion result = marking::DeleteLeftoverFiles(marking::FindLeftoverFiles());
    EXPECT_EQ(result.Deleted.size(), 1u);
    // FolderEntries comes back in name order, which is why the hidden file leads and the subfolder
    // comes last.
    EXPECT_EQ(FolderEntries(c), (std::vector<std::string>{".hidden.FVNTMP", "1111AAAA.FVNTMP", "123456789.FVNTMP",
                                                          "2222BBBB.FVNTMP", "3333CCCC.FVNTMP", "7f000000.fvntmp",
                                                          "keep.txt", "report.fvntmp", "sub"}));
}

// A piece that a running marking holds open is left alone, and said to be in use.
TEST(LeftoverFilesTest, APieceInUseIsLeftAlone) {
    // Share mode 0 holds the piece exclusively, the way a marking still running would.
    TTestDrives drives(std::vector<TDriveSpec>{{'C', platform::DRIVE_FIXED, 0}});
    platform::IPlatform& os = platform::Platform();
    const platform::HANDLE held = os.CreateFile("C:\\0000ABCD.FVNTMP", platform::GENERIC_READ | platform::GENERIC_WRITE,
                                                0, platform::CREATE_NEW, platform::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(held, platform::INVALID_HANDLE_VALUE);
    WriteBytes(drives.Folder('C') + "/0000DCBA.FVNTMP", "x");
    const marking::TLeftoverDeletion result = marking::DeleteLeftoverFiles(marking::FindLeftoverFiles());
    // An open piece is reported under InUse, not Failed, and the other piece in the same folder is
    // still deleted.
    EXPECT_EQ(result.InUse, (std::vector<std::string>{"C:\\0000ABCD.FVNTMP"}));
    EXPECT_EQ(result.Deleted, (std::vector<std::string>{"C:\\0000DCBA.FVNTMP"}));
    EXPECT_TRUE(result.Failed.empty());
    ASSERT_TRUE(os.CloseHandle(held));
    // Once the handle is closed, a fresh find and delete removes the held piece, so being in use
    // only postponed it.
    EXPECT_EQ(marking::DeleteLeftoverFiles(marking::FindLeftoverFiles()).Deleted.size(), 1u);
}

TEST(LeftoverFilesTest, ListFilesByMaskAppendsAndClosesTheSearch) {
    TTestDrives drives(std::vector<TDriveSpec>{{'C', platform::DRIVE_FIXED, 0}});
    WriteBytes(drives.Folder('C') + "/A.FVNTMP", "x");
    std::vector<std::string> list{"already there"};
    // The second call names a folder that does not exist: it adds nothing and leaves the earlier
    // entries as they were.
    marking::ListFilesByMask(list, "C:\\", "*.FVNTMP");
    marking::ListFilesByMask(list, "C:\\nowhere", "*.FVNTMP");
    EXPECT_EQ(list, (std::vector<std::string>{"already there", "C:\\A.FVNTMP"}));
    // The double counts one FindFirstFile per call, including the one on the missing folder.
    EXPECT_EQ(drives.Double().CallCount(platform::TestPlatform::Call::FindFirstFile), 2);
}

TEST(LeftoverFilesTest, ReadOnlyFileIsSkippedAndTheOthersDeleted) {
    TTestDrives drives(std::vector<TDriveSpec>{{'C', platform::DRIVE_FIXED, 0}});
    const std::string c = drives.Folder('C');
    WriteBytes(c + "/1.FVNTMP", "x");
    WriteBytes(c + "/2.FVNTMP", "x");
    WriteBytes(c + "/3.FVNTMP", "x");
    // Mode 0444 makes the second file read-only. Its names are not piece names, but
    // DeleteLeftoverFiles deletes whatever list it is handed.
    ASSERT_EQ(chmod((c + "/2.FVNTMP").c_str(), 0444), 0);

    const marking::TLeftoverDeletion result =
        marking::DeleteLeftoverFiles({"C:\\1.FVNTMP", "C:\\2.FVNTMP", "C:\\3.FVNTMP"});
    // The failure on the second file does not stop the loop: the third is still deleted.
    EXPECT_EQ(result.Deleted, (std::vector<std::string>{"C:\\1.FVNTMP", "C:\\3.FVNTMP"}));
    EXPECT_EQ(result.Failed, (std::vector<std::string>{"C:\\2.FVNTMP"}));
    ASSERT_EQ(result.FailReasons.size(), 1u);
    // FailReasons runs parallel to Failed, one non-empty reason per failed path.
    EXPECT_FALSE(result.FailReasons[0].empty());
    EXPECT_EQ(FolderEntries(c), (std::vector<std::string>{"2.FVNTMP"}));
}

}  // namespace
