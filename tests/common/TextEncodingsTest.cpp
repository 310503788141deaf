// The encodings a search tries for a text, with the bytes each gives: a mark written by the
// Linux programs (UTF-8) or the Windows programs (a Windows code page) must be found either way.
#include <gtest/gtest.h>

#include "common/TextEncodings.h"

namespace {

struct Case {
    const char* Text;  // UTF-8
    std::vector<common::TEncodedText> Expected;
};

TEST(TextEncodings, SearchTriesEveryEncodingEitherSystemWritesOnce) {
    const Case cases[] = {
        // ASCII is the same in UTF-8 and every code page: once, then UTF-16LE.
        {"Jo 1", {{"ASCII", "Jo 1"}, {"UTF-16LE", std::string("J\0o\0 \0001\0", 8)}}},
        // Western accents: Windows-1252 first, then the other pages that hold them.
        {"Caf\xC3\xA9",
         {{"UTF-8", "Caf\xC3\xA9"},
          {"Windows-1252", "Caf\xE9"},
          {"Windows-1250", "Caf\xE9"},  // same bytes as 1252: listed once, under 1252
          {"Windows-1254", "Caf\xE9"},
          {"Windows-1258", "Caf\xE9"},
          {"UTF-16LE", std::string("C\0a\0f\0\xE9\0", 8)}}},
        // Polish: Windows-1252 lacks it, Windows-1250 and the Baltic page hold it, at other bytes.
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA",  // Łódź
         {{"UTF-8", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
          {"Windows-1250", "\xA3\xF3" "d\x9F"},
          {"Windows-1257", "\xD9\xF3" "d\xEA"},
          {"UTF-16LE", std::string("\x41\x01\xF3\0d\0\x7A\x01", 8)}}},
        // Russian: Windows-1251 alone.
        {"\xD0\x9C\xD0\xB8\xD1\x80",  // Мир
         {{"UTF-8", "\xD0\x9C\xD0\xB8\xD1\x80"},
          {"Windows-1251", "\xCC\xE8\xF0"},
          {"UTF-16LE", std::string("\x1C\x04\x38\x04\x40\x04", 6)}}},
        // Several scripts at once: no single-byte page holds them.
        {"\xCE\xA9mega \xE6\x97\xA5",  // Ωmega 日
         {{"UTF-8", "\xCE\xA9mega \xE6\x97\xA5"},
          {"UTF-16LE", std::string("\xA9\x03m\0e\0g\0a\0 \0\xE5\x65", 14)}}},
        // Beyond the basic plane: a surrogate pair.
        {"\xF0\x9F\x98\x80", {{"UTF-8", "\xF0\x9F\x98\x80"}, {"UTF-16LE", std::string("\x3D\xD8\x00\xDE", 4)}}},
        // Not UTF-8 at all (a Latin-1 byte from a Linux shell): the bytes as given.
        {"Caf\xE9", {{"as given", "Caf\xE9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        std::vector<common::TEncodedText> expected;
        for (const auto& e : c.Expected) {
            const bool repeat = std::any_of(expected.begin(), expected.end(), [&](const auto& x) { return x.Bytes == e.Bytes; });
            if (!repeat) expected.push_back(e);
        }
        const std::vector<common::TEncodedText> got = common::SearchEncodings(c.Text);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Encoding, expected[i].Encoding);
            EXPECT_EQ(got[i].Bytes, expected[i].Bytes) << got[i].Encoding;
        }
    }
}

TEST(TextEncodings, CodePagesRefuseWhatTheyLackAndNameIt) {
    std::u32string text;
    ASSERT_TRUE(common::DecodeUtf8("W\xC5\x82" "asno\xC5\x9B\xC4\x87 \xE2\x80\x93 \xE6\x97\xA5", text));  // Własność – 日
    std::string out = "unchanged";
    std::u32string unheld;
    EXPECT_FALSE(common::EncodeCodePage(text, 1252, out, &unheld));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(common::CodePointList(unheld), "U+0142, U+015B, U+0107, U+65E5");  // the dash is in 1252
    ASSERT_TRUE(common::EncodeCodePage(text.substr(0, 9), 1250, out));
    EXPECT_EQ(out, "W\xB3" "asno\x9C\xE6 ");
    std::u32string back;
    ASSERT_TRUE(common::DecodeCodePage(out, 1250, back));
    EXPECT_EQ(back, text.substr(0, 9));
    // Bytes a page leaves undefined below 0xA0 are the C1 controls, both ways, as Windows has them.
    ASSERT_TRUE(common::DecodeCodePage("\x81", 1252, back));
    EXPECT_EQ(back, std::u32string(1, 0x81));
    EXPECT_TRUE(common::EncodeCodePage(back, 1252, out));
    EXPECT_EQ(out, "\x81");
    EXPECT_FALSE(common::DecodeCodePage("\xAA", 1253, back));  // undefined in Windows-1253
    EXPECT_FALSE(common::DecodeUtf8("\xC0\xAF", back));          // an overlong form
}

TEST(TextEncodings, AWatermarkIsTriedFirstAsItsOwnSystemWroteIt) {
    const auto list = common::WatermarkEncodings("Caf\xE9", "Caf\xC3\xA9", "Windows-1252");
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0].Encoding, "Windows-1252");
    EXPECT_EQ(list[0].Bytes, "Caf\xE9");
    EXPECT_EQ(list[1].Encoding, "UTF-8");
    EXPECT_EQ(list.back().Encoding, "UTF-16LE");
    for (size_t i = 1; i < list.size(); ++i) EXPECT_NE(list[i].Bytes, list[0].Bytes);
}

}  // namespace
