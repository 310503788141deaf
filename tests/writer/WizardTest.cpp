// The wizard without a toolkit, over a drive of the test's own: what each page shows, what Next,
// Back and Exit do, the checks, the ticks, the run with its progress, Cancel and results. The
// same tests run on Linux and, for the Win32 windows, on Windows under Wine.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "FolderAsDrive.h"
#include "engine/SpaceEraser.h"
#include "platform/testing/TestPlatform.h"
#include "marking/WatermarkFile.h"
#include "writer/logic/WindowPlace.h"
#include "writer/logic/Wizard.h"

using namespace writer;

namespace {

// Shows nothing; remembers what it was told and answers boxes as the test says.
struct TRecordingView : IWizardView {
    std::vector<int> Pages;
    TNavigationButtons Buttons;
    std::vector<TMessage> Boxes;
    // Accepts every box by default: boxes with only an Ok button get Ok, every other box gets Yes,
    // until a test replaces Answer.
    std::function<TBoxAnswer(const TMessage&)> Answer = [](const TMessage& m) {
        return m.Buttons == TBoxButtons::Ok ? TBoxAnswer::Ok : TBoxAnswer::Yes;
    };
    std::string Box;
    bool Unheld = false;  // the box holds characters the system's text cannot hold
    std::vector<TDriveListRow> Rows;
    TReadyPage Ready;
    std::vector<std::string> Statuses;
    std::vector<int> Gauge;
    std::function<void()> DuringRun;  // called at every moment the window may react in a run
    TRunReport Report;
    std::vector<std::string> Errors;
    bool Closed = false;

    void ShowPage(int Page) override { Pages.push_back(Page); }
    void ShowButtons(const TNavigationButtons& B) override { Buttons = B; }
    TBoxAnswer Ask(const TMessage& M) override {
        Boxes.push_back(M);
        return Answer(M);
    }
    [[nodiscard]] std::string BoxText() const override {
        // Throws the same error type the wizard gets when it reads the text box; the refusal test
        // compares this exact message with the one the box shows.
        if (Unheld) throw marking::EWatermarkTextError("Windows-1252 cannot hold: U+0141");
        return Box;
    }
    void SetBoxText(const std::string& T) override { Box = T; }
    void FocusBox() override {}
    void ShowDriveRows(const std::vector<TDriveListRow>& R) override { Rows = R; }
    void ShowTicks(const std::vector<TDriveListRow>& R) override { Rows = R; }
    void ShowReady(const TReadyPage& R) override { Ready = R; }
    // Drops a status equal to the one before it, so repeated calls during a run leave one entry
    // each and Statuses.front() is the first distinct status.
    void ShowStatus(const std::string& T) override {
        if (Statuses.empty() || Statuses.back() != T) Statuses.push_back(T);
    }
    void ShowProgress(int P) override { Gauge.push_back(P); }
    void ProcessMessages() override {
        if (DuringRun) DuringRun();
    }
    void ShowResult(const TRunReport& R) override { Report = R; }
    void ShowError(const std::string& T) override { Errors.push_back(T); }
    void CloseWindow() override { Closed = true; }
    // Returns -1 until the wizard has shown a page.
    [[nodiscard]] int Page() const { return Pages.empty() ? -1 : Pages.back(); }
};

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the test before any platform double is installed when the folder drive cannot be
        // used here.
        if (const std::string why = Drive.SkipReason(); !why.empty()) GTEST_SKIP() << why;
        Double = std::make_unique<platform::TestPlatform>(Drive.Backend());
        // A small drive: the run fills it in a moment.
        Double->LimitCapacity(Drive.Folder(), 3 << 20);
        Scope = std::make_unique<platform::ScopedPlatform>(*Double);
        Program = std::make_unique<testsupport::TempFolder>("fvn-wizard");
        TWizardOptions options;
        options.ProgramFolder = Program->Path();
        // The fixed date makes the next-run file predictable: 25 February 2024 plus seven days
        // crosses the 29-day February of a leap year and gives 2024, month 3, day 3.
        options.Today = [] { return std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::February, std::chrono::day{25}}; };
        // With 3 << 20 = 3,145,728 bytes of capacity and 65,536-byte writes, a run needs about 48
        // writes to fill the drive.
        options.WriteSize = 64 * 1024;
        Eraser = std::make_unique<TSpaceEraser>();
        Wizard = std::make_unique<TWizard>(View, *Eraser, options);
    }

    void WriteProgramFile(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, so it is closed and the file is complete at the end of this
        // statement, before the wizard reads it.
        std::ofstream(Program->Path() + "/" + name, std::ios::binary) << bytes;
    }
    [[nodiscard]] std::string ReadProgramFile(const std::string& name) const {
        std::ifstream in(Program->Path() + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Start, then Next up to the page, with a text typed on the text page.
    void GoTo(int page, const std::string& text = "Owner: A. Tester, +1 555 0100") {
        Wizard->Start();
        // Each Next moves one page forward; typing the text right after landing on the text page
        // lets the following Next pass the text check.
        while (Wizard->Page() < page) {
            Wizard->Next();
            if (Wizard->Page() == PageWatermark) View.Box = text;
        }
    }

    testsupport::TFolderDrive Drive{'T', "fvn-wizard-drive"};
    // Members are destroyed in reverse order, so the wizard goes first, then the eraser, and the
    // scoped platform is released before the double it refers to, and both before the drive.
    std::unique_ptr<platform::TestPlatform> Double;
    std::unique_ptr<platform::ScopedPlatform> Scope;
    std::unique_ptr<testsupport::TempFolder> Program;
    TRecordingView View;
    std::unique_ptr<TSpaceEraser> Eraser;
    std::unique_ptr<TWizard> Wizard;
};

TEST_F(WizardTest, PagesSetTheButtonsAndBackWalksTheWayBack) {
    struct Case {
        int Page;
        TNavigationButtons Buttons;
    };
    const Case cases[] = {
        {PageWelcome, {"< &Back", "&Next >", "Exit", true, false, true, true}},
        {PageWatermark, {"< &Back", "&Next >", "Exit", true, true, true, true}},
        {PageDrives, {"< &Back", "&Next >", "Exit", true, true, true, true}},
        {PageReady, {"< &Back", "Start", "Exit", true, true, true, true}},
    };
    Wizard->Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Page);
        // The cases are consecutive pages: the first is shown by Start and each later one is
        // reached with a single Next.
        if (c.Page > 0) Wizard->Next();
        if (c.Page == PageWatermark) View.Box = "A";
        EXPECT_EQ(Wizard->Page(), c.Page);
        EXPECT_EQ(View.Page(), c.Page);
        EXPECT_EQ(View.Buttons, c.Buttons);
    }
    // From the ready page, three Backs show the drive page, the text page and then the welcome
    // page.
    for (int page = PageDrives; page >= PageWelcome; --page) {
        Wizard->Back();
        EXPECT_EQ(View.Page(), page);
    }
    EXPECT_FALSE(View.Buttons.BackEnabled);
    EXPECT_EQ(View.Buttons.Next, "&Next >");
    Wizard->Exit();
    EXPECT_TRUE(View.Closed);
    // Plain navigation and Exit from the welcome page never open a message box.
    EXPECT_TRUE(View.Boxes.empty());
}

TEST_F(WizardTest, TheTextPageLoadsTheDefaultFileEveryTimeItIsEntered) {
    // The file holds a bare LF and a bare CR; the box shows both as CR LF.
    WriteProgramFile("default.fvn", "Owner\nPhone\r555");
    Wizard->Start();
    Wizard->Next();
    EXPECT_EQ(View.Box, "Owner\r\nPhone\r\n555");
    // The edit is thrown away: leaving the page and coming back reloads the file.
    View.Box = "edited";
    Wizard->Next();
    Wizard->Back();
    EXPECT_EQ(View.Box, "Owner\r\nPhone\r\n555");
    // "nextrun.dat": the start's date plus seven days, three CR LF lines.
    EXPECT_EQ(ReadProgramFile("nextrun.dat"), "2024\r\n3\r\n3\r\n");
}

TEST_F(WizardTest, NextIsRefusedWithTheRightMessage) {
    struct Case {
        const char* Name;
        int Page;
        std::string Text;
        bool Untick;
        std::string Caption;
        int StaysOn;
        bool Unheld = false;
    };
    const Case cases[] = {
        {"no drive ticked", PageDrives, "A", true, "No drives selected", PageDrives},
        {"empty text goes back to the text page", PageReady, "", false, WizardTitle, PageWatermark},
        {"text longer than a pattern block", PageWatermark, std::string(70000, 'x'), false, WizardTitle, PageWatermark},
        {"text the system's code page cannot hold", PageWatermark, "A", false, WizardTitle, PageWatermark, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh view per case, so exactly one recorded box belongs to this case's refused Next.
        View = TRecordingView{};
        // With empty text, navigation still reaches the ready page; only the Next from there is
        // refused and shows the text page again.
        GoTo(c.Page, c.Text);
        if (c.Page == PageWatermark) View.Box = c.Text;
        // Set only after the page is reached, so the navigation that gets there is not refused.
        View.Unheld = c.Unheld;
        if (c.Untick)
            for (size_t row = 0; row < Wizard->Drives().size(); ++row) Wizard->SetTicked(row, false);
        Wizard->Next();
        ASSERT_EQ(View.Boxes.size(), 1u);
        EXPECT_EQ(View.Boxes[0].Caption, c.Caption);
        EXPECT_EQ(View.Boxes[0].Icon, TBoxIcon::Error);
        EXPECT_EQ(Wizard->Page(), c.StaysOn);
        EXPECT_EQ(View.Buttons.Next, "&Next >");
        if (c.Unheld) {
            EXPECT_EQ(View.Boxes[0].Text, "Windows-1252 cannot hold: U+0141");
        }
        // Cleared before going back, then the loop walks to the welcome page so the next case's
        // Start begins from there.
        View.Unheld = false;
        Wizard->Back();
        while (Wizard->Page() > PageWelcome) Wizard->Back();
    }
}

TEST_F(WizardTest, TheDrivePageTicksTheFixedDriveAgainAfterTheUserUntickedIt) {
    GoTo(PageDrives);
    ASSERT_EQ(View.Rows.size(), 1u);
    EXPECT_EQ(View.Rows[0].Row.RootPath, std::string(1, Drive.Letter()) + ":\\");
    EXPECT_TRUE(View.Rows[0].Ticked);
    EXPECT_EQ(Wizard->SelectedDrives(), std::string(1, Drive.Letter()));
    // SelectedDrives lists the ticked drive letters; unticking the only row leaves it empty.
    Wizard->SetTicked(0, false);
    EXPECT_EQ(Wizard->SelectedDrives(), "");
    Wizard->Back();
    // Re-entering the drive page ticks the fixed drive again.
    Wizard->Next();
    EXPECT_TRUE(View.Rows[0].Ticked);
}

TEST_F(WizardTest, ARunToItsEndShowsProgressAndTheResult) {
    GoTo(PageReady);
    std::vector<TNavigationButtons> during;
    // Records the buttons each time the run lets the window react, so the test can see the
    // run-time state of the buttons.
    View.DuringRun = [&] { during.push_back(View.Buttons); };
    // Next on the ready page starts the run and returns on the result page after it has ended.
    Wizard->Next();
    EXPECT_EQ(View.Page(), PageResult);
    ASSERT_FALSE(during.empty());
    EXPECT_FALSE(during.front().NextVisible);
    EXPECT_FALSE(during.front().BackVisible);
    EXPECT_EQ(during.front().Exit, "Cancel");
    EXPECT_EQ(View.Statuses.front(), std::string("Now writing the watermark on the free space of drive ") + Drive.Letter() + ":");
    EXPECT_EQ(View.Gauge.back(), 100);
    EXPECT_EQ(View.Report.Headline, "Writing the watermark was completed.");
    EXPECT_TRUE(View.Report.HowToCheckVisible);
    EXPECT_FALSE(View.Report.DetailsAreFailures);
    EXPECT_NE(View.Report.Details.find("Drive " + std::string(1, Drive.Letter()) + ":"), std::string::npos) << View.Report.Details;
    EXPECT_EQ(View.Buttons.Exit, "Exit");
    EXPECT_FALSE(View.Buttons.NextVisible);
    EXPECT_FALSE(Wizard->Running());
}

TEST_F(WizardTest, CancelAsksAndOnlyYesStopsTheRun) {
    // No comes first, so the run finishes; Yes then stops the second run.
    for (const TBoxAnswer answer : {TBoxAnswer::No, TBoxAnswer::Yes}) {
        SCOPED_TRACE(answer == TBoxAnswer::Yes ? "Yes" : "No");
        View = TRecordingView{};
        GoTo(PageReady);
        bool asked = false;
        View.Answer = [&](const TMessage& m) {
            EXPECT_EQ(m.Caption, "Please confirm");
            return answer;
        };
        View.DuringRun = [&] {
            // Exit is pressed only once per run, so the confirmation box appears exactly once.
            if (asked) return;
            asked = true;
            // Exit during a run asks for confirmation instead of closing; the answer decides
            // whether the run stops.
            Wizard->Exit();
            // The close box during a run does not close the window now.
            EXPECT_FALSE(Wizard->CloseRequested());
        };
        Wizard->Next();
        EXPECT_TRUE(asked);
        EXPECT_EQ(View.Report.Headline, answer == TBoxAnswer::Yes ? "Writing the watermark was aborted."
                                                                  : "Writing the watermark was completed.");
        EXPECT_EQ(View.Report.HowToCheckVisible, answer == TBoxAnswer::No);
        EXPECT_TRUE(View.Closed) << "the window closes once the run has ended";
        // The eraser lives for the whole test, so the stop request left by Yes is cleared after
        // each pass.
        Eraser->SetStopRequested(false);
    }
}

TEST_F(WizardTest, TheLeftoverQuestionNamesTheDrivesAndCounts) {
    // An empty list gives no question at all.
    EXPECT_FALSE(TWizard::LeftoverQuestion({}));
    const std::string root(1, Drive.Letter());
    // Two leftover files on the same drive are counted together under that drive.
    const auto question = TWizard::LeftoverQuestion({root + ":\\0A1B2C3D.FVNTMP", root + ":\\0A1B2C3E.FVNTMP"});
    ASSERT_TRUE(question);
    EXPECT_EQ(question->Icon, TBoxIcon::Question);
    EXPECT_EQ(question->Buttons, TBoxButtons::YesNo);
    EXPECT_NE(question->Text.find(": 2 file(s)"), std::string::npos) << question->Text;
}

TEST(WindowPlaceTest, StoredTextReadsAsANumberOrTheMarker) {
    struct Case {
        const char* Text;
        int32_t Value;
    };
    // Surrounding spaces are accepted; a value one past the int32 maximum and text with trailing
    // letters give the marker.
    const Case cases[] = {{"-1200", -1200}, {"40", 40},          {" 7 ", 7},
                          {"abc", NoPlacementValue}, {"", NoPlacementValue}, {"2147483648", NoPlacementValue},
                          {"12px", NoPlacementValue}, {"2147483647", NoPlacementValue}};
    // The input text is streamed into the failure message so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(PlacementValueFromText(c.Text), c.Value) << c.Text;
}

}  // namespace
