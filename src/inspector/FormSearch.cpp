/*
 * Runs the inspector's modal watermark search dialog, which is a QStackedWidget with an options
 * page (index 0) and a progress page (index 1). The constructor builds both pages at fixed pixel
 * positions and installs two callbacks on mainForm_->Logic: one updates the gauge and text with
 * each sector, and one pumps Qt events and returns CancelRequested. cmdSearchClick and FindAgain
 * both switch to the progress page, set searching_, run the logic's search on the calling thread,
 * and then copy the logic's result into the public fields through TakeResult. findingAgain_ keeps
 * showEvent from resetting the dialog while FindAgain shows it, and searching_ turns Esc and the
 * close box into a cancel request.
 */
#include "inspector/FormSearch.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "common/CenterFormOverQt.h"
#include "inspector/FormMain.h"
#include "inspector/SectorSpinEdit.h"

namespace inspector {

namespace {
// The caption and borders of a dialog frame; the heights below are outer heights, as a window
// manager draws them, and the client area is what is left.
constexpr int kNonClientHeight = 25;
constexpr int kClientWidth = 496;

// Makes a 75x25 button at the given position that never acts as the default, so no key press in
// the dialog can trigger it implicitly.
QPushButton* NewButton(const QString& text, QWidget* parent, int left, int top) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(left, top, 75, 25);
    // No default button: Enter in the text edit does not start a search.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
}  // namespace

// CustomizeWindowHint limits the frame to the listed hints, which here are the title and the close
// box.
TfrmSearch::TfrmSearch(TfrmMain* mainForm)
    : QDialog(mainForm, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::CustomizeWindowHint),
      mainForm_(mainForm) {
    setWindowTitle(QStringLiteral("Search watermark"));
    setModal(true);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    setFont(arial);
    // This is the options page's client height, the same value FormShow later sets: cmdSearch at y
    // 268, plus 65 gives an outer height of 333, minus kNonClientHeight 25 gives 308.
    setFixedSize(kClientWidth, 308);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ThePages = new QStackedWidget(this);
    layout->addWidget(ThePages);

    // ---- Options page -------------------------------------------------------------------------------
    auto* options = new QWidget(ThePages);
    ThePages->addWidget(options);
    GroupBox1 = new QGroupBox(QStringLiteral(" Where to start the search "), options);
    GroupBox1->setGeometry(8, 8, 480, 110);
    rbSearchFromFirstSector = new QRadioButton(QStringLiteral("Search from the first sector"), GroupBox1);
    rbSearchFromFirstSector->move(14, 26);
    rbSearchFromLastSector = new QRadioButton(QStringLiteral("Search from the last sector"), GroupBox1);
    rbSearchFromLastSector->move(14, 52);
    rbSearchFromSector = new QRadioButton(QStringLiteral("Search from sector"), GroupBox1);
    rbSearchFromSector->move(14, 78);
    for (QRadioButton* rb : {rbSearchFromFirstSector, rbSearchFromLastSector, rbSearchFromSector}) rb->adjustSize();
    ediSearchFromSector = new TSectorSpinEdit(GroupBox1);
    ediSearchFromSector->setGeometry(rbSearchFromSector->x() + rbSearchFromSector->width() + 8, 75, 130, 24);
    rbSearchFromLastSector->setChecked(true);

    GroupBox2 = new QGroupBox(QStringLiteral(" Search direction "), options);
    GroupBox2->setGeometry(8, 126, 480, 80);
    rbSearchForward = new QRadioButton(QStringLiteral("Forward"), GroupBox2);
    rbSearchForward->move(14, 26);
    rbSearchBackward = new QRadioButton(QStringLiteral("Backward"), GroupBox2);
    rbSearchBackward->move(14, 52);
    rbSearchForward->adjustSize();
    rbSearchBackward->adjustSize();
    rbSearchBackward->setChecked(true);

    ediSearchLabel = new QLabel(QStringLiteral("Text from the watermark to search: "), options);
    ediSearchLabel->adjustSize();
    ediSearch = new QLineEdit(options);
    ediSearch->setMaxLength(static_cast<int>(TSectorSearch::MaxTextBytes));
    // The edit starts 3 px after the label and runs to x 488, so a longer label text gives a
    // narrower edit.
    const int editLeft = 8 + ediSearchLabel->width() + 3;
    ediSearch->setGeometry(editLeft, 222, 488 - editLeft, 24);
    // Centres the label vertically on the 24 px edit at y 222.
    ediSearchLabel->move(8, 222 + (24 - ediSearchLabel->height()) / 2);
    ediSearchLabel->setBuddy(ediSearch);

    cmdSearch = NewButton(QStringLiteral("Search"), options, 318, 268);
    cmdCancel = NewButton(QStringLiteral("Cancel"), options, 405, 268);

    // Tab order starts at the Search button and ends in the text edit.
    setTabOrder(cmdSearch, cmdCancel);
    setTabOrder(cmdCancel, rbSearchFromFirstSector);
    setTabOrder(rbSearchFromFirstSector, rbSearchFromLastSector);
    setTabOrder(rbSearchFromLastSector, rbSearchFromSector);
    setTabOrder(rbSearchFromSector, ediSearchFromSector);
    setTabOrder(ediSearchFromSector, rbSearchForward);
    setTabOrder(rbSearchForward, rbSearchBackward);
    setTabOrder(rbSearchBackward, ediSearch);

    // ---- Progress page ------------------------------------------------------------------------------
    auto* progress = new QWidget(ThePages);
    ThePages->addWidget(progress);
    txtProgress = new QLabel(progress);
    txtProgress->move(16, 24);
    TheProgress = new QProgressBar(progress);
    TheProgress->setGeometry(16, 50, 465, 20);
    TheProgress->setTextVisible(false);
    // A 0..0 range shows Qt's busy indicator until SetProgressRange gives the bar the logic's
    // maximum.
    TheProgress->setRange(0, 0);
    TheProgress->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #808080; background: white; }"
                                              "QProgressBar::chunk { background: navy; }"));
    txtDirection = new QLabel(progress);
    txtDirection->setGeometry(16, 84, 465, 18);
    txtDirection->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    cmdCancelSearch = NewButton(QStringLiteral("Cancel"), progress, 210, 128);

    connect(cmdSearch, &QPushButton::clicked, this, &TfrmSearch::cmdSearchClick);
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmSearch::cmdCancelClick);
    connect(cmdCancelSearch, &QPushButton::clicked, this, &TfrmSearch::cmdCancelSearchClick);

    // Called by the logic with each sector it reaches, and the logic maps that sector to the gauge
    // value and text. adjustSize is needed because the label has no fixed width.
    mainForm_->Logic.OnSearchProgress = [this](uint64_t sector) {
        TheProgress->setValue(mainForm_->Logic.GaugeValue(sector));
        txtProgress->setText(QString::fromUtf8(mainForm_->Logic.ProgressText(sector).c_str()));
        txtProgress->adjustSize();
    };
    // While the search runs on this thread, processEvents lets the Cancel click and Esc be
    // handled. The return value is CancelRequested, which cmdCancelSearchClick sets.
    mainForm_->Logic.OnSearchMessages = [this] {
        QCoreApplication::processEvents();
        return CancelRequested;
    };
}

// Both callbacks capture this, so they are cleared before the dialog goes away and the logic
// cannot call into a destroyed dialog.
TfrmSearch::~TfrmSearch() {
    mainForm_->Logic.OnSearchProgress = nullptr;
    mainForm_->Logic.OnSearchMessages = nullptr;
}

// Turns an outer frame height into the fixed client size; the width stays kClientWidth.
void TfrmSearch::SetOuterHeight(int outerHeight) { setFixedSize(kClientWidth, outerHeight - kNonClientHeight); }

void TfrmSearch::showEvent(QShowEvent* event) {
    // Only shows the program asked for are reset. Shows from the window system are skipped, and so
    // are FindAgain's shows, which set up the progress page themselves.
    if (!event->spontaneous() && !findingAgain_) FormShow();
    QDialog::showEvent(event);
}

void TfrmSearch::SetProgressRange() { TheProgress->setRange(0, mainForm_->Logic.GaugeMaximum()); }

void TfrmSearch::FormShow() {
    SetOuterHeight(cmdSearch->y() + 65);
    common::CenterFormOver(mainForm_, this);
    // The fields start from the logic's cleared result, not from the last showing's hit.
    mainForm_->Logic.ForgetResult();
    TakeResult();
    SetProgressRange();
    ediSearchFromSector->SetRange(0, mainForm_->Logic.SearchFromSectorMaximum());
    // Proposes the logic's current sector as the start; SetRange first keeps the value inside
    // 0..SearchFromSectorMaximum.
    ediSearchFromSector->SetValue(mainForm_->Logic.CurrentSector());
    ThePages->setCurrentIndex(0);
}

void TfrmSearch::ShowProgressPage(const QString& text, TSearchDirection direction) {
    ThePages->setCurrentIndex(1);
    // cmdCancelSearch at y 128, plus 65 gives 193 outer and 168 client, so the dialog shrinks and
    // has to be centred again.
    SetOuterHeight(cmdCancelSearch->y() + 65);
    common::CenterFormOver(mainForm_, this);
    setWindowTitle(QString::fromUtf8(TInspectorLogic::SearchCaption(text.toStdString()).c_str()));
    txtDirection->setText(QString::fromUtf8(TInspectorLogic::DirectionText(direction).c_str()));
}

void TfrmSearch::TakeResult() {
    const TInspectorLogic::TSearchState& result = mainForm_->Logic.Search();
    // The text is kept as UTF-8 bytes and decoded again by FindAgain for the caption.
    LastText = QByteArray::fromStdString(result.LastText);
    FoundSector = result.FoundSector;
    FoundOffset = result.FoundOffset;
    FoundLength = result.FoundLength;
    Outcome = result.Outcome;
    UnreadableSectors = result.UnreadableSectors;
}

void TfrmSearch::cmdSearchClick() {
    TSearchOptions options;
    // The first sector is checked first, then a given sector; "last sector" is the fallback when
    // neither is checked.
    options.Start = rbSearchFromFirstSector->isChecked() ? TSearchStart::ssFirstSector
                    : rbSearchFromSector->isChecked()    ? TSearchStart::ssSector
                                                         : TSearchStart::ssLastSector;
    // FromSector is filled in whatever start is chosen.
    options.FromSector = ediSearchFromSector->Value();
    options.Direction = rbSearchForward->isChecked() ? TSearchDirection::sdForward : TSearchDirection::sdBackward;
    options.Text = ediSearch->text().toStdString();
    ShowProgressPage(ediSearch->text(), options.Direction);
    // CancelRequested is reset before each run so an old cancel cannot stop the new search.
    CancelRequested = false;
    searching_ = true;
    // RunSearch returns only when the search ends, and events are pumped through OnSearchMessages
    // meanwhile.
    mainForm_->Logic.RunSearch(options);
    searching_ = false;
    TakeResult();
    // Accepts whether the text was found, not found or cancelled; Outcome tells these apart.
    accept();
}

void TfrmSearch::FindAgain(bool forward) {
    mainForm_->Logic.ForgetResult();
    TakeResult();
    // The drive may have changed since the dialog was last shown.
    SetProgressRange();
    // The progress range is refreshed before the page is shown, but the sector edit is left alone
    // because the options page stays hidden.
    ShowProgressPage(QString::fromUtf8(LastText), forward ? TSearchDirection::sdForward : TSearchDirection::sdBackward);
    // Shown without FormShow's reset, modal as the dialog always is, for as long as it runs.
    findingAgain_ = true;
    setWindowModality(Qt::ApplicationModal);
    show();
    CancelRequested = false;
    searching_ = true;
    mainForm_->Logic.FindAgain(forward);
    searching_ = false;
    TakeResult();
    // Hidden directly instead of through accept, so no dialog result is set for a Find Next or
    // Find Previous.
    hide();
    findingAgain_ = false;
    // F3 again goes to the window, as before the dialog showed.
    mainForm_->activateWindow();
}

// Goes straight to QDialog::reject, past the override; the options page holding this button is
// only visible while no search runs.
void TfrmSearch::cmdCancelClick() { QDialog::reject(); }

// Only raises the flag; the search sees it the next time it calls OnSearchMessages.
void TfrmSearch::cmdCancelSearchClick() { CancelRequested = true; }

// While a search runs, Esc and the close box only request a cancel and the dialog stays open until
// the search returns.
void TfrmSearch::reject() {
    if (searching_) {
        cmdCancelSearchClick();
        return;
    }
    QDialog::reject();
}

}  // namespace inspector
