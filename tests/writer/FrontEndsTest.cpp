// The wizard and fvn write judge a drive alike: both run the same failures through the same run
// core and must give the same verdict, with the same reason.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <sstream>

#include "TestDrives.h"
#include "cli/Commands.h"
#include "writer/FormMain.h"
#include "writer/MessageBoxes.h"

using namespace testsupport;
using platform::TestPlatform;
using writer::TfrmMain;

namespace {

struct TCase {
    const char* Name;
    std::function<void(TestPlatform&)> Arrange;
    int Status;          // fvn write's exit status
    const char* Reason;  // a part of the drive's verdict line
};

// A reason with the drive's folder and the drawn piece name taken out: each run has its own.
QString Masked(const QString& text) {
    QString masked = text;
    return masked.replace(QRegularExpression(QStringLiteral("/[^ ]*/[0-9A-F]{8}\\.FVNTMP")), QStringLiteral("<piece>"));
}

std::chrono::year_month_day AnyDay() {
    return std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{2}, std::chrono::day{25}};
}

const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {"every write finds the disk full while free space is reported",
         [](TestPlatform& d) { d.FailCall(TestPlatform::Call::WriteFile, 1, platform::ERROR_DISK_FULL, -1); }, 1,
         "failed: no data could be written to its free space"},
        {"a flush fails",
         [](TestPlatform& d) { d.FailCall(TestPlatform::Call::FlushFileBuffers, 1, platform::ERROR_IO_DEVICE, -1); },
         1, "failed: flushing buffers "},
        {"a piece cannot be opened",
         [](TestPlatform& d) { d.FailCall(TestPlatform::Call::CreateFile, 1, platform::ERROR_IO_DEVICE, -1); }, 1,
         "failed: opening file "},
        {"four transient failures, each cured by one retry",
         [](TestPlatform& d) {
             // Counted from now; each retry is a call of its own.
             for (int nth : {3, 8, 13, 18}) d.FailCall(TestPlatform::Call::WriteFile, nth, platform::ERROR_IO_DEVICE);
         },
         // A folder has no raw volume to read back: the fill is whole, the proof cannot be had.
         3, "written, not verified"},
    };
    return cases;
}

}  // namespace

class FrontEndsTest : public QObject {
    Q_OBJECT

private slots:
    void sameVerdictFromBoth_data() {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < Cases().size(); ++i) QTest::newRow(Cases()[i].Name) << static_cast<int>(i);
    }

    void sameVerdictFromBoth() {
        QFETCH(int, index);
        const TCase& c = Cases()[static_cast<size_t>(index)];

        // fvn write: the drive's verdict line, as it says it.
        QString cliLine;
        {
            TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED, 3u << 20}});
            c.Arrange(drives.Double());
            std::ostringstream out, err;
            const int status = cli::RunWriteCommand({"--write-size", "65536", "--text", "owner", "D:"}, out, err);
            QCOMPARE(status, c.Status);
            const std::string text = out.str() + err.str();
            const size_t at = text.find("Drive D: (");
            QVERIFY2(at != std::string::npos, text.c_str());
            cliLine = QString::fromStdString(text.substr(at, text.find('\n', at) - at));
            QVERIFY2(cliLine.contains(QString::fromUtf8(c.Reason)), text.c_str());
            QVERIFY(FolderEntries(drives.Folder('D')).empty());
        }

        // The wizard: the same line on its result page.
        {
            TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED, 3u << 20}});
            TTempFolder program;
            writer::TScopedMessageBoxHandler boxes{[](const writer::TMessageBoxRequest&) { return QMessageBox::Ok; }};
            TfrmMain window(writer::TMainOptions{QString::fromStdString(program.Path()), AnyDay});
            window.RunWriteSize = 64 * 1024;
            window.show();
            QTest::mouseClick(window.cmdNext, Qt::LeftButton);
            window.memWatermark->setPlainText(QStringLiteral("owner"));
            QTest::mouseClick(window.cmdNext, Qt::LeftButton);
            QTest::mouseClick(window.cmdNext, Qt::LeftButton);
            c.Arrange(drives.Double());
            QTest::mouseClick(window.cmdNext, Qt::LeftButton);
            QCOMPARE(window.TheNotebook->currentIndex(), 5);
            QCOMPARE(window.txtDone->text(), c.Status == 1 ? QStringLiteral("Writing the watermark failed on some drives.")
                                                           : QStringLiteral("Writing the watermark was completed."));
            const QStringList lines = window.txtFailures->text().split(QLatin1Char('\n'));
            const QString shown = lines.isEmpty() ? QString() : lines.front();
            // Each run has its own folder and piece names.
            const QString folder = QStringLiteral("/tmp/[^ ,)]*");
            auto plain = [&](QString line) { return Masked(line).replace(QRegularExpression(folder), QStringLiteral("<folder>")); };
            QCOMPARE(plain(shown), plain(cliLine));
            QVERIFY(FolderEntries(drives.Folder('D')).empty());
        }
    }
};

QTEST_MAIN(FrontEndsTest)
#include "FrontEndsTest.moc"
