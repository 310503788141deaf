/*
 * Drives the inspector's main window and its search dialog through their widgets, keys and mouse
 * events, checking what they show and how often the disk is read. Each test builds disk images in
 * a temporary folder and wraps a PosixPlatform over a drive table in a TestPlatform, whose calls a
 * test can count with Reads and make fail with FailCall; that TestPlatform is what the TfrmMain
 * gets. init routes every message box into messages_ and makes the device-path prompt answer with
 * nothing; cleanup puts the prompts back and frees the platforms before the folder that holds
 * their images. A search is run by queueing an action on the dialog before clicking the window's
 * search button, so the action runs once the dialog is up. unistd.h supplies geteuid, whose answer
 * decides which refusal text is expected.
 */
#include <unistd.h>
// The inspector window and its search dialog, driven through their controls as a user drives
// them (offscreen), on FAT images and an ext4 image of the test's own; one test reads a real
// loop-mounted volume and skips without root.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QListView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <memory>

#include "InspectorImages.h"
#include "LoopVolume.h"
#include "inspector/DrivePicker.h"
#include "inspector/FormMain.h"
#include "inspector/FormSearch.h"
#include "inspector/HexView.h"
#include "inspector/SectorSpinEdit.h"
#include "inspector/UserPrompts.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/testing/TestPlatform.h"

using namespace inspector;
using namespace inspectortest;
using platform::TestPlatform;

namespace {

// What one call of the message handler received; init appends one for each message box the window
// would have shown, so a test can check the count, icon, caption and text.
struct ShownMessage {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
};

// Centre of one part of the scroll bar (arrow, trough or thumb), taken from a style option filled
// with the bar's own range, position and steps, so the style lays the parts out as the bar itself
// does and a press at that point hits that part.
QPoint ScrollBarPart(QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    option.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

// Sends a mouse event straight to the widget: presses and releases name the left button as the one
// that changed, moves name none, and `buttons` is what is held after the event, so a release
// passes NoButton and a drag passes LeftButton.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

}  // namespace

// Qt Test runs each private slot as a test, in declaration order, with init before and cleanup
// after each; every test builds its own window.
class InspectorWindowTest : public QObject {
    Q_OBJECT

private:
    // Folder holding the images; reset last in cleanup, after the platforms that open files in it.
    std::unique_ptr<TempFolder> tmp_;
    // Platform over the drive table; os_ is built on it, so it is replaced only after os_ is
    // dropped.
    std::unique_ptr<platform::PosixPlatform> posix_;
    // The platform the window under test is given, so that tests can count and fail its calls.
    std::unique_ptr<TestPlatform> os_;
    // Messages recorded by init's handler; cleared before each test, so indexes start at 0.
    std::vector<ShownMessage> messages_;

    // C: 1,000 sectors with the watermark in sector 5, a text across the end of sector 10 and
    // "Ferrovane" again in sectors 12 and 700;
    // D: 100 sectors; E: 1,000,000; F: 5,000,001; G: a device that is not there.
    void MakeDrives(bool cFails = false) {
        // Replacing tmp_ drops any earlier folder; every image below is made in the new one.
        tmp_ = std::make_unique<TempFolder>();
        const std::string c = tmp_->File("c.img");
        // C: 1,000 sectors of 512 bytes, so its last sector is 999 and typed input is bounded to
        // 0..999 for a sector and 0..511,999 for a byte.
        QVERIFY(MakeFatImage(c, 1000 * 512, BootSector(512, 1, 1000, 0)));
        // The text starts at byte 100 of sector 5, so "Ferrovane" lands at offset 110 and
        // "watermark" at 120, the offsets the search tests expect.
        QVERIFY(WriteAt(c, 5 * 512 + 100, "Quillmore Ferrovane watermark"));
        // Offset 508 leaves four bytes ("ACRO") in sector 10 and eleven ("SS-BOUNDARY") in sector
        // 11.
        QVERIFY(WriteAt(c, 10 * 512 + 508, "ACROSS-BOUNDARY"));
        QVERIFY(WriteAt(c, 12 * 512 + 30, "Ferrovane again"));
        QVERIFY(WriteAt(c, 700 * 512 + 200, "Ferrovane late"));
        QVERIFY(MakeFatImage(tmp_->File("d.img"), 100 * 512, BootSector(512, 1, 100, 0)));
        // E and F are files of only 1 MiB; the last sectors 999,999 and 5,000,000 the tests expect
        // come from what their boot sectors state, not from the file size.
        QVERIFY(MakeFatImage(tmp_->File("e.img"), 1 << 20, BootSector(512, 8, 0, 1000000)));
        QVERIFY(MakeFatImage(tmp_->File("f.img"), 1 << 20, BootSector(512, 8, 0, 5000001)));
        // With cFails, C points at a file that is never made, so opening it fails; G always fails
        // the same way.
        UseTable({Drive('C', tmp_->Path(), cFails ? tmp_->File("no-c.img") : c),
                  Drive('D', tmp_->Path(), tmp_->File("d.img")), Drive('E', tmp_->Path(), tmp_->File("e.img")),
                  Drive('F', tmp_->Path(), tmp_->File("f.img")), Drive('G', tmp_->Path(), tmp_->File("missing.img"))});
    }
    // Swaps in a new drive table: os_ is built on *posix_, so it is dropped before posix_ is
    // replaced and is then rebuilt on the new one.
    void UseTable(std::vector<platform::DriveEntry> table) {
        os_.reset();
        posix_ = std::make_unique<platform::PosixPlatform>(std::move(table));
        os_ = std::make_unique<TestPlatform>(*posix_);
    }
    static void Choose(TfrmMain& w, int item) { w.cbDrives->ChooseItem(item); }
    // Picks a drive through the picker's own letter lookup, whatever row it sits in.
    static void ChooseLetter(TfrmMain& w, char letter) { Choose(w, w.cbDrives->ItemOfLetter(QLatin1Char(letter))); }
    // ReadVolume calls since the last os_->Reset(); showing one sector costs one.
    int Reads() const { return os_->CallCount(TestPlatform::Call::ReadVolume); }
    // Runs the dialog as the window opens it, with `operate` acting on it once it is shown.
    static void RunSearch(TfrmMain& w, const std::function<void(TfrmSearch&)>& operate) {
        // The zero timer fires only once events are processed, which happens after the click below
        // has opened the dialog; with frmSearch as context the call is dropped if the dialog is
        // gone. operate is copied in. w.frmSearch must be set before this is called.
        QTimer::singleShot(0, w.frmSearch, [&w, operate] {
            QVERIFY(w.frmSearch->isVisible());
            operate(*w.frmSearch);
            // A check that failed inside must not leave the modal dialog waiting for a person.
            if (w.frmSearch->isVisible()) w.frmSearch->done(QDialog::Rejected);
        });
        // Returns once the dialog is closed, by operate or by the rejection above, so the caller
        // can check the result straight after.
        w.cmdSearch->click();
    }
    // The window system gives the focus back to the window when a dialog goes; the offscreen
    // one needs to be asked.
    static void FocusWindow(TfrmMain& w) {
        w.activateWindow();
        // QTRY_COMPARE keeps processing events until the focus window is the main one, and fails
        // after its timeout.
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
    }
    // Sets where the search starts, its direction and its text, as a user would before clicking
    // Search.
    static void Options(TfrmSearch& d, QRadioButton* from, QRadioButton* direction, const QString& text) {
        from->setChecked(true);
        direction->setChecked(true);
        d.ediSearch->setText(text);
    }

private slots:
    void init() {
        messages_.clear();
        // Every message box is recorded and answered Ok, so no test waits on a dialog.
        TUserPrompts::SetMessageHandler([this](QWidget*, QMessageBox::Icon icon, const QString& caption, const QString& text,
                                               QMessageBox::StandardButtons) {
            messages_.push_back({icon, caption, text});
            return QMessageBox::Ok;
        });
        // An empty path stands for a cancelled prompt: choosing the picker's last item then
        // returns to the drive before, as opensAnImageByPath checks.
        TUserPrompts::SetDevicePathHandler([](QWidget*) { return QString(); });
    }
    void cleanup() {
        TUserPrompts::SetMessageHandler({});
        TUserPrompts::SetTextHandler({});
        TUserPrompts::SetDevicePathHandler({});
        // os_ goes before posix_, which it is built on, and both before the folder with their
        // images.
        os_.reset();
        posix_.reset();
        tmp_.reset();
    }

    void startsOnDriveC() {
        MakeDrives();
        // Without a choice the window opens C, shows its sector 0 and raises no message.
        TfrmMain w(*os_);
        QCOMPARE(w.windowTitle(), QStringLiteral("Ferrovane Diskloupe"));
        QVERIFY(messages_.empty());
        QVERIFY(w.HasDrive());
        QVERIFY(w.cbDrives->currentText().startsWith(QStringLiteral("C:\\")));
        QCOMPARE(w.txtFirstSector->text(), QStringLiteral("Beginning of the drive\nFirst sector: 0"));
        QCOMPARE(w.txtLastSector->text(), QStringLiteral("End of the drive\nLast sector: 999"));
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("0"));
        // For 1,000 sectors the bar runs 0..999, one value a sector.
        QCOMPARE(w.TheSectorScroller->maximum(), 999);
        QVERIFY(w.cmdSearch->isVisibleTo(&w));
        // The view holds exactly one sector of 512 bytes.
        QCOMPARE(w.TheHexViewer->Bytes().size(), 512);
        QVERIFY(w.TheHexViewer->RowText(0).startsWith(QStringLiteral("0x000  EB3C 904D 5344 4F53 352E 3000")));
        // The picker lists the drives and, last, the way to an image or device.
        QCOMPARE(w.cbDrives->itemText(w.cbDrives->count() - 1), TDrivePicker::OpenDeviceText);
        // Five drives C to G, G counted although its image is missing, plus the device item after
        // them.
        QCOMPARE(w.cbDrives->DriveItemCount(), 5);
    }

    void pageStepFollowsTheLastSector() {
        MakeDrives();
        TfrmMain w(*os_);
        const struct {
            char letter;
            int last;
            int pageStep;
            const char* lastText;
        } cases[] = {{'E', 999999, 9999, "999,999"}, {'F', 5000000, 10000, "5,000,000"}, {'D', 99, 0, "99"}, {'C', 999, 9, "999"}};
        for (const auto& c : cases) {
            ChooseLetter(w, c.letter);
            QVERIFY2(w.cbDrives->currentText().startsWith(QLatin1Char(c.letter)), qPrintable(w.cbDrives->currentText()));
            QCOMPARE(w.TheSectorScroller->maximum(), c.last);
            QCOMPARE(w.TheSectorScroller->pageStep(), c.pageStep);
            // LastSectorText is the last sector with thousands separators.
            QCOMPARE(w.LastSectorText, QString::fromLatin1(c.lastText));
            QCOMPARE(w.ediCurSector->text(), QStringLiteral("0"));
        }
        QVERIFY(messages_.empty());
        // The current drive again: its sector 0, with no new geometry query.
        w.ShowSector(7);
        os_->Reset();
        ChooseLetter(w, 'C');
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("0"));
        // One read only: sector 0 again.
        QCOMPARE(Reads(), 1);
    }

    void showSectorDrawsItOnce() {
        MakeDrives();
        TfrmMain w(*os_);
        // Repaints taken before the call, so only those caused by ShowSector are compared.
        const int repaints = w.TheHexViewer->RepaintRequests();
        os_->Reset();
        w.ShowSector(5);
        QCOMPARE(Reads(), 1);
        // Exactly one repaint request and no update call for the new sector.
        QCOMPARE(w.TheHexViewer->RepaintRequests(), repaints + 1);
        QCOMPARE(w.TheHexViewer->UpdateCount(), 0);
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("5"));
        QCOMPARE(w.TheSectorScroller->value(), 5);
        QCOMPARE(w.TheHexViewer->CaretPosition(), 0);
        // Row 6 starts at 0x60 (96), 16 bytes a row: four zero bytes, then the text written at
        // byte 100; each zero shows as a dot in the text column.
        QCOMPARE(w.TheHexViewer->RowText(6), QStringLiteral("0x060  0000 0000 5175 696C 6C6D 6F72 6520 4665  ....Quillmore Fe"));
        QCOMPARE(w.TheHexViewer->RowText(31).left(5), QStringLiteral("0x1F0"));
        // 512 / 16 = 32 rows; the last, row 31, starts at 0x1F0 (496).
        QCOMPARE(w.TheHexViewer->RowCount(), 32);
    }

    void enterTakesASectorNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("shown");  // -1: the invalid-value message
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("last + 1") << "1000" << -1;
        QTest::newRow("last") << "999" << 999;
        QTest::newRow("dollar hex") << "$10" << 16;
        QTest::newRow("0x hex") << "0x10" << 16;
        QTest::newRow("leading blanks") << "  42" << 42;
        // Blanks before the number are accepted, blanks after it are not.
        QTest::newRow("trailing blank") << "42 " << -1;
        QTest::newRow("not a number") << "ten" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    // Types into the sector box of a window showing sector 3: a valid number is shown on Enter
    // with one read; anything else brings the error box and puts 3 back with no read.
    void enterTakesASectorNumber() {
        QFETCH(QString, typed);
        QFETCH(int, shown);
        MakeDrives();
        TfrmMain w(*os_);
        w.show();
        w.ShowSector(3);
        w.ediCurSector->clear();
        os_->Reset();
        QTest::keyClicks(w.ediCurSector, typed);
        QCOMPARE(w.ediCurSector->text(), typed);
        QCOMPARE(Reads(), 0);  // nothing is read before Enter
        QTest::keyClick(w.ediCurSector, Qt::Key_Return);
        if (shown >= 0) {
            QVERIFY(messages_.empty());
            QCOMPARE(w.TheSectorScroller->value(), shown);
            QCOMPARE(w.ediCurSector->text(), QString::number(shown));
            QCOMPARE(Reads(), 1);
        } else {
            QCOMPARE(messages_.size(), size_t{1});
            QCOMPARE(messages_[0].Caption, QStringLiteral("Error"));
            QCOMPARE(messages_[0].Icon, QMessageBox::Critical);
            QCOMPARE(messages_[0].Text, QStringLiteral("Invalid value: must be between 0 and 999"));
            QCOMPARE(w.ediCurSector->text(), QStringLiteral("3"));
            QCOMPARE(Reads(), 0);
        }
    }

    void scrollBarShowsThePositionBeforeEachStep() {
        MakeDrives();
        TfrmMain w(*os_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QScrollBar* bar = w.TheSectorScroller;
        // Centre of the right arrow in the bar's current layout.
        const QPoint arrow = ScrollBarPart(bar, QStyle::SC_ScrollBarAddLine);

        // While the right arrow is held the view is one step behind; the release catches up.
        os_->Reset();
        SendMouse(bar, QEvent::MouseButtonPress, arrow, Qt::LeftButton);
        // The press steps the bar at once, from 0 to 1, yet the box still says 0.
        QCOMPARE(bar->value(), 1);
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("0"));
        SendMouse(bar, QEvent::MouseButtonRelease, arrow, Qt::NoButton);
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("1"));
        // Two reads across press and release.
        QCOMPARE(Reads(), 2);

        // A page click: the trough right of the thumb moves by the page step (9).
        SendMouse(bar, QEvent::MouseButtonPress, ScrollBarPart(bar, QStyle::SC_ScrollBarAddPage), Qt::LeftButton);
        // From 1, one page of 9 (C's page step) gives 10.
        QCOMPARE(bar->value(), 10);
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("1"));
        SendMouse(bar, QEvent::MouseButtonRelease, ScrollBarPart(bar, QStyle::SC_ScrollBarAddPage), Qt::NoButton);
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("10"));

        // Dragging the thumb reads nothing; its release shows where it stopped.
        os_->Reset();
        // Taken after the page step, so the thumb is where value 10 puts it.
        const QPoint thumb = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider);
        SendMouse(bar, QEvent::MouseButtonPress, thumb, Qt::LeftButton);
        SendMouse(bar, QEvent::MouseMove, thumb + QPoint(200, 0), Qt::LeftButton);
        SendMouse(bar, QEvent::MouseMove, thumb + QPoint(300, 0), Qt::LeftButton);
        // Moving 300 pixels right raises the value, yet nothing is read while the thumb is held.
        QVERIFY(bar->value() > 10);
        QCOMPARE(Reads(), 0);
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("10"));
        SendMouse(bar, QEvent::MouseButtonRelease, thumb + QPoint(300, 0), Qt::NoButton);
        // The release shows whatever value the drag ended on, with one read.
        QCOMPARE(w.ediCurSector->text(), QString::number(bar->value()));
        QCOMPARE(Reads(), 1);
    }

    void failingDriveFallsBackToThePreviousOne() {
        MakeDrives();
        TfrmMain w(*os_);
        // Sector 12 in view, so the fall-back is seen to start at sector 0 rather than keep 12.
        w.ShowSector(12);
        ChooseLetter(w, 'G');
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(messages_[0].Caption, QStringLiteral("Ferrovane Diskloupe"));
        QCOMPARE(messages_[0].Icon, QMessageBox::Critical);
        // The message names the drive, then the step that failed, here OpenVolume.
        QVERIFY2(messages_[0].Text.startsWith(QStringLiteral("Error reading drive G:\nOpenVolume")), qPrintable(messages_[0].Text));
        QVERIFY(w.HasDrive());
        QVERIFY(w.cbDrives->currentText().startsWith(QStringLiteral("C:\\")));
        QCOMPARE(w.txtLastSector->text(), QStringLiteral("End of the drive\nLast sector: 999"));
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("0"));

        // When the drive to fall back to fails as well, the window rests on no drive.
        QVERIFY(std::filesystem::remove(tmp_->File("c.img")));
        // G fails (message 2), then C fails on the fall-back (message 3); no third drive is tried.
        ChooseLetter(w, 'G');
        QCOMPARE(messages_.size(), size_t{3});
        QVERIFY(messages_[2].Text.startsWith(QStringLiteral("Error reading drive C:")));
        QVERIFY(!w.HasDrive());
        // -1: no picker row is current; labels and bytes are cleared and the search button is
        // disabled.
        QCOMPARE(w.cbDrives->currentIndex(), -1);
        QCOMPARE(w.txtLastSector->text(), QString());
        QCOMPARE(w.txtFirstSector->text(), QString());
        QCOMPARE(w.TheHexViewer->Bytes().size(), 0);
        QVERIFY(!w.cmdSearch->isEnabled());
    }

    void failingDriveAtStartDoesNotLoop() {
        MakeDrives(/*cFails=*/true);
        // OpenVolume fails once with access denied.
        os_->FailCall(TestPlatform::Call::OpenVolume, 1, platform::ERROR_ACCESS_DENIED, -1);
        TfrmMain w(*os_);
        QCOMPARE(messages_.size(), size_t{1});
        // geteuid decides the wording: without root the reason is the missing rights, as root the
        // system's refusal names the path.
        QCOMPARE(messages_[0].Text, ::geteuid() != 0
                                        ? QStringLiteral("Error reading drive C:\nReading raw sectors needs root (Access is denied.)")
                                        : QStringLiteral("Error reading drive C:\nThe system refuses to open %1 for reading (Access is denied.)")
                                              .arg(QString::fromStdString(tmp_->File("no-c.img"))));
        QVERIFY(!w.HasDrive());
        QCOMPARE(w.txtLastSector->text(), QString());
        QCOMPARE(w.ediCurSector->text(), QString());
        QCOMPARE(w.TheHexViewer->Bytes().size(), 0);

        os_->Reset();
        ChooseLetter(w, 'D');
        // Choosing D afterwards opens it with no new message.
        QCOMPARE(messages_.size(), size_t{1});
        QVERIFY(w.HasDrive());
        QCOMPARE(w.txtLastSector->text(), QStringLiteral("End of the drive\nLast sector: 99"));
    }

    // Every image or device the window does not show comes with the reason, never that of the
    // device open before.
    void aRefusedImageOrDeviceSaysWhy_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("an empty image") << "empty" << "It holds no sectors: it is empty.";
        QTest::newRow("a one-sector image")
            << "one" << "It holds a single sector; the inspector shows drives and images of two sectors or more.";
        QTest::newRow("a character device") << "/dev/zero" << "";
    }
    void aRefusedImageOrDeviceSaysWhy() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        MakeDrives();
        QString path = kind;
        // Only the empty and one-sector cases need an image made; the character device is used by
        // its path.
        if (kind == QStringLiteral("empty") || kind == QStringLiteral("one")) {
            path = QString::fromStdString(tmp_->File(kind.toStdString() + ".img"));
            // 512 bytes make one sector; 0 makes an empty file.
            QVERIFY(MakeImage(path.toStdString(), kind == QStringLiteral("one") ? 512 : 0));
        }
        TfrmMain w(*os_);
        ChooseLetter(w, 'E');  // 1,000,000 sectors: its size must not turn up in the message
        // The prompt now answers with the path, so choosing the last picker item opens it.
        TUserPrompts::SetDevicePathHandler([&](QWidget*) { return path; });
        Choose(w, w.cbDrives->count() - 1);
        QCOMPARE(messages_.size(), size_t{1});
        // First line names the path, second gives the reason; QStringList::value returns an empty
        // string past the end, so a one-line message fails the next check instead of reading out
        // of range.
        const QStringList lines = messages_[0].Text.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("Error reading ") + path);
        QVERIFY2(!lines.value(1).isEmpty(), qPrintable(messages_[0].Text));
        if (!reason.isEmpty()) QCOMPARE(lines.value(1), reason);
        // The forms E's size could take: 1,048,576 bytes, 1,000,000 sectors and last sector
        // 999,999; none may turn up in the message about the refused path.
        for (const char* size : {"1048576", "1,048,576", "1000000", "1,000,000", "999,999"})
            QVERIFY2(!messages_[0].Text.contains(QLatin1String(size)), qPrintable(messages_[0].Text));
        QVERIFY(w.cbDrives->currentText().startsWith(QStringLiteral("E:\\")));  // back to the drive before
    }

    // "Search from sector" starts at the sector in view, on the drive open now.
    void theSearchStartsFromTheCurrentSector() {
        MakeDrives();
        TfrmMain w(*os_);
        // Created here, with the window as its parent.
        w.frmSearch = new TfrmSearch(&w);
        w.show();
        ChooseLetter(w, 'D');  // 100 sectors
        w.ShowSector(42);
        RunSearch(w, [](TfrmSearch& d) {
            // The start field follows the sector in view (42) and is bounded by D's last sector,
            // 99.
            QCOMPARE(d.ediSearchFromSector->Value(), 42);
            QCOMPARE(d.ediSearchFromSector->Maximum(), 99);
            d.cmdCancel->click();
        });
        ChooseLetter(w, 'E');  // 1,000,000 sectors: not cut to the last drive's size
        w.ShowSector(654321);
        RunSearch(w, [](TfrmSearch& d) {
            QCOMPARE(d.ediSearchFromSector->Maximum(), 999999);
            QCOMPARE(d.ediSearchFromSector->Value(), 654321);
            d.cmdCancel->click();
        });
    }

    // After a search or F3, the keys act on the bytes again, and the hit is in view, also on a
    // sector's last row.
    void afterASearchTheHitIsInViewAndTheBytesHaveTheFocus() {
        MakeDrives();
        TfrmMain w(*os_);
        w.frmSearch = new TfrmSearch(&w);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // True when every row the mark covers lies among the visible rows: for offset 508 and
        // length 4, the first and last rows are both 31.
        const auto hitInView = [&w] {
            const int first = w.TheHexViewer->MarkOffset() / THexView::BytesPerRow;
            const int last = (w.TheHexViewer->MarkOffset() + w.TheHexViewer->MarkLength() - 1) / THexView::BytesPerRow;
            return first >= w.TheHexViewer->FirstVisibleRow() &&
                   last < w.TheHexViewer->FirstVisibleRow() + w.TheHexViewer->VisibleRows();
        };
        QVERIFY(w.TheHexViewer->VisibleRows() < 31);  // the last row of a sector is out of view at first
        w.ediCurSector->setFocus();
        RunSearch(w, [](TfrmSearch& d) {
            Options(d, d.rbSearchFromFirstSector, d.rbSearchForward, QStringLiteral("ACROSS-BOUNDARY"));
            d.cmdSearch->click();
        });
        QCOMPARE(w.CurrentSector(), 10);
        QCOMPARE(w.TheHexViewer->MarkOffset(), 508);  // row 31, the sector's last
        FocusWindow(w);
        QVERIFY(w.TheHexViewer->hasFocus());
        QVERIFY(hitInView());
        // A selection from Shift+Right shows the keys reach the hex view, not the sector box,
        // whose text stays 10.
        QTest::keyClick(w.TheHexViewer, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(w.TheHexViewer->SelectionLength(), 1);
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("10"));

        // F3 pressed in the sector box: the next hit, and the focus back on the bytes.
        w.ShowSector(0);
        RunSearch(w, [](TfrmSearch& d) {
            Options(d, d.rbSearchFromFirstSector, d.rbSearchForward, QStringLiteral("Ferrovane"));
            d.cmdSearch->click();
        });
        FocusWindow(w);
        w.ediCurSector->setFocus();
        QTRY_VERIFY(w.ediCurSector->hasFocus());
        // F3 in the sector box repeats the search on from the hit in sector 5 and finds the next
        // one, in sector 12.
        QTest::keyClick(w.ediCurSector, Qt::Key_F3);
        QCOMPARE(w.CurrentSector(), 12);
        QTRY_VERIFY(w.TheHexViewer->hasFocus());
        QVERIFY(hitInView());
    }

    // UTF-8 in the text column: the character at its first byte, a mark at the others; what is
    // not well-formed UTF-8 stays one character a byte.
    void theTextColumnShowsUtf8() {
        THexView view;
        // "Jö€𝄞" in UTF-8, a lone continuation byte, an overlong "/" (C0 AF), a cut-off sequence.
        const QByteArray bytes = QByteArray("J\xC3\xB6\xE2\x82\xAC\xF0\x9D\x84\x9E\xB6\xC0\xAF", 13) + QByteArray("A\xE2\x82", 3);
        // Sixteen bytes: one full row.
        view.SetBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
        const QString mark(QChar(THexView::ContinuationMark));
        // One expected cell per byte: a well-formed character in the cell of its first byte and
        // the mark in the cells of its other bytes; each byte of a broken sequence is shown on its
        // own through DisplayChar.
        const QStringList want = {QStringLiteral("J"), QStringLiteral("ö"), mark, QStringLiteral("€"), mark, mark,
                                  QString::fromUcs4(U"𝄞"), mark, mark, mark,
                                  QString(view.DisplayChar(0xB6)), QString(view.DisplayChar(0xC0)), QString(view.DisplayChar(0xAF)),
                                  QStringLiteral("A"), QString(view.DisplayChar(0xE2)), QString(view.DisplayChar(0x82))};
        for (int i = 0; i < bytes.size(); ++i) QCOMPARE(view.CellText(i), want[i]);
        // The text column, at the row's end, is the cells joined.
        QVERIFY(view.RowText(0).endsWith(want.join(QString())));
    }

    void opensAnImageByPath() {
        MakeDrives();
        const std::string image = tmp_->File("ext4.img");
        // 16 MiB: 32,768 sectors of 512 bytes, last 32,767.
        QVERIFY(MakeImage(image, 16 << 20));
        // Needs mkfs.ext4 on the path; a non-zero exit fails the test.
        QCOMPARE(testsupport::Shell("mkfs.ext4 -q -F " + image + " >/dev/null 2>&1"), 0);
        TfrmMain w(*os_);
        const int open = w.cbDrives->count() - 1;

        // Cancelled: back to the drive that was chosen.
        Choose(w, open);
        // init's handler answered with an empty path.
        QVERIFY(w.cbDrives->currentText().startsWith(QStringLiteral("C:\\")));

        TUserPrompts::SetDevicePathHandler([&](QWidget*) { return QString::fromStdString(image); });
        Choose(w, open);
        QVERIFY(messages_.empty());
        QCOMPARE(w.cbDrives->currentText(), QString::fromStdString(image));
        // The drive name is the marker for a device opened by path rather than by letter.
        QCOMPARE(w.TheDirectDisk.DriveName(), TDirDisk::DevicePathDrive);
        QCOMPARE(w.txtLastSector->text(), QStringLiteral("End of the drive\nLast sector: 32,767"));
        w.ShowSector(2);
        // Sector 2 is byte 1,024, where ext4 puts its superblock; bytes 56 and 57 hold its magic
        // 0xEF53, low byte first.
        QCOMPARE(static_cast<uint8_t>(w.TheHexViewer->Bytes()[56]), uint8_t{0x53});
        QCOMPARE(static_cast<uint8_t>(w.TheHexViewer->Bytes()[57]), uint8_t{0xEF});

        // A drive that fails falls back to the image.
        ChooseLetter(w, 'G');
        // The fall-back goes to the image that was open, not to a lettered drive.
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(w.cbDrives->currentText(), QString::fromStdString(image));
        QVERIFY(w.HasDrive());
    }

    void searchDialogFindsAndMarks() {
        MakeDrives();
        TfrmMain w(*os_);
        auto* dialog = new TfrmSearch(&w);
        w.frmSearch = dialog;
        w.show();

        // As it first opens: from the last sector, backward; the start bounded to the drive.
        RunSearch(w, [](TfrmSearch& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Search watermark"));
            QCOMPARE(d.ThePages->currentIndex(), 0);
            QVERIFY(d.rbSearchFromLastSector->isChecked());
            QVERIFY(d.rbSearchBackward->isChecked());
            QCOMPARE(d.ediSearchFromSector->Maximum(), 999);
            QCOMPARE(d.ediSearchFromSector->Minimum(), 0);
            // Start bounds 0..999 and a progress range of 1,000, C's sector count.
            QCOMPARE(d.TheProgress->maximum(), 1000);
            // 308 is the height on the options page; once a search has run it is 168.
            QCOMPARE(d.height(), 308);
            Options(d, d.rbSearchFromFirstSector, d.rbSearchForward, QStringLiteral("Ferrovane"));
            d.cmdSearch->click();
        });
        QVERIFY(!dialog->isVisible());
        // The first hit from sector 0: C sector 5, byte 110, 9 bytes long.
        QCOMPARE(dialog->FoundSector, 5);
        QCOMPARE(dialog->FoundOffset, 110);
        QCOMPARE(dialog->FoundLength, 9);
        // Title and labels keep the last search's state after the dialog closes.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Searching for Ferrovane"));
        QCOMPARE(dialog->txtDirection->text(), QStringLiteral("Search direction forward ->"));
        QCOMPARE(dialog->txtProgress->text(), QStringLiteral("Searching sector 0..."));
        QCOMPARE(dialog->height(), 168);
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("5"));
        QCOMPARE(w.TheHexViewer->MarkOffset(), 110);
        QCOMPARE(w.TheHexViewer->MarkLength(), 9);
        QVERIFY(messages_.empty());

        // A hit that runs into the next sector is marked to this sector's end.
        RunSearch(w, [](TfrmSearch& d) {
            // Opening again clears the last hit and shows the options page.
            QCOMPARE(d.FoundSector, -1);
            QCOMPARE(d.ThePages->currentIndex(), 0);
            Options(d, d.rbSearchFromFirstSector, d.rbSearchForward, QStringLiteral("ACROSS-BOUNDARY"));
            d.cmdSearch->click();
        });
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("10"));
        QCOMPARE(w.TheHexViewer->MarkOffset(), 508);
        // 508 + 4 = 512: the mark stops at the sector's end.
        QCOMPARE(w.TheHexViewer->MarkLength(), 4);

        // Backward from a sector: the hit before it.
        RunSearch(w, [](TfrmSearch& d) {
            Options(d, d.rbSearchFromSector, d.rbSearchBackward, QStringLiteral("watermark"));
            d.ediSearchFromSector->SetValue(700);
            d.cmdSearch->click();
        });
        QCOMPARE(dialog->txtDirection->text(), QStringLiteral("Search direction backward <-"));
        QCOMPARE(dialog->FoundSector, 5);
        // "watermark" occurs once, at byte 120 of sector 5, below the start at 700.
        QCOMPARE(dialog->FoundOffset, 120);
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("5"));

        // Nothing found: said so.
        RunSearch(w, [](TfrmSearch& d) {
            // Lower-case "ferrovane" finds nothing: the expected result has the search match case.
            Options(d, d.rbSearchFromFirstSector, d.rbSearchForward, QStringLiteral("ferrovane"));
            d.cmdSearch->click();
        });
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(messages_[0].Text, QStringLiteral("The text was not found."));
        QCOMPARE(messages_[0].Caption, QStringLiteral("Ferrovane Diskloupe"));
        // A failed search leaves the view on sector 5.
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("5"));

        // Cancelled while searching, or closed without searching: no message, no hit.
        RunSearch(w, [](TfrmSearch& d) {
            Options(d, d.rbSearchFromFirstSector, d.rbSearchForward, QStringLiteral("not there"));
            // The Cancel-search click is queued before Search is clicked, so it runs only once the
            // search lets events through.
            QTimer::singleShot(0, d.cmdCancelSearch, &QPushButton::click);
            d.cmdSearch->click();
        });
        QCOMPARE(dialog->Outcome, TfrmSearch::TSearchOutcome::soCancelled);
        // Closed on the options page without searching: no outcome and no hit.
        RunSearch(w, [](TfrmSearch& d) { d.cmdCancel->click(); });
        QCOMPARE(dialog->FoundSector, -1);
        QCOMPARE(dialog->Outcome, TfrmSearch::TSearchOutcome::soNone);
        // Still only the not-found message from before.
        QCOMPARE(messages_.size(), size_t{1});
    }

    void searchFindsTheWatermarkOnARealVolume() {
        if (!testsupport::IsRoot()) QSKIP("needs root to loop-mount a test volume");
        std::string error;
        // A 32 MiB ext4 volume on a loop device; when it cannot be made, the error becomes the
        // skip reason.
        const auto volume = testsupport::LoopVolume::Create(32 << 20, "ext4", error);
        if (!volume) QSKIP(qPrintable(QString::fromStdString(error)));
        const std::string text = "Quillmore Ferrovane, owner: J. Doe, call 555-0100. ";
        {
            std::ofstream file(volume->MountPoint() + "/owner.txt", std::ios::binary);
            for (int i = 0; i < 200; ++i) file << text;
        }
        // sync writes the file to the device, which the inspector reads sector by sector.
        QCOMPARE(testsupport::Shell("sync"), 0);

        tmp_ = std::make_unique<TempFolder>();
        QVERIFY(MakeFatImage(tmp_->File("c.img"), 100 * 512, BootSector(512, 1, 100, 0)));
        // H is the loop device itself, with its mount point and ext4 as its file system.
        UseTable({Drive('C', tmp_->Path(), tmp_->File("c.img")),
                  Drive('H', volume->MountPoint(), volume->Device(), platform::DRIVE_FIXED, "ext4")});
        TfrmMain w(*os_);
        w.frmSearch = new TfrmSearch(&w);
        ChooseLetter(w, 'H');
        QVERIFY(messages_.empty());
        QVERIFY(w.HasDrive());
        // 32 MiB / 512 = 65,536 sectors.
        QCOMPARE(w.TheDirectDisk.TotalSectors(), uint32_t{(32u << 20) / 512});
        QVERIFY(w.TheDirectDisk.GeometryFromDevice());

        RunSearch(w, [](TfrmSearch& d) {
            Options(d, d.rbSearchFromFirstSector, d.rbSearchForward, QStringLiteral("call 555-0100"));
            d.cmdSearch->click();
        });
        QVERIFY(messages_.empty());
        QVERIFY(w.frmSearch->FoundSector > 0);
        const QByteArray shown = w.TheHexViewer->Bytes();
        const int at = w.TheHexViewer->MarkOffset();
        QCOMPARE(at, w.frmSearch->FoundOffset);
        // The mark may stop at a sector's end, so only its length of the text is compared.
        QCOMPARE(shown.mid(at, w.TheHexViewer->MarkLength()), QByteArray("call 555-0100").left(w.TheHexViewer->MarkLength()));
        QCOMPARE(w.ediCurSector->text(), QString::number(w.frmSearch->FoundSector));
    }

    void statusLineTellsWhereTheCaretIs() {
        MakeDrives();
        TfrmMain w(*os_);
        w.show();
        w.ShowSector(5);
        // Sector 5 starts at byte 2,560 (0xA00).
        QCOMPARE(w.txtPosition->text(), QStringLiteral("Sector 5    Offset 0x0 (0)    Byte 0xA00 (2,560)"));
        w.TheHexViewer->setFocus();
        QTest::keyClick(w.TheHexViewer, Qt::Key_Down);
        QTest::keyClick(w.TheHexViewer, Qt::Key_Right);
        QTest::keyClick(w.TheHexViewer, Qt::Key_Right);
        QTest::keyClick(w.TheHexViewer, Qt::Key_Right);
        // Down moves one row (16) and three Rights make offset 19 (0x13); 2,560 + 19 = 2,579
        // (0xA13).
        QCOMPARE(w.txtPosition->text(), QStringLiteral("Sector 5    Offset 0x13 (19)    Byte 0xA13 (2,579)"));
        // Shift+Right selects the byte it passes, one a press.
        QTest::keyClick(w.TheHexViewer, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(w.txtPosition->text(), QStringLiteral("Sector 5    Offset 0x14 (20)    Byte 0xA14 (2,580)    Selected 1 byte"));
        QTest::keyClick(w.TheHexViewer, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(w.txtPosition->text(), QStringLiteral("Sector 5    Offset 0x15 (21)    Byte 0xA15 (2,581)    Selected 2 bytes"));
        // A click on a byte puts the caret there.
        const QRect cell = QRect(QPoint(0, 0), w.TheHexViewer->viewport()->size());
        // y = 8 lies in the first row, so the caret lands below offset 16.
        QTest::mouseClick(w.TheHexViewer->viewport(), Qt::LeftButton, {}, QPoint(cell.width() / 2, 8));
        QVERIFY(w.txtPosition->text().startsWith(QStringLiteral("Sector 5    Offset 0x")));
        QVERIFY(w.TheHexViewer->CaretPosition() < 16);
    }

    void findNextAndPreviousRepeatTheSearchFromTheLastHit() {
        MakeDrives();
        TfrmMain w(*os_);
        w.frmSearch = new TfrmSearch(&w);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        RunSearch(w, [](TfrmSearch& d) {
            Options(d, d.rbSearchFromFirstSector, d.rbSearchForward, QStringLiteral("Ferrovane"));
            d.cmdSearch->click();
        });
        QCOMPARE(w.CurrentSector(), 5);
        const struct {
            Qt::KeyboardModifiers modifiers;
            int64_t sector;
            int offset;
        } steps[] = {{Qt::NoModifier, 12, 30}, {Qt::NoModifier, 700, 200}, {Qt::ShiftModifier, 12, 30},
                     {Qt::ShiftModifier, 5, 110}, {Qt::NoModifier, 12, 30}};
        for (const auto& step : steps) {
            FocusWindow(w);
            QTest::keyClick(&w, Qt::Key_F3, step.modifiers);
            QVERIFY(messages_.empty());
            QCOMPARE(w.CurrentSector(), step.sector);
            QCOMPARE(w.ediCurSector->text(), QString::number(step.sector));
            QCOMPARE(w.TheHexViewer->MarkOffset(), step.offset);
            QCOMPARE(w.TheHexViewer->MarkLength(), 9);
            // The caret sits on the hit's first byte.
            QCOMPARE(w.TheHexViewer->CaretPosition(), step.offset);
        }
        QVERIFY(!w.frmSearch->isVisible());
        // Past the last one: said so, and the view stays.
        FocusWindow(w);
        QTest::keyClick(&w, Qt::Key_F3);
        FocusWindow(w);
        // From 12, the first F3 reaches 700 and the second finds nothing.
        QTest::keyClick(&w, Qt::Key_F3);
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(messages_[0].Text, QStringLiteral("The text was not found."));
        QCOMPARE(w.CurrentSector(), 700);
    }

    void goToAByteOffset_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sector");  // -1: the invalid-value message
        QTest::addColumn<int>("offset");
        // 2,579 = 5 × 512 + 19.
        QTest::newRow("decimal") << "2579" << 5 << 19;
        QTest::newRow("0x hex") << "0xA13" << 5 << 19;
        QTest::newRow("dollar hex") << "$1FF" << 0 << 511;
        // 511,999 = 999 × 512 + 511, C's last byte; 512,000 below is one past it.
        QTest::newRow("the last byte") << "511999" << 999 << 511;
        QTest::newRow("past the end") << "512000" << -1 << 0;
        QTest::newRow("negative") << "-1" << -1 << 0;
        QTest::newRow("not a number") << "ten" << -1 << 0;
    }
    void goToAByteOffset() {
        QFETCH(QString, typed);
        QFETCH(int, sector);
        QFETCH(int, offset);
        MakeDrives();
        TfrmMain w(*os_);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.ShowSector(3);
        TUserPrompts::SetTextHandler([&](QWidget*, const QString& caption, const QString&, const QString& initial) {
            // QCOMPARE returns from the enclosing function on failure; the inner lambda returns
            // void, so the checks fit in a handler that must return a value. 1,536 = 3 × 512, the
            // byte of the caret in sector 3.
            [&] { QCOMPARE(caption, QStringLiteral("Go to byte offset")); QCOMPARE(initial, QStringLiteral("1536")); }();
            return std::optional<QString>(typed);
        });
        // Ctrl+G opens the prompt, which the handler answers with `typed`.
        QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
        // Reset at once, so the handler holding this test's locals is not called later.
        TUserPrompts::SetTextHandler({});
        if (sector >= 0) {
            QVERIFY(messages_.empty());
            QCOMPARE(w.CurrentSector(), sector);
            QCOMPARE(w.TheHexViewer->CaretPosition(), offset);
            QCOMPARE(w.ediCurSector->text(), QString::number(sector));
        } else {
            QCOMPARE(messages_.size(), size_t{1});
            QCOMPARE(messages_[0].Caption, QStringLiteral("Error"));
            QCOMPARE(messages_[0].Text, QStringLiteral("Invalid value: must be between 0 and 511,999"));
            QCOMPARE(w.CurrentSector(), 3);
        }
    }

    void copiesTheSelectionAsHexAndAsText() {
        MakeDrives();
        TfrmMain w(*os_);
        w.show();
        // Byte 2,660 = 5 × 512 + 100 puts sector 5 in view with the caret on the first byte of
        // "Quillmore".
        QVERIFY(w.GoToByte(5 * 512 + 100));
        w.TheHexViewer->setFocus();
        // Nine presses of Shift+Right select nine bytes.
        for (int i = 0; i < 9; ++i) QTest::keyClick(w.TheHexViewer, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(w.TheHexViewer->SelectionLength(), 9);
        QTest::keyClick(w.TheHexViewer, Qt::Key_C, Qt::ControlModifier);
        // Ctrl+C copies hex pairs separated by spaces; Ctrl+Shift+C copies the text.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("51 75 69 6C 6C 6D 6F 72 65"));
        QTest::keyClick(w.TheHexViewer, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Quillmore"));
        // Zeros and other control bytes are copied as dots, so the text stays one line of text.
        w.TheHexViewer->Select(96, 104);
        // Select takes both ends inclusive: 96 to 104 is nine bytes, four zeros then "Quill".
        QTest::keyClick(w.TheHexViewer, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("....Quill"));
        // The mouse selects by dragging, backwards as well.
        const QPoint from = w.TheHexViewer->viewport()->rect().center();
        // Press at the centre, move 60 pixels left with the button held, release there.
        QTest::mousePress(w.TheHexViewer->viewport(), Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, from - QPoint(60, 0), w.TheHexViewer->viewport()->mapToGlobal(from - QPoint(60, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.TheHexViewer->viewport(), &move);
        QTest::mouseRelease(w.TheHexViewer->viewport(), Qt::LeftButton, {}, from - QPoint(60, 0));
        QVERIFY(w.TheHexViewer->SelectionLength() > 1);
    }

    void anUnreadableSectorIsShownAsSuch() {
        MakeDrives();
        TfrmMain w(*os_);
        w.show();
        // Only the next ReadVolume fails, with a CRC error.
        os_->FailCall(TestPlatform::Call::ReadVolume, 1, platform::ERROR_CRC);
        w.ShowSector(7);
        QVERIFY(w.TheHexViewer->Unreadable());
        QVERIFY2(w.TheHexViewer->UnreadableReason().startsWith(QStringLiteral("Sector 7 could not be read:\nReadVolume ")),
                 qPrintable(w.TheHexViewer->UnreadableReason()));
        // The reason names the image path and ends with the platform's text for the error.
        QVERIFY(w.TheHexViewer->UnreadableReason().contains(QString::fromStdString(tmp_->File("c.img"))));
        QVERIFY(w.TheHexViewer->UnreadableReason().endsWith(QString::fromStdString(platform::ErrorText(platform::ERROR_CRC))));
        QCOMPARE(w.TheHexViewer->RowText(0), QStringLiteral("0x000  ???? ???? ???? ???? ???? ???? ???? ????                  "));
        QCOMPARE(w.ediCurSector->text(), QStringLiteral("7"));
        // The position still counts: 7 × 512 = 3,584 (0xE00).
        QCOMPARE(w.txtPosition->text(), QStringLiteral("Sector 7    Offset 0x0 (0)    Byte 0xE00 (3,584)"));
        // Read again when it can be: the bytes are back.
        w.ShowSector(7);
        QVERIFY(!w.TheHexViewer->Unreadable());
        QCOMPARE(w.TheHexViewer->RowText(0).left(12), QStringLiteral("0x000  0000 "));
    }

    void aHitRunningIntoTheNextSectorIsMarkedThere() {
        MakeDrives();
        TfrmMain w(*os_);
        w.frmSearch = new TfrmSearch(&w);
        w.show();
        RunSearch(w, [](TfrmSearch& d) {
            Options(d, d.rbSearchFromFirstSector, d.rbSearchForward, QStringLiteral("ACROSS-BOUNDARY"));
            d.cmdSearch->click();
        });
        QCOMPARE(w.CurrentSector(), 10);
        QCOMPARE(w.TheHexViewer->MarkOffset(), 508);
        QCOMPARE(w.TheHexViewer->MarkLength(), 4);
        // One step on with the scroll bar's arrow: the rest of the hit, marked from byte 0.
        QScrollBar* bar = w.TheSectorScroller;
        const QPoint arrow = ScrollBarPart(bar, QStyle::SC_ScrollBarAddLine);
        SendMouse(bar, QEvent::MouseButtonPress, arrow, Qt::LeftButton);
        SendMouse(bar, QEvent::MouseButtonRelease, arrow, Qt::NoButton);
        // The release steps one sector: 10 to 11.
        QCOMPARE(w.CurrentSector(), 11);
        QCOMPARE(w.TheHexViewer->MarkOffset(), 0);
        // 4 bytes in sector 10 plus 11 here make the 15 of "ACROSS-BOUNDARY".
        QCOMPARE(w.TheHexViewer->MarkLength(), 11);
        QCOMPARE(w.TheHexViewer->Bytes().left(11), QByteArray("SS-BOUNDARY"));
        // Elsewhere nothing is marked.
        w.ShowSector(12);
        QCOMPARE(w.TheHexViewer->MarkLength(), 0);
    }

    void aDriveOf3TiBIsShownBeyondSector2To32() {
        MakeDrives();
        const std::string huge = tmp_->File("huge.img");
        // 2^32 + 4,242 = 4,294,971,538, beyond a 32-bit sector number.
        const int64_t far = (int64_t{1} << 32) + 4242;
        // 3 TiB / 512 = 6,442,450,944 sectors, last 6,442,450,943.
        const int64_t last = (int64_t{3} << 40) / 512 - 1;
        QVERIFY(MakeImage(huge, uint64_t{3} << 40));
        QVERIFY(WriteAt(huge, static_cast<uint64_t>(far) * 512 + 33, "Quillmore beyond 2^32"));
        QVERIFY(WriteAt(huge, static_cast<uint64_t>(last - 1) * 512 + 7, "Quillmore at the end"));
        TfrmMain w(*os_);
        w.frmSearch = new TfrmSearch(&w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TUserPrompts::SetDevicePathHandler([&](QWidget*) { return QString::fromStdString(huge); });
        Choose(w, w.cbDrives->count() - 1);
        QVERIFY(messages_.empty());
        QCOMPARE(w.LastSectorText, QStringLiteral("6,442,450,943"));
        QCOMPARE(w.txtLastSector->text(), QStringLiteral("End of the drive\nLast sector: 6,442,450,943"));
        // The sector count is beyond an int's range, so the bar runs only to 2^30 and BarOf maps a
        // sector to a bar value.
        QCOMPARE(w.TheSectorScroller->maximum(), 1 << 30);
        // A page is still 10,000 sectors, expressed in bar units and at least 1.
        QCOMPARE(w.TheSectorScroller->pageStep(), std::max(1, w.BarOf(10000)));

        // A typed sector beyond 2^32, and the last one.
        for (const int64_t sector : {far, last}) {
            w.ediCurSector->setText(QString::number(sector));
            QTest::keyClick(w.ediCurSector, Qt::Key_Return);
            QVERIFY(messages_.empty());
            QCOMPARE(w.CurrentSector(), sector);
            QCOMPARE(w.TheSectorScroller->value(), w.BarOf(sector));
        }
        // last + 1 is refused, and the message gives the full range.
        w.ediCurSector->setText(QString::number(last + 1));
        QTest::keyClick(w.ediCurSector, Qt::Key_Return);
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(messages_[0].Text, QStringLiteral("Invalid value: must be between 0 and 6,442,450,943"));
        messages_.clear();

        // The arrow moves one sector, one step behind while held, also where the bar is scaled;
        // a page click moves 10,000 sectors.
        w.ShowSector(far);
        QScrollBar* bar = w.TheSectorScroller;
        SendMouse(bar, QEvent::MouseButtonPress, ScrollBarPart(bar, QStyle::SC_ScrollBarAddLine), Qt::LeftButton);
        QCOMPARE(w.CurrentSector(), far);
        // ScrollSector is where the bar points while the view still shows the sector before; the
        // release brings the view to it.
        QCOMPARE(w.ScrollSector(), far + 1);
        SendMouse(bar, QEvent::MouseButtonRelease, ScrollBarPart(bar, QStyle::SC_ScrollBarAddLine), Qt::NoButton);
        QCOMPARE(w.CurrentSector(), far + 1);
        QCOMPARE(w.ediCurSector->text(), QString::number(far + 1));
        SendMouse(bar, QEvent::MouseButtonPress, ScrollBarPart(bar, QStyle::SC_ScrollBarSubPage), Qt::LeftButton);
        SendMouse(bar, QEvent::MouseButtonRelease, ScrollBarPart(bar, QStyle::SC_ScrollBarSubPage), Qt::NoButton);
        // A page back takes exactly 10,000 sectors off, even on the scaled bar.
        QCOMPARE(w.CurrentSector(), far + 1 - 10000);

        // The search dialog finds the texts beyond 2^32 both ways and the window shows them.
        RunSearch(w, [&](TfrmSearch& d) {
            QCOMPARE(d.ediSearchFromSector->Maximum(), last);
            Options(d, d.rbSearchFromSector, d.rbSearchForward, QStringLiteral("Quillmore"));
            // Forward from 2^32, the first hit is 4,242 sectors on, at byte 33.
            d.ediSearchFromSector->SetValue(int64_t{1} << 32);
            d.cmdSearch->click();
        });
        QCOMPARE(w.frmSearch->FoundSector, far);
        QCOMPARE(w.CurrentSector(), far);
        QCOMPARE(w.TheHexViewer->MarkOffset(), 33);
        // Row 2 covers bytes 32..47: the zero at 32, then 15 bytes of the text. The caret's byte
        // below is 4,294,971,538 × 512 + 33 = 2,199,025,427,489 = 0x20000212421.
        QVERIFY(w.TheHexViewer->RowText(2).endsWith(QStringLiteral(".Quillmore beyon")));
        // The caret on the hit: where it is, and the encoding the text was found in.
        QCOMPARE(w.txtPosition->text(), QStringLiteral("Sector 4,294,971,538    Offset 0x21 (33)    Byte 0x20000212421 "
                                                       "(2,199,025,427,489)    Found in ASCII"));
        RunSearch(w, [](TfrmSearch& d) {
            Options(d, d.rbSearchFromLastSector, d.rbSearchBackward, QStringLiteral("Quillmore"));
            d.cmdSearch->click();
        });
        // Backward from the last sector: the text sits in the sector before it, at byte 7.
        QCOMPARE(w.CurrentSector(), last - 1);
        QCOMPARE(w.TheHexViewer->MarkOffset(), 7);
        QCOMPARE(w.TheSectorScroller->value(), w.BarOf(last - 1));
    }

    void thePickerListsDrivesMountedSinceTheStart() {
        tmp_ = std::make_unique<TempFolder>();
        QVERIFY(MakeFatImage(tmp_->File("c.img"), 100 * 512, BootSector(512, 1, 100, 0)));
        QVERIFY(MakeFatImage(tmp_->File("k.img"), 200 * 512, BootSector(512, 1, 200, 0)));
        std::vector<platform::DriveEntry> table = {Drive('C', tmp_->Path(), tmp_->File("c.img"))};
        // The platform lists drives by calling a function that captures `table` by reference, so
        // pushing an entry later changes what it returns.
        auto posix = std::make_unique<platform::PosixPlatform>(std::function<std::vector<platform::DriveEntry>()>([&] { return table; }));
        TestPlatform os(*posix);
        TfrmMain w(os);
        QCOMPARE(w.cbDrives->DriveItemCount(), 1);
        table.push_back(Drive('K', tmp_->Path(), tmp_->File("k.img"), platform::DRIVE_REMOVABLE));
        // Opening the popup makes the picker list the drives again, and K appears.
        w.cbDrives->showPopup();
        w.cbDrives->hidePopup();
        QCOMPARE(w.cbDrives->DriveItemCount(), 2);
        // The current drive stays C.
        QVERIFY(w.cbDrives->currentText().startsWith(QStringLiteral("C:\\")));
        ChooseLetter(w, 'K');
        QVERIFY(messages_.empty());
        QCOMPARE(w.LastSectorText, QStringLiteral("199"));
    }

    void theImageDialogListsFoldersAndGoesIntoThem() {
        tmp_ = std::make_unique<TempFolder>();
        QVERIFY(std::filesystem::create_directory(tmp_->File("images")));
        QVERIFY(MakeImage(tmp_->File("images/disk.img"), 4096));
        QVERIFY(MakeImage(tmp_->File("notes.txt"), 10));
        QVERIFY(MakeImage(tmp_->File("top.img"), 4096));
        // The dialog the device prompt would show, made here directly so its list can be read.
        std::unique_ptr<QFileDialog> dialog(TUserPrompts::NewDevicePathDialog(nullptr));
        dialog->setDirectory(QString::fromStdString(tmp_->Path()));
        dialog->show();
        // "listView" is the object name of the list in Qt's own widget-based file dialog.
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list != nullptr);
        // Names at the list's current root, sorted so the model's row order does not matter; the
        // file-system model fills in while events run, hence the QTRY checks.
        const auto shown = [list] {
            QStringList names;
            const QModelIndex root = list->rootIndex();
            for (int i = 0; i < list->model()->rowCount(root); ++i) names << list->model()->index(i, 0, root).data().toString();
            names.sort();
            return names;
        };
        // The "Disk images" filter: the folder and the image, not the other file.
        QTRY_COMPARE(shown(), (QStringList{QStringLiteral(".."), QStringLiteral("images"), QStringLiteral("top.img")}));
        const QModelIndex root = list->rootIndex();
        QModelIndex folder;
        for (int i = 0; i < list->model()->rowCount(root); ++i)
            if (list->model()->index(i, 0, root).data().toString() == QStringLiteral("images")) folder = list->model()->index(i, 0, root);
        QVERIFY(folder.isValid());
        // Emitted as a double click would, to go into the folder.
        emit list->activated(folder);
        QTRY_COMPARE(dialog->directory().absolutePath(), QString::fromStdString(tmp_->File("images")));
        QTRY_COMPARE(shown(), (QStringList{QStringLiteral(".."), QStringLiteral("disk.img")}));
    }
};

// Builds a main that creates the application, runs every test slot and returns the number of
// failures.
QTEST_MAIN(InspectorWindowTest)
#include "InspectorWindowTest.moc"
