// fvn's JSON: strings that always parse, and fvn drives --json over drives of the test's own.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Commands.h"
#include "cli/Json.h"
#ifndef _WIN32
#include "TestDrives.h"

using namespace testsupport;
#endif

TEST(JsonOutputTest, StringsAreQuotedEscapedAndValidUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"", "\"\""},
        {"/mnt/data", "\"/mnt/data\""},
        {"C:\\", "\"C:\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"Fotos \xC3\x84 \xE2\x82\xAC \xF0\x9F\x92\xBE", "\"Fotos \xC3\x84 \xE2\x82\xAC \xF0\x9F\x92\xBE\""},  // Ä € 💾
        {"Latin-1 \xC4", "\"Latin-1 \\ufffd\""},             // a label in another encoding
        {"\xC3", "\"\\ufffd\""},                              // cut short
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                   // overlong "/"
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},         // a surrogate
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
    };
    // JsonSize writes a size as a bare JSON number. A value past 32 bits, 5 GiB here, is printed
    // in full, and -1 becomes null rather than a number.
    for (const auto& c : cases) EXPECT_EQ(cli::JsonString(c.text), c.json) << c.text;
    EXPECT_EQ(cli::JsonSize(0), "0");
    EXPECT_EQ(cli::JsonSize(5368709120), "5368709120");
    EXPECT_EQ(cli::JsonSize(-1), "null");
}

#ifndef _WIN32  // drives C: and E: of the test's own: on Windows C: is the machine's, and there is one scratch drive
// C: has 1536 KiB of capacity and E: 3 MiB; these are the 1572864 and 3145728 free_bytes expected
// below.
TEST(JsonOutputTest, DrivesJsonHasOneObjectPerDriveWithTheDocumentedFields) {
    TTestDrives drives({{'C', platform::DRIVE_FIXED, 1536u << 10}, {'E', platform::DRIVE_REMOVABLE, 3u << 20, "vfat"}});
    std::ostringstream out, err;
    // Status 0 means the listing succeeded; on failure err is printed to show why.
    ASSERT_EQ(cli::RunDrivesCommand({"--json"}, out, err), 0) << err.str();
    std::istringstream lines(out.str());
    std::vector<std::string> line;
    for (std::string l; std::getline(lines, l);) line.push_back(l);
    // Exactly four lines: the opening, one line for each of the two drives, and the closing. So
    // each drive's object must fit on one line.
    ASSERT_EQ(line.size(), 4u) << out.str();
    EXPECT_EQ(line[0], "{\"drives\": [");
    EXPECT_EQ(line[3], "]}");
    const std::string& c = line[1];
    const std::string& e = line[2];
    // rfind at position 0 is a prefix test, which pins the indent and the order letter, root,
    // mount_point. The mount point is built with JsonString, so the folder path is escaped exactly
    // as the command escapes it.
    EXPECT_EQ(c.rfind("  {\"letter\": \"C\", \"root\": \"C:\\\\\", \"mount_point\": " +
                          cli::JsonString(drives.Folder('C')) + ", ",
                      0),
              0u)
        << c;
    // A trailing comma separates C's object from E's, which follows it.
    EXPECT_EQ(c.back(), ',');
    // C's entry names no file system, yet ext4 is expected for it.
    EXPECT_NE(c.find("\"file_system\": \"ext4\""), std::string::npos) << c;
    EXPECT_NE(c.find("\"type\": \"fixed\""), std::string::npos) << c;
    EXPECT_NE(c.find("\"free_bytes\": 1572864,"), std::string::npos) << c;  // the capacity left to fill
    EXPECT_NE(c.find("\"risks\": ["), std::string::npos) << c;
    // Unlike the table, the file system is there for every drive.
    EXPECT_NE(e.find("\"file_system\": \"vfat\""), std::string::npos) << e;
    EXPECT_NE(e.find("\"type\": \"removable\""), std::string::npos) << e;
    EXPECT_NE(e.find("\"free_bytes\": 3145728,"), std::string::npos) << e;
    // For these keys only their presence is checked, not their values.
    for (const char* key : {"\"device\": ", "\"label\": ", "\"name\": ", "\"total_bytes\": "})
        EXPECT_NE(e.find(key), std::string::npos) << key;

    // An unknown option is refused with status 2 even when --json is given.
    EXPECT_EQ(cli::RunDrivesCommand({"--json", "--bogus"}, out, err), 2);
}
#endif

// JsonDriveResult turns one drive's result, its erase risks and an optional coverage into a single
// JSON object line.
TEST(JsonOutputTest, WriteResultsCarryTheVerdictWhatWasWrittenTheRisksAndTheCoverage) {
    marking::TDriveResult marked;
    marked.Drive.Letter = 'E';
    marked.Drive.MountPoint = "/media/usb";
    marked.Drive.Device = "/dev/sdb1";
    marked.Verdict = marking::TVerdict::Marked;
    marked.FreeSpace = 2023600000;
    marked.BytesWritten = 2023587840;
    const std::vector<platform::EraseRisk> trim{{platform::EraseRiskKind::WeeklyTrim, "fstrim.timer enabled"}};
    marking::TCoverage coverage;
    coverage.Letter = 'E';
    coverage.MarkedBytes = 987;
    coverage.FreeBytes = 1000;
    // The prefix test fixes the key order up to the risk's text, whose wording is left open. An
    // unset UUID prints as "", and WeeklyTrim is written as the kind "trim".
    const std::string line = cli::JsonDriveResult(marked, trim, coverage);
    EXPECT_EQ(line.rfind("{\"letter\": \"E\", \"mount_point\": \"/media/usb\", \"device\": \"/dev/sdb1\", \"uuid\": \"\", "
                         "\"verdict\": \"marked\", \"reason\": \"\", \"needs_rights\": false, "
                         "\"free_bytes\": 2023600000, \"bytes_written\": 2023587840, \"held_back_bytes\": 0, "
                         "\"stored_compressed\": false, \"left_behind\": [], \"notes\": [], "
                         "\"risks\": [{\"kind\": \"trim\", \"evidence\": \"fstrim.timer enabled\", \"text\": ",
                         0),
              0u)
        << line;
    // 987 of 1000 bytes is printed with two decimals as 98.70. Unsampled coverage gives null for
    // margin and encoding.
    EXPECT_NE(line.find("\"coverage\": {\"percent\": 98.70, \"marked_bytes\": 987, \"free_bytes\": 1000, "
                        "\"kept_mark_bytes\": 0, \"sampled\": false, \"margin\": null, \"encoding\": null}}"),
              std::string::npos)
        << line;

    // Unlike the marked result, FreeSpace is left unset here, and it must come out as null, not as
    // a number.
    marking::TDriveResult failed;
    failed.Drive.Letter = 'C';
    failed.Drive.MountPoint = "/";
    failed.Verdict = marking::TVerdict::Failed;
    failed.Reason = "Access is denied.";
    failed.NeedsRights = true;
    failed.LeftBehind = {"C:\\0A1B2C3D.FVNTMP"};
    // With no risks and std::nullopt coverage, risks is [] and coverage null. The backslash in the
    // left-behind path appears doubled, and the closing brace shows that coverage ends the object.
    const std::string refused = cli::JsonDriveResult(failed, {}, std::nullopt);
    for (const char* part : {"\"verdict\": \"failed\"", "\"reason\": \"Access is denied.\"", "\"needs_rights\": true",
                             "\"free_bytes\": null", "\"left_behind\": [\"C:\\\\0A1B2C3D.FVNTMP\"]", "\"risks\": []",
                             "\"coverage\": null}"})
        EXPECT_NE(refused.find(part), std::string::npos) << part << "\n" << refused;
}
