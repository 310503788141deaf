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
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value));
}

bool TextToInt64(const QString& text, int64_t& value) {
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) negative = text[i++] == QLatin1Char('-');
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n) return false;
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].toLower().unicode();
        const int digit = c >= u'0' && c <= u'9' ? c - u'0' : base == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
        if (digit < 0) return false;
        if (magnitude > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1u : 0u)) return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

TfrmMain::TfrmMain(platform::IPlatform& platform, QWidget* parent)
    : QWidget(parent), platform_(platform), TheDirectDisk(platform), ReadBuffer(262145, 0), ViewBuffer(262145, 0) {
    // Started from the menu where administrator rights could not be had: the launcher says why.
    refusedReason_ = qEnvironmentVariable("FERROVANE_RIGHTS_REFUSED").trimmed();
    qunsetenv("FERROVANE_RIGHTS_REFUSED");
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
    TheSectorScroller->setMaximum(0);
    TheSectorScroller->setSingleStep(1);
    TheSectorScroller->setPageStep(0);

    TheHexViewer = new THexView(this);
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
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        TheHexViewer->addAction(a);
    }
    connect(actFindNext, &QAction::triggered, this, [this] { FindAgain(true); });
    connect(actFindPrevious, &QAction::triggered, this, [this] { FindAgain(false); });
    connect(actGoToOffset, &QAction::triggered, this, &TfrmMain::GoToOffsetClick);
    connect(TheHexViewer, &THexView::CaretMoved, this, &TfrmMain::UpdateStatus);

    panTop->installEventFilter(this);
    ediCurSector->installEventFilter(this);
    TheSectorScroller->installEventFilter(this);
    connect(cbDrives, &TDrivePicker::Change, this, &TfrmMain::cbDrivesChange);
    connect(TheSectorScroller, &QScrollBar::actionTriggered, this, &TfrmMain::OnScrollAction);
    connect(TheSectorScroller, &QScrollBar::sliderReleased, this, [this] { TheSectorScrollerScroll(TScrollCode::scPosition); });
    connect(cmdSearch, &QPushButton::clicked, this, &TfrmMain::cmdSearchClick);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &TfrmMain::cmdSearchClick);

    // Loading is complete: the picker's first choice is C:\ (or the second drive when there is
    // no C:), reported like a user's choice; then FormCreate.
    int first = cbDrives->ItemOfLetter(QLatin1Char('C'));
    if (first < 0 && cbDrives->DriveItemCount() >= 2) first = cbDrives->DriveItem(1);
    if (first >= 0) {
        cbDrives->SelectItem(first);
        triedAtStart_ = cbDrives->itemText(first).startsWith(QLatin1Char('C'));
        cbDrivesChange();
    }
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate() {
    // The picker's first choice has already tried C:; asking again would read it (and report a
    // failure) twice.
    if (!triedAtStart_) SelectDrive('C');
    panTopResize();
    if (hasDrive_) txtFirstSector->setText(QStringLiteral("Beginning of the drive\nFirst sector: 0"));
}

void TfrmMain::cbDrivesChange() {
    const int index = cbDrives->currentIndex();
    if (index < 0) return;
    switch (cbDrives->KindOf(index)) {
    case TDrivePicker::TItemKind::ikDrive: SelectDrive(cbDrives->itemText(index).at(0).toLatin1()); break;
    case TDrivePicker::TItemKind::ikDevice: SelectDevice(cbDrives->DevicePathOf(index)); break;
    case TDrivePicker::TItemKind::ikOpenDevice: break;
    }
}

TfrmMain::TSelection TfrmMain::Current() const {
    TSelection s;
    s.Valid = hasDrive_;
    s.Letter = TheDirectDisk.DriveName();
    s.Path = QString::fromLocal8Bit(TheDirectDisk.DevicePath().c_str());
    return s;
}

QString TfrmMain::RefusalReason(uint64_t count) const {
    // Its first sector could not be read because there is none.
    const platform::FailureContext& context = TheDirectDisk.LastFailure();
    if (context.Error == platform::ERROR_HANDLE_EOF && context.Offset == 0) return QStringLiteral("It holds no sectors: it is empty.");
    const std::string failure = TheDirectDisk.FailureReason();
    if (!failure.empty()) return QString::fromLocal8Bit(failure.c_str());
    // The query worked, but what it found cannot be shown as a drive: a device of no size that
    // reads (a character device such as /dev/zero), one sector, or too many to number.
    if (count == 0) return QStringLiteral("It has no size: only disks, partitions and disk image files can be inspected.");
    if (count == 1) return QStringLiteral("It holds a single sector; the inspector shows drives and images of two sectors or more.");
    return QStringLiteral("It has more sectors than the inspector can number.");
}

void TfrmMain::SelectDrive(char letter) {
    const TSelection previous = Current();
    const int item = cbDrives->ItemOfLetter(QChar::fromLatin1(letter));
    if (item >= 0) cbDrives->SelectItem(item);
    TheDirectDisk.SetDriveName(letter);
    ShowSelection(QStringLiteral("drive %1:").arg(QChar::fromLatin1(letter)), previous);
}

void TfrmMain::SelectDevice(const QString& path) {
    const TSelection previous = Current();
    cbDrives->SelectItem(cbDrives->AddDevicePath(path));
    TheDirectDisk.SetDevicePath(path.toLocal8Bit().toStdString());
    ShowSelection(path, previous);
}

void TfrmMain::ShowSelection(const QString& name, const TSelection& previous) {
    CheckFloppyDrive();
    const uint64_t count = IsFloppy ? TheDirectDisk.CapacitySectors() : TheDirectDisk.TotalSectors();
    // Fewer than two sectors cannot be shown (a failed query gives none).
    const int64_t last = count >= 2 && count <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(count - 1) : 0;
    if (last > 0) {
        hasDrive_ = true;
        lastSector_ = last;
        pageSectors_ = std::min<int64_t>(10000, last / 100);
        markByte_ = -1;
        markLength_ = 0;
        LastSectorText = FormatSectorNumber(last);
        txtFirstSector->setText(QStringLiteral("Beginning of the drive\nFirst sector: 0"));
        txtLastSector->setText(QStringLiteral("End of the drive\nLast sector: ") + LastSectorText);
        ediCurSector->setEnabled(true);
        TheSectorScroller->setEnabled(true);
        cmdSearch->setEnabled(true);
        TheSectorScroller->setValue(0);
        TheSectorScroller->setMaximum(BarOf(last));
        TheSectorScroller->setPageStep(pageSectors_ == 0 ? 0 : std::max(1, BarOf(pageSectors_)));
        TheHexViewer->SetNotice({});
        ShowSector(0);
        return;
    }
    QString text = QStringLiteral("Error reading ") + name;
    const QString reason = RefusalReason(count);
    if (!reason.isEmpty()) text += QLatin1Char('\n') + reason;
    // What the view shows while no drive is open: the failure, and what would cure it.
    QString notice = text;
    const bool withoutRights = !common::HasAdministratorRights();
    if (withoutRights) {
        notice += QStringLiteral("\n\nReading raw sectors needs administrator rights: start Ferrovane Diskloupe from its "
                                 "menu entry, or as root.");
        if (!refusedReason_.isEmpty())
            notice += QStringLiteral("\nAdministrator rights were not granted: ") + refusedReason_;
    }
    noDriveNotice_ = notice;
    // Raw reading needs administrator rights: without them, offer to start again with them,
    // unless they have just been refused.
    auto* restart = new common::TRightsRestart(this, QCoreApplication::applicationDirPath(), QStringLiteral("fvnscan"));
    if (withoutRights && restart->Available() && refusedReason_.isEmpty()) {
        text += QStringLiteral("\n\nReading raw sectors needs administrator rights. Restart Ferrovane Diskloupe with them?");
        if (TUserPrompts::Message(this, QMessageBox::Question, ApplicationTitle, text,
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            restart->OnRefused = [this](const QString& Reason) {
                refusedReason_ = Reason.isEmpty() ? QStringLiteral("the administrator's password was not given") : Reason;
                if (!hasDrive_) {
                    noDriveNotice_ += QStringLiteral("\nAdministrator rights were not granted: ") + refusedReason_;
                    TheHexViewer->SetNotice(noDriveNotice_);
                }
                TUserPrompts::Message(this, QMessageBox::Critical, ApplicationTitle,
                                      QStringLiteral("Ferrovane Diskloupe was not started with administrator rights: ") +
                                          refusedReason_);
            };
            // After the window has been shown: at start this runs before it is.
            QTimer::singleShot(0, restart, [restart] { restart->Start(); });
        } else {
            restart->deleteLater();
        }
    } else {
        restart->deleteLater();
        if (withoutRights && !refusedReason_.isEmpty())
            text += QStringLiteral("\n\nAdministrator rights were not granted: ") + refusedReason_;
        TUserPrompts::Message(this, QMessageBox::Critical, ApplicationTitle, text);
    }
    // Back to the drive shown before, once: when that one fails too (or nothing was shown yet,
    // as at start), the window rests on no drive instead of asking again and again.
    if (fallingBack_ || !previous.Valid) {
        EnterNoDrive();
        return;
    }
    fallingBack_ = true;
    if (previous.Letter == TDirDisk::DevicePathDrive) {
        SelectDevice(previous.Path);
    } else {
        SelectDrive(previous.Letter);
    }
    fallingBack_ = false;
}

void TfrmMain::EnterNoDrive() {
    hasDrive_ = false;
    lastSector_ = pageSectors_ = scrollSector_ = shownSector_ = 0;
    markByte_ = -1;
    markLength_ = 0;
    IsFloppy = false;
    // Forget the failed drive, so that choosing it again queries it again.
    TheDirectDisk.SetDevicePath({});
    LastSectorText.clear();
    txtFirstSector->clear();
    txtLastSector->clear();
    ediCurSector->clear();
    ediCurSector->setEnabled(false);
    TheSectorScroller->setValue(0);
    TheSectorScroller->setMaximum(0);
    TheSectorScroller->setPageStep(0);
    TheSectorScroller->setEnabled(false);
    cmdSearch->setEnabled(false);
    cbDrives->SelectItem(-1);
    TheHexViewer->SetBytes(nullptr, 0);
    TheHexViewer->SetNotice(noDriveNotice_);
    UpdateStatus();
}

void TfrmMain::CheckFloppyDrive() {
    IsFloppy = false;
    const char letter = TheDirectDisk.DriveName();
    if (letter != 'A' && letter != 'B') return;
    IsFloppy = true;
    uint64_t avail = 0, total = 0, freeBytes = 0;
    uint32_t low = 0;
    if (platform_.GetDiskFreeSpaceEx(std::string(1, letter) + ":\\", avail, total, freeBytes))
        low = static_cast<uint32_t>(total);
    switch (low) {
    case 362496: FloppyFormat = 1; break;
    case 730112: FloppyFormat = 3; break;
    case 1213952: FloppyFormat = 2; break;
    case 1457664: FloppyFormat = 4; break;
    default: FloppyFormat = 0; break;
    }
}

namespace {
// Sector numbers up to this many map one to one onto the scroll bar; above, they are scaled.
constexpr int kBarRange = 1 << 30;
}  // namespace

int TfrmMain::BarOf(int64_t sector) const {
    if (lastSector_ <= kBarRange) return static_cast<int>(sector);
    return static_cast<int>(std::llround(static_cast<long double>(sector) * kBarRange / lastSector_));
}

int64_t TfrmMain::SectorOfBar(int position) const {
    if (lastSector_ <= kBarRange) return position;
    return std::clamp<int64_t>(std::llround(static_cast<long double>(position) * lastSector_ / kBarRange), 0, lastSector_);
}

uint64_t TfrmMain::BytesPerSector() const { return static_cast<uint64_t>(std::max(TheDirectDisk.BytesPerSector(), 1)); }

void TfrmMain::ShowSector(int64_t sector) {
    TheHexViewer->BeginUpdate();
    struct Resume {
        THexView* view;
        ~Resume() { view->EndUpdate(); }
    } resume{TheHexViewer};

    ediCurSector->setText(QString::number(sector));
    scrollSector_ = shownSector_ = sector;
    // During a scroll step the bar's value is still the old one while its new position waits
    // to be applied; setting the value again would throw that step away.
    if (TheSectorScroller->value() != BarOf(sector)) TheSectorScroller->setValue(BarOf(sector));
    TheDirectDisk.SetFirstSector(static_cast<uint64_t>(sector));
    TheDirectDisk.SetSectors(1);
    const bool read = IsFloppy ? TheDirectDisk.ReadFloppySectors(TheDirectDisk.DriveName(), ReadBuffer.data(), FloppyFormat)
                               : TheDirectDisk.ReadSectors(ReadBuffer.data(), ReadBufferHigh);
    const auto sectorBytes = static_cast<int>(std::min<uint64_t>(BytesPerSector(), ViewBuffer.size()));
    if (read) {
        // The last sector of an image can be partial: only its real bytes are shown.
        const int size = std::min(sectorBytes, static_cast<int>(TheDirectDisk.LastReadBytes()));
        std::memcpy(ViewBuffer.data(), ReadBuffer.data(), static_cast<size_t>(size));
        TheHexViewer->SetBytes(ViewBuffer.data(), size);
    } else {
        // The bytes of a failed read are not the sector's; say so rather than pass them off as it.
        TheHexViewer->SetUnreadable(sectorBytes, QStringLiteral("Sector %1 could not be read:\n%2")
                                                     .arg(FormatSectorNumber(sector),
                                                          QString::fromLocal8Bit(TheDirectDisk.FailureReason().c_str())));
    }
    ApplyMark();
    UpdateStatus();
}

void TfrmMain::ApplyMark() {
    if (markByte_ < 0) return;
    // A hit that runs on past the sector is marked in the next sectors too.
    const auto begin = static_cast<int64_t>(static_cast<uint64_t>(shownSector_) * BytesPerSector());
    const int64_t from = std::max(markByte_, begin);
    const int64_t to = std::min<int64_t>(markByte_ + markLength_, begin + TheHexViewer->Bytes().size());
    if (from < to && !TheHexViewer->Unreadable()) TheHexViewer->SetMark(static_cast<int>(from - begin), static_cast<int>(to - from));
}

void TfrmMain::UpdateStatus() {
    if (!hasDrive_ || TheHexViewer->Bytes().isEmpty()) {
        txtPosition->clear();
        return;
    }
    const int offset = TheHexViewer->CaretPosition();
    const uint64_t byte = static_cast<uint64_t>(shownSector_) * BytesPerSector() + static_cast<uint64_t>(offset);
    QString text = QStringLiteral("Sector %1    Offset 0x%2 (%3)    Byte 0x%4 (%5)")
                       .arg(FormatSectorNumber(shownSector_))
                       .arg(QString::number(offset, 16).toUpper())
                       .arg(offset)
                       .arg(QString::number(byte, 16).toUpper())
                       .arg(FormatSectorNumber(static_cast<int64_t>(byte)));
    const int selected = TheHexViewer->SelectionLength();
    if (selected == 1) text += QStringLiteral("    Selected 1 byte");
    if (selected > 1) text += QStringLiteral("    Selected %1 bytes").arg(selected);
    txtPosition->setText(text);
}

bool TfrmMain::GoToByte(uint64_t byte) {
    if (!hasDrive_) return false;
    const uint64_t sector = byte / BytesPerSector();
    if (sector > static_cast<uint64_t>(lastSector_)) return false;
    ShowSector(static_cast<int64_t>(sector));
    const auto offset = static_cast<int>(byte % BytesPerSector());
    if (offset >= TheHexViewer->Bytes().size()) return false;
    TheHexViewer->SetCaret(offset);
    return true;
}

void TfrmMain::GoToOffsetClick() {
    if (!hasDrive_) return;
    const uint64_t caretByte = static_cast<uint64_t>(shownSector_) * BytesPerSector() +
                               static_cast<uint64_t>(TheHexViewer->CaretPosition());
    const std::optional<QString> typed =
        TUserPrompts::AskText(this, QStringLiteral("Go to byte offset"),
                              QStringLiteral("Byte offset on the drive (decimal, or hex after $ or 0x):"),
                              QString::number(caretByte));
    if (!typed) return;
    int64_t byte = 0;
    if (!TextToInt64(*typed, byte) || byte < 0 || !GoToByte(static_cast<uint64_t>(byte))) {
        const uint64_t lastByte = static_cast<uint64_t>(lastSector_ + 1) * BytesPerSector() - 1;
        TUserPrompts::Message(this, QMessageBox::Critical, QStringLiteral("Error"),
                              QStringLiteral("Invalid value: must be between 0 and ") +
                                  FormatSectorNumber(static_cast<int64_t>(lastByte)));
    }
}

void TfrmMain::panTopResize() {
    const int width = panTop->width();
    Panel1->setGeometry(0, 0, width, 57);
    Panel2->setGeometry(width - 136, 0, 136, 57);
    panTopScroller->setGeometry(8, 64, width - 16, 65);
    const int scrollerWidth = panTopScroller->width();
    TheSectorScroller->setGeometry(0, 65 - 19, scrollerWidth, 19);
    txtFirstSector->setGeometry(0, 0, 177, 65 - 19);
    txtLastSector->setGeometry(scrollerWidth - 214, 0, 214, 65 - 19);
    const int labelWidth = ediCurSectorLabel->sizeHint().width();
    const int free = scrollerWidth - labelWidth - 89;
    const int left = free / 2 + labelWidth;
    ediCurSector->setGeometry(left, 16, 89, 24);
    ediCurSectorLabel->setGeometry(left - 3 - labelWidth, 16, labelWidth, 24);
}

void TfrmMain::OnScrollAction(int action) {
    // The bar has moved its slider position for the action but not yet its value. The window
    // works out the action's sector itself (one sector a line, the page step a page, also
    // where the bar is scaled) and puts the slider where that sector lies.
    int64_t target = scrollSector_;
    TScrollCode code = TScrollCode::scTrack;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = TScrollCode::scLineDown; target += 1; break;
    case QAbstractSlider::SliderSingleStepSub: code = TScrollCode::scLineUp; target -= 1; break;
    case QAbstractSlider::SliderPageStepAdd: code = TScrollCode::scPageDown; target += pageSectors_; break;
    case QAbstractSlider::SliderPageStepSub: code = TScrollCode::scPageUp; target -= pageSectors_; break;
    case QAbstractSlider::SliderToMinimum: code = TScrollCode::scTop; target = 0; break;
    case QAbstractSlider::SliderToMaximum: code = TScrollCode::scBottom; target = lastSector_; break;
    case QAbstractSlider::SliderMove:
        if (TheSectorScroller->isSliderDown()) return;
        // A wheel turn: its steps as sectors, and no release to follow, so it ends itself.
        target += TheSectorScroller->sliderPosition() - TheSectorScroller->value();
        scrollSector_ = std::clamp<int64_t>(target, 0, lastSector_);
        TheSectorScroller->setSliderPosition(BarOf(scrollSector_));
        QTimer::singleShot(0, this, [this] { TheSectorScrollerScroll(TScrollCode::scEndScroll); });
        return;
    default: return;
    }
    scrollPending_ = true;
    TheSectorScrollerScroll(code);
    scrollSector_ = std::clamp<int64_t>(target, 0, lastSector_);
    TheSectorScroller->setSliderPosition(BarOf(scrollSector_));
}

void TfrmMain::TheSectorScrollerScroll(TScrollCode scrollCode) {
    // The scroll bar applies an action's position after this returns, so a step shows the
    // position before it; the release (end of scroll) then shows the final one.
    if (scrollCode == TScrollCode::scTrack) return;
    if (scrollCode == TScrollCode::scEndScroll || scrollCode == TScrollCode::scPosition) scrollPending_ = false;
    if (!hasDrive_) return;
    if (scrollCode == TScrollCode::scPosition && TheSectorScroller->value() != BarOf(scrollSector_)) {
        // The thumb was dragged: the sector where it was let go.
        scrollSector_ = SectorOfBar(TheSectorScroller->value());
    }
    ShowSector(scrollSector_);
}

bool TfrmMain::ediCurSectorKeyPress(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    int64_t sector = 0;
    if (hasDrive_ && TextToInt64(ediCurSector->text(), sector) && sector >= 0 && sector <= lastSector_) {
        ShowSector(sector);
    } else {
        TUserPrompts::Message(this, QMessageBox::Critical, QStringLiteral("Error"),
                              QStringLiteral("Invalid value: must be between 0 and ") + LastSectorText);
        ediCurSector->setText(QString::number(scrollSector_));
    }
    return true;
}

void TfrmMain::cmdSearchClick() {
    if (frmSearch == nullptr || !hasDrive_) return;
    frmSearch->exec();
    ShowSearchResult();
}

void TfrmMain::FindAgain(bool forward) {
    if (frmSearch == nullptr || !hasDrive_) return;
    if (frmSearch->LastText.isEmpty()) {
        cmdSearchClick();
        return;
    }
    // From the last hit: the next one begins after its first byte, the previous one before it.
    // Without a hit, from the caret.
    const uint64_t caretByte = static_cast<uint64_t>(shownSector_) * BytesPerSector() +
                               static_cast<uint64_t>(TheHexViewer->CaretPosition());
    uint64_t from = caretByte;
    if (markByte_ >= 0) {
        from = forward ? static_cast<uint64_t>(markByte_) + 1
                       : static_cast<uint64_t>(markByte_) + static_cast<uint64_t>(frmSearch->LastText.size()) - 1;
    }
    frmSearch->FindAgain(forward ? TSearchDirection::sdForward : TSearchDirection::sdBackward, from);
    ShowSearchResult();
}

void TfrmMain::ShowSearchResult() {
    // Back to the bytes, whatever had the focus before: Shift+arrows and Ctrl+C act on them.
    if (hasDrive_) TheHexViewer->setFocus(Qt::OtherFocusReason);
    if (frmSearch->FoundSector >= 0) {
        markByte_ = static_cast<int64_t>(static_cast<uint64_t>(frmSearch->FoundSector) * BytesPerSector()) + frmSearch->FoundOffset;
        markLength_ = frmSearch->FoundLength;
        ShowSector(frmSearch->FoundSector);
        TheHexViewer->SetCaret(frmSearch->FoundOffset);
        ApplyMark();
    } else if (frmSearch->Outcome == TfrmSearch::TSearchOutcome::soNotFound) {
        QString text = QStringLiteral("The text was not found.");
        if (frmSearch->UnreadableSectors > 0)
            text += QStringLiteral("\n%1 sectors could not be read and were not searched.")
                        .arg(FormatSectorNumber(static_cast<int64_t>(frmSearch->UnreadableSectors)));
        TUserPrompts::Message(this, QMessageBox::Information, ApplicationTitle, text);
    }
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
        if (released && scrollPending_) TheSectorScrollerScroll(TScrollCode::scEndScroll);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace inspector
