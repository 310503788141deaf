// The wizard and the erase risks, offscreen: a drive that discards freed blocks at once is not
// ticked for the user and shows why, Start asks about it and offers the kept mark, and the result
// page shows the coverage figure of a drive whose raw volume can be read.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "FolderDrive.h"
#include "TempFolder.h"
#include "marking/Coverage.h"
#include "marking/KeptMark.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/testing/TestPlatform.h"
#include "writer/FormMain.h"
#include "writer/MessageBoxes.h"
#include "writer/uduDriveListView.h"

namespace fs = std::filesystem;
using writer::TfrmMain;
using writer::TMessageBoxRequest;

namespace {

const QString kText = QStringLiteral("Owner: Jane Example, 12 Sample Road, +1 555 0100");

// Drive D: a plain one whose raw volume is an image file (a quarter of it holds the pattern);
// drive E: one that discards freed blocks at once, with no raw volume to read. Both are small
// folders of the test's own behind the test double.
class TRiskDrives {
public:
    TRiskDrives() {
        for (const char letter : {'D', 'E'}) fs::create_directory(Folder(letter));
        platform::DriveEntry d = testsupport::FolderDrive('D', Folder('D'));
        d.Device = tmp_.File("d.img");
        const std::string block = marking::PatternBlock(kText.toStdString());
        std::string image(4u << 20, '\0');
        for (size_t at = 0; at < (1u << 20); at += block.size()) image.replace(at, block.size(), block);
        std::ofstream(d.Device, std::ios::binary) << image;
        backend_ = std::make_unique<platform::PosixPlatform>(
            std::vector<platform::DriveEntry>{d, testsupport::FolderDrive('E', Folder('E'))});
        double_ = std::make_unique<platform::TestPlatform>(*backend_);
        for (const char letter : {'D', 'E'}) double_->LimitCapacity(Folder(letter), 3u << 20);
        double_->SetEraseRisks('D', {});
        double_->SetEraseRisks('E', {{platform::EraseRiskKind::FreedAtOnce, "mount option discard"}});
        scope_ = std::make_unique<platform::ScopedPlatform>(*double_);
    }
    [[nodiscard]] std::string Folder(char letter) const { return tmp_.File(std::string("drive-") + letter); }

private:
    testsupport::TempFolder tmp_{"fvn-risk-wizard"};
    std::unique_ptr<platform::PosixPlatform> backend_;
    std::unique_ptr<platform::TestPlatform> double_;
    std::unique_ptr<platform::ScopedPlatform> scope_;
};

struct TBoxes {
    std::vector<TMessageBoxRequest> Shown;
    QMessageBox::StandardButton Answer = QMessageBox::Yes;
    writer::TScopedMessageBoxHandler Scope{[this](const TMessageBoxRequest& r) {
        Shown.push_back(r);
        return Answer;
    }};
};

std::unique_ptr<TfrmMain> ToDrivePage(const testsupport::TempFolder& program) {
    auto window = std::make_unique<TfrmMain>(writer::TMainOptions{QString::fromStdString(program.Path()), {}});
    window->RunWriteSize = 64 * 1024;
    window->show();
    window->cmdNext->click();
    window->memWatermark->setPlainText(kText);
    window->cmdNext->click();
    return window;
}

QTreeWidgetItem* Row(TfrmMain& window, int index) { return window.lvDrives->topLevelItem(index); }

}  // namespace

class RiskWizardTest : public QObject {
    Q_OBJECT
private slots:
    void discardDriveIsNotPreselectedAndShowsWhy() {
        TRiskDrives drives;
        testsupport::TempFolder program;
        const auto window = ToDrivePage(program);
        QCOMPARE(window->TheNotebook->currentIndex(), 2);
        QCOMPARE(Row(*window, 0)->checkState(0), Qt::Checked);
        QCOMPARE(Row(*window, 1)->checkState(0), Qt::Unchecked);
        const int last = 1;  // the sign stands before the type
        QVERIFY(!Row(*window, 1)->icon(last).isNull());
        QVERIFY(Row(*window, 1)->toolTip(0).contains(QStringLiteral("erased at once by discard/TRIM (mount option discard)")));
        QVERIFY(Row(*window, 0)->icon(last).isNull());
        QVERIFY(Row(*window, 0)->toolTip(0).isEmpty());
        // A plain drive alone: the ready page has nothing to warn of and no kept mark to offer.
        window->cmdNext->click();
        QVERIFY(!window->txtRisks->isVisible());
        QVERIFY(!window->chkKeepMark->isVisible());
    }

    void startAsksFirstAndOffersTheKeptMark_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("kept");
        QTest::newRow("cancel goes back") << int(QMessageBox::Cancel) << 3 << false;
        QTest::newRow("no writes the free space only") << int(QMessageBox::No) << 5 << false;
        QTest::newRow("yes keeps a mark first") << int(QMessageBox::Yes) << 5 << true;
    }
    void startAsksFirstAndOffersTheKeptMark() {
        QFETCH(int, answer);
        QFETCH(int, page);
        QFETCH(bool, kept);
        TRiskDrives drives;
        testsupport::TempFolder program;
        TBoxes boxes;
        boxes.Answer = static_cast<QMessageBox::StandardButton>(answer);
        const auto window = ToDrivePage(program);
        Row(*window, 0)->setCheckState(0, Qt::Unchecked);
        Row(*window, 1)->setCheckState(0, Qt::Checked);
        window->cmdNext->click();
        QVERIFY(window->txtRisks->isVisible());
        QVERIFY(window->txtRisks->text().startsWith(QStringLiteral("Drive E: Freed blocks are erased at once")));
        QVERIFY(window->chkKeepMark->isVisible());
        QCOMPARE(window->spinKeepMark->value(), 64);
        window->spinKeepMark->setValue(1);

        window->cmdNext->click();  // Start
        QCOMPARE(boxes.Shown.size(), size_t{1});
        QVERIFY(boxes.Shown[0].Text.contains(QStringLiteral("Drive(s) E: erase freed blocks at once")));
        QVERIFY(boxes.Shown[0].Text.contains(QStringLiteral("keep a mark of 1 MiB")));
        QCOMPARE(window->TheNotebook->currentIndex(), page);
        const std::string mark = drives.Folder('E') + "/" + marking::KeptMarkName;
        QCOMPARE(fs::exists(mark), kept);
        if (kept) {
            QCOMPARE(fs::file_size(mark), uintmax_t{1} << 20);
            QVERIFY(window->txtFailures->text().contains(QStringLiteral("kept mark of 1.0 MiB written to ")));
        }
        if (page == 5) QCOMPARE(window->txtDone->text(), QStringLiteral("Writing the watermark was completed."));
    }

    // The verdict is read back from the raw volume: a drive whose raw volume does not show the
    // text is no marked drive, and one whose raw volume cannot be read is not verified.
    void resultPageJudgesByWhatTheRawVolumeHolds() {
        TRiskDrives drives;
        testsupport::TempFolder program;
        TBoxes boxes;
        boxes.Answer = QMessageBox::No;
        const auto window = ToDrivePage(program);
        Row(*window, 1)->setCheckState(0, Qt::Checked);
        window->cmdNext->click();
        window->cmdNext->click();
        QCOMPARE(window->TheNotebook->currentIndex(), 5);
        QCOMPARE(window->txtDone->text(), QStringLiteral("Writing the watermark failed on some drives."));
        const QString lines = window->txtFailures->text();
        // A quarter of D's 4 MiB volume holds the pattern: a third of its 3 MiB of free space.
        QVERIFY2(lines.contains(QStringLiteral(") failed: only 33.3% of the free space that can be filled holds the "
                                               "watermark (1.0 of 3.0 MiB) after the run")),
                 qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("Drive E: (")) && lines.contains(QStringLiteral(" written, not verified (")),
                 qPrintable(lines));
    }
};

QTEST_MAIN(RiskWizardTest)
#include "RiskWizardTest.moc"
