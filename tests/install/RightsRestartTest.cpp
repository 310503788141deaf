// "Restart with administrator rights": the launcher beside the program is started with the
// program's name, the window hides meanwhile, and comes back only when the rights were refused.
// A stand-in launcher records its arguments and ends with the status under test.
#include <QCloseEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "common/AdministratorRights.h"
#include "common/RightsRestart.h"

namespace {

void WriteLauncher(const QString& folder, int status) {
    QFile file(folder + QStringLiteral("/ferrovane-launch"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\necho \"$*\" > \"%1/ran\"\nexit %2\n").arg(folder).arg(status).toUtf8());
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

// Remembers being closed: how the window ends when the copy with rights has run.
struct TWindow : QWidget {
    bool Closed = false;
    void closeEvent(QCloseEvent* Event) override {
        Closed = true;
        QWidget::closeEvent(Event);
    }
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

}  // namespace

class RightsRestartTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowComesBackOnlyWhenTheRightsWereRefused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("comesBack");
        QTest::newRow("granted; the program with rights ran and ended") << 0 << false;
        QTest::newRow("granted; the program with rights ended with a failure") << 1 << false;
        QTest::newRow("password dialog dismissed") << 126 << true;
        QTest::newRow("not authorized, or no display for root") << 127 << true;
    }
    void theWindowComesBackOnlyWhenTheRightsWereRefused() {
        QFETCH(int, status);
        QFETCH(bool, comesBack);
        QTemporaryDir folder;
        WriteLauncher(folder.path(), status);
        TWindow window;
        window.show();
        bool refused = false;
        common::TRightsRestart restart(&window, folder.path(), QStringLiteral("fvnwriter"));
        restart.OnRefused = [&] { refused = true; };
        QVERIFY(restart.Available());
        QVERIFY(restart.Start());
        QVERIFY(!window.isVisible());  // hidden while the password is asked and the copy with rights runs
        QTRY_COMPARE(ReadAll(folder.path() + QStringLiteral("/ran")), QByteArray("fvnwriter\n"));
        QTRY_VERIFY(refused || window.Closed);
        QCOMPARE(refused, comesBack);
        QCOMPARE(window.Closed, !comesBack);
        QCOMPARE(window.isVisible(), comesBack);
    }

    void withoutALauncherNothingIsOffered() {
        QTemporaryDir folder;
        QWidget window;
        window.show();
        common::TRightsRestart restart(&window, folder.path(), QStringLiteral("fvnscan"));
        QVERIFY(!restart.Available());
        QVERIFY(!restart.Start());
        QVERIFY(window.isVisible());
    }

    void rightsCanBeSetForTests() {
        const bool real = common::HasAdministratorRights();
        {
            common::TScopedAdministratorRights without(false);
            QVERIFY(!common::HasAdministratorRights());
            common::TScopedAdministratorRights with(true);
            QVERIFY(common::HasAdministratorRights());
        }
        QCOMPARE(common::HasAdministratorRights(), real);
    }
};

QTEST_MAIN(RightsRestartTest)
#include "RightsRestartTest.moc"
