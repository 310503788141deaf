#pragma once
// The writer's one main window: a six-page wizard (welcome, watermark text, drives, ready,
// progress, result) that conducts the free-space eraser over the ticked drives.
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <QString>
#include <QWidget>

#include "engine/SpaceEraser.h"
#include "marking/MarkingRun.h"
#include "writer/logic/Wizard.h"

class QFileDialog;
class QFrame;
class QLabel;
class QCheckBox;
class QPlainTextEdit;
class QSpinBox;
class QTreeWidgetItem;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace writer {

class TLinkLabel;
class TuduDriveListView;

// What the window takes from its surroundings; tests put their own folder and date here.
struct TMainOptions {
    QString ProgramFolder;                                // empty: the executable's folder
    std::function<std::chrono::year_month_day()> Today;  // empty: the local date
};

// The window shows what the toolkit-free wizard (writer/logic/Wizard.h) says and passes on what
// the user did; the Win32 window does the same with the same wizard.
class TfrmMain : public QWidget, public IWizardView {
    Q_OBJECT
public:
    // The registry key and section of the window place.
    static inline const QString SettingsKey = QStringLiteral("Software\\Ferrovane\\Ferrovane");
    static inline const QString SettingsSection = QStringLiteral("Options");

    explicit TfrmMain(TMainOptions Options = {}, QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // ---- Controls --------------------------------------------------------------------------
    QLabel* imgLeft = nullptr;  // the navy panel with its picture
    QWidget* panButtons = nullptr;
    QFrame* bvlButtons = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdAbout = nullptr;
    QPushButton* cmdBack = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdExit = nullptr;
    QStackedWidget* TheNotebook = nullptr;
    QWidget* page0 = nullptr;
    QWidget* page1 = nullptr;
    QWidget* page2 = nullptr;
    QWidget* page3 = nullptr;
    QWidget* page4 = nullptr;
    QWidget* page5 = nullptr;
    QPlainTextEdit* memWelcome = nullptr;  // the read-only six lines on page0
    QPlainTextEdit* memWatermark = nullptr;
    TLinkLabel* txtButtonLoadWatermark = nullptr;
    TLinkLabel* txtButtonSaveWatermark = nullptr;
    TuduDriveListView* lvDrives = nullptr;
    QLabel* txtNowAplying = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* txtDone = nullptr;
    TLinkLabel* txtHowToCheck = nullptr;
    QLabel* txtFailures = nullptr;  // the drives that could not be written, and why
    QLabel* txtRisks = nullptr;       // ready page: what may take the mark off the ticked drives
    QCheckBox* chkKeepMark = nullptr;  // ready page: keep a mark on drives that erase their free space
    QSpinBox* spinKeepMark = nullptr;  // its size in MiB
    QLabel* txtKeepMarkWhere = nullptr;
    QFileDialog* dlgOpen = nullptr;
    QFileDialog* dlgSave = nullptr;
    std::unique_ptr<TSpaceEraser> TheSpaceEraser;

    // Upper-case letters of the ticked drives in row order ("CE").
    QString SelectedDrives;
    // Bytes per write call of a run.
    int32_t RunWriteSize = marking::RecommendedWriteSize;

    // ---- Handlers --------------------------------------------------------------------------
    void FormCreate();
    void FormClose();
    void cmdNextClick();
    void cmdBackClick();
    void cmdExitClick();
    void cmdHelpClick();
    void cmdAboutClick();
    void txtHowToCheckClick();
    void txtButtonLoadWatermarkClick();
    void txtButtonSaveWatermarkClick();
    void lvDrivesDblClick() {}

    // ---- What the wizard says --------------------------------------------------------------
    void ShowPage(int Page) override;
    void ShowButtons(const TNavigationButtons& Buttons) override;
    TBoxAnswer Ask(const TMessage& Message) override;
    [[nodiscard]] std::string BoxText() const override { return WatermarkText(); }
    void SetBoxText(const std::string& Text) override;
    void FocusBox() override;
    void ShowDriveRows(const std::vector<TDriveListRow>& Rows) override;
    void ShowTicks(const std::vector<TDriveListRow>& Rows) override;
    void ShowReady(const TReadyPage& Ready) override;
    void ShowStatus(const std::string& Text) override;
    void ShowProgress(int Percent) override;
    void ProcessMessages() override;
    void ShowResult(const TRunReport& Report) override;
    void ShowError(const std::string& Text) override;
    void CloseWindow() override;

    // ---- Operations ------------------------------------------------------------------------
    // SelectedDrives as the wizard has the ticks.
    void CollectSelectedDrives();
    // Puts a watermark file into the text box; throws EWatermarkFileError.
    void LoadWatermark(const QString& FileName);
    // Saves the text box's watermark; throws EWatermarkFileError.
    void SaveWatermark(const QString& FileName);
    // The watermark as the run writes it: the box's lines joined by CR LF, local 8-bit.
    [[nodiscard]] std::string WatermarkText() const;
    [[nodiscard]] const QString& ProgramFolder() const { return FProgramFolder; }

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildWindow();
    void BuildPages();
    void KeptMarkChanged();

    QString FProgramFolder;
    std::function<std::chrono::year_month_day()> FToday;
    std::unique_ptr<TWizard> FWizard;
    bool FFillingList = false;  // the list is being filled: its item changes are ours
    QString FLastOpenFile;
    QString FLastSaveFile;
};

// "Arial" and "MS Sans Serif" drawn with the metric-compatible Liberation Sans.
void InstallFontSubstitutes();

}  // namespace writer
