/*
 * Runs the writer's page sequence without any toolkit, talking to the window only through
 * IWizardView. TWizard holds the current page, the button state carried from page to page, the
 * drive rows with their ticks, and the kept-mark choice. Start writes the next-run date, reads the
 * drives, shows the welcome page and offers to delete leftover files. After that, the window
 * forwards Next, Back, Exit, close, tick and kept-mark events. Show moves to a page and calls
 * SetUp; on the run page, SetUp calls Run, which does not return until the run ends. During the
 * run, Progress pumps the view's messages, so Exit and CloseRequested can set flags that Run reads
 * once MarkDrives returns.
 */
#include "writer/logic/Wizard.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "common/PathUtils.h"
#include "marking/DriveRisks.h"
#include "marking/KeptMark.h"
#include "marking/LeftoverFiles.h"
#include "marking/MarkingRun.h"
#include "marking/WatermarkFile.h"
#include "platform/Platform.h"
#include "writer/NextRunDate.h"

namespace writer {

namespace {

// Everything up to and including the space counts as blank, so tabs and CR LF are cut from both
// ends.
std::string Trimmed(std::string text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    return text.substr(first);
}

std::string Joined(const std::vector<std::string>& lines, const char* separator) {
    std::string text;
    // The separator goes only between entries; an empty vector gives an empty string.
    for (const std::string& line : lines) text += (text.empty() ? "" : separator) + line;
    return text;
}

// Only ASCII a to z change; every other character, including 0, comes back as it is.
char UpperLetter(char letter) { return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter; }

}  // namespace

// The default kept-mark size is converted from bytes to MiB with >>20, and missing options get
// defaults here, so later code calls them without checks.
TWizard::TWizard(IWizardView& View, TSpaceEraser& Eraser, TWizardOptions Options)
    : FView(View), FEraser(Eraser), FOptions(std::move(Options)),
      FKeptMarkMiB(static_cast<int>(marking::DefaultKeptMarkSize >> 20)) {
    if (!FOptions.DefaultWatermarkFile)
        FOptions.DefaultWatermarkFile = [folder = FOptions.ProgramFolder] { return common::JoinPath(folder, "default.fvn"); };
    if (FOptions.NextRunFile.empty()) FOptions.NextRunFile = common::JoinPath(FOptions.ProgramFolder, NextRunFileName);
    if (!FOptions.Today) FOptions.Today = LocalToday;
    // The run core calls this after its own bookkeeping for every buffer written.
    FEraser.OnShowProgress = [this](TEraser*, int64_t Done) { Progress(Done, FEraser.TotalWipeSize()); };
}

// Drives are read before the leftover search, because that search uses the listed root paths;
// failures in the date file and in the cleanup are both swallowed.
void TWizard::Start(bool WriteNextRun) {
    // The next-run date never stops the program.
    try {
        if (WriteNextRun) WriteNextRunDateFile(FOptions.NextRunFile, FOptions.Today());
    } catch (...) {
    }
    ReadDrives();
    Show(PageWelcome);
    try {
        CleanUpLeftoverFiles();
    } catch (...) {
    }
}

TBoxAnswer TWizard::Say(const std::string& Caption, const std::string& Text, TBoxIcon Icon, TBoxButtons Buttons) {
    return FView.Ask(TMessage{Caption, Text, Icon, Buttons});
}

// BoxText throws EWatermarkTextError when the box's text cannot be converted; the user then gets a
// box, focus returns to the text, and the result is nullopt.
std::optional<std::string> TWizard::Watermark() {
    try {
        return FView.BoxText();
    } catch (const marking::EWatermarkTextError& refusal) {
        // Never written as look-alikes or question marks: the user changes the text.
        (void)Say(WizardTitle, refusal.what(), TBoxIcon::Error, TBoxButtons::Ok);
        FView.FocusBox();
        return std::nullopt;
    }
}

void TWizard::Show(int Page) {
    // FPage is set before SetUp runs, so on the run page the page number is already PageRun while
    // Run works.
    FPage = Page;
    FView.ShowPage(Page);
    SetUp(Page);
}

void TWizard::SetUp(int Page) {
    // What a page does not set keeps what the page before it set.
    switch (Page) {
        case PageWelcome:
            FButtons.Exit = "Exit";
            FButtons.BackVisible = true;
            FButtons.BackEnabled = false;
            FButtons.Back = "< &Back";
            FButtons.NextVisible = true;
            FButtons.NextEnabled = true;
            FButtons.Next = "&Next >";
            break;
        case PageWatermark:
            FButtons.BackEnabled = true;
            try {
                // The default file is loaded each time this page is entered; if loading fails, the
                // box keeps its text.
                LoadWatermarkFileIntoBox(FOptions.DefaultWatermarkFile());
            } catch (...) {
            }
            break;
        case PageDrives:
            FButtons.Next = "&Next >";
            // Drives are refreshed before they are read, so drives mounted since the last visit
            // appear. PreselectFixedDrives then sets the tick afresh on every fixed drive.
            platform::Platform().RefreshDriveTable();
            ReadDrives();
            PreselectFixedDrives();
            FView.ShowDriveRows(FDrives);
            break;
        case PageReady: {
            FButtons.Next = "Start";
            const TReadyPage ready = Ready();
            // A kept-mark choice from an earlier pass is cleared when no ticked drive now
            // qualifies for the offer.
            if (!ready.OfferKeptMark) FKeepMark = false;
            FView.ShowReady(ready);
            break;
        }
        case PageRun:
            FButtons.NextVisible = false;
            FButtons.BackVisible = false;
            FButtons.Exit = "Cancel";
            // The buttons are shown before Run, because this case returns without reaching the
            // final ShowButtons; Run ends by calling Show(PageResult), which sets the buttons
            // again.
            FView.ShowButtons(FButtons);
            Run();
            return;
        case PageResult:
            FButtons.Exit = "Exit";
            break;
        default:
            break;
    }
    FView.ShowButtons(FButtons);
}

void TWizard::Next() {
    // Next does nothing while a run is going, and nothing from the run or result page.
    if (FRunning || FPage >= PageRun) return;
    if (FPage == PageWatermark) {
        const std::optional<std::string> text = Watermark();
        if (!text) return;
        // The limit applies to bytes of the converted text, not to the characters the user sees.
        const size_t bytes = text->size();
        if (bytes > marking::MaxWatermarkBytes) {
            // A longer text would not fit the pattern block: the free space would hold spaces only.
            (void)Say(WizardTitle,
                      "The watermark text is " + std::to_string(bytes) + " bytes long. It may be at most " +
                          std::to_string(marking::MaxWatermarkBytes) + " bytes; please shorten it.",
                      TBoxIcon::Error, TBoxButtons::Ok);
            FView.FocusBox();
            return;
        }
    }
    if (FPage == PageDrives && SelectedDrives().empty()) {
        (void)Say("No drives selected", "Please select at least one drive where you want to write the watermark.",
                  TBoxIcon::Error, TBoxButtons::Ok);
        return;
    }
    std::optional<std::string> text;
    // The box is read again on the ready page, since its text may have been changed to something
    // that cannot be converted.
    if (FPage == PageReady && !(text = Watermark())) return;
    if (FPage == PageReady && text->empty()) {
        // An empty text is no pattern; send the user back to where it is typed.
        (void)Say(WizardTitle,
                  "Please type the watermark text, for example your name and contact information, before you start.",
                  TBoxIcon::Error, TBoxButtons::Ok);
        // The ready page left "Start" on Next, and the watermark page does not set the label
        // itself, so it is reset here.
        FButtons.Next = "&Next >";
        Show(PageWatermark);
        FView.FocusBox();
        return;
    }
    // Cancel in the question keeps the user on the ready page; Yes or No goes on to the run page.
    if (FPage == PageReady && !ConfirmDrivesThatEraseAtOnce()) return;
    Show(FPage + 1);
}

void TWizard::Back() {
    // Back does nothing on the welcome page, during a run, and on the run and result pages.
    if (FRunning || FPage == PageWelcome || FPage >= PageRun) return;
    Show(FPage - 1);
}

void TWizard::Exit() {
    // While running, only a Yes sets the stop flags, and the window stays open; No changes
    // nothing.
    if (FRunning) {
        const TBoxAnswer answer =
            Say("Please confirm",
                "Are you sure you want to cancel?\r\n\r\nIf you cancel now, the watermark may not be written on the "
                "entire free surface of your hard drive(s).",
                TBoxIcon::Question, TBoxButtons::YesNo);
        if (answer == TBoxAnswer::Yes) {
            // The flag of the drive being written, and the run's own: a Yes between two drives
            // (or while one is read back) stops the run as well.
            FEraser.SetStopRequested(true);
            FStopAsked = true;
        }
        return;
    }
    FView.CloseWindow();
}

// A false result keeps the window open, and Run closes it when the run ends.
bool TWizard::CloseRequested() {
    // The close box does not stop a run: the program ends when the run has.
    if (!FRunning) return true;
    FCloseAfterRun = true;
    return false;
}

void TWizard::SetTicked(size_t Row, bool Ticked) {
    // A row number past the list is ignored.
    if (Row < FDrives.size()) FDrives[Row].Ticked = Ticked;
}

void TWizard::SetKeptMark(bool Keep, int Mebibytes) {
    FKeepMark = Keep;
    // A size of zero or less keeps the previous size, but Keep is still applied.
    if (Mebibytes > 0) FKeptMarkMiB = Mebibytes;
}

// A box whose text cannot be converted counts as different and is overwritten; an error while
// loading the file goes to the caller.
void TWizard::LoadWatermarkFileIntoBox(const std::string& FileName) {
    const std::string text = marking::LoadWatermarkFile(FileName);
    bool same = false;
    try {
        same = text == FView.BoxText();
    } catch (const marking::EWatermarkTextError&) {
    }
    if (!same) FView.SetBoxText(text);
}

// This load and SaveWatermark report file errors through ShowError instead of throwing.
void TWizard::LoadWatermark(const std::string& FileName) {
    try {
        LoadWatermarkFileIntoBox(FileName);
    } catch (const std::exception& error) {
        FView.ShowError(error.what());
    }
}

void TWizard::SaveWatermark(const std::string& FileName) {
    const std::optional<std::string> text = Watermark();
    if (!text) return;
    try {
        marking::SaveWatermarkFile(FileName, *text);
    } catch (const std::exception& error) {
        FView.ShowError(error.what());
    }
}

// Letters follow row order and are upper-cased, and rows with letter 0 are skipped: ticked rows c
// and E with D unticked give "CE".
std::string TWizard::SelectedDrives() const {
    std::string letters;
    for (const TDriveListRow& drive : FDrives)
        if (drive.Ticked && drive.Row.Letter != 0) letters += UpperLetter(drive.Row.Letter);
    return letters;
}

void TWizard::ReadDrives() {
    // A drive keeps its tick while the same volume is mounted there; one that went away leaves
    // the list, one that came joins it.
    const std::vector<TDriveListRow> before = std::move(FDrives);
    // A moved-from vector has no guaranteed content, so it is cleared before the rows are
    // refilled.
    FDrives.clear();
    for (marking::TDriveRow& row : marking::ReadDriveRows()) {
        // An empty ShownDrives lists every drive; otherwise only the drives whose upper-case
        // letter is in it.
        if (!FOptions.ShownDrives.empty() && FOptions.ShownDrives.find(UpperLetter(row.Letter)) == std::string::npos)
            continue;
        TDriveListRow drive;
        drive.Risks = Trimmed(marking::RiskLines(row.Risks));
        drive.ErasesAtOnce = marking::ErasesAtOnce(row.Risks);
        drive.Choice = marking::ChooseDrive(UpperLetter(row.Letter));
        // A tick survives only for a row with the same letter that was ticked, and only when both
        // the old and new rows have a choice with equal Identity; a drive without a choice always
        // starts unticked.
        for (const TDriveListRow& was : before)
            if (was.Row.Letter == row.Letter && was.Ticked && was.Choice && drive.Choice &&
                was.Choice->Identity == drive.Choice->Identity)
                drive.Ticked = true;
        drive.Row = std::move(row);
        FDrives.push_back(std::move(drive));
    }
}

void TWizard::PreselectFixedDrives() {
    platform::IPlatform& os = platform::Platform();
    for (TDriveListRow& drive : FDrives) {
        // A drive that erases freed blocks at once would lose the mark seconds after the run.
        if (os.GetDriveType(drive.Row.RootPath) == platform::DRIVE_FIXED)
            drive.Ticked = !drive.ErasesAtOnce;
        else
            drive.Cut = true;
    }
}

TReadyPage TWizard::Ready() const {
    TReadyPage ready;
    std::vector<std::string> lines;
    for (const TDriveListRow& drive : FDrives) {
        // Only ticked drives with risk text add a line such as "Drive C: <risks>", and only those
        // drives can turn on the kept-mark offer.
        if (!drive.Ticked || drive.Risks.empty()) continue;
        lines.push_back("Drive " + std::string(1, UpperLetter(drive.Row.Letter)) + ": " + drive.Risks);
        ready.OfferKeptMark = ready.OfferKeptMark || drive.ErasesAtOnce;
    }
    ready.Risks = Joined(lines, "\n");
    return ready;
}

bool TWizard::ConfirmDrivesThatEraseAtOnce() {
    std::vector<std::string> drives;
    for (const TDriveListRow& drive : FDrives)
        if (drive.Ticked && drive.ErasesAtOnce) drives.push_back(std::string(1, UpperLetter(drive.Row.Letter)) + ":");
    // With no such drive, the kept mark is turned off and the run goes ahead without asking.
    if (drives.empty()) {
        FKeepMark = false;
        return true;
    }
    const TBoxAnswer answer =
        Say(WizardTitle,
            "Drive(s) " + Joined(drives, ", ") +
                " erase freed blocks at once (discard/TRIM): the watermark written on their free space will be gone "
                "a few seconds after the run.\r\n\r\nDo you want to keep a mark of " +
                std::to_string(FKeptMarkMiB) +
                " MiB on each drive? It is a hidden file filled with the watermark, which no trim erases.\r\n\r\n"
                "Yes: keep the mark and write the free space. No: write the free space only. Cancel: go back.",
            TBoxIcon::Question, TBoxButtons::YesNoCancel);
    if (answer == TBoxAnswer::Cancel) return false;
    FKeepMark = answer == TBoxAnswer::Yes;
    return true;
}

std::optional<TMessage> TWizard::LeftoverQuestion(const std::vector<std::string>& Files) {
    if (Files.empty()) return std::nullopt;
    // The question names the drives that hold them, as the user knows them.
    std::map<char, int> perDrive;
    // Files are counted by their upper-cased first character, and std::map orders the drives by
    // letter: "C:\a", "c:\b" and "E:\c" give two files on C and one on E.
    for (const std::string& file : Files) ++perDrive[UpperLetter(file.front())];
    std::vector<std::string> where;
    for (const auto& [letter, count] : perDrive) {
        const std::optional<marking::TDriveChoice> drive = marking::ChooseDrive(letter);
        // A drive that can no longer be chosen is named by its bare letter, such as "E:".
        const std::string label = drive ? marking::DriveLabel(*drive) : std::string(1, letter) + ":";
        where.push_back("Drive " + label + ": " + std::to_string(count) + " file(s)");
    }
    return TMessage{WizardTitle,
                    "Quillmore Ferrovane has detected that the last time you have used the program, it was unable to "
                    "complete the process because of a system crash or other fatal error. As a result, one or several "
                    "temporary files created by Quillmore Ferrovane to write the watermark remained on disk and are "
                    "now wasting disk space.\r\n\r\n" +
                        Joined(where, "\r\n") +
                        "\r\n\r\nDo you want to delete the temporary file(s) and free the wasted disk space?",
                    TBoxIcon::Question, TBoxButtons::YesNo};
}

void TWizard::CleanUpLeftoverFiles() {
    std::vector<std::string> roots;
    // The search covers the roots of all listed drives, ticked or not.
    for (const TDriveListRow& drive : FDrives) roots.push_back(drive.Row.RootPath);
    const std::vector<std::string> files = marking::FindLeftoverFiles(roots);
    const std::optional<TMessage> question = LeftoverQuestion(files);
    // A file that cannot be deleted stays; the question comes again at the next start.
    if (question && FView.Ask(*question) == TBoxAnswer::Yes) (void)marking::DeleteLeftoverFiles(files);
}

void TWizard::Progress(int64_t Done, int64_t Total) {
    // Percent is truncated, not rounded: 1500 of 4000 bytes gives 37.5, shown as 37; a zero or
    // negative total shows 0.
    const double percent =
        Total > 0 ? std::trunc(static_cast<double>(Done) * 100.0 / static_cast<double>(Total)) : 0.0;
    const int value = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    // Only a changed percent goes to the view, but messages are pumped on every call.
    if (value != FShownPercent) {
        FShownPercent = value;
        FView.ShowProgress(value);
    }
    // The only moment the window reacts during a run: repaint, Cancel, Help, About, close box.
    FView.ProcessMessages();
}

void TWizard::Run() {
    // FStopAsked is reset at the start, so a Yes from an earlier run cannot stop this one.
    FRunning = true;
    FStopAsked = false;
    TRunReport report;
    std::string escaped;  // an error that left the run, shown once the result page is up
    try {
        const std::string letters = SelectedDrives();
        marking::TMarkingRun run(FEraser, FOptions.WriteSize);
        std::string problem;
        if (run.Prepare(FView.BoxText(), problem)) {  // the ready page's Next has let it through
            std::vector<std::string> failures;
            std::vector<std::string> notes;
            bool written = false;  // at least one drive got its watermark
            bool aborted = false;
            marking::TRunOptions options;
            // MiB become bytes with <<20: 64 MiB gives 67,108,864 bytes; without a kept mark, the
            // option keeps its default.
            if (FKeepMark) options.KeptMarkBytes = static_cast<int64_t>(FKeptMarkMiB) << 20;
            // The run core writes drives on different devices at once, those on one device one
            // after the other; the window shows the drives at work and one figure for them.
            const auto named = [](std::string text, const std::vector<char>& drives) {
                text += drives.size() > 1 ? "s" : "";
                for (size_t i = 0; i < drives.size(); ++i) text += (i == 0 ? " " : ", ") + std::string(1, drives[i]) + ":";
                return text;
            };
            // Both callbacks capture locals by reference; this is sound because the run object and
            // the callbacks end with this block.
            run.OnRunProgress = [this, &named](const marking::TRunProgress& Now) {
                if (!Now.Writing.empty())
                    FView.ShowStatus(named("Now writing the watermark on the free space of drive", Now.Writing));
                else if (!Now.Checking.empty())
                    FView.ShowStatus(named("Now checking the watermark on drive", Now.Checking));
                Progress(Now.Done, Now.Total);
            };
            // Every drive runs the same sequence as in fvn; the window shows its events and results.
            run.OnDriveResult = [&](const marking::TDriveResult& result) {
                // After the first Stopped verdict, every later result is ignored.
                if (aborted) return;
                if (result.Verdict == marking::TVerdict::Stopped) {
                    aborted = true;
                    return;
                }
                // NoFreeSpace adds no summary line, but its notes are still listed.
                if (result.Verdict == marking::TVerdict::Marked ||
                    result.Verdict == marking::TVerdict::WrittenNotVerified)
                    written = true;
                // The run core's own words, as fvn prints them: the verdict first, then the notes.
                if (result.Verdict == marking::TVerdict::Failed) failures.push_back(result.Summary());
                else if (result.Verdict != marking::TVerdict::NoFreeSpace) notes.push_back(result.Summary());
                for (const std::string& note : result.Notes())
                    notes.push_back("Drive " + marking::DriveLabel(result.Drive) + ": " + note);
            };
            std::vector<marking::TDriveChoice> choices;
            for (const char letter : letters) {
                marking::TDriveChoice choice;
                // Without a matching row that has a choice, the drive is passed on with only its
                // letter set.
                choice.Letter = letter;
                for (const TDriveListRow& drive : FDrives)
                    if (UpperLetter(drive.Row.Letter) == letter && drive.Choice) choice = *drive.Choice;
                choices.push_back(choice);
            }
            if (!letters.empty())
                FView.ShowStatus(std::string("Now writing the watermark on the free space of drive ") + letters[0] + ":");
            // -1 is no valid percent, so the Progress(0, 1) call that follows always shows 0.
            FShownPercent = -1;
            Progress(0, 1);
            (void)run.MarkDrives(choices, options);
            // A Yes given through Exit counts as an abort even when no drive reported Stopped.
            aborted = aborted || FStopAsked;
            if (aborted) {
                report.Headline = "Writing the watermark was aborted.";
                report.HowToCheckVisible = false;
            } else if (failures.empty()) {
                report.Headline = "Writing the watermark was completed.";
                report.HowToCheckVisible = true;
            } else {
                report.Headline = "Writing the watermark failed on some drives.";
                // On partial failure, the how-to-check link appears only if at least one drive was
                // written.
                report.HowToCheckVisible = written;
            }
            if (!aborted) {
                std::vector<std::string> lines = failures;
                lines.insert(lines.end(), notes.begin(), notes.end());
                report.Details = Joined(lines, "\n");
                report.DetailsAreFailures = !failures.empty();
            }
        } else {
            // Not even the smallest buffers could be had, or the text cannot be written.
            report.Headline = "There was not enough memory to write the watermark.";
            report.HowToCheckVisible = false;
        }
    } catch (const std::exception& error) {
        escaped = error.what();
    } catch (...) {
        escaped = "Writing the watermark stopped because of an unexpected error.";
    }
    // An exception discards any partial report; its text is shown only after the result page is
    // up.
    if (!escaped.empty()) report = TRunReport{"Writing the watermark was not completed.", false, {}, false};
    // The flag is cleared before the result page and before CloseWindow, so both closing paths now
    // go through.
    FRunning = false;
    FView.ShowResult(report);
    Show(PageResult);
    if (!escaped.empty()) FView.ShowError(escaped);
    // A close box pressed during the run takes effect here, after the result has been shown.
    if (FCloseAfterRun) FView.CloseWindow();
}

}  // namespace writer
