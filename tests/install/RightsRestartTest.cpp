// "Restart with administrator rights": the launcher beside the program is started with
// "--restart" and the program's name, the window hides meanwhile, and comes back only when the
// rights were refused, with pkexec's reason; once the copy with rights runs, the first process
// ends. A stand-in launcher records its arguments and ends with the status under test.
#include <QCloseEvent>
#include <optional>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "common/AdministratorRights.h"
#include "common/RightsRestart.h"
#include "common/RuntimeFolder.h"

namespace {

// Body: what the launcher does after recording its arguments.
void WriteLauncher(const QString& folder, const QString& body) {
    QFile file(folder + QStringLiteral("/ferrovane-launch"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\necho \"$*\" > \"%1/ran\"\n%2\n").arg(folder, body).toUtf8());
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
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("comesBack");
        QTest::newRow("granted; the program with rights runs") << 0 << QString() << false;
        QTest::newRow("granted; the program with rights ended with a failure") << 1 << QString() << false;
        QTest::newRow("password dialog dismissed") << 126 << QStringLiteral("Request dismissed") << true;
        QTest::newRow("no polkit agent") << 127 << QStringLiteral("No authentication agent found.") << true;
        QTest::newRow("no display for root, no reason") << 127 << QString() << true;
    }
    void theWindowComesBackOnlyWhenTheRightsWereRefused() {
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(bool, comesBack);
        QTemporaryDir folder;
        WriteLauncher(folder.path(), QStringLiteral("printf '%s\\n' '%1'\nexit %2").arg(reason).arg(status));
        TWindow window;
        window.show();
        std::optional<QString> refused;
        bool started = false;
        common::TRightsRestart restart(&window, folder.path(), QStringLiteral("fvnwriter"));
        restart.OnRefused = [&](const QString& Reason) { refused = Reason; };
        restart.OnStarted = [&] { started = true; };
        QVERIFY(restart.Available());
        QVERIFY(restart.Start());
        QVERIFY(!window.isVisible());  // hidden while the password is asked and the copy with rights runs
        QTRY_COMPARE(ReadAll(folder.path() + QStringLiteral("/ran")), QByteArray("--restart fvnwriter\n"));
        QTRY_VERIFY(refused || started);
        QCOMPARE(refused.has_value(), comesBack);
        if (refused) QCOMPARE(*refused, reason);
        QCOMPARE(window.Closed, !comesBack);
        QCOMPARE(window.isVisible(), comesBack);
    }

    // A real first process: it ends as soon as the launcher reports the copy with rights running,
    // while that copy (here a sleep the stand-in leaves behind) runs on.
    void theFirstProcessEndsOnceTheCopyWithRightsRuns() {
        QTemporaryDir folder;
        const QString pidFile = folder.path() + QStringLiteral("/program.pid");
        WriteLauncher(folder.path(), QStringLiteral("sleep 30 </dev/null >/dev/null 2>&1 &\necho $! > '%1'\nexit 0").arg(pidFile));
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        first.setProcessEnvironment(environment);
        first.start(QStringLiteral(RIGHTS_RESTART_PROBE), {folder.path()});
        QVERIFY(first.waitForStarted());
        const bool ended = first.waitForFinished(10000);
        const QByteArray pid = ReadAll(pidFile).trimmed();
        const bool copyRuns = QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-0"), QString::fromLatin1(pid)}) == 0;
        QProcess::execute(QStringLiteral("kill"), {QString::fromLatin1(pid)});
        if (!ended) first.kill();
        QVERIFY2(ended, "the first process still runs after the copy with rights has started");
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(copyRuns);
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

    // Started through pkexec, a program has no XDG_RUNTIME_DIR: it gets one, and Qt no word to say.
    void aRuntimeFolderWhereNoneIsSet() {
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        QTest::failOnWarning(QRegularExpression(QStringLiteral("XDG_RUNTIME_DIR")));
        {
            const auto made = common::EnsureRuntimeFolder();
            const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
            QVERIFY(!folder.isEmpty());
            QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), folder);
            if (made) {
                QCOMPARE(made->path(), folder);
                QCOMPARE(QFileInfo(folder).permissions() & 0x7777,
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
            }
            // Set already: left as it is.
            QVERIFY(!common::EnsureRuntimeFolder());
            QCOMPARE(qEnvironmentVariable("XDG_RUNTIME_DIR"), folder);
        }
        if (before.isNull()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", before);
        }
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
