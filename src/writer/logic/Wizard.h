#pragma once
// The wizard's decisions without a toolkit: which page follows which, what the three navigation
// buttons say, what the text page checks, which drives are listed and ticked, what the ready page
// warns of, the run through the run core with its progress, Cancel and results, and the start-up
// question about leftover files. A window (Qt or Win32) shows what it is told through
// IWizardView and passes on what the user did; it decides nothing of this itself.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/SpaceEraser.h"
#include "marking/DriveChoice.h"
#include "marking/DriveRows.h"
#include "marking/MarkingDefaults.h"

namespace writer {

// The six pages, in the order Next walks them.
enum TPage : int { PageWelcome = 0, PageWatermark, PageDrives, PageReady, PageRun, PageResult };
inline constexpr int PageCount = 6;

// The application title: the caption of the window and of its message boxes.
inline constexpr const char* WizardTitle = "Quillmore Ferrovane";

struct TNavigationButtons {
    std::string Back = "< &Back";
    std::string Next = "&Next >";
    std::string Exit = "Exit";
    bool BackVisible = true;
    bool BackEnabled = false;
    bool NextVisible = true;
    bool NextEnabled = true;
    bool operator==(const TNavigationButtons&) const = default;
};

enum class TBoxIcon { Question, Error };
enum class TBoxButtons { Ok, YesNo, YesNoCancel };
enum class TBoxAnswer { Ok, Yes, No, Cancel };

// A modal message box: the window shows it with its own toolkit's box.
struct TMessage {
    std::string Caption;
    std::string Text;  // lines separated by CR LF
    TBoxIcon Icon = TBoxIcon::Error;
    TBoxButtons Buttons = TBoxButtons::Ok;
};

// One row of the drive list as the window shows it.
struct TDriveListRow {
    marking::TDriveRow Row;
    bool Ticked = false;
    bool Cut = false;           // shown dimmed: not a fixed drive
    std::string Risks;          // what may take a mark off it, one sentence a line; empty when nothing is known
    bool ErasesAtOnce = false;  // freed blocks are discarded at once
    std::optional<marking::TDriveChoice> Choice;  // the volume as the drive page showed it
};

// What the ready page shows besides its fixed text.
struct TReadyPage {
    std::string Risks;          // "Drive E: ...", one line each; empty: nothing to warn of
    bool OfferKeptMark = false;  // the kept-mark option, for drives that erase their free space at once
};

// The result page.
struct TRunReport {
    std::string Headline;          // txtDone
    bool HowToCheckVisible = false;
    std::string Details;           // the drives' verdicts (with the read-back figure) and notes, one a line
    bool DetailsAreFailures = false;  // some drive failed: shown as a warning
};

class IWizardView {
public:
    virtual ~IWizardView() = default;
    // Switches the page container; the wizard has set the page's content before.
    virtual void ShowPage(int Page) = 0;
    virtual void ShowButtons(const TNavigationButtons& Buttons) = 0;
    virtual TBoxAnswer Ask(const TMessage& Message) = 0;
    // The watermark text box as bytes of the system's own text (marking::WatermarkOfText),
    // lines joined by CR LF. Throws marking::EWatermarkTextError for characters that text cannot
    // hold (the ANSI code page on Windows).
    [[nodiscard]] virtual std::string BoxText() const = 0;
    virtual void SetBoxText(const std::string& Text) = 0;
    virtual void FocusBox() = 0;
    // All rows anew (the list was read again), then only their ticks and dimmed states.
    virtual void ShowDriveRows(const std::vector<TDriveListRow>& Rows) = 0;
    virtual void ShowTicks(const std::vector<TDriveListRow>& Rows) = 0;
    virtual void ShowReady(const TReadyPage& Ready) = 0;
    // The run's status line and gauge (0..100), and a moment for the window to react.
    virtual void ShowStatus(const std::string& Text) = 0;
    virtual void ShowProgress(int Percent) = 0;
    virtual void ProcessMessages() = 0;
    virtual void ShowResult(const TRunReport& Report) = 0;
    // The standard error box of an action that failed: the text, the title, the error icon, OK.
    virtual void ShowError(const std::string& Text) = 0;
    // Closes the window, which ends the program.
    virtual void CloseWindow() = 0;
};

struct TWizardOptions {
    std::string ProgramFolder;         // where "default.fvn" is read and "nextrun.dat" written
    // Which "default.fvn" the text page loads, asked each time; empty: the one in ProgramFolder.
    std::function<std::string()> DefaultWatermarkFile;
    std::string NextRunFile;           // empty: "nextrun.dat" in ProgramFolder
    std::function<std::chrono::year_month_day()> Today;  // empty: the local date
    int32_t WriteSize = marking::RecommendedWriteSize;
    // The drive letters the wizard lists, in upper case; empty: every drive. Tests that run the
    // program make their own volumes, and it must not list, tick or write any other.
    std::string ShownDrives;
};

class TWizard {
public:
    TWizard(IWizardView& View, TSpaceEraser& Eraser, TWizardOptions Options);
    TWizard(const TWizard&) = delete;
    TWizard& operator=(const TWizard&) = delete;

    // The window's creation, after it restored its place: "nextrun.dat" (not when restoring the
    // place failed: one guard holds both), the welcome page, and the question about leftover
    // files. Nothing here stops the program.
    void Start(bool WriteNextRun = true);
    // Bytes per write call of the next run.
    void SetWriteSize(int32_t Bytes) { FOptions.WriteSize = Bytes; }

    // What the user did.
    void Next();
    void Back();
    void Exit();   // Exit, or Cancel during the run
    // The window's close box: true when the window may close now; during a run it closes when
    // the run has ended.
    [[nodiscard]] bool CloseRequested();
    void SetTicked(size_t Row, bool Ticked);
    void SetKeptMark(bool Keep, int Mebibytes);
    // The load and save links; failures come as error boxes.
    void LoadWatermark(const std::string& FileName);
    void SaveWatermark(const std::string& FileName);

    [[nodiscard]] int Page() const { return FPage; }
    [[nodiscard]] bool Running() const { return FRunning; }
    [[nodiscard]] const TNavigationButtons& Buttons() const { return FButtons; }
    [[nodiscard]] const std::vector<TDriveListRow>& Drives() const { return FDrives; }
    // Upper-case letters of the ticked drives in row order ("CE").
    [[nodiscard]] std::string SelectedDrives() const;
    [[nodiscard]] bool KeptMark() const { return FKeepMark; }
    [[nodiscard]] int KeptMarkMebibytes() const { return FKeptMarkMiB; }
    // The question at start-up about leftover files, or nothing when there are none.
    [[nodiscard]] static std::optional<TMessage> LeftoverQuestion(const std::vector<std::string>& Files);

private:
    void Show(int Page);
    // Throws EWatermarkFileError.
    void LoadWatermarkFileIntoBox(const std::string& FileName);
    void SetUp(int Page);
    void ReadDrives();
    void PreselectFixedDrives();
    [[nodiscard]] TReadyPage Ready() const;
    [[nodiscard]] bool ConfirmDrivesThatEraseAtOnce();
    void CleanUpLeftoverFiles();
    void Run();
    void Progress(int64_t Done, int64_t Total);
    // The box's text, or nothing after the error box that says which characters it cannot be.
    [[nodiscard]] std::optional<std::string> Watermark();
    [[nodiscard]] TBoxAnswer Say(const std::string& Caption, const std::string& Text, TBoxIcon Icon, TBoxButtons Buttons);

    IWizardView& FView;
    TSpaceEraser& FEraser;
    TWizardOptions FOptions;
    int FPage = PageWelcome;
    TNavigationButtons FButtons;
    std::vector<TDriveListRow> FDrives;
    bool FKeepMark = false;
    int FKeptMarkMiB;
    bool FRunning = false;
    bool FCloseAfterRun = false;
    bool FStopAsked = false;  // Cancel was answered Yes during this run
    int FShownPercent = -1;
};

}  // namespace writer
