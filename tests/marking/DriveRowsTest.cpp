/*
 * Checks how drive sizes and drive rows are turned into text. Sizes are formatted through a number
 * format the tests install, and rows and volume information are read from test drives set up in
 * each test. FormatDiskSize and ReadDriveRows take their separators from whatever SetNumberFormat
 * last installed, so each test installs a format and resets it with nullptr afterwards.
 */
#include <gtest/gtest.h>

#include <locale>
#include <sstream>

#include "TestDrives.h"
#include "marking/DriveRows.h"

using namespace testsupport;

namespace {

// Separators of a locale of the test's own, whatever locales the machine has installed.
class Separators : public std::numpunct<char> {
public:
    Separators(char thousands, char decimal) : thousands_(thousands), decimal_(decimal) {}

protected:
    char do_thousands_sep() const override { return thousands_; }
    char do_decimal_point() const override { return decimal_; }
    // Groups of three digits, so 1024.00 prints as "1,024.00" with a comma separator.
    std::string do_grouping() const override { return "\3"; }

private:
    char thousands_, decimal_;
};

marking::TNumberFormat FormatWith(char thousands, char decimal) {
    return [=](double value) {
        std::ostringstream text;
        // The locale takes ownership of the facet allocated with new.
        text.imbue(std::locale(std::locale::classic(), new Separators(thousands, decimal)));
        text.setf(std::ios::fixed);
        text.precision(2);
        text << value;
        return text.str();
    };
}

class FormatDiskSizeTest : public ::testing::Test {
protected:
    void SetUp() override { marking::SetNumberFormat(FormatWith(',', '.')); }
    void TearDown() override { marking::SetNumberFormat(nullptr); }
};

TEST_F(FormatDiskSizeTest, FollowsTheSizeTable) {
    // The expected output follows a size table. Up to 1024 bytes gives empty text. A unit is used
    // only once the size passes 1024 of the next smaller unit: 1048576 is still "1,024.00 KiB",
    // while 1049600 (1025 KiB) gives "1.00 MiB".
    const std::pair<double, const char*> cases[] = {
        {-1, ""},
        {-1.5, ""},  // truncated towards zero: still the failed query
        {0, ""},
        {1024, ""},
        {1025, "1.00 KiB"},
        {1457664, "1.39 MiB"},
        {1048576, "1,024.00 KiB"},
        {1049600, "1.00 MiB"},
        {1073741824, "1,024.00 MiB"},
        {4294967296, "4.00 GiB"},
        {80026361856, "74.53 GiB"},
        {2199023255552, "2,048.00 GiB"},
        {-4294967296, "-4.00 GiB"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(marking::FormatDiskSize(size), text) << size;
}

TEST_F(FormatDiskSizeTest, UsesTheLocaleSeparators) {
    marking::SetNumberFormat(FormatWith('.', ','));
    EXPECT_EQ(marking::FormatDiskSize(1048576), "1.024,00 KiB");
    EXPECT_EQ(marking::FormatDiskSize(1457664), "1,39 MiB");
}

TEST(DriveRowsTest, OneRowPerDriveInLetterOrderWithFileSystemForFixedOnly) {
    marking::SetNumberFormat(FormatWith(',', '.'));
    // The drives are given out of letter order; the rows come back sorted by letter, with
    // lowercase letters.
    TTestDrives drives({{'E', platform::DRIVE_REMOTE, 3u << 20, "nfs"},
                        {'C', platform::DRIVE_FIXED, 1536u << 10, "ext4"},
                        {'A', platform::DRIVE_REMOVABLE, 0, "vfat"}});
    // The floppy has no medium: its space query fails.
    drives.Double().FailCall(platform::TestPlatform::Call::GetDiskFreeSpaceEx, 1, platform::ERROR_NOT_READY);

    const std::vector<marking::TDriveRow> rows = marking::ReadDriveRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Letter, 'a');
    EXPECT_EQ(rows[0].RootPath, "A:\\");
    EXPECT_EQ(rows[0].TotalSize, "");
    EXPECT_EQ(rows[0].FreeSpace, "");
    EXPECT_EQ(rows[0].FileSystem, "");
    EXPECT_EQ(rows[0].TypeName, "Removable Disk");

    EXPECT_EQ(rows[1].Letter, 'c');
    EXPECT_EQ(rows[1].Name, "TESTC (C:) on " + drives.Folder('C'));
    EXPECT_EQ(rows[1].FileSystem, "EXT4");
    EXPECT_EQ(rows[1].TotalSize, "1.50 MiB");
    EXPECT_EQ(rows[1].FreeSpace, "1.50 MiB");
    EXPECT_EQ(rows[1].MountPoint, drives.Folder('C'));

    EXPECT_EQ(rows[2].Letter, 'e');
    EXPECT_EQ(rows[2].FileSystem, "");  // not fixed: not even asked
    EXPECT_EQ(rows[2].TotalSize, "3.00 MiB");
    // Only the fixed drive C is asked for its volume information.
    EXPECT_EQ(drives.Double().CallCount(platform::TestPlatform::Call::GetVolumeInformation), 1);
    marking::SetNumberFormat(nullptr);
}

TEST(DriveRowsTest, RootPathOfLetter) {
    EXPECT_EQ(marking::RootPathOfLetter('c'), "C:\\");
    EXPECT_EQ(marking::RootPathOfLetter('Z'), "Z:\\");
    EXPECT_EQ(marking::RootPathOfLetter(0), "");
}

TEST(DriveRowsTest, VolumeNamesAreTrimmed) {
    TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED, 0, "  ext4\t"}});
    marking::TVolumeInformation info;
    ASSERT_TRUE(marking::ReadVolumeInformation('d', info));
    EXPECT_EQ(info.FileSystemName, "ext4");
    EXPECT_EQ(info.VolumeName, "TESTD");
    // An unknown letter returns false and leaves the file system name empty.
    EXPECT_FALSE(marking::ReadVolumeInformation('q', info));
    EXPECT_EQ(info.FileSystemName, "");
}

}  // namespace
