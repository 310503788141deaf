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

class TfrmMain : public QWidget {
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
    void TheNotebookPageChanged(int Index);
    void cmdNextClick();
    void cmdBackClick();
    void cmdExitClick();
    void cmdHelpClick();
    void cmdAboutClick();
    void txtHowToCheckClick();
    void txtButtonLoadWatermarkClick();
    void txtButtonSaveWatermarkClick();
    void TheSpaceEraserShowProgress(TEraser* Sender, int64_t Progress);
    void lvDrivesDblClick() {}

    // ---- Operations ------------------------------------------------------------------------
    // Reads the mounted drives again into the list, keeping the ticks of drives still there.
    void RefreshDriveList();
    void CollectSelectedDrives();
    void PreselectFixedDrives();
    // The ready page's risks of the ticked drives, and the kept-mark option where one erases at once.
    void ShowRisksOfSelectedDrives();
    // Start on a drive that erases freed blocks at once asks first; false when the user went back.
    bool ConfirmDrivesThatEraseAtOnce();
    void CleanUpLeftoverFiles();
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
    void WriteNextRunDate();
    void RunWatermark();

    // The result page's lines for one drive that was not marked, or carries a note.
    void ReportDrive(const marking::TDriveResult& Result, QStringList& Failures, QStringList& Notes) const;
    // The row of a drive letter in the drive list; null when it has none.
    [[nodiscard]] QTreeWidgetItem* DriveRow(char Letter) const;

    QString FProgramFolder;
    std::function<std::chrono::year_month_day()> FToday;
    // Each listed drive as it was when the drive page showed it: the run marks that volume only.
    std::map<char, marking::TDriveChoice> FDriveChoices;
    char FCheckingDrive = 0;  // the drive whose raw volume is being read back
    QString FLastOpenFile;
    QString FLastSaveFile;
};

// "Arial" and "MS Sans Serif" drawn with the metric-compatible Liberation Sans.
void InstallFontSubstitutes();

}  // namespace writer
