// The wizard driven through its controls, offscreen, over drives of the test's own.
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QRegularExpression>
#include <QtTest>

#include <filesystem>
#include <mutex>
#include <thread>

#include "LoopVolume.h"
#include "TestDrives.h"
#include "writer/FormAbout.h"
#include "writer/FormCheck.h"
#include "writer/FormMain.h"
#include "writer/LinkLabel.h"
#include "writer/MessageBoxes.h"
#include "writer/ProgramFiles.h"
#include "marking/WatermarkFile.h"
#include "writer/uduDriveListView.h"

using namespace testsupport;
using writer::TfrmMain;
using writer::TMessageBoxRequest;

namespace {

// Completed and Aborted are the exact result-page texts that the tests compare txtDone with.
// CancelQuestion is the caption that TBoxes::Count looks for after Cancel is clicked during a run.
const QString Completed = QStringLiteral("Writing the watermark was completed.");
const QString Aborted = QStringLiteral("Writing the watermark was aborted.");
const QString CancelQuestion = QStringLiteral("Please confirm");

// Answers every message box and remembers it.
struct TBoxes {
    // Every request, in the order the window raised it. Tests check how many there were and the
    // first entry's caption, text, icon and buttons.
    std::vector<TMessageBoxRequest> Shown;
    // By default each box is answered Yes when it offers Yes, and Ok otherwise. Tests replace
    // Answer before MakeWindow, because boxes can already appear while the window is being built
    // (startUpOffersToDeleteLeftovers).
    std::function<QMessageBox::StandardButton(const TMessageBoxRequest&)> Answer = [](const TMessageBoxRequest& r) {
        return r.Buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    };
    // Declared after Shown and Answer, so both exist before the handler can run. Members are
    // destroyed in reverse order, so the handler is uninstalled before they go. The handler stays
    // installed for as long as the TBoxes object lives.
    writer::TScopedMessageBoxHandler Scope{[this](const TMessageBoxRequest& r) {
        Shown.push_back(r);
        return Answer(r);
    }};
    // Counts the requests whose caption equals the given text exactly.
    [[nodiscard]] int Count(const QString& caption) const {
        return static_cast<int>(std::count_if(Shown.begin(), Shown.end(),
                                              [&](const TMessageBoxRequest& r) { return r.Caption == caption; }));
    }
};

// Watches a run from inside the window's progress handler.
struct TRun {
    // A letter is appended only when it differs from the last one recorded. A run over D and then
    // E therefore gives {D, E}, however many events each drive sends.
    std::vector<char> Drives;  // in the order they were written
    std::vector<int> Gauge;
    QString Status;            // the status line at the first event
    // These start as true. A test that finds them false therefore also proves that at least one
    // progress event arrived.
    bool NextVisible = true, BackVisible = true;
    QString ExitCaption;
    // Called once, on the first event, after the window's own handler ran and the gauge was
    // recorded. Tests use it to click Cancel or to sample the drive in the middle of a run.
    std::function<void(TfrmMain&)> AtFirstEvent;

    // Wraps the window's existing OnShowProgress instead of replacing it, so the window still
    // updates its own gauge and status. Call it after MakeWindow and before Start. The TRun must
    // outlive the run, because the lambda holds this.
    void Attach(TfrmMain& window) {
        auto original = window.TheSpaceEraser->OnShowProgress;
        window.TheSpaceEraser->OnShowProgress = [this, &window, original](TEraser* sender, int64_t progress) {
            const char drive = window.TheSpaceEraser->Drive();
            const bool first = Drives.empty();
            if (first || Drives.back() != drive) Drives.push_back(drive);
            if (first) {
                // Read before the original handler runs, so these show the state the window set up
                // when the run began, not anything this event changes.
                Status = window.txtNowAplying->text();
                NextVisible = window.cmdNext->isVisible();
                BackVisible = window.cmdBack->isVisible();
                ExitCaption = window.cmdExit->text();
            }
            original(sender, progress);
            // Read after the original handler, so each entry is the gauge value that event
            // produced.
            Gauge.push_back(window.pbProgress->value());
            // Runs last. In cancelAnsweredYesStopsTheRun, Gauge holding exactly one entry depends
            // on this order.
            if (first && AtFirstEvent) AtFirstEvent(window);
        };
    }
};

// A fixed day handed to TMainOptions as a function. Whatever the window derives from it, such as
// nextrun.dat, is the same on every run.
std::chrono::year_month_day Feb25() { return std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{2}, std::chrono::day{25}}; }

// Builds the window over the given program folder and shows it. Showing it matters because
// isVisible is false for widgets of an unshown window. A TBoxes must already exist, since building
// the window can raise boxes.
std::unique_ptr<TfrmMain> MakeWindow(const TTempFolder& programFolder) {
    auto window = std::make_unique<TfrmMain>(writer::TMainOptions{QString::fromStdString(programFolder.Path()), Feb25});
    // Many small writes, so a few MiB give many progress events.
    window->RunWriteSize = 64 * 1024;
    window->show();
    return window;
}

// Top-level row at that index in the drive list; tests read and set column 0's check state through
// it.
QTreeWidgetItem* Row(TfrmMain& window, int index) { return window.lvDrives->topLevelItem(index); }

// These are real mouse clicks, so a disabled or hidden button ignores them. The click's handler
// runs before the click returns; on the start page that means the whole run.
void Next(TfrmMain& window) { QTest::mouseClick(window.cmdNext, Qt::LeftButton); }
void Back(TfrmMain& window) { QTest::mouseClick(window.cmdBack, Qt::LeftButton); }

// From the welcome page to the start page with this watermark text; the drive ticks stay as offered.
void ToStartPage(TfrmMain& window, const QString& text) {
    Next(window);
    window.memWatermark->setPlainText(text);
    Next(window);
    Next(window);
}

// Writes take a moment and say how many threads write at once.
class TSlowWrites : public platform::TestPlatform {
public:
    using TestPlatform::TestPlatform;
    // Raises active under the lock and keeps its peak in most. The base write and the 1 ms sleep
    // run outside the lock, so writes on two devices can overlap, and most reaches 2 only when two
    // threads really write at the same time.
    bool WriteFile(platform::HANDLE file, const void* buffer, uint32_t count, uint32_t& written) override {
        {
            std::lock_guard lock(mutex);
            most = std::max(most, ++active);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool ok = TestPlatform::WriteFile(file, buffer, count, written);
        std::lock_guard lock(mutex);
        --active;
        return ok;
    }
    // Guards active and most. The test reads most only after Next has returned.
    std::mutex mutex;
    int active = 0, most = 0;
};

// Tests use indices 0 to 3 for the wizard steps (welcome, text, drives, start) and 5 for the
// result page.
int Page(TfrmMain& window) { return window.TheNotebook->currentIndex(); }

// Collects the names in the folder listing that end in ".FVNTMP" and have at least one character
// before it; the match is case-sensitive. Tests use it to show a run left no temporaries behind.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : FolderEntries(folder)) {
        if (name.size() > 7 && name.substr(name.size() - 7) == ".FVNTMP") found.push_back(name);
    }
    return found;
}

// Runs f on the first modal dialog that opens, then lets the test go on.
void OnModal(std::function<void(QWidget*)> f) {
    QTimer::singleShot(0, [f] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal != nullptr);
        f(modal);
    });
}

// Where the window's user-scope settings land under the folder given to setPath. Tests read and
// write this file directly to check or preset the stored placement.
QString SettingsFile(const QString& base) { return base + "/Ferrovane/Ferrovane.conf"; }

}  // namespace

class FormMainTest : public QObject {
    Q_OBJECT

private:
    // A fresh folder for each test function, so a placement stored by one test never reaches
    // another.
    std::unique_ptr<TTempFolder> settingsFolder_;

    // Points both formats at the folder, so the window's user-scope settings file lands there
    // whichever of the two formats it uses.
    void UseSettingsFolder(const QString& folder) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }

private slots:
    // Runs before each test function, and cleanup runs after it. The folder is deleted in cleanup,
    // and the next init points the settings at a new one.
    void init() {
        settingsFolder_ = std::make_unique<TTempFolder>();
        UseSettingsFolder(QString::fromStdString(settingsFolder_->Path()));
    }
    void cleanup() { settingsFolder_.reset(); }

    // Walks every page in order, checks back-and-forth navigation, then runs over D only: the
    // removable E is offered unticked.
    void sixPagesWithTheirCaptionsAndButtons() {
        TTestDrives drives({{'D', platform::DRIVE_FIXED}, {'E', platform::DRIVE_REMOVABLE}});
        TTempFolder program;
        WriteBytes(program.File("default.fvn"), "Property of A. Owner\r\nPhone 555-0100");
        TBoxes boxes;
        auto window = MakeWindow(program);
        TfrmMain& w = *window;

        QCOMPARE(w.windowTitle(), QStringLiteral("Quillmore Ferrovane"));
        // The tests in placementIsSavedAndRestored also centre the window by this 616 by 418 size.
        QCOMPARE(w.size(), QSize(616, 418));
        QCOMPARE(Page(w), 0);
        QVERIFY(w.cmdBack->isVisible());
        QVERIFY(!w.cmdBack->isEnabled());
        QCOMPARE(w.cmdBack->text(), QStringLiteral("< &Back"));
        QCOMPARE(w.cmdNext->text(), QStringLiteral("&Next >"));
        QCOMPARE(w.cmdExit->text(), QStringLiteral("Exit"));
        QCOMPARE(w.cmdHelp->geometry(), QRect(16, 14, 75, 25));
        QCOMPARE(w.cmdExit->geometry(), QRect(522, 14, 75, 25));
        QCOMPARE(w.memWelcome->toPlainText().split('\n').size(), 6);

        Next(w);
        QCOMPARE(Page(w), 1);
        QVERIFY(w.cmdBack->isEnabled());
        // The file's CRLF line breaks show up as single '\n' characters in the edit box.
        QCOMPARE(w.memWatermark->toPlainText(), QStringLiteral("Property of A. Owner\nPhone 555-0100"));

        Next(w);
        QCOMPARE(Page(w), 2);
        QCOMPARE(w.lvDrives->topLevelItemCount(), 2);
        QCOMPARE(Row(w, 0)->checkState(0), Qt::Checked);  // fixed
        QCOMPARE(Row(w, 1)->checkState(0), Qt::Unchecked);
        QVERIFY(!w.lvDrives->IsItemCut(Row(w, 0)));
        QVERIFY(w.lvDrives->IsItemCut(Row(w, 1)));  // removable: dimmed icon

        Next(w);
        QCOMPARE(Page(w), 3);
        // On the start page, Next is captioned Start; going back restores the caption.
        QCOMPARE(w.cmdNext->text(), QStringLiteral("Start"));
        Back(w);
        QCOMPARE(Page(w), 2);
        QCOMPARE(w.cmdNext->text(), QStringLiteral("&Next >"));
        Back(w);
        QCOMPARE(Page(w), 1);
        Back(w);
        QCOMPARE(Page(w), 0);
        // On page 0 Back stays visible but disabled.
        QVERIFY(!w.cmdBack->isEnabled());

        Next(w);
        // The edit is made on page 1. Page 2 is then entered and left, so page 1 is entered again,
        // which reloads the file over the edit.
        w.memWatermark->setPlainText(QStringLiteral("edited"));
        Next(w);
        Back(w);  // entering page 1 loads "default.fvn" again
        QCOMPARE(w.memWatermark->toPlainText(), QStringLiteral("Property of A. Owner\nPhone 555-0100"));
        Next(w);
        Next(w);

        // Attached right before Start, so its handler sees only this run.
        TRun run;
        run.Attach(w);
        Next(w);  // Start: returns when the run is over
        QCOMPARE(run.Status, QStringLiteral("Now writing the watermark on the free space of drive D:"));
        // During a run Next and Back are hidden and Exit turns into Cancel; all three are read at
        // the first event.
        QVERIFY(!run.NextVisible);
        QVERIFY(!run.BackVisible);
        QCOMPARE(run.ExitCaption, QStringLiteral("Cancel"));
        QCOMPARE(run.Drives, (std::vector<char>{'D'}));

        // After the run the window goes straight to the result page, index 5.
        QCOMPARE(Page(w), 5);
        QCOMPARE(w.txtDone->text(), Completed);
        QVERIFY(w.txtHowToCheck->isVisible());
        // A folder of the test's own has no raw volume to read back: the page says so.
        QVERIFY(w.txtFailures->isVisible());
        QVERIFY2(w.txtFailures->text().contains(QStringLiteral(" written, not verified (")), qPrintable(w.txtFailures->text()));
        QVERIFY(!w.cmdNext->isVisible());
        QVERIFY(!w.cmdBack->isVisible());
        QCOMPARE(w.cmdExit->text(), QStringLiteral("Exit"));
        // The gauge moved through the drive and ended full.
        QVERIFY(std::any_of(run.Gauge.begin(), run.Gauge.end(), [](int v) { return v > 0 && v < 100; }));
        // The gauge ends at 100 once the run is over.
        QCOMPARE(w.pbProgress->value(), 100);
        // A completed run leaves no .FVNTMP file on the drive.
        QVERIFY(Temporaries(drives.Folder('D')).empty());
        // A normal run raises no message box at all.
        QVERIFY(boxes.Shown.empty());

        // On the result page, Exit hides the window.
        QTest::mouseClick(w.cmdExit, Qt::LeftButton);
        QVERIFY(!w.isVisible());
    }

    void driveListColumnsAndRootPaths() {
        // Z is a CD-ROM whose spec names iso9660. The checks below show its File System column
        // empty, while C shows EXT4.
        TTestDrives drives({{'C', platform::DRIVE_FIXED}, {'Z', platform::DRIVE_CDROM, 0, "iso9660"}});
        TTempFolder program;
        auto window = MakeWindow(program);
        writer::TuduDriveListView& list = *window->lvDrives;
        const QStringList captions{"Name", "Type", "Total Size", "Free Space", "File System"};
        // Pixel widths of the five columns, in the order of the captions.
        const int widths[] = {150, 120, 100, 100, 100};
        QCOMPARE(list.columnCount(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(list.headerItem()->text(i), captions[i]);
            QCOMPARE(list.columnWidth(i), widths[i]);
        }
        // The Total Size column is right-aligned.
        QVERIFY(Row(*window, 0)->textAlignment(2) & Qt::AlignRight);
        QCOMPARE(list.header()->minimumSectionSize(), 40);
        // The root path is the letter, a colon and a backslash, whatever host folder lies behind
        // the drive.
        QCOMPARE(list.GetItemRootPath(Row(*window, 0)), QStringLiteral("C:\\"));
        QCOMPARE(list.GetItemRootPath(Row(*window, 1)), QStringLiteral("Z:\\"));
        QCOMPARE(Row(*window, 0)->text(4), QStringLiteral("EXT4"));
        QCOMPARE(Row(*window, 1)->text(4), QString());
        QTreeWidgetItem foreign;  // a row made by other code, without a drive
        QCOMPARE(list.GetItemRootPath(&foreign), QString());
    }

    // A removable A starts unticked and a fixed D starts ticked. Unticking D leaves no drive
    // ticked, so Next is refused and the page stays at 2.
    void nextOnTheDrivePageNeedsATickedDrive() {
        TTestDrives drives({{'A', platform::DRIVE_REMOVABLE}, {'D', platform::DRIVE_FIXED}});
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        Next(*window);
        Next(*window);
        Row(*window, 1)->setCheckState(0, Qt::Unchecked);
        Next(*window);
        QCOMPARE(Page(*window), 2);
        // Exactly one box: an error icon with only Ok.
        QCOMPARE(boxes.Shown.size(), size_t{1});
        QCOMPARE(boxes.Shown[0].Caption, QStringLiteral("No drives selected"));
        QCOMPARE(boxes.Shown[0].Text,
                 QStringLiteral("Please select at least one drive where you want to write the watermark."));
        QCOMPARE(boxes.Shown[0].Icon, QMessageBox::Critical);
        QCOMPARE(boxes.Shown[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

        // A removable drive ticked alone is accepted; SelectedDrives holds just its letter.
        Row(*window, 0)->setCheckState(0, Qt::Checked);  // only the floppy: fine
        Next(*window);
        QCOMPARE(Page(*window), 3);
        QCOMPARE(window->SelectedDrives, QStringLiteral("A"));
        // Back on the drive page, the fixed drive is ticked again although the user unticked it.
        Back(*window);
        QCOMPARE(Row(*window, 1)->checkState(0), Qt::Checked);
        QCOMPARE(Row(*window, 0)->checkState(0), Qt::Checked);  // nothing is unticked
    }

    void drivesAreWrittenInRowOrder() {
        TTestDrives drives({{'E', platform::DRIVE_FIXED}, {'D', platform::DRIVE_FIXED}});
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        Next(*window);
        window->memWatermark->setPlainText(QStringLiteral("owner"));
        Next(*window);
        // Ticking order does not matter: E ticked last still comes after D.
        Row(*window, 0)->setCheckState(0, Qt::Unchecked);
        Row(*window, 0)->setCheckState(0, Qt::Checked);
        Next(*window);
        TRun run;
        run.Attach(*window);
        Next(*window);
        // SelectedDrives lists the letters in write order. At the end the status line names the
        // last drive written.
        QCOMPARE(window->SelectedDrives, QStringLiteral("DE"));
        QCOMPARE(run.Drives, (std::vector<char>{'D', 'E'}));
        QCOMPARE(window->txtNowAplying->text(), QStringLiteral("Now writing the watermark on the free space of drive E:"));
        QCOMPARE(window->txtDone->text(), Completed);
    }

    // Cancel is clicked at the first event on D and the question is answered No. The run goes on
    // over both drives and ends as completed.
    void cancelAnsweredNoGoesOn() {
        TTestDrives drives({{'D', platform::DRIVE_FIXED}, {'E', platform::DRIVE_FIXED}});
        TTempFolder program;
        TBoxes boxes;
        boxes.Answer = [](const TMessageBoxRequest&) { return QMessageBox::No; };
        auto window = MakeWindow(program);
        ToStartPage(*window, QStringLiteral("owner"));
        TRun run;
        run.AtFirstEvent = [](TfrmMain& w) { QTest::mouseClick(w.cmdExit, Qt::LeftButton); };
        run.Attach(*window);
        Next(*window);
        // A single question, because AtFirstEvent fires only once.
        QCOMPARE(boxes.Count(CancelQuestion), 1);
        QCOMPARE(boxes.Shown[0].Text,
                 QStringLiteral("Are you sure you want to cancel?\r\n\r\nIf you cancel now, the watermark may not be "
                                "written on the entire free surface of your hard drive(s)."));
        QCOMPARE(boxes.Shown[0].Icon, QMessageBox::Question);
        QCOMPARE(boxes.Shown[0].Buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(run.Drives, (std::vector<char>{'D', 'E'}));
        QCOMPARE(window->txtDone->text(), Completed);
        QVERIFY(window->txtHowToCheck->isVisible());
    }

    void cancelAnsweredYesStopsTheRun() {
        TTestDrives drives({{'D', platform::DRIVE_FIXED}, {'E', platform::DRIVE_FIXED}});
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        ToStartPage(*window, QStringLiteral("owner"));
        TRun run;
        // The pieces have no names while they are written: their space tells that they are there.
        auto freeOnD = [] {
            uint64_t available = 0, total = 0, totalFree = 0;
            (void)platform::Platform().GetDiskFreeSpaceEx("D:\\", available, total, totalFree);
            return available;
        };
        // Measured before Start, so the next two checks compare against the empty state.
        const uint64_t freeBefore = freeOnD();
        uint64_t freeDuringD = 0;
        run.AtFirstEvent = [&](TfrmMain& w) {
            freeDuringD = freeOnD();
            QTest::mouseClick(w.cmdExit, Qt::LeftButton);
        };
        run.Attach(*window);
        Next(*window);
        QCOMPARE(boxes.Count(CancelQuestion), 1);
        QVERIFY(freeDuringD < freeBefore);                  // drive D was being written ...
        QCOMPARE(freeOnD(), freeBefore);                    // ... and its files are gone
        QVERIFY(Temporaries(drives.Folder('D')).empty());
        QCOMPARE(run.Drives, (std::vector<char>{'D'}));     // E was not written
        QVERIFY(Temporaries(drives.Folder('E')).empty());
        QVERIFY(run.Gauge.size() == 1);                      // D ended right after the event
        QCOMPARE(window->txtNowAplying->text(), QStringLiteral("Now writing the watermark on the free space of drive D:"));
        // An aborted run shows its own text and hides the how-to-check link.
        QCOMPARE(window->txtDone->text(), Aborted);
        QVERIFY(!window->txtHowToCheck->isVisible());
        QCOMPARE(Page(*window), 5);
        // On the result page Cancel is captioned Exit again.
        QCOMPARE(window->cmdExit->text(), QStringLiteral("Exit"));
    }

    void drivesOnTwoDevicesRunTogetherAndCancelReachesBoth() {
        // D and E lie on two devices: the wizard's run writes them at once, shows one figure,
        // and lists their results; Cancel answered Yes stops both.
        for (const bool cancel : {false, true}) {
            // 256 writes each: the run reports several times while both are written.
            TTestDrives drives({{'D', platform::DRIVE_FIXED, 16u << 20}, {'E', platform::DRIVE_FIXED, 16u << 20}});
            // Takes the drives' test platform as its base and is installed for this pass by
            // ScopedPlatform. Putting D and E on different devices is what lets the run write them
            // at once.
            TSlowWrites slow(drives.Double());
            platform::ScopedPlatform use(slow);
            slow.SetDriveDevices('D', {"disk-a"});
            slow.SetDriveDevices('E', {"disk-b"});
            TTempFolder program;
            TBoxes boxes;
            auto window = MakeWindow(program);
            ToStartPage(*window, QStringLiteral("owner"));
            QStringList status;
            std::vector<int> gauge;
            // Samples the status line every millisecond. The combined status appears only while
            // both drives are written, and these timers can fire only because events are processed
            // during the blocking Next.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] { status << window->txtNowAplying->text(); });
            // TRun is not attached here, so every gauge change is collected through the signal
            // instead.
            QObject::connect(window->pbProgress, &QProgressBar::valueChanged, [&](int value) { gauge.push_back(value); });
            watch.start(1);
            // Cancel once both are well under way (each takes a quarter of a second at least).
            if (cancel) QTimer::singleShot(150, window.get(), [&] { QTest::mouseClick(window->cmdExit, Qt::LeftButton); });
            Next(*window);
            watch.stop();
            QVERIFY(status.contains(QStringLiteral("Now writing the watermark on the free space of drives D:, E:")));
            // The peak of concurrent writes is exactly 2: one thread per device.
            QCOMPARE(slow.most, 2);
            QVERIFY(Temporaries(drives.Folder('D')).empty());
            QVERIFY(Temporaries(drives.Folder('E')).empty());
            QCOMPARE(Page(*window), 5);
            if (cancel) {
                QCOMPARE(boxes.Count(CancelQuestion), 1);
                QCOMPARE(window->txtDone->text(), Aborted);
            } else {
                QVERIFY(std::any_of(gauge.begin(), gauge.end(), [](int v) { return v > 0 && v < 100; }));
                // Folders have no raw volume: each drive is written, not verified, in row order.
                const QString lines = window->txtFailures->text();
                // Each drive has a line, and D's comes before E's.
                QVERIFY2(lines.indexOf(QStringLiteral("Drive D:")) >= 0 &&
                             lines.indexOf(QStringLiteral("Drive D:")) < lines.indexOf(QStringLiteral("Drive E:")),
                         qPrintable(lines));
            }
        }
    }

    // With no default.fvn the text box starts empty. Start is refused with an error box before
    // anything is written, and the window returns to page 1 with its buttons restored.
    void emptyTextIsRefusedBeforeTheRun() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED}});
        TTempFolder program;  // no default.fvn
        TBoxes boxes;
        auto window = MakeWindow(program);
        Next(*window);
        QCOMPARE(window->memWatermark->toPlainText(), QString());
        Next(*window);
        Next(*window);
        TRun run;
        run.Attach(*window);
        Next(*window);  // Start with an empty box
        QCOMPARE(boxes.Shown.size(), size_t{1});
        QCOMPARE(boxes.Shown[0].Icon, QMessageBox::Critical);
        QVERIFY(boxes.Shown[0].Text.contains(QStringLiteral("watermark text")));
        QVERIFY(run.Drives.empty());  // nothing was written
        QCOMPARE(Page(*window), 1);   // where the text is typed
        QCOMPARE(window->cmdNext->text(), QStringLiteral("&Next >"));
        QVERIFY(window->cmdNext->isVisible());
        QVERIFY(window->cmdBack->isEnabled());

        // Three clicks from page 1 (to 2, to 3, then Start) run it with the typed text.
        QTest::keyClicks(window->memWatermark, QStringLiteral("A. Owner"));
        Next(*window);
        Next(*window);
        Next(*window);
        QCOMPARE(window->txtDone->text(), Completed);
    }

    // E's folder is renamed after E was ticked, so D is written and E fails. The result text is
    // then neither the completed nor the aborted one.
    void failedDriveIsNamedOnTheResultPage() {
        TTestDrives drives({{'D', platform::DRIVE_FIXED}, {'E', platform::DRIVE_FIXED}});
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        ToStartPage(*window, QStringLiteral("owner"));
        // Drive E's root goes away after it was ticked: it cannot be entered.
        std::filesystem::rename(drives.Folder('E'), drives.Folder('E') + "-gone");
        Next(*window);
        QCOMPARE(Page(*window), 5);
        QVERIFY(window->txtDone->text() != Completed);
        QVERIFY(window->txtDone->text() != Aborted);
        QVERIFY(window->txtFailures->isVisible());
        const QString failures = window->txtFailures->text();
        QVERIFY2(failures.contains(QStringLiteral("Drive E:")), qPrintable(failures));
        // No line in the list reports D as failed.
        QVERIFY2(!QRegularExpression(QStringLiteral("Drive D:[^\n]* failed")).match(failures).hasMatch(), qPrintable(failures));
        // Some reason of more than three characters follows " failed: ".
        QVERIFY2(failures.section(QStringLiteral(" failed: "), 1).size() > 3, qPrintable(failures));
        QVERIFY(window->txtHowToCheck->isVisible());  // drive D has its watermark
        QVERIFY(boxes.Shown.empty());
    }

    // The length is checked on leaving page 1, not at Start. With 70000 single-byte characters the
    // box reports 70000 bytes; 65536 passes.
    void textLongerThanOnePatternBlockIsRefusedOnItsPage() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED}});
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        Next(*window);
        window->memWatermark->setPlainText(QString(70000, QLatin1Char('x')));
        Next(*window);
        QCOMPARE(Page(*window), 1);
        QCOMPARE(boxes.Shown.size(), size_t{1});
        QCOMPARE(boxes.Shown[0].Icon, QMessageBox::Critical);
        QVERIFY2(boxes.Shown[0].Text.contains(QStringLiteral("70000 bytes long. It may be at most 65536 bytes")),
                 qPrintable(boxes.Shown[0].Text));
        window->memWatermark->setPlainText(QString(65536, QLatin1Char('x')));
        Next(*window);
        QCOMPARE(Page(*window), 2);  // one block's worth is fine
    }

    // Every write on D fails. The result names the drive, its host folder and the failing step;
    // the how-to-check link stays hidden and no temporary remains.
    void aWriteThatKeepsFailingIsNotReportedAsWritten() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED}});
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        ToStartPage(*window, QStringLiteral("owner"));
        // Tried again a few times, then the drive is given up: never stepped over.
        drives.Double().FailCall(platform::TestPlatform::Call::WriteFile, 1, platform::ERROR_IO_DEVICE, -1);
        Next(*window);
        QCOMPARE(Page(*window), 5);
        QCOMPARE(window->txtDone->text(), QStringLiteral("Writing the watermark failed on some drives."));
        const QString failures = window->txtFailures->text();
        QVERIFY2(failures.startsWith(QStringLiteral("Drive D: (") + QString::fromStdString(drives.Folder('D')) +
                                     QStringLiteral(") failed: writing to file ")),
                 qPrintable(failures));
        QVERIFY(!window->txtHowToCheck->isVisible());  // nothing of it is there
        QVERIFY(Temporaries(drives.Folder('D')).empty());
    }

    // Three rows: answer Yes, answer No, and Yes with the first leftover made read-only.
    void startUpOffersToDeleteLeftovers_data() {
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("readOnlyFirst");
        QTest::newRow("yes") << true << false;
        QTest::newRow("no") << false << false;
        QTest::newRow("yes, one read-only") << true << true;
    }
    void startUpOffersToDeleteLeftovers() {
        QFETCH(bool, answerYes);
        QFETCH(bool, readOnlyFirst);
        // Two leftovers lie in C's root, one in a subfolder of C, and one on the removable E.
        TTestDrives drives({{'C', platform::DRIVE_FIXED, 0}, {'E', platform::DRIVE_REMOVABLE, 0}});
        const std::string c = drives.Folder('C');
        WriteBytes(c + "/0A1B2C3D.FVNTMP", "left");
        WriteBytes(c + "/4E5F6071.FVNTMP", "over");
        std::filesystem::create_directories(c + "/sub");
        WriteBytes(c + "/sub/11111111.FVNTMP", "not searched");
        WriteBytes(drives.Folder('E') + "/22222222.FVNTMP", "removable");
        // Mode 0444 makes the first leftover read-only; the comparison with 0 makes sure chmod
        // worked.
        if (readOnlyFirst) QCOMPARE(chmod((c + "/0A1B2C3D.FVNTMP").c_str(), 0444), 0);

        TTempFolder program;
        TBoxes boxes;
        boxes.Answer = [answerYes](const TMessageBoxRequest&) { return answerYes ? QMessageBox::Yes : QMessageBox::No; };
        auto window = MakeWindow(program);
        QCOMPARE(boxes.Shown.size(), size_t{1});  // once for both files, nothing about the read-only one
        QCOMPARE(boxes.Shown[0].Caption, QStringLiteral("Quillmore Ferrovane"));
        QCOMPARE(boxes.Shown[0].Icon, QMessageBox::Question);
        QCOMPARE(boxes.Shown[0].Buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(boxes.Shown[0].Text.startsWith(QStringLiteral("Quillmore Ferrovane has detected that the last time")));
        QVERIFY(boxes.Shown[0].Text.endsWith(QStringLiteral("free the wasted disk space?")));
        // The message lists C with its host folder and a count of 2: the file in sub and the one
        // on removable E are not counted.
        QVERIFY2(boxes.Shown[0].Text.contains(QStringLiteral("\r\nDrive C: (") + QString::fromStdString(c) +
                                              QStringLiteral("): 2 file(s)\r\n")),
                 qPrintable(boxes.Shown[0].Text));

        // No keeps both files. Yes removes both, or only the writable one when the first is
        // read-only. sub stays in every case.
        std::vector<std::string> expected{"0A1B2C3D.FVNTMP", "4E5F6071.FVNTMP", "sub"};
        if (answerYes) expected = readOnlyFirst ? std::vector<std::string>{"0A1B2C3D.FVNTMP", "sub"}
                                                : std::vector<std::string>{"sub"};
        QCOMPARE(FolderEntries(c), expected);
        QVERIFY(Exists(c + "/sub/11111111.FVNTMP"));
        QVERIFY(Exists(drives.Folder('E') + "/22222222.FVNTMP"));
        // The wizard still opens on its welcome page.
        QCOMPARE(Page(*window), 0);
    }

    void placementIsSavedAndRestored() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED, 0}});
        TTempFolder program;
        TBoxes boxes;
        // Needs two screens. The centre is taken over the whole virtual desktop: for a desktop
        // 3840 wide starting at -1920, x = -1920 + (3840 - 616) / 2 = -308.
        QCOMPARE(QGuiApplication::screens().size(), 2);  // a monitor left of the primary one
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        const QPoint centre(desktop.left() + (desktop.width() - 616) / 2, desktop.top() + (desktop.height() - 418) / 2);
        {
            auto first = MakeWindow(program);  // first start: centred, nothing stored yet
            QCOMPARE(first->pos(), centre);
            // Moved onto the left monitor. Closing the window stores its place.
            first->move(-1200, 40);
            first->close();
        }
        // Only Left and Top are stored, never a width.
        const std::string stored = ReadBytes(SettingsFile(QString::fromStdString(settingsFolder_->Path())).toStdString());
        QVERIFY2(stored.find("Left=-1200") != std::string::npos, stored.c_str());
        QVERIFY2(stored.find("Top=40") != std::string::npos, stored.c_str());
        QVERIFY(stored.find("Width") == std::string::npos);
        QCOMPARE(MakeWindow(program)->pos(), QPoint(-1200, 40));

        struct Case {
            const char* left;
            const char* top;
            QPoint expected;
        };
        const Case cases[] = {
            {"abc", "40", {centre.x(), 40}},                // letters: not applied; Top still is
            {"2147483647", "40", {centre.x(), 40}},         // the marker: not stored
            {"-1200\nWidth=10\nHeight=10", "40", {-1200, 40}},  // a size written by hand has no effect
        };
        for (const Case& c : cases) {
            // Each case writes a settings file with Left and Top under [Options], then opens a new
            // window against it.
            WriteBytes(SettingsFile(QString::fromStdString(settingsFolder_->Path())).toStdString(),
                       std::string("[Options]\nLeft=") + c.left + "\nTop=" + c.top + "\n");
            auto window = MakeWindow(program);
            QCOMPARE(window->pos(), c.expected);
            // The size stays 616 by 418 whatever the file holds.
            QCOMPARE(window->size(), QSize(616, 418));
        }

        // A place on a monitor that is gone comes back onto a screen.
        WriteBytes(SettingsFile(QString::fromStdString(settingsFolder_->Path())).toStdString(),
                   "[Options]\nLeft=5000\nTop=3000\n");
        // 5000, 3000 lies on no screen, so the window is brought back until some screen's geometry
        // contains its whole frame.
        auto window = MakeWindow(program);
        const QRect frame(window->pos(), window->size());
        const QList<QScreen*> screens = QGuiApplication::screens();
        QVERIFY2(std::any_of(screens.begin(), screens.end(),
                             [&](const QScreen* s) { return s->geometry().contains(frame); }),
                 qPrintable(QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y())));
        QVERIFY(boxes.Shown.empty());
    }

    void failedPlacementStoreStillCloses() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED, 0}});
        TTempFolder program;
        TBoxes boxes;
        // The settings file's place is taken by a folder: storing fails.
        std::filesystem::create_directories(
            SettingsFile(QString::fromStdString(settingsFolder_->Path())).toStdString());
        auto window = MakeWindow(program);
        QVERIFY(window->isVisible());
        // close returns true and the window hides, although the store failed; no box is raised.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QVERIFY(boxes.Shown.empty());
    }

    void nextRunDateIsWrittenAtStart() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED, 0}});
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        // The file is written while the window is being built, from the day Feb25 gives. Its three
        // CRLF-terminated lines are compared byte for byte.
        QCOMPARE(ReadBytes(program.File("nextrun.dat")), std::string("2024\r\n3\r\n3\r\n"));

        // A folder that cannot be written: no file, no message, the wizard starts normally.
        TfrmMain second(writer::TMainOptions{QString::fromStdString(program.File("missing")), Feb25});
        QVERIFY(!Exists(program.File("missing/nextrun.dat")));
        QCOMPARE(second.TheNotebook->currentIndex(), 0);
        QVERIFY(boxes.Shown.empty());
    }

    void watermarkFilesThroughTheDialogs() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED, 0}});
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        Next(*window);
        window->memWatermark->setFocus();
        QTest::keyClicks(window->memWatermark, QStringLiteral("12345678"));
        QTest::keyClick(window->memWatermark, Qt::Key_Return);
        QTest::keyClicks(window->memWatermark, QStringLiteral("abcdefgh"));
        // WatermarkText turns the box's line breaks into CRLF.
        QCOMPARE(window->WatermarkText(), std::string("12345678\r\nabcdefgh"));

        // Saving under a name without extension appends ".fvn".
        OnModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog == window->dlgSave);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Save watermark"));
            dialog->selectFile(QString::fromStdString(program.File("owner")));
            // Accepted by a direct call, so the dialog closes and the save goes on within the
            // click.
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
        QTest::mouseClick(window->txtButtonSaveWatermark, Qt::LeftButton);
        QCOMPARE(ReadBytes(program.File("owner.fvn")), std::string("12345678\r\nabcdefgh"));

        // The file mixes LF and CR. Both become line breaks in the box, and WatermarkText gives
        // CRLF for each.
        WriteBytes(program.File("other.fvn"), "A\nB\rC");
        OnModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog == window->dlgOpen);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Load watermark"));
            dialog->selectFile(QString::fromStdString(program.File("other.fvn")));
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
        QTest::mouseClick(window->txtButtonLoadWatermark, Qt::LeftButton);
        QCOMPARE(window->memWatermark->toPlainText(), QStringLiteral("A\nB\nC"));
        QCOMPARE(window->WatermarkText(), std::string("A\r\nB\r\nC"));

        // A file that cannot be opened: the error box, the text stays.
        bool refused = false;
        // Called directly: a missing file throws EWatermarkFileError, and the box keeps its
        // previous text.
        try {
            window->LoadWatermark(QString::fromStdString(program.File("none.fvn")));
        } catch (const marking::EWatermarkFileError& error) {
            refused = QString::fromLocal8Bit(error.what()).startsWith(QStringLiteral("Cannot open file \""));
        }
        QVERIFY(refused);
        QCOMPARE(window->memWatermark->toPlainText(), QStringLiteral("A\nB\nC"));
    }

    void helpAboutAndHowToCheck() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED, 0}});
        TTempFolder program;
        WriteBytes(program.File("license.txt"), "MIT License\n\nCopyright\n");
        TBoxes boxes;
        std::vector<std::pair<writer::TShellAction, QString>> opened;
        // Shell actions are recorded instead of carried out. The previous handler is put back at
        // the end.
        const auto previous = writer::SetShellHandler(
            [&](writer::TShellAction action, const QString& target) { opened.emplace_back(action, target); });
        auto window = MakeWindow(program);
        const QString folder = QString::fromStdString(program.Path());

        // Help opens the document fvnwriter.html in the program folder.
        QTest::mouseClick(window->cmdHelp, Qt::LeftButton);
        QCOMPARE(opened.size(), size_t{1});
        QCOMPARE(opened[0].first, writer::TShellAction::OpenDocument);
        QCOMPARE(opened[0].second, folder + "/fvnwriter.html");

        bool aboutSeen = false;
        OnModal([&](QWidget* modal) {
            auto* about = qobject_cast<writer::TfrmAbout*>(modal);
            QVERIFY(about != nullptr);
            aboutSeen = true;
            QCOMPARE(about->windowTitle(), QStringLiteral("About Ferrovane"));
            QCOMPARE(about->PageControl1->tabText(0), QStringLiteral("About"));
            QCOMPARE(about->PageControl1->tabText(1), QStringLiteral("License Agreement"));
            QCOMPARE(about->PageControl1->currentIndex(), 0);
            QCOMPARE(about->lblVersion->text(), QStringLiteral("Version 1.5"));
            // The license tab shows license.txt from the program folder unchanged.
            QCOMPARE(about->memLicense->toPlainText(), QStringLiteral("MIT License\n\nCopyright\n"));
            QCOMPARE(about->txtURL->toolTip(), QStringLiteral("Visit Ferrovane online"));
            // Clicking the link opens an https address through the shell handler; OK then closes
            // the dialog.
            QTest::mouseClick(about->txtURL, Qt::LeftButton);
            QTest::mouseClick(about->cmdOK, Qt::LeftButton);
        });
        QTest::mouseClick(window->cmdAbout, Qt::LeftButton);
        QVERIFY(aboutSeen);
        QCOMPARE(opened.size(), size_t{2});
        QCOMPARE(opened[1].first, writer::TShellAction::OpenAddress);
        QVERIFY(opened[1].second.startsWith(QStringLiteral("https://")));

        bool checkSeen = false;
        OnModal([&](QWidget* modal) {
            auto* check = qobject_cast<writer::TfrmCheck*>(modal);
            QVERIFY(check != nullptr);
            checkSeen = true;
            QCOMPARE(check->windowTitle(), QStringLiteral("How to check (advanced users)"));
            QCOMPARE(check->memText->toPlainText().split('\n').size(), 12);
            // Each click starts the program once, so the two clicks add two StartProgram actions.
            QTest::mouseClick(check->cmdRunInspector, Qt::LeftButton);
            QTest::mouseClick(check->cmdRunInspector, Qt::LeftButton);
            QVERIFY(check->isVisible());  // stays open after each start
            QTest::mouseClick(check->Button1, Qt::LeftButton);
        });
        window->txtHowToCheckClick();
        QVERIFY(checkSeen);
        // Four actions in all: help, the About link and two program starts.
        QCOMPARE(opened.size(), size_t{4});
        QCOMPARE(opened[2].first, writer::TShellAction::StartProgram);
        QCOMPARE(opened[3].second, folder + "/fvnscan");
        writer::SetShellHandler(previous);
    }

    void runOverOwnLoopMountedVolume() {
        std::string why;
        // Needs loop devices and the rights to mount them; when Create fails, the test is skipped
        // with its reason.
        const auto volume = testsupport::LoopVolume::Create(64u << 20, "ext4", why);
        if (!volume) QSKIP(why.c_str());
        TTestDrives drives(std::vector<TDriveSpec>{{'E', platform::DRIVE_FIXED, 0, "ext4", volume->MountPoint()}});
        TTempFolder program;
        const QString text = QStringLiteral("Ferrovane test owner\nReturn to QA, phone 555-0100");
        WriteBytes(program.File("default.fvn"), "Ferrovane test owner\r\nReturn to QA, phone 555-0100");
        TBoxes boxes;
        // Built without MakeWindow, so the window writes with its own RunWriteSize.
        auto window = std::make_unique<TfrmMain>(writer::TMainOptions{QString::fromStdString(program.Path()), Feb25});
        window->show();
        Next(*window);
        QCOMPARE(window->memWatermark->toPlainText(), text);
        Next(*window);
        QCOMPARE(Row(*window, 0)->checkState(0), Qt::Checked);
        Next(*window);
        uint64_t freeBefore = 0, total = 0, totalFree = 0;
        QVERIFY(platform::Platform().GetDiskFreeSpaceEx("E:\\", freeBefore, total, totalFree));
        TRun run;
        run.Attach(*window);
        Next(*window);
        QCOMPARE(window->txtDone->text(), Completed);
        QVERIFY(window->txtHowToCheck->isVisible());
        QVERIFY(std::any_of(run.Gauge.begin(), run.Gauge.end(), [](int v) { return v > 0 && v < 100; }));
        // The gauge never goes down during the run.
        QVERIFY(std::is_sorted(run.Gauge.begin(), run.Gauge.end()));
        QVERIFY(Temporaries(volume->MountPoint()).empty());
        // The window is destroyed before the volume is unmounted.
        window.reset();

        volume->Unmount();
        const std::string surface = ReadBytes(volume->Image());
        const std::string mark = "Ferrovane test owner\r\nReturn to QA, phone 555-0100";
        size_t copies = 0;
        // Counts non-overlapping copies of the CRLF text in the raw image.
        for (size_t at = surface.find(mark); at != std::string::npos; at = surface.find(mark, at + mark.size())) ++copies;
        // The free space before the run now holds the text, bar the blocks new files take.
        QVERIFY2(copies * mark.size() > freeBefore / 10 * 9,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(copies * mark.size()).arg(freeBefore)));
    }

    void driveUnmountedAfterThePageShowedIsGoneWhenItShowsAgain() {
        std::string why;
        const auto first = testsupport::LoopVolume::Create(16u << 20, "ext4", why);
        if (!first) QSKIP(why.c_str());
        const auto second = testsupport::LoopVolume::Create(16u << 20, "ext4", why);
        QVERIFY2(second != nullptr, why.c_str());
        // With live mounts the drive list reflects the mounts each time page 2 is entered.
        TTestDrives drives(std::vector<TDriveSpec>{{'E', platform::DRIVE_FIXED, 0, "ext4", first->MountPoint()},
                                                   {'F', platform::DRIVE_FIXED, 0, "ext4", second->MountPoint()}},
                           /*liveMounts=*/true);
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        Next(*window);
        Next(*window);
        QCOMPARE(window->lvDrives->topLevelItemCount(), 2);
        // Going back to page 1 and forward again makes the list read the mounts anew.
        Back(*window);
        QVERIFY(second->Unmount());
        Next(*window);
        QCOMPARE(window->lvDrives->topLevelItemCount(), 1);
        QCOMPARE(window->lvDrives->GetItemRootPath(Row(*window, 0)), QStringLiteral("E:\\"));
        Back(*window);
        QVERIFY(second->Mount());
        Next(*window);
        QCOMPARE(window->lvDrives->topLevelItemCount(), 2);  // back, under its letter
        QCOMPARE(window->lvDrives->GetItemRootPath(Row(*window, 1)), QStringLiteral("F:\\"));
    }

    // The drive's volume, mounted inside another one, is unmounted while the run fills it: the
    // drive fails with the reason and the volume beneath gets nothing.
    void driveUnmountedAfterStartFailsAndNothingGoesElsewhere() {
        std::string why;
        // Both volumes are 48 MiB. The inner one is moved from its own mount point onto a folder
        // inside the outer volume, and that folder is drive E.
        const auto outer = testsupport::LoopVolume::Create(48u << 20, "ext4", why);
        if (!outer) QSKIP(why.c_str());
        const auto inner = testsupport::LoopVolume::Create(48u << 20, "ext4", why);
        QVERIFY2(inner != nullptr, why.c_str());
        const std::string place = outer->MountPoint() + "/usb";
        QVERIFY(std::filesystem::create_directory(place));
        QVERIFY(inner->Unmount());
        QVERIFY(inner->MountAt(place));
        TTestDrives drives(std::vector<TDriveSpec>{{'E', platform::DRIVE_FIXED, 0, "ext4", place}}, /*liveMounts=*/true);
        TTempFolder program;
        TBoxes boxes;
        auto window = MakeWindow(program);
        ToStartPage(*window, QStringLiteral("Ferrovane unmount test owner"));
        QCOMPARE(window->SelectedDrives, QStringLiteral("E"));
        TRun run;
        // Unmounted lazily at the first event, while the run is filling E.
        run.AtFirstEvent = [&](TfrmMain&) { QVERIFY(inner->UnmountLazily()); };
        run.Attach(*window);
        Next(*window);
        QCOMPARE(Page(*window), 5);
        QCOMPARE(window->txtDone->text(), QStringLiteral("Writing the watermark failed on some drives."));
        const QString failures = window->txtFailures->text();
        QVERIFY2(failures.contains(QStringLiteral("the volume of drive E: (") + QString::fromStdString(place) +
                                   QStringLiteral(") is no longer mounted there")),
                 qPrintable(failures));
        QVERIFY(!window->txtHowToCheck->isVisible());
        // The window is destroyed before the outer volume is examined.
        window.reset();

        QVERIFY(FolderEntries(place).empty());  // nothing landed beneath the mount point
        QVERIFY(outer->Unmount());
        // Searches the outer volume's raw image for the text, to show none of it was written
        // there.
        QCOMPARE(ReadBytes(outer->Image()).find("Ferrovane unmount test owner"), std::string::npos);
    }
};

// Creates the application and runs each private slot as a test, with init and cleanup around each
// one.
QTEST_MAIN(FormMainTest)
#include "FormMainTest.moc"
