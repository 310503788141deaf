/*
 * Implements the main wizard window: a navy picture panel on the left, a stack of six pages on the
 * right and a row of navigation buttons below. TfrmMain holds the widgets, while a TWizard built
 * in the constructor holds the flow. The window relays user actions to the wizard: Next, Back,
 * Exit, drive ticks, kept-mark settings and watermark load and save. The methods in the last
 * section are what the wizard reports through: pages, buttons, questions, progress and results.
 * The wizard must be built after the window, because it takes the TSpaceEraser that BuildWindow
 * creates. FFillingList keeps ticks set for the wizard from being sent back to it.
 */
#include "writer/FormMain.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include "engine/Wipers.h"
#include "common/PathUtils.h"
#include "platform/Platform.h"
#include "writer/FormAbout.h"
#include "writer/FormCheck.h"
#include "writer/FormPlacement.h"
#include "marking/Coverage.h"
#include "marking/KeptMark.h"
#include "marking/LeftoverFiles.h"
#include "writer/LinkLabel.h"
#include "writer/MessageBoxes.h"
#include "writer/NextRunDate.h"
#include "writer/ProgramFiles.h"
#include "writer/RightsNotice.h"
#include "marking/WatermarkFile.h"
#include "writer/WatermarkText.h"
#include "writer/uduDriveListView.h"

// The window's picture lives in this static library's resources, which are only linked in
// when something asks for them.
static void InitWriterResources() { Q_INIT_RESOURCE(fvnwriter); }

namespace writer {

namespace {

const QString Title = QStringLiteral("Quillmore Ferrovane");

QFont FontPx(const char* family, int pixels, bool bold = false) {
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Turns a file name into the bytes the file system uses, through Qt's file-name encoding, for the
// std::string interfaces of the wizard and marking code.
std::string FileNameBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }

// A label that wraps within its box, text from the top left.
QLabel* PageText(QWidget* page, const QString& text, int x, int y, int width, int height) {
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(x, y, width, height);
    return label;
}

// A one-line label whose size follows its text.
QLabel* PageLine(QWidget* page, const QString& text, int x, int y) {
    auto* label = new QLabel(text, page);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// Every page headline sits at the same place in the same bold face.
QLabel* Headline(QWidget* page, const QString& text) {
    QLabel* label = PageText(page, text, 16, 40, 400, 22);
    label->setFont(FontPx("Arial", 16, true));
    return label;
}

}  // namespace

// Maps both Windows font families the window asks for onto one substitute, so the fixed layout
// still gets a sans-serif face where they are not installed.
void InstallFontSubstitutes() {
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

TfrmMain::TfrmMain(TMainOptions Options, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FProgramFolder(Options.ProgramFolder.isEmpty() ? writer::ProgramFolder() : Options.ProgramFolder),
      FToday(Options.Today ? std::move(Options.Today) : std::function<std::chrono::year_month_day()>(LocalToday)) {
    // Substitutes and resources are in place before BuildWindow sets any font or loads the panel
    // picture.
    InstallFontSubstitutes();
    InitWriterResources();
    // Sizes in the drive list follow the toolkit's locale, as every other number in the window.
    marking::SetNumberFormat([](double Value) { return QLocale().toString(Value, 'f', 2).toStdString(); });
    BuildWindow();
    TWizardOptions options;
    options.ProgramFolder = FileNameBytes(FProgramFolder);
    // The next-run file sits in the state folder derived from the program folder, joined as byte
    // strings.
    options.NextRunFile = common::JoinPath(FileNameBytes(StateFolder(FProgramFolder)), NextRunFileName);
    // Given as a function, so the default watermark file name is worked out each time the wizard
    // asks; it captures the window, which owns the wizard.
    options.DefaultWatermarkFile = [this] { return FileNameBytes(DefaultWatermarkFile(FProgramFolder)); };
    options.Today = FToday;
    // The wizard takes the space eraser that BuildWindow created, so this must follow BuildWindow.
    FWizard = std::make_unique<TWizard>(*this, *TheSpaceEraser, std::move(options));
    // FormCreate calls FWizard->Start, so it must come after the wizard exists.
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildWindow() {
    setFont(FontPx("MS Sans Serif", 11));
    // Fixed size, because every child below is placed by absolute pixel geometry.
    setFixedSize(616, 418);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Without auto-fill the white palette would not paint the window background.
    setAutoFillBackground(true);

    imgLeft = new QLabel(this);
    imgLeft->setGeometry(0, 0, 185, 369);
    // The navy fill shows wherever the picture does not cover the 185×369 panel, and in its place
    // if the resource cannot be loaded.
    imgLeft->setAutoFillBackground(true);
    QPalette navy = imgLeft->palette();
    navy.setColor(QPalette::Window, QColor(0, 0, 128));
    imgLeft->setPalette(navy);
    imgLeft->setPixmap(QPixmap(QStringLiteral(":/writer/panel.jpg")));
    imgLeft->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    panButtons = new QWidget(this);
    panButtons->setGeometry(0, 369, 616, 49);
    panButtons->setFont(FontPx("Arial", 13));
    bvlButtons = new QFrame(panButtons);
    bvlButtons->setFrameShape(QFrame::HLine);
    bvlButtons->setFrameShadow(QFrame::Sunken);
    bvlButtons->setGeometry(0, 0, 616, 2);
    // Places a button on the bottom row at the given x; auto-default is off so no button takes
    // Enter just by having focus.
    auto button = [this](int x) {
        auto* b = new QPushButton(panButtons);
        b->setGeometry(x, 14, 75, 25);
        b->setAutoDefault(false);
        return b;
    };
    cmdHelp = button(16);
    cmdHelp->setText(QStringLiteral("Help"));
    cmdAbout = button(102);
    cmdAbout->setText(QStringLiteral("About..."));
    // Back, Next and Exit get no text here; the wizard supplies it through ShowButtons.
    cmdBack = button(357);
    cmdNext = button(432);
    cmdExit = button(522);

    TheNotebook = new QStackedWidget(this);
    TheNotebook->setGeometry(185, 0, 431, 369);
    TheNotebook->setFont(FontPx("Arial", 13));
    BuildPages();

    dlgOpen = new QFileDialog(this, QStringLiteral("Load watermark"));
    dlgOpen->setNameFilter(QStringLiteral("Ferrovane files (*.fvn)"));
    dlgOpen->setFileMode(QFileDialog::ExistingFile);
    dlgOpen->setAcceptMode(QFileDialog::AcceptOpen);
    dlgSave = new QFileDialog(this, QStringLiteral("Save watermark"));
    dlgSave->setNameFilter(QStringLiteral("Ferrovane files (*.fvn)"));
    dlgSave->setFileMode(QFileDialog::AnyFile);
    dlgSave->setAcceptMode(QFileDialog::AcceptSave);
    // The suffix is added when the typed name has none.
    dlgSave->setDefaultSuffix(QStringLiteral("fvn"));

    // The wizard conducts it through the run core; the window shows the progress it reports.
    TheSpaceEraser = std::make_unique<TSpaceEraser>(this);

    connect(cmdNext, &QPushButton::clicked, this, &TfrmMain::cmdNextClick);
    connect(cmdBack, &QPushButton::clicked, this, &TfrmMain::cmdBackClick);
    connect(cmdExit, &QPushButton::clicked, this, &TfrmMain::cmdExitClick);
    connect(cmdHelp, &QPushButton::clicked, this, &TfrmMain::cmdHelpClick);
    connect(cmdAbout, &QPushButton::clicked, this, &TfrmMain::cmdAboutClick);
    // These link labels exist only after BuildPages, so their connections must stay after that
    // call.
    connect(txtHowToCheck, &TLinkLabel::clicked, this, &TfrmMain::txtHowToCheckClick);
    connect(txtButtonLoadWatermark, &TLinkLabel::clicked, this, &TfrmMain::txtButtonLoadWatermarkClick);
    connect(txtButtonSaveWatermark, &TLinkLabel::clicked, this, &TfrmMain::txtButtonSaveWatermarkClick);
}

void TfrmMain::BuildPages() {
    // Pages are added in order, so a page's stack index is the number ShowPage receives: page0 is
    // 0 and page5 is 5.
    auto addPage = [this]() {
        auto* page = new QWidget;
        TheNotebook->addWidget(page);
        return page;
    };
    page0 = addPage();
    page1 = addPage();
    page2 = addPage();
    page3 = addPage();
    page4 = addPage();
    page5 = addPage();

    // page0: Welcome
    Headline(page0, QStringLiteral("Welcome"));
    PageText(page0,
             QStringLiteral("Quillmore Ferrovane gives you a real chance to recover your computer in case it is "
                            "stolen. It also helps you in any dispute over the ownership of your computer, hard disk, "
                            "or any other disk, by allowing you to prove your ownership."),
             16, 72, 400, 73);
    PageText(page0,
             QStringLiteral("Quillmore Ferrovane works by writing a watermark - your name and contact information (or "
                            "any other information you want) on the entire free surface of your drive(s). Your files "
                            "are not modified in any way."),
             16, 152, 400, 49);
    // A borderless read-only editor with no wrapping and no focus, so the lines break exactly
    // where the list below puts them while it looks like a label.
    memWelcome = new QPlainTextEdit(page0);
    memWelcome->setGeometry(16, 216, 400, 89);
    memWelcome->setReadOnly(true);
    memWelcome->setFrameShape(QFrame::NoFrame);
    memWelcome->setFocusPolicy(Qt::NoFocus);
    memWelcome->viewport()->setCursor(Qt::ArrowCursor);
    memWelcome->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memWelcome->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memWelcome->setLineWrapMode(QPlainTextEdit::NoWrap);
    memWelcome->document()->setDocumentMargin(0);
    memWelcome->setPlainText(QStringList{
        QStringLiteral("Anyone that may inspect your hard disk (computer dealers that the"),
        QStringLiteral("thief is trying to resell your computer to, law enforcement personnel"),
        QStringLiteral("that recovered your stolen computer, people you have a dispute"),
        QStringLiteral("with,"),
        QStringLiteral("etc.) can see the watermark filling the entire disk surface not used"),
        QStringLiteral("by files."),
    }.join(QLatin1Char('\n')));
    PageLine(page0, QStringLiteral("Click Next to continue."), 16, 336);
    AddRightsNotice(page0, this, FProgramFolder);

    // page1: the watermark text
    Headline(page1, QStringLiteral("Select the watermark"));
    PageText(page1,
             QStringLiteral("Please select the text that will be written as a watermark on the entire free surface "
                            "of your drive(s):"),
             16, 72, 393, 41);
    memWatermark = new QPlainTextEdit(page1);
    memWatermark->setGeometry(16, 120, 400, 177);
    memWatermark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The box wraps at its width; its text goes through WatermarkFromBoxText on the way out and
    // BoxTextFromWatermark on the way in.
    memWatermark->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtButtonLoadWatermark = new TLinkLabel(QStringLiteral("Load watermark"), page1);
    txtButtonLoadWatermark->move(209, 306);
    txtButtonLoadWatermark->adjustSize();
    txtButtonSaveWatermark = new TLinkLabel(QStringLiteral("Save watermark"), page1);
    txtButtonSaveWatermark->move(321, 306);
    txtButtonSaveWatermark->adjustSize();

    // page2: the drives
    Headline(page2, QStringLiteral("Where to write the watermark"));
    PageText(page2,
             QStringLiteral("Please select the drive(s) where you want to write the watermark. You can select the "
                            "hard drive(s) or any removable drive (such as floppy, ZIP, etc.):"),
             16, 72, 400, 57);
    lvDrives = new TuduDriveListView(page2);
    lvDrives->setGeometry(16, 136, 401, 150);
    lvDrives->setFont(FontPx("MS Sans Serif", 11));
    lvDrives->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvDrives->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvDrives->SetUseShellImages(true);
    lvDrives->header()->setMinimumSectionSize(40);
    // The page's own column list replaces the control's defaults.
    lvDrives->ClearColumns();
    lvDrives->AddColumn(QStringLiteral("Name"), 150, Qt::AlignLeft);
    lvDrives->AddColumn(QStringLiteral("Type"), 120, Qt::AlignLeft);
    lvDrives->AddColumn(QStringLiteral("Total Size"), 100, Qt::AlignRight);
    lvDrives->AddColumn(QStringLiteral("Free Space"), 100, Qt::AlignRight);
    lvDrives->AddColumn(QStringLiteral("File System"), 100, Qt::AlignLeft);
    connect(lvDrives, &QTreeWidget::itemDoubleClicked, this, [this] { lvDrivesDblClick(); });
    connect(lvDrives, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
        // Skips changes made while the list is filled or ticked for the wizard, and changes to any
        // column but the tick column; otherwise the row index and new state go to the wizard and
        // the selected drives are refreshed.
        if (FFillingList || Column != 0) return;
        FWizard->SetTicked(static_cast<size_t>(lvDrives->indexOfTopLevelItem(Item)), Item->checkState(0) == Qt::Checked);
        CollectSelectedDrives();
    });

    // page3: ready
    Headline(page3, QStringLiteral("Ready to start"));
    PageText(page3,
             QStringLiteral("You are now ready to start writing the watermark on the selected drive(s). Please click "
                            "Back to change any settings, or click Start to begin."),
             16, 72, 400, 73);
    txtRisks = PageText(page3, QString(), 16, 136, 400, 150);
    txtRisks->setFont(FontPx("Arial", 12));
    chkKeepMark = new QCheckBox(QStringLiteral("Keep a mark of"), page3);
    chkKeepMark->setGeometry(16, 296, 110, 22);
    spinKeepMark = new QSpinBox(page3);
    spinKeepMark->setGeometry(128, 296, 80, 22);
    // The spin box counts MiB; the default is DefaultKeptMarkSize shifted right by 20, so for
    // example 67,108,864 bytes shows as 64.
    spinKeepMark->setRange(1, 1024 * 1024);
    spinKeepMark->setValue(static_cast<int>(marking::DefaultKeptMarkSize >> 20));
    spinKeepMark->setSuffix(QStringLiteral(" MiB"));
    txtKeepMarkWhere = PageText(page3, QStringLiteral("on drives that erase their free space"), 216, 299, 200, 36);
    // The size can be edited only while the box is ticked; both the tick and the size report the
    // pair through KeptMarkChanged.
    connect(chkKeepMark, &QCheckBox::toggled, spinKeepMark, &QWidget::setEnabled);
    connect(chkKeepMark, &QCheckBox::toggled, this, [this] { KeptMarkChanged(); });
    connect(spinKeepMark, &QSpinBox::valueChanged, this, [this] { KeptMarkChanged(); });

    // page4: the run
    txtNowAplying = PageText(page4, QString(), 16, 208, 401, 18);
    pbProgress = new QProgressBar(page4);
    pbProgress->setGeometry(16, 232, 401, 25);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(true);
    pbProgress->setAlignment(Qt::AlignCenter);
    pbProgress->setFormat(QStringLiteral("%p%"));
    // The style sheet sets a white track with a navy chunk and centred percent text, whatever the
    // platform style.
    pbProgress->setStyleSheet(QStringLiteral("QProgressBar { background: white; border: 1px solid #808080; "
                                             "color: black; text-align: center; }"
                                             "QProgressBar::chunk { background: navy; }"));
    PageText(page4,
             QStringLiteral("Note: If you get a ''Hard Disk is Full'' message from Windows, please ignore it. The "
                            "condition is only temporary."),
             16, 320, 401, 41);

    // page5: the result
    txtDone = Headline(page5, QString());
    txtHowToCheck = new TLinkLabel(QStringLiteral("How to check (advanced users)"), page5);
    txtHowToCheck->move(16, 88);
    txtHowToCheck->adjustSize();
    PageText(page5,
             QStringLiteral("We also recommend you to run Quillmore Ferrovane periodically in order to make sure that "
                            "you will always have the watermark written on the entire surface of your drive(s), as "
                            "file creation or deletion operations may remove the watermark from some areas."),
             16, 136, 400, 81);
    // Hidden until ShowResult has details; ShowResult sets or clears this red colour on each
    // result.
    txtFailures = PageText(page5, QString(), 16, 224, 400, 104);
    txtFailures->setFont(FontPx("Arial", 12));
    txtFailures->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
    txtFailures->hide();
    PageLine(page5, QStringLiteral("Click Exit to exit the program."), 16, 336);
}

void TfrmMain::FormCreate() {
    setWindowTitle(Title);
    // Centring runs before the placement is restored.
    CenterOnDesktop(this);
    // The window place never stops the program; an error in it skips the next-run date.
    bool placed = true;
    try {
        RestoreFormPlacement(this, SettingsKey, SettingsSection, false);
    } catch (...) {
        placed = false;
    }
    // Start is the wizard's first call, made only once the window is built and placed.
    FWizard->Start(placed);
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    // Runs on every close, from the title bar or through CloseWindow, and the close is never
    // refused.
    FormClose();
    Event->accept();
}

void TfrmMain::FormClose() {
    // A place that cannot be stored is not worth keeping the user from leaving.
    try {
        SaveFormPlacement(this, SettingsKey, SettingsSection, false);
    } catch (...) {
    }
}

void TfrmMain::cmdNextClick() {
    // The write size is set before every Next, and the selected drives are read again after the
    // step.
    FWizard->SetWriteSize(RunWriteSize);
    FWizard->Next();
    CollectSelectedDrives();
}

void TfrmMain::cmdBackClick() { FWizard->Back(); }

void TfrmMain::cmdExitClick() { FWizard->Exit(); }

void TfrmMain::cmdHelpClick() {
    ShellOpen(TShellAction::OpenDocument, ProgramFile(FProgramFolder, QStringLiteral("fvnwriter.html")));
}

void TfrmMain::cmdAboutClick() {
    // Modal and on the stack, so the dialog is destroyed when this handler returns.
    TfrmAbout box(this, FProgramFolder);
    box.exec();
}

void TfrmMain::txtHowToCheckClick() {
    TfrmCheck dialog(this, FProgramFolder);
    dialog.exec();
}

void TfrmMain::txtButtonLoadWatermarkClick() {
    // The last chosen file is offered again, so a second load starts where the first one ended.
    if (!FLastOpenFile.isEmpty()) dlgOpen->selectFile(FLastOpenFile);
    if (dlgOpen->exec() != QDialog::Accepted || dlgOpen->selectedFiles().isEmpty()) return;
    // Remembered before the wizard acts on it, so even a failed load is offered next time.
    FLastOpenFile = dlgOpen->selectedFiles().front();
    FWizard->LoadWatermark(FileNameBytes(FLastOpenFile));
}

void TfrmMain::txtButtonSaveWatermarkClick() {
    if (!FLastSaveFile.isEmpty()) dlgSave->selectFile(FLastSaveFile);
    if (dlgSave->exec() != QDialog::Accepted || dlgSave->selectedFiles().isEmpty()) return;
    FLastSaveFile = dlgSave->selectedFiles().front();
    FWizard->SaveWatermark(FileNameBytes(FLastSaveFile));
}

void TfrmMain::LoadWatermark(const QString& FileName) {
    const QString text = BoxTextFromWatermark(marking::LoadWatermarkFile(FileNameBytes(FileName)));
    // Replacing the text only when it differs keeps the box's cursor and undo history when the
    // same watermark is loaded again.
    if (text != memWatermark->toPlainText()) memWatermark->setPlainText(text);
}

void TfrmMain::SaveWatermark(const QString& FileName) { marking::SaveWatermarkFile(FileNameBytes(FileName), WatermarkText()); }

std::string TfrmMain::WatermarkText() const { return WatermarkFromBoxText(memWatermark->toPlainText()); }

// A copy of the wizard's answer, read after each tick change, each Next and each ShowTicks.
void TfrmMain::CollectSelectedDrives() { SelectedDrives = QString::fromStdString(FWizard->SelectedDrives()); }

// Sends the tick and the size in MiB together, whichever of the two changed.
void TfrmMain::KeptMarkChanged() { FWizard->SetKeptMark(chkKeepMark->isChecked(), spinKeepMark->value()); }

// ---- what the wizard says ---------------------------------------------------------------------

void TfrmMain::ShowPage(int Page) { TheNotebook->setCurrentIndex(Page); }

void TfrmMain::ShowButtons(const TNavigationButtons& Buttons) {
    cmdBack->setText(QString::fromStdString(Buttons.Back));
    cmdNext->setText(QString::fromStdString(Buttons.Next));
    cmdExit->setText(QString::fromStdString(Buttons.Exit));
    // Back and Next can be disabled or hidden; Exit only has its text changed.
    cmdBack->setEnabled(Buttons.BackEnabled);
    cmdNext->setEnabled(Buttons.NextEnabled);
    cmdBack->setVisible(Buttons.BackVisible);
    cmdNext->setVisible(Buttons.NextVisible);
}

TBoxAnswer TfrmMain::Ask(const TMessage& Message) {
    // Any button set other than YesNo and YesNoCancel becomes a single OK.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (Message.Buttons == TBoxButtons::YesNo) buttons = QMessageBox::Yes | QMessageBox::No;
    if (Message.Buttons == TBoxButtons::YesNoCancel) buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    const auto answer =
        MessageBox(this, QString::fromLocal8Bit(Message.Caption.c_str()), QString::fromLocal8Bit(Message.Text.c_str()),
                   Message.Icon == TBoxIcon::Question ? QMessageBox::Question : QMessageBox::Critical, buttons);
    switch (answer) {
        case QMessageBox::Yes: return TBoxAnswer::Yes;
        case QMessageBox::No: return TBoxAnswer::No;
        case QMessageBox::Cancel: return TBoxAnswer::Cancel;
        // Any other answer maps to Ok.
        default: return TBoxAnswer::Ok;
    }
}

void TfrmMain::SetBoxText(const std::string& Text) { memWatermark->setPlainText(BoxTextFromWatermark(Text)); }

void TfrmMain::FocusBox() { memWatermark->setFocus(); }

void TfrmMain::ShowDriveRows(const std::vector<TDriveListRow>& Rows) {
    // The flag stays set while the rows are rebuilt, so the itemChanged handler does not send the
    // new items' ticks to the wizard.
    FFillingList = true;
    std::vector<marking::TDriveRow> rows;
    for (const TDriveListRow& row : Rows) rows.push_back(row.Row);
    lvDrives->ShowRows(rows);
    FFillingList = false;
    // Ticks are set in a second pass, once the rows exist.
    ShowTicks(Rows);
}

void TfrmMain::ShowTicks(const std::vector<TDriveListRow>& Rows) {
    FFillingList = true;
    // Only rows present both in the list and in Rows are ticked; with 5 items and 3 rows, items 3
    // and 4 keep their state.
    for (int i = 0; i < lvDrives->topLevelItemCount() && i < static_cast<int>(Rows.size()); ++i) {
        QTreeWidgetItem* row = lvDrives->topLevelItem(i);
        row->setCheckState(0, Rows[static_cast<size_t>(i)].Ticked ? Qt::Checked : Qt::Unchecked);
        // A cut row is only ever marked here, never unmarked.
        if (Rows[static_cast<size_t>(i)].Cut) lvDrives->SetItemCut(row, true);
    }
    FFillingList = false;
    // Read after the flag is cleared, because the itemChanged handler skipped it while filling.
    CollectSelectedDrives();
}

void TfrmMain::ShowReady(const TReadyPage& Ready) {
    txtRisks->setText(QString::fromLocal8Bit(Ready.Risks.c_str()));
    txtRisks->setVisible(!Ready.Risks.empty());
    for (QWidget* option : {static_cast<QWidget*>(chkKeepMark), static_cast<QWidget*>(spinKeepMark),
                            static_cast<QWidget*>(txtKeepMarkWhere)})
        option->setVisible(Ready.OfferKeptMark);
    // Withdrawing the offer also unticks the box, which reports the change through
    // KeptMarkChanged, so a hidden option never stays on.
    if (!Ready.OfferKeptMark) chkKeepMark->setChecked(false);
    spinKeepMark->setEnabled(chkKeepMark->isChecked());
}

void TfrmMain::ShowStatus(const std::string& Text) { txtNowAplying->setText(QString::fromLocal8Bit(Text.c_str())); }

void TfrmMain::ShowProgress(int Percent) {
    // Setting only on change avoids a repaint for repeated reports of the same percent.
    if (pbProgress->value() != Percent) pbProgress->setValue(Percent);
}

// Lets the window repaint and take clicks when the wizard calls it during a long step.
void TfrmMain::ProcessMessages() { QCoreApplication::processEvents(); }

void TfrmMain::ShowResult(const TRunReport& Report) {
    txtDone->setText(QString::fromLocal8Bit(Report.Headline.c_str()));
    txtHowToCheck->setVisible(Report.HowToCheckVisible);
    // Cleared on a result without failures, so its details are not shown in red.
    txtFailures->setStyleSheet(Report.DetailsAreFailures ? QStringLiteral("QLabel { color: #a00000; }") : QString());
    txtFailures->setText(QString::fromLocal8Bit(Report.Details.c_str()));
    txtFailures->setVisible(!Report.Details.empty());
}

void TfrmMain::ShowError(const std::string& Text) { ShowErrorBox(this, QString::fromLocal8Bit(Text.c_str())); }

// Goes through closeEvent, so the placement is saved as on any close.
void TfrmMain::CloseWindow() { close(); }

}  // namespace writer
