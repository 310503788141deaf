// The text box's content as the watermark, and back, through a watermark file.
#include <gtest/gtest.h>

#include <QString>

#include "TestDrives.h"
#include "marking/WatermarkFile.h"
#include "writer/WatermarkText.h"

using namespace testsupport;

namespace {

class WatermarkTextTest : public ::testing::Test {
protected:
    TTestDrives drives{{}};  // the real file system under a backend of the test's own
    TTempFolder folder;
};

TEST_F(WatermarkTextTest, TwoTypedLinesSaveAsEighteenBytesAndLoadBack) {
    const std::string text = writer::WatermarkFromBoxText(QStringLiteral("Jane Doe\n555-0100"));
    ASSERT_EQ(text, "Jane Doe\r\n555-0100");
    ASSERT_EQ(text.size(), 18u);
    marking::SaveWatermarkFile(folder.File("w.fvn"), text);
    EXPECT_EQ(ReadBytes(folder.File("w.fvn")), text);
    EXPECT_EQ(marking::LoadWatermarkFile(folder.File("w.fvn")), text);
    EXPECT_EQ(writer::BoxTextFromWatermark(text), QStringLiteral("Jane Doe\n555-0100"));
}

TEST(WatermarkBoxTextTest, BoxTextBecomesCrLfLinesWithoutAddedBreak) {
    EXPECT_EQ(writer::WatermarkFromBoxText(QString()), "");
    EXPECT_EQ(writer::WatermarkFromBoxText(QStringLiteral("a\n")), "a\r\n");
    EXPECT_EQ(writer::WatermarkFromBoxText(QStringLiteral("a") + QChar(QChar::ParagraphSeparator) + "b"), "a\r\nb");
    EXPECT_EQ(writer::WatermarkFromBoxText(QString::fromUtf8("\xC3\x85")), "\xC3\x85");  // local 8-bit: UTF-8
}

}  // namespace
