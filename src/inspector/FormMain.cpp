/*
 * Builds the main window's widgets in code and links them to TInspectorLogic in both directions.
 * User actions on the picker, scroll bar, sector edit, search button and shortcuts go to Logic.
 * Logic calls back through the IInspectorView methods at the end to fill the labels, scroll bar,
 * picker and hex view. Logic gets this window as its view first and is started only after every
 * widget and connection exists. scrollPending_ and inScrollAction_ carry scroll bar state between
 * the action handler, the event filter and ShowScrollPosition.
 */
#include "inspector/FormMain.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "inspector/DrivePicker.h"
#include "inspector/FormSearch.h"
#include "inspector/HexView.h"
#include "inspector/UserPrompts.h"
#include "common/AdministratorRights.h"
#include "common/RightsRestart.h"

namespace inspector {

QString FormatSectorNumber(int64_t value) {
    QLocale locale;
    // Group separators are forced on even where the locale would omit them; in an English locale
    // 1234567 becomes "1,234,567".
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value));
}

namespace {
// Logic's strings are read as UTF-8.
QString Q(const std::string& text) { return QString::fromUtf8(text.c_str()); }
}  // namespace

TfrmMain::TfrmMain(platform::IPlatform& platform, QWidget* parent)
    : QWidget(parent),
      platform_(platform),
      Logic(platform),
      TheDirectDisk(Logic.TheDirectDisk),
      ReadBuffer(Logic.ReadBuffer),
      ViewBuffer(Logic.ViewBuffer) {
    Logic.SetView(this);
    const QString separator = QLocale().groupSeparator();
    // Only the separator's first code point is passed; an empty separator leaves Logic's default
    // in place.
    if (!separator.isEmpty()) Logic.SetGroupSeparator(separator.toUcs4().value(0));
    // Started from the menu where administrator rights could not be had: the launcher says why.
    Logic.SetRefusedReason(qEnvironmentVariable("FERROVANE_RIGHTS_REFUSED").trimmed().toStdString());
    // Removed once read, so processes started from here do not inherit it.
    qunsetenv("FERROVANE_RIGHTS_REFUSED");
    Logic.CanRestartWithRights = [this] {
        // Builds a temporary restarter only to ask whether a restart is available.
        return common::TRightsRestart(this, QCoreApplication::applicationDirPath(), QStringLiteral("fvnscan")).Available();
    };
    Logic.OnRestartWithRights = [this] { RestartWithRights(); };
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    setWindowTitle(ApplicationTitle);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    setFont(arial);
    move(69, 71);
    resize(680, 495);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    panTop = new QFrame(this);
    // Its children are placed by hand in panTopResize, which runs on this frame's resize events
    // through the event filter, not by the layout.
    panTop->setFixedHeight(145);
    layout->addWidget(panTop);

    Panel1 = new QFrame(panTop);
    Panel1->setAutoFillBackground(true);
    QPalette gray = Panel1->palette();
    gray.setColor(QPalette::Window, QColor(128, 128, 128));
    Panel1->setPalette(gray);

    Label1 = new QLabel(QStringLiteral("Select the disk drive you want to inspect:"), Panel1);
    QFont bold = arial;
    bold.setBold(true);
    Label1->setFont(bold);
    QPalette white = Label1->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(white);
    Label1->adjustSize();
    Label1->move(8, 22);

    cbDrives = new TDrivePicker(platform, Panel1);
    cbDrives->setGeometry(288, 18, 209, cbDrives->sizeHint().height());
    cbDrives->setIconSize(QSize(16, 16));

    Panel2 = new QFrame(Panel1);
    cmdSearch = new QPushButton(QStringLiteral("Search..."), Panel2);
    cmdSearch->setGeometry(47, 16, 75, 25);
    cmdSearch->setToolTip(QStringLiteral("Search the drive for a piece of the watermark (Ctrl+F)"));

    panTopScroller = new QFrame(panTop);
    QFont small = arial;
    small.setPixelSize(11);
    txtFirstSector = new QLabel(panTopScroller);
    txtFirstSector->setFont(small);
    txtFirstSector->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    txtLastSector = new QLabel(panTopScroller);
    txtLastSector->setFont(small);
    txtLastSector->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    ediCurSectorLabel = new QLabel(QStringLiteral("Current sector: "), panTopScroller);
    ediCurSectorLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ediCurSector = new QLineEdit(panTopScroller);
    ediCurSectorLabel->setBuddy(ediCurSector);
    TheSectorScroller = new QScrollBar(Qt::Horizontal, panTopScroller);
    TheSectorScroller->setMinimum(0);
    // The range stays 0 to 0, with page step 0, until Logic calls ShowScrollRange.
    TheSectorScroller->setMaximum(0);
    TheSectorScroller->setSingleStep(1);
    TheSectorScroller->setPageStep(0);

    TheHexViewer = new THexView(this);
    // With stretch 1, the hex view takes all height left by the fixed top panel and the status
    // bar.
    layout->addWidget(TheHexViewer, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);
    txtPosition = new QLabel(StatusBar1);
    txtPosition->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StatusBar1->addWidget(txtPosition, 1);

    actFindNext = new QAction(QStringLiteral("Find next"), this);
    actFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    actFindPrevious = new QAction(QStringLiteral("Find previous"), this);
    actFindPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    actGoToOffset = new QAction(QStringLiteral("Go to byte offset..."), this);
    actGoToOffset->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    for (QAction* a : {actFindNext, actFindPrevious, actGoToOffset}) {
        // Window context, with the actions added to both widgets, lets the shortcuts fire wherever
        // the focus is in the window.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        TheHexViewer->addAction(a);
    }
    connect(actFindNext, &QAction::triggered, this, [this] { FindAgain(true); });
    connect(actFindPrevious, &QAction::triggered, this, [this] { FindAgain(false); });
    connect(actGoToOffset, &QAction::triggered, this, &TfrmMain::GoToOffsetClick);
    // Each caret move hands Logic the caret position and the selection length together.
    connect(TheHexViewer, &THexView::CaretMoved, this,
            [this] { Logic.CaretMoved({TheHexViewer->CaretPosition(), TheHexViewer->SelectionLength()}); });

    // panTop is filtered for resizes, ediCurSector for Enter, and the scroll bar for the releases
    // that end a run of steps.
    panTop->installEventFilter(this);
    ediCurSector->installEventFilter(this);
    TheSectorScroller->installEventFilter(this);
    connect(cbDrives, &TDrivePicker::Change, this, &TfrmMain::cbDrivesChange);
    connect(TheSectorScroller, &QScrollBar::actionTriggered, this, &TfrmMain::OnScrollAction);
    connect(TheSectorScroller, &QScrollBar::sliderReleased, this, [this] {
        // A drag ends here rather than in the event filter, which skips releases while the slider
        // is down; Logic gets the final value as an absolute position.
        scrollPending_ = false;
        Logic.Scroll(TScrollCode::scPosition, TheSectorScroller->value());
    });
    connect(cmdSearch, &QPushButton::clicked, this, &TfrmMain::cmdSearchClick);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &TfrmMain::cmdSearchClick);

    // This comes last because Logic starts calling the view methods, so every widget and
    // connection must already exist.
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate() {
    // Loading is complete: the picker's first choice, reported like a user's, then C:.
    std::vector<char> letters;
    // Drive items are taken in table order; each text begins with its letter.
    for (int n = 0; n < cbDrives->DriveItemCount(); ++n) letters.push_back(cbDrives->itemText(cbDrives->DriveItem(n)).at(0).toLatin1());
    Logic.Start(letters);
    // Places the top panel's children once for its current width.
    panTopResize();
}

void TfrmMain::cbDrivesChange() {
    const int index = cbDrives->currentIndex();
    // -1 means no choice. The open entry never arrives as a choice: ChooseItem either turns it
    // into a device item or restores the earlier item without emitting Change.
    if (index < 0) return;
    switch (cbDrives->KindOf(index)) {
    case TDrivePicker::TItemKind::ikDrive: SelectDrive(cbDrives->itemText(index).at(0).toLatin1()); break;
    case TDrivePicker::TItemKind::ikDevice: SelectDevice(cbDrives->DevicePathOf(index)); break;
    case TDrivePicker::TItemKind::ikOpenDevice: break;
    }
}

void TfrmMain::RestartWithRights() {
    // Parented to the window, so it lives as long as the window; a refusal reason goes back to
    // Logic.
    auto* restart = new common::TRightsRestart(this, QCoreApplication::applicationDirPath(), QStringLiteral("fvnscan"));
    restart->OnRefused = [this](const QString& Reason) { Logic.RightsRefused(Reason.toStdString()); };
    // After the window has been shown: at start this runs before it is.
    QTimer::singleShot(0, restart, [restart] { restart->Start(); });
}

void TfrmMain::GoToOffsetClick() {
    if (!Logic.HasDrive()) return;
    // The prompt starts at the caret's byte in decimal. A cancel gives no value and nothing
    // happens; parsing the text is left to Logic.
    const std::optional<QString> typed =
        TUserPrompts::AskText(this, QStringLiteral("Go to byte offset"),
                              QStringLiteral("Byte offset on the drive (decimal, or hex after $ or 0x):"),
                              QString::number(Logic.CaretByte()));
    if (typed) Logic.GoToByteText(typed->toStdString());
}

void TfrmMain::panTopResize() {
    const int width = panTop->width();
    // Panel1 spans the top and Panel2 sits at its right edge. The scroller row lies below; its
    // scroll bar fills the bottom 19 pixels, with the two sector labels above.
    Panel1->setGeometry(0, 0, width, 57);
    Panel2->setGeometry(width - 136, 0, 136, 57);
    panTopScroller->setGeometry(8, 64, width - 16, 65);
    const int scrollerWidth = panTopScroller->width();
    TheSectorScroller->setGeometry(0, 65 - 19, scrollerWidth, 19);
    txtFirstSector->setGeometry(0, 0, 177, 65 - 19);
    txtLastSector->setGeometry(scrollerWidth - 214, 0, 214, 65 - 19);
    const int labelWidth = ediCurSectorLabel->sizeHint().width();
    // The edit is centred in the width left after the label, with the label ending 3 pixels before
    // it. For a row 664 wide and a label 100 wide, free is 475, the edit starts at 337 and the
    // label at 234.
    const int free = scrollerWidth - labelWidth - 89;
    const int left = free / 2 + labelWidth;
    ediCurSector->setGeometry(left, 16, 89, 24);
    ediCurSectorLabel->setGeometry(left - 3 - labelWidth, 16, labelWidth, 24);
}

void TfrmMain::OnScrollAction(int action) {
    // The bar has moved its slider position for the action but not yet its value; the logic
    // works out the action's sector (one sector a line, its page step a page, also where the bar
    // is scaled) and where the slider is to stand.
    TScrollCode code = TScrollCode::scTrack;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::scLineDown; break;
    case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::scLineUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::scPageDown; break;
    case QAbstractSlider::SliderPageStepSub: code = TScrollCode::scPageUp; break;
    case QAbstractSlider::SliderToMinimum: code = TScrollCode::scTop; break;
    case QAbstractSlider::SliderToMaximum: code = TScrollCode::scBottom; break;
    case QAbstractSlider::SliderMove: {
        // A drag is left to sliderReleased, which sends the final position.
        if (TheSectorScroller->isSliderDown()) return;
        // A wheel turn: its steps as sectors, and no release to follow, so it ends itself.
        inScrollAction_ = true;
        // The gap between slider position and value is the wheel's step count.
        Logic.ScrollBy(TheSectorScroller->sliderPosition() - TheSectorScroller->value());
        inScrollAction_ = false;
        // Posted, so the end arrives after this notification has applied the slider position.
        QTimer::singleShot(0, this, [this] { Logic.Scroll(TScrollCode::scEndScroll); });
        return;
    }
    // Other actions, such as SliderNoAction, are ignored.
    default: return;
    }
    // scrollPending_ makes the matching release in eventFilter send scEndScroll. inScrollAction_
    // makes ShowScrollPosition move the slider rather than the value during the call.
    scrollPending_ = true;
    inScrollAction_ = true;
    Logic.Scroll(code);
    inScrollAction_ = false;
}

bool TfrmMain::ediCurSectorKeyPress(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // The typed text goes to Logic unparsed; other keys fall through to the edit.
    Logic.EnterSector(ediCurSector->text().toStdString());
    return true;
}

void TfrmMain::cmdSearchClick() {
    // frmSearch is set from outside after construction. Until then, or with no drive open, the
    // button and the find shortcut do nothing.
    if (frmSearch == nullptr || !Logic.HasDrive()) return;
    frmSearch->exec();
    ShowSearchResult();
}

void TfrmMain::FindAgain(bool forward) {
    if (frmSearch == nullptr || !Logic.HasDrive()) return;
    // With no earlier search, F3 and Shift+F3 open the dialog instead.
    if (Logic.Search().LastText.empty()) {
        cmdSearchClick();
        return;
    }
    frmSearch->FindAgain(forward);
    ShowSearchResult();
}

void TfrmMain::ShowSearchResult() {
    // Back to the bytes, whatever had the focus before: Shift+arrows and Ctrl+C act on them.
    if (Logic.HasDrive()) TheHexViewer->setFocus(Qt::OtherFocusReason);
    Logic.ShowSearchResult();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panTop && event->type() == QEvent::Resize) {
        panTopResize();
    } else if (watched == ediCurSector && event->type() == QEvent::KeyPress) {
        if (ediCurSectorKeyPress(static_cast<QKeyEvent*>(event)->key())) return true;
    } else if (watched == TheSectorScroller) {
        // The end of a run of steps: the arrow or trough released, or the key let go.
        const bool released =
            (event->type() == QEvent::MouseButtonRelease && !TheSectorScroller->isSliderDown()) ||
            (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat());
        // A mouse release while the slider is down belongs to a drag, which sliderReleased
        // handles. Auto-repeat key releases are skipped, so a held key counts as one run.
        if (released && scrollPending_) {
            scrollPending_ = false;
            Logic.Scroll(TScrollCode::scEndScroll);
        }
    }
    // Every event continues to its target except the swallowed Enter.
    return QWidget::eventFilter(watched, event);
}

// ---- What the logic says -----------------------------------------------------------------------------

void TfrmMain::ShowPickerSelection(char letter, const std::string& devicePath) {
    // Letter 0 clears the picker's choice.
    if (letter == 0) {
        cbDrives->SelectItem(-1);
    } else if (letter == TDirDisk::DevicePathDrive) {
        // The path is converted with the local 8-bit encoding, matching SelectDevice's conversion
        // the other way. It is added to the picker if it is not listed yet.
        cbDrives->SelectItem(cbDrives->AddDevicePath(QString::fromLocal8Bit(devicePath.c_str())));
    } else if (const int item = cbDrives->ItemOfLetter(QChar::fromLatin1(letter)); item >= 0) {
        cbDrives->SelectItem(item);
    }
}

void TfrmMain::ShowRange(const std::string& firstSector, const std::string& lastSector, bool usable) {
    // Cached from Logic together with the range labels.
    LastSectorText = Q(Logic.LastSectorText());
    txtFirstSector->setText(Q(firstSector));
    txtLastSector->setText(Q(lastSector));
    // An unusable drive disables the sector edit, scroll bar and search button together.
    ediCurSector->setEnabled(usable);
    TheSectorScroller->setEnabled(usable);
    cmdSearch->setEnabled(usable);
}

void TfrmMain::ShowScrollRange(int maximum, int pageStep) {
    TheSectorScroller->setMaximum(maximum);
    TheSectorScroller->setPageStep(pageStep);
}

void TfrmMain::ShowScrollPosition(int position) {
    // Inside a scroll action the bar applies the slider's position after the notification;
    // setting its value there would throw the step away.
    if (inScrollAction_) {
        TheSectorScroller->setSliderPosition(position);
    } else if (TheSectorScroller->value() != position) {
        TheSectorScroller->setValue(position);
    }
}

void TfrmMain::ShowSectorNumber(const std::string& text) { ediCurSector->setText(Q(text)); }
void TfrmMain::BeginUpdate() { TheHexViewer->BeginUpdate(); }
void TfrmMain::EndUpdate() { TheHexViewer->EndUpdate(); }
void TfrmMain::ShowBytes(const uint8_t* data, int size) { TheHexViewer->SetBytes(data, size); }
void TfrmMain::ShowUnreadable(int size, const std::string& reason) { TheHexViewer->SetUnreadable(size, Q(reason)); }
void TfrmMain::ShowNotice(const std::string& notice) { TheHexViewer->SetNotice(Q(notice)); }
void TfrmMain::ShowMark(int offset, int length) { TheHexViewer->SetMark(offset, length); }
void TfrmMain::ShowCaret(int offset) { TheHexViewer->SetCaret(offset); }
void TfrmMain::ShowStatus(const std::string& text) { txtPosition->setText(Q(text)); }

bool TfrmMain::ShowMessage(const TMessage& message) {
    // Error and information icons map directly; any other icon shows as a question.
    const QMessageBox::Icon icon = message.Icon == TMessageIcon::miError         ? QMessageBox::Critical
                                   : message.Icon == TMessageIcon::miInformation ? QMessageBox::Information
                                                                                 : QMessageBox::Question;
    const QMessageBox::StandardButtons buttons = message.YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    const QMessageBox::StandardButton answer =
        TUserPrompts::Message(this, icon, Q(message.Caption), Q(message.Text), buttons);
    // Yes and Ok count as agreement; No, or a box dismissed otherwise, gives false.
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

}  // namespace inspector
