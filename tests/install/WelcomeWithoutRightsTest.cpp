// The wizard as a desktop user starts it: without administrator rights the welcome page says that
// marking needs them and offers to restart with them; installed, the wizard's own files live in the
// user's XDG folders. Offscreen, over drives of the test's own, with a stand-in launcher.
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "TestDrives.h"
#include "common/AdministratorRights.h"
#include "writer/FormMain.h"
#include "writer/MessageBoxes.h"

using namespace testsupport;
using writer::TfrmMain;
using writer::TMessageBoxRequest;

namespace {

std::chrono::year_month_day Feb25() {
    return std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{2}, std::chrono::day{25}};
}

// A stand-in launcher: records its arguments, prints the reason of a refusal and ends with status.
void WriteLauncher(const std::string& folder, int status, const std::string& reason = {}) {
    WriteBytes(folder + "/ferrovane-launch", "#!/bin/sh\necho \"$*\" > \"" + folder + "/ran\"\n" +
                                                 (reason.empty() ? "" : "echo '" + reason + "'\n") + "exit " +
                                                 std::to_string(status) + "\n");
    QFile::setPermissions(QString::fromStdString(folder + "/ferrovane-launch"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

class WelcomeWithoutRightsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FHome;
    std::vector<TMessageBoxRequest> FShown;
    std::unique_ptr<writer::TScopedMessageBoxHandler> FBoxes;

    std::unique_ptr<TfrmMain> MakeWindow(const QString& programFolder) {
        auto window = std::make_unique<TfrmMain>(writer::TMainOptions{programFolder, Feb25});
        window->show();
        return window;
    }

private slots:
    void init() {
        // The window place and the XDG folders in the test's own home.
        qputenv("HOME", FHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (FHome.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_STATE_HOME", (FHome.path() + QStringLiteral("/state")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", (FHome.path() + QStringLiteral("/etc/xdg")).toUtf8());
        FShown.clear();
        FBoxes = std::make_unique<writer::TScopedMessageBoxHandler>([this](const TMessageBoxRequest& r) {
            FShown.push_back(r);
            return r.Buttons.testFlag(QMessageBox::Yes) ? QMessageBox::No : QMessageBox::Ok;
        });
    }
    void cleanup() { FBoxes.reset(); }

    void restartOffer_data() {
        QTest::addColumn<int>("launcherStatus");
        QTest::addColumn<bool>("windowComesBack");
        QTest::newRow("password given: the wizard with rights ran, this one closes") << 0 << false;
        QTest::newRow("password dialog dismissed: back, and told so") << 126 << true;
    }
    void restartOffer() {
        QFETCH(int, launcherStatus);
        QFETCH(bool, windowComesBack);
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED}});
        TTempFolder program;
        WriteLauncher(program.Path(), launcherStatus, windowComesBack ? "Request dismissed" : "");
        common::TScopedAdministratorRights without(false);
        auto window = MakeWindow(QString::fromStdString(program.Path()));

        QCOMPARE(window->TheNotebook->currentWidget(), window->page0);
        auto* notice = window->page0->findChild<QLabel*>(QStringLiteral("txtNeedsRights"));
        auto* restart = window->page0->findChild<QPushButton*>(QStringLiteral("cmdRestartWithRights"));
        QVERIFY(notice && restart);
        QVERIFY(notice->isVisible() && restart->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Marking needs administrator rights."));
        QVERIFY(QFontMetrics(notice->font()).horizontalAdvance(notice->text()) <= notice->width());  // one whole line
        QCOMPARE(restart->text(), QStringLiteral("Restart with administrator rights"));
        // Inside the page, clear of the welcome text and of the button bar.
        QVERIFY(window->page0->rect().contains(restart->geometry()));
        QVERIFY(notice->geometry().top() >= window->memWelcome->geometry().bottom());

        QTest::mouseClick(restart, Qt::LeftButton);
        QTRY_COMPARE(ReadBytes(program.File("ran")), std::string("--restart fvnwriter\n"));
        QTRY_VERIFY(window->isVisible() == windowComesBack && (!windowComesBack || !FShown.empty()));
        QTest::qWait(100);
        QCOMPARE(window->isVisible(), windowComesBack);
        if (windowComesBack) {
            QCOMPARE(FShown.size(), size_t{1});
            QCOMPARE(FShown[0].Icon, QMessageBox::Critical);
            QVERIFY2(FShown[0].Text.startsWith(QStringLiteral(
                         "Quillmore Ferrovane was not started with administrator rights: Request dismissed\n")),
                     qPrintable(FShown[0].Text));
            QCOMPARE(window->TheNotebook->currentWidget(), window->page0);
            QCOMPARE(notice->text(), QStringLiteral("Marking needs administrator rights, which were not granted: Request dismissed"));
        }
    }

    // The menu entry could not get the rights (here: no polkit agent) and opened the wizard
    // without them: the welcome page says why, below a welcome text that flows without a word
    // left alone on a line, and nothing is cut off.
    void openedFromTheMenuWithoutRightsTellsWhy() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED}});
        TTempFolder program;
        WriteLauncher(program.Path(), 0);
        qputenv("FERROVANE_RIGHTS_REFUSED", "No authentication agent found.");
        common::TScopedAdministratorRights without(false);
        auto window = MakeWindow(QString::fromStdString(program.Path()));
        QVERIFY(!qEnvironmentVariableIsSet("FERROVANE_RIGHTS_REFUSED"));  // not passed on to programs it starts
        auto* notice = window->page0->findChild<QLabel*>(QStringLiteral("txtNeedsRights"));
        auto* restart = window->page0->findChild<QPushButton*>(QStringLiteral("cmdRestartWithRights"));
        QVERIFY(notice && restart && notice->isVisible());
        QCOMPARE(notice->text(),
                 QStringLiteral("Marking needs administrator rights, which were not granted: No authentication agent found."));
        QVERIFY(notice->heightForWidth(notice->width()) <= notice->height());
        QVERIFY(notice->geometry().bottom() < restart->geometry().top());
        const QString welcome = window->memWelcome->toPlainText();
        QVERIFY(welcome.contains(QStringLiteral("a dispute with, etc.) can see")));
        const QRect flowed = window->memWelcome->fontMetrics().boundingRect(
            QRect(0, 0, window->memWelcome->viewport()->width(), 1000), Qt::TextWordWrap, welcome);
        QVERIFY(flowed.height() <= window->memWelcome->viewport()->height());
        QVERIFY(notice->geometry().top() >= window->memWelcome->geometry().bottom());
    }

    void noticeOnlyWithoutRights() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED}});
        TTempFolder program;
        WriteLauncher(program.Path(), 0);
        {
            common::TScopedAdministratorRights with(true);
            auto window = MakeWindow(QString::fromStdString(program.Path()));
            QVERIFY(!window->findChild<QLabel*>(QStringLiteral("txtNeedsRights")));
            QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("cmdRestartWithRights")));
        }
        // No launcher beside the program (a copy without it): the notice tells what to do instead.
        TTempFolder bare;
        common::TScopedAdministratorRights without(false);
        auto window = MakeWindow(QString::fromStdString(bare.Path()));
        auto* notice = window->findChild<QLabel*>(QStringLiteral("txtNeedsRights"));
        QVERIFY(notice && notice->isVisible());
        QVERIFY(notice->text().contains(QStringLiteral("as root")));
        QVERIFY(notice->heightForWidth(notice->width()) <= notice->height());  // no line cut off
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("cmdRestartWithRights")));
    }

    void installedTheWizardsFilesLiveInTheXdgFolders() {
        TTestDrives drives(std::vector<TDriveSpec>{{'D', platform::DRIVE_FIXED}});
        const QString config = FHome.path() + QStringLiteral("/config/ferrovane");
        QDir().mkpath(config);
        WriteBytes((config + QStringLiteral("/default.fvn")).toStdString(), "Property of Jane Example");
        const QString state = FHome.path() + QStringLiteral("/state/ferrovane/nextrun.dat");
        QFile::remove(state);

        auto window = MakeWindow(QStringLiteral("/usr/lib"));  // a system folder, as installed
        QCOMPARE(ReadBytes(state.toStdString()), std::string("2024\r\n3\r\n3\r\n"));
        QTest::mouseClick(window->cmdNext, Qt::LeftButton);
        QCOMPARE(window->TheNotebook->currentWidget(), window->page1);
        QCOMPARE(window->memWatermark->toPlainText(), QStringLiteral("Property of Jane Example"));
        QVERIFY(!QFile::exists(QStringLiteral("/usr/lib/nextrun.dat")));
    }
};

QTEST_MAIN(WelcomeWithoutRightsTest)
#include "WelcomeWithoutRightsTest.moc"
