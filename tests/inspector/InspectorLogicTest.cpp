// The inspector's toolkit-free logic and hex model, on image files of the test's own, through
// a view that records what it was told to show. The same tests run on Linux and, under Wine,
// on Windows: the logic is the one both the Qt and the Win32 windows show.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "TempFolder.h"
#include "inspector/logic/HexModel.h"
#include "inspector/logic/InspectorLogic.h"
#ifdef _WIN32
#include "platform/win32/Win32Platform.h"
#else
#include "platform/posix/PosixPlatform.h"
#endif

using namespace inspector;

namespace {

// A backend that shows no drive at all (the window's first choice, C:, is then not there) but
// opens image files by path; on Windows the scratch drive, where the images are, is shown.
std::unique_ptr<platform::IPlatform> ImagesOnlyPlatform() {
#ifdef _WIN32
    return std::make_unique<platform::Win32Platform>("T");
#else
    // An empty drive table: no letter is shown, yet image files still open by path.
    return std::make_unique<platform::PosixPlatform>(std::vector<platform::DriveEntry>{});
#endif
}

// An image file: a FAT boot sector giving `sectors` as its count (the file itself holds `fileSectors`)
// and texts at chosen bytes.
void MakeImage(const std::string& path, uint32_t sectors, uint32_t fileSectors,
               const std::vector<std::pair<uint64_t, std::string>>& texts = {}) {
    // Builds a 512-byte boot sector: bytes 11 and 12 give 512 little-endian, byte 13 gives one
    // sector per cluster, and bytes 510 and 511 carry the 0x55 0xAA signature the drive test
    // checks.
    std::vector<uint8_t> boot(512, 0);
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    boot[11] = 0x00;  // 512 bytes a sector
    boot[12] = 0x02;
    boot[13] = 1;
    // 2,880 fits the 16-bit field at bytes 19 and 20; 1,000,000 goes little-endian into bytes 32
    // to 35, with the 16-bit field left 0.
    if (sectors < 65536) {
        boot[19] = static_cast<uint8_t>(sectors);
        boot[20] = static_cast<uint8_t>(sectors >> 8);
    } else {
        for (int i = 0; i < 4; ++i) boot[32 + i] = static_cast<uint8_t>(sectors >> (8 * i));
    }
    boot[510] = 0x55;
    boot[511] = 0xAA;
    // The file holds fileSectors × 512 bytes, which may be fewer than the count; sectors past it
    // exist by the count but cannot be read. fileSectors must be at least 1 for the boot sector to
    // fit.
    std::vector<char> bytes(static_cast<size_t>(fileSectors) * 512, 0);
    std::copy(boot.begin(), boot.end(), bytes.begin());
    // Each text is written at its byte offset over the zeroed file; offset plus length must stay
    // inside the file.
    for (const auto& [at, text] : texts) std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(at));
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the logic opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Keeps the last value of each call so tests can see what the logic showed; updates rises on
// BeginUpdate and falls on EndUpdate, so 0 means every begin had its end.
struct TRecordingView : IInspectorView {
    char picked = '?';
    std::string first, last, sectorNumber, notice, status;
    bool usable = false;
    int scrollMax = -1, pageStep = -1, scrollPos = -1, updates = 0;
    std::vector<uint8_t> bytes;
    bool unreadable = false;
    int markOffset = -1, markLength = 0, caret = 0;
    std::vector<int64_t> shownSectors;  // every sector number put in the edit, in order
    std::vector<TMessage> messages;

    void ShowPickerSelection(char letter, const std::string&) override { picked = letter; }
    void ShowRange(const std::string& f, const std::string& l, bool u) override {
        first = f;
        last = l;
        usable = u;
    }
    void ShowScrollRange(int maximum, int page) override {
        scrollMax = maximum;
        pageStep = page;
    }
    void ShowScrollPosition(int position) override { scrollPos = position; }
    void ShowSectorNumber(const std::string& text) override {
        sectorNumber = text;
        // An empty text, as with no drive, is kept as the last text but not recorded as a number.
        if (!text.empty()) shownSectors.push_back(std::stoll(text));
    }
    void BeginUpdate() override { ++updates; }
    void EndUpdate() override { --updates; }
    void ShowBytes(const uint8_t* data, int size) override {
        // Null data shows no bytes. Showing bytes clears the unreadable flag, the mark and the
        // caret, so a mark or caret the logic shows must come after its bytes.
        bytes.assign(data, data + (data ? size : 0));
        unreadable = false;
        markOffset = -1;
        caret = 0;
    }
    void ShowUnreadable(int size, const std::string&) override {
        // size zero bytes stand for the sector; the mark and caret are left as they were.
        bytes.assign(static_cast<size_t>(size), 0);
        unreadable = true;
    }
    void ShowNotice(const std::string& text) override { notice = text; }
    void ShowMark(int offset, int length) override {
        markOffset = offset;
        markLength = length;
    }
    void ShowCaret(int offset) override { caret = offset; }
    void ShowStatus(const std::string& text) override { status = text; }
    bool ShowMessage(const TMessage& message) override {
        messages.push_back(message);
        // Every message is recorded and answered with false.
        return false;
    }
};

class InspectorLogicTest : public ::testing::Test {
protected:
    // The logic is built over the platform and then given the view; os_ and view_ are declared
    // before logic_, so the logic is destroyed first.
    void SetUp() override {
        os_ = ImagesOnlyPlatform();
        logic_ = std::make_unique<TInspectorLogic>(*os_);
        logic_->SetView(&view_);
    }
    std::string Image(const std::string& name, uint32_t sectors, uint32_t fileSectors = 0,
                      const std::vector<std::pair<uint64_t, std::string>>& texts = {}) {
        const std::string path = tmp_.File(name);
        // A fileSectors of 0 makes the file as long as the count.
        MakeImage(path, sectors, fileSectors ? fileSectors : sectors, texts);
        return path;
    }

    testsupport::TempFolder tmp_;
    std::unique_ptr<platform::IPlatform> os_;
    TRecordingView view_;
    std::unique_ptr<TInspectorLogic> logic_;
};

TEST_F(InspectorLogicTest, NumbersAreGroupedAndReadAsTheFieldsTakeThem) {
    // Digits are grouped by threes with the separator given, a multi-byte one such as U+00A0
    // written as UTF-8, and a minus sign kept in front.
    EXPECT_EQ(GroupDigits(0, U','), "0");
    EXPECT_EQ(GroupDigits(2846, U','), "2,846");
    EXPECT_EQ(GroupDigits(6442450943, U'.'), "6.442.450.943");
    EXPECT_EQ(GroupDigits(-1234567, U'\u00A0'), "-1\u00A0234\u00A0567");
    const struct {
        const char* text;
        std::optional<int64_t> value;
    } cases[] = {{"16", 16},        {"  -1", -1},   {"$10", 16},       {"0x1F", 31}, {"+7", 7}, {"", std::nullopt},
                 {"1 2", std::nullopt}, {"0x", std::nullopt}, {"12a", std::nullopt}, {"9223372036854775808", std::nullopt}};
    // Accepted: leading spaces, a plus sign, hex after $ or 0x. Refused: empty text, inner spaces,
    // 0x without digits, trailing letters, and 9,223,372,036,854,775,808, one past the largest
    // int64.
    for (const auto& c : cases) EXPECT_EQ(ParseInt64(c.text), c.value) << c.text;
}

TEST_F(InspectorLogicTest, ADriveShowsItsRangeAndSectorZeroAndAPageStepOfAHundredthAtMost10000) {
    const struct {
        uint32_t sectors;
        int wantPage;
        const char* wantLast;
    } cases[] = {{100, 0, "99"}, {1000000, 9999, "999,999"}, {5000001, 10000, "5,000,000"}};
    // The page step is the scroll maximum, count − 1, over 100 and at most 10,000: 99 / 100 = 0,
    // 999,999 / 100 = 9,999, and 5,000,000 / 100 = 50,000 capped to 10,000.
    for (const auto& c : cases) {
        // The boot sector gives the count; the file holds a few sectors, enough for sector 0.
        logic_->SelectDevice(Image("d" + std::to_string(c.sectors) + ".img", c.sectors, 4));
        EXPECT_TRUE(logic_->HasDrive());
        EXPECT_EQ(view_.first, "Beginning of the drive\nFirst sector: 0");
        EXPECT_EQ(view_.last, std::string("End of the drive\nLast sector: ") + c.wantLast);
        EXPECT_TRUE(view_.usable);
        EXPECT_EQ(view_.scrollMax, static_cast<int>(c.sectors - 1));
        EXPECT_EQ(view_.pageStep, c.wantPage);
        EXPECT_EQ(view_.sectorNumber, "0");
        ASSERT_EQ(view_.bytes.size(), 512u);
        EXPECT_EQ(view_.bytes[510], 0x55);
        // Every BeginUpdate had its EndUpdate.
        EXPECT_EQ(view_.updates, 0);
        EXPECT_TRUE(view_.messages.empty());
    }
}

TEST_F(InspectorLogicTest, EnterTakesASectorNumberOrSaysWhichAreValid) {
    logic_->SelectDevice(Image("e.img", 2880, 64, {{17 * 512, "seventeen"}}));
    logic_->ShowSector(5);
    const struct {
        const char* text;
        int64_t wantSector;  // -1: refused
    } cases[] = {{"17", 17}, {"$10", 16}, {"0x11", 17}, {"2879", 2879}, {"-1", -1}, {"2880", -1}, {"ten", -1}, {"", -1}};
    for (const auto& c : cases) {
        // Back on sector 5 before each case, so a refusal can be seen putting 5 back in the edit.
        logic_->ShowSector(5);
        view_.messages.clear();
        logic_->EnterSector(c.text);
        if (c.wantSector >= 0) {
            EXPECT_TRUE(view_.messages.empty()) << c.text;
            EXPECT_EQ(logic_->CurrentSector(), c.wantSector) << c.text;
            EXPECT_EQ(view_.scrollPos, c.wantSector) << c.text;
        } else {
            ASSERT_EQ(view_.messages.size(), 1u) << c.text;
            EXPECT_EQ(view_.messages[0].Caption, "Error");
            // The message names the valid range, 0 to count − 1, grouped as 2,879.
            EXPECT_EQ(view_.messages[0].Text, "Invalid value: must be between 0 and 2,879");
            EXPECT_EQ(view_.sectorNumber, "5") << "the edit shows the current sector again";
            EXPECT_EQ(logic_->CurrentSector(), 5);
        }
    }
    logic_->EnterSector("17");
    // Sector 17 starts at byte 8,704, where the image holds its text.
    EXPECT_EQ(std::string(view_.bytes.begin(), view_.bytes.begin() + 9), "seventeen");
}

TEST_F(InspectorLogicTest, AScrollStepShowsTheSectorBeforeItAndTheEndOfTheScrollTheNewOne) {
    // 20,000 sectors by count but only 8 in the file; the page step is 19,999 / 100 = 199.
    logic_->SelectDevice(Image("s.img", 20000, 8));
    view_.shownSectors.clear();
    // A line step moves the scroll box to 1 at once but shows sector 0; scEndScroll then shows the
    // sector the box is on.
    logic_->Scroll(TScrollCode::scLineDown);
    EXPECT_EQ(logic_->CurrentSector(), 0) << "while the button is held the view is one step behind";
    EXPECT_EQ(view_.scrollPos, 1);
    logic_->Scroll(TScrollCode::scLineDown);
    logic_->Scroll(TScrollCode::scEndScroll);
    EXPECT_EQ(logic_->CurrentSector(), 2);
    logic_->Scroll(TScrollCode::scPageDown);
    logic_->Scroll(TScrollCode::scEndScroll);
    EXPECT_EQ(logic_->CurrentSector(), 2 + 199);
    // scTrack reads no sector; scPosition at the same place does.
    logic_->Scroll(TScrollCode::scTrack, 7000);
    EXPECT_EQ(logic_->CurrentSector(), 201) << "dragging reads nothing";
    logic_->Scroll(TScrollCode::scPosition, 7000);
    EXPECT_EQ(logic_->CurrentSector(), 7000);
    logic_->Scroll(TScrollCode::scBottom);
    logic_->Scroll(TScrollCode::scEndScroll);
    EXPECT_EQ(logic_->CurrentSector(), 19999);
    // 19,999 is the last sector; a further line step stays on it.
    logic_->Scroll(TScrollCode::scLineDown);
    logic_->Scroll(TScrollCode::scEndScroll);
    EXPECT_EQ(logic_->CurrentSector(), 19999) << "no step beyond the last sector";
    EXPECT_EQ(view_.shownSectors, (std::vector<int64_t>{0, 1, 2, 2, 201, 7000, 7000, 19999, 19999, 19999}));
    // A sector beyond the file's end is unreadable, and shown as such.
    EXPECT_TRUE(view_.unreadable);
}

TEST_F(InspectorLogicTest, AFailingDriveFallsBackToTheOneBeforeOnceAndElseToNoDrive) {
    // A good drive first, so the failing one has a drive to fall back to.
    const std::string good = Image("good.img", 2880, 8);
    logic_->SelectDevice(good);
    logic_->ShowSector(3);
    logic_->SelectDevice(tmp_.File("missing.img"));
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].Caption, ApplicationTitleText);
    EXPECT_EQ(view_.messages[0].Icon, TMessageIcon::miError);
    // rfind at position 0 tests for a prefix: the text must begin with the path and a line break.
    EXPECT_EQ(view_.messages[0].Text.rfind("Error reading " + tmp_.File("missing.img") + "\n", 0), 0u) << view_.messages[0].Text;
    EXPECT_TRUE(logic_->HasDrive());
    EXPECT_EQ(logic_->CurrentSector(), 0) << "back to the drive before, at its sector 0";
    EXPECT_EQ(view_.last, "End of the drive\nLast sector: 2,879");

    // Nothing before it (as at start): no drive, and why, instead of asking again and again.
    TInspectorLogic fresh(*os_);
    TRecordingView freshView;
    fresh.SetView(&freshView);
    // A fresh logic has nothing to fall back to, so the failure leaves it without a drive, its
    // message kept as the notice.
    fresh.Start({});  // a picker without drives: C: alone is tried
    EXPECT_EQ(freshView.messages.size(), 1u);
    EXPECT_EQ(freshView.messages[0].Text.rfind("Error reading drive C:", 0), 0u) << freshView.messages[0].Text;
    EXPECT_FALSE(fresh.HasDrive());
    EXPECT_FALSE(freshView.usable);
    EXPECT_EQ(freshView.picked, 0);
    EXPECT_EQ(freshView.notice, freshView.messages[0].Text);
    EXPECT_TRUE(freshView.bytes.empty());
}

TEST_F(InspectorLogicTest, TheSearchFindsMarksAndFindsAgain) {
    // A text across the end of sector 100, again in sector 300, and in upper case in sector 50.
    const std::string text = "Quillmore watermark";
    // The text is 19 bytes; at 100 × 512 + 500 its first 12 fill bytes 500 to 511 and 7 spill into
    // sector 101. The upper-case copy in sector 50 does not match, so the first hit is in 100.
    logic_->SelectDevice(Image("w.img", 2880, 2880, {{50 * 512, "QUILLMORE WATERMARK"}, {100 * 512 + 500, text}, {300 * 512 + 7, text}}));
    TSearchOptions options;
    options.Start = TSearchStart::ssFirstSector;
    options.Direction = TSearchDirection::sdForward;
    options.Text = text;
    logic_->RunSearch(options);
    logic_->ShowSearchResult();
    EXPECT_EQ(logic_->Search().Outcome, TSearchOutcome::soFound);
    EXPECT_EQ(logic_->CurrentSector(), 100);
    EXPECT_EQ(view_.markOffset, 500);
    EXPECT_EQ(view_.markLength, 12);
    EXPECT_EQ(view_.caret, 500);
    // Byte 100 × 512 + 500 = 51,700 = 0xC9F4; offset 500 = 0x1F4.
    EXPECT_EQ(view_.status, "Sector 100    Offset 0x1F4 (500)    Byte 0xC9F4 (51,700)    Found in ASCII");
    logic_->CaretMoved({499, 0});
    EXPECT_EQ(view_.status, "Sector 100    Offset 0x1F3 (499)    Byte 0xC9F3 (51,699)") << "the caret is off the hit";
    logic_->ShowSector(101);
    EXPECT_EQ(view_.markOffset, 0) << "the hit's bytes in the next sector are marked too";
    EXPECT_EQ(view_.markLength, 7);

    // Forward from 100 finds 300; backward from there finds 100 again.
    ASSERT_TRUE(logic_->FindAgain(true));
    logic_->ShowSearchResult();
    EXPECT_EQ(logic_->CurrentSector(), 300);
    EXPECT_EQ(view_.markOffset, 7);
    ASSERT_TRUE(logic_->FindAgain(false));
    logic_->ShowSearchResult();
    EXPECT_EQ(logic_->CurrentSector(), 100);

    // Backward from the last sector: the last one.
    options.Start = TSearchStart::ssLastSector;
    // Backward from the last sector, the first hit met is the one in 300.
    options.Direction = TSearchDirection::sdBackward;
    logic_->RunSearch(options);
    EXPECT_EQ(logic_->Search().FoundSector, 300);

    // Not there (letter case matters), and from a sector beyond the drive: said so.
    options.Text = "quillmore WATERMARK";
    options.Start = TSearchStart::ssFirstSector;
    options.Direction = TSearchDirection::sdForward;
    view_.messages.clear();
    logic_->RunSearch(options);
    logic_->ShowSearchResult();
    EXPECT_EQ(logic_->Search().Outcome, TSearchOutcome::soNotFound);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].Text, "The text was not found.");
    // A start of 2,880 is past the last sector and yields none; −5 is raised to sector 0.
    options.Start = TSearchStart::ssSector;
    options.FromSector = 2880;
    EXPECT_FALSE(logic_->SearchStartSector(options));
    options.FromSector = -5;
    EXPECT_EQ(logic_->SearchStartSector(options), 0u);
}

TEST_F(InspectorLogicTest, TheTextIsFoundInTheEncodingsEitherSystemWritesAndTheHitSaysWhich) {
    // "Jörg" as the Windows programs write it (Windows-1252), and as UTF-16LE.
    const std::string cp1252 = "J\xF6rg";
    // The four letters take 8 bytes in UTF-16LE and 4 in Windows-1252, while the typed UTF-8 has
    // 5; the mark covers the bytes of the encoding found.
    const std::string utf16 = std::string("J\0\xF6\0r\0g\0", 8);
    logic_->SelectDevice(Image("enc.img", 2880, 2880, {{40 * 512 + 3, cp1252}, {90 * 512 + 10, utf16}}));
    TSearchOptions options;
    options.Start = TSearchStart::ssFirstSector;
    options.Direction = TSearchDirection::sdForward;
    options.Text = "J\u00F6rg";  // as typed: UTF-8
    logic_->RunSearch(options);
    logic_->ShowSearchResult();
    EXPECT_EQ(logic_->Search().FoundSector, 40);
    EXPECT_EQ(logic_->Search().FoundEncoding, "Windows-1252");
    EXPECT_EQ(view_.markLength, 4);
    EXPECT_NE(view_.status.find("Found in Windows-1252"), std::string::npos) << view_.status;
    ASSERT_TRUE(logic_->FindAgain(true));
    logic_->ShowSearchResult();
    EXPECT_EQ(logic_->CurrentSector(), 90);
    EXPECT_EQ(logic_->Search().FoundEncoding, "UTF-16LE");
    EXPECT_EQ(view_.markOffset, 10);
    EXPECT_EQ(view_.markLength, 8);
    // Back from the UTF-16 hit: the one before it, whatever its length.
    ASSERT_TRUE(logic_->FindAgain(false));
    // Backward from sector 90, the hit in 40 is found again despite its shorter length.
    EXPECT_EQ(logic_->Search().FoundSector, 40);
}

TEST_F(InspectorLogicTest, GoToAByteOffsetPutsTheCaretOnItOrSaysWhichAreValid) {
    logic_->SelectDevice(Image("g.img", 2880, 16));
    // 0x40A is 1,034 = 2 × 512 + 10: sector 2, caret at 10.
    logic_->GoToByteText("0x40A");
    EXPECT_EQ(logic_->CurrentSector(), 2);
    EXPECT_EQ(view_.caret, 10);
    EXPECT_TRUE(view_.messages.empty());
    // The range comes from the count, 2,880 × 512 = 1,474,560 bytes, not from the 16-sector file,
    // so 1,474,560 is one past the end.
    logic_->GoToByteText("1474560");
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].Text, "Invalid value: must be between 0 and 1,474,559");
}

TEST(HexModelTest, RowsShowOffsetsHexAndCharactersWithUtf8AtItsFirstByte) {
    THexModel model;
    const std::string bytes = std::string("AB\x01\x7F", 4) + "\xC3\xA9" + "z\xE9" + std::string(8, ' ') + "0123";
    // 20 bytes: row 0 holds 16, row 1 the last 4.
    model.SetBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    // Hex is grouped two bytes at a time and controls show as dots; C3 A9 shows é at its first
    // byte with its own mark at the second, and the lone E9 after z still shows as é.
    EXPECT_EQ(model.RowText(0), "0x000  4142 017F C3A9 7AE9 2020 2020 2020 2020  AB..\u00E9\u203Az\u00E9        ");
    EXPECT_EQ(model.RowText(1), "0x010  3031 3233                                0123");
    // ByteAt maps a row and an x in either column to a byte index, and −1 where the row has no
    // such byte.
    EXPECT_EQ(model.ByteAt(0, model.HexColumnX(5)), 5);
    EXPECT_EQ(model.ByteAt(0, model.CharColumnX(5)), 5);
    EXPECT_EQ(model.ByteAt(1, model.CharColumnX(5)), -1);
    // Unreadable: each hex group shows question marks and the character column is blank.
    model.SetUnreadable(20, "no");
    EXPECT_EQ(model.RowText(1), "0x010  ???? ????                                    ");
}

TEST(HexModelTest, KeysClicksAndDragsSelectAndTheSelectionCopiesAsHexAndText) {
    THexModel model;
    std::string bytes(64, 'x');
    bytes.replace(16, 4, std::string("Hi\x00!", 4));
    model.SetBytes(reinterpret_cast<const uint8_t*>(bytes.data()), 64);
    // kDown moves the caret one row of 16, to byte 16; four shifted kRight steps select 16 to 19.
    model.Key(THexModel::TKey::kDown, false, false, 4);
    model.Key(THexModel::TKey::kRight, true, false, 4);
    model.Key(THexModel::TKey::kRight, true, false, 4);
    model.Key(THexModel::TKey::kRight, true, false, 4);
    model.Key(THexModel::TKey::kRight, true, false, 4);
    EXPECT_EQ(model.SelectionStart(), 16);
    EXPECT_EQ(model.SelectionLength(), 4);
    EXPECT_EQ(model.SelectionAsHex(), "48 69 00 21");
    // The NUL shows as a dot in the copied text.
    EXPECT_EQ(model.SelectionAsTextBytes(), "Hi.!");
    model.Click(40, false);
    // Dragging back from 40 to 35 selects 35 to 40 inclusive, 6 bytes.
    model.DragTo(35);
    EXPECT_EQ(model.SelectionStart(), 35);
    EXPECT_EQ(model.SelectionLength(), 6);
    // Shift+click at 50 selects from where the drag began, 40, to 50: 11 bytes.
    model.Click(50, true);
    EXPECT_EQ(model.SelectionStart(), 40) << "Shift+click runs from where the drag began";
    EXPECT_EQ(model.SelectionLength(), 11);
    // With the third argument set, kEnd goes to the last byte, 63, and clears the selection.
    model.Key(THexModel::TKey::kEnd, false, true, 4);
    EXPECT_EQ(model.CaretPosition(), 63);
    EXPECT_EQ(model.SelectionLength(), 0);
    // The last argument is rows per page: two rows of 16 back from 63 is 31.
    model.Key(THexModel::TKey::kPageUp, false, false, 2);
    EXPECT_EQ(model.CaretPosition(), 31);
}

}  // namespace
