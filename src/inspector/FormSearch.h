#pragma once
// TfrmSearch: the inspector's "Search watermark" dialog. It asks where to start, which way to
// go and what text to look for, has the window's logic run the search with its progress shown,
// and leaves where the text was found in its result fields.
#include <QDialog>
#include <QByteArray>
#include <cstdint>

#include "inspector/SectorSearch.h"
#include "inspector/logic/InspectorLogic.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace inspector {

class TfrmMain;
class TSectorSpinEdit;

class TfrmSearch : public QDialog {
    Q_OBJECT
public:
    // How the last showing ended, so the opener can tell "not found" from "not searched".
    using TSearchOutcome = inspector::TSearchOutcome;

    explicit TfrmSearch(TfrmMain* mainForm);
    ~TfrmSearch() override;

    // ---- Controls -----------------------------------------------------------------------------------
    QStackedWidget* ThePages = nullptr;
    // options page
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* rbSearchFromFirstSector = nullptr;
    QRadioButton* rbSearchFromLastSector = nullptr;
    QRadioButton* rbSearchFromSector = nullptr;
    TSectorSpinEdit* ediSearchFromSector = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QRadioButton* rbSearchForward = nullptr;
    QRadioButton* rbSearchBackward = nullptr;
    QLabel* ediSearchLabel = nullptr;
    QLineEdit* ediSearch = nullptr;
    QPushButton* cmdSearch = nullptr;
    QPushButton* cmdCancel = nullptr;
    // progress page
    QLabel* txtProgress = nullptr;
    QProgressBar* TheProgress = nullptr;
    QLabel* txtDirection = nullptr;
    QPushButton* cmdCancelSearch = nullptr;

    // ---- Fields -----------------------------------------------------------------------------------------
    bool CancelRequested = false;
    int64_t FoundSector = -1;
    int32_t FoundOffset = -1;
    int32_t FoundLength = 0;
    TSearchOutcome Outcome = TSearchOutcome::soNone;
    uint64_t UnreadableSectors = 0;
    // The last search's text (UTF-8), for Find Next and Find Previous.
    QByteArray LastText;

    // ---- Event handlers -------------------------------------------------------------------------------
    void FormShow();
    void cmdSearchClick();
    void cmdCancelClick();
    void cmdCancelSearchClick();
    // Find Next / Find Previous: the last text again from the last hit (or the caret), with the
    // progress page shown meanwhile.
    void FindAgain(bool forward);

    [[nodiscard]] bool Searching() const { return searching_; }

public slots:
    // Esc and the close box while searching ask the search to stop instead of leaving it
    // running behind a closed dialog.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetOuterHeight(int outerHeight);
    void SetProgressRange();
    void ShowProgressPage(const QString& text, TSearchDirection direction);
    // The logic's result in the fields.
    void TakeResult();

    TfrmMain* mainForm_;
    bool searching_ = false;
    bool findingAgain_ = false;
};

}  // namespace inspector
