/*
 * These tests check that watermark text files are loaded and saved through the platform double.
 * Loading turns every lone LF or CR into CRLF, stops at the first NUL, leaves out a UTF-8 byte
 * order mark and reads UTF-16 texts by their mark. Saving writes the bytes exactly as given and
 * truncates any longer file. Failures throw EWatermarkFileError.
 */
#include <gtest/gtest.h>

#include "TestDrives.h"
#include "marking/WatermarkFile.h"

using namespace testsupport;

namespace {

class WatermarkFileTest : public ::testing::Test {
protected:
    // No drives are given, yet the double is still installed, which the injected disk-full write
    // below depends on.
    TTestDrives drives{{}};  // the real file system under a backend of the test's own
    TTempFolder folder;
};

TEST_F(WatermarkFileTest, LoadNormalisesLineBreaksAndStopsAtNul) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Each case writes raw bytes to one file and loads it back. The LF-then-CR case is not one
    // pair: each byte becomes its own CRLF.
    const Case cases[] = {
        {"A\nB\rC", "A\r\nB\r\nC"},
        {"A\r\nB", "A\r\nB"},
        {"A\n\rB", "A\r\n\r\nB"},  // LF then CR: two line breaks
        {"end\r", "end\r\n"},
        {std::string("abc\0more\ntext", 13), "abc"},
        {"", ""},
        // Byte order marks: UTF-8's left out, UTF-16's texts read as what they hold.
        {"\xEF\xBB\xBFJos\xC3\xA9", "Jos\xC3\xA9"},
        {std::string("\xFF\xFEJ\0o\0\xE9\0\n\0\x3D\xD8\x00\xDE", 14), "Jo\xC3\xA9\r\n\xF0\x9F\x98\x80"},
        {std::string("\xFE\xFF\0J\0o", 6), "Jo"},
    };
    for (const Case& c : cases) {
        WriteBytes(folder.File("w.fvn"), c.bytes);
        EXPECT_EQ(marking::LoadWatermarkFile(folder.File("w.fvn")), c.text) << "bytes: " << c.bytes;
    }
}

TEST_F(WatermarkFileTest, SavedTextComesBackByteForByte) {
    // The texts already use CRLF, so a load must hand them back unchanged rather than doubling the
    // breaks.
    const std::string texts[] = {"", "x", "Ann \xC3\x85str\xC3\xB6m\r\n\r\nphone\r\n", std::string(100000, 'q')};
    for (const std::string& text : texts) {
        marking::SaveWatermarkFile(folder.File("w.fvn"), text);
        EXPECT_EQ(ReadBytes(folder.File("w.fvn")), text);
        EXPECT_EQ(marking::LoadWatermarkFile(folder.File("w.fvn")), text);
    }
    // Saving over a longer file truncates it.
    marking::SaveWatermarkFile(folder.File("w.fvn"), "short");
    // The earlier 100000-byte file was cut to five bytes.
    EXPECT_EQ(ReadBytes(folder.File("w.fvn")), "short");
}

TEST_F(WatermarkFileTest, FailuresNameTheFileAndTheReason) {
    const std::string missing = folder.File("none.fvn");
    try {
        (void)marking::LoadWatermarkFile(missing);
        FAIL() << "no error";
    } catch (const marking::EWatermarkFileError& e) {
        // The message is the file name in quotes followed by a system reason, checked only for
        // being present.
        const std::string prefix = "Cannot open file \"" + missing + "\". ";
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), prefix.size());
    }
    const std::string noFolder = folder.File("no/such/folder/w.fvn");
    try {
        marking::SaveWatermarkFile(noFolder, "text");
        FAIL() << "no error";
    } catch (const marking::EWatermarkFileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + noFolder + "\". ", 0), 0u) << e.what();
    }
    // Only the first WriteFile fails; for a write error the message is the bare text, without the
    // file name.
    drives.Double().FailCall(platform::TestPlatform::Call::WriteFile, 1, platform::ERROR_DISK_FULL);
    try {
        marking::SaveWatermarkFile(folder.File("w.fvn"), "text");
        FAIL() << "no error";
    } catch (const marking::EWatermarkFileError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
}

}  // namespace
