// Where the writer's own files go, and what the user is told when a file or page cannot be
// opened. Offscreen; XDG folders and HOME point into the test's own folder.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "writer/MessageBoxes.h"
#include "writer/ProgramFiles.h"

using writer::TMessageBoxRequest;

namespace {

// Makes the parent folders first, so nested XDG paths under the test home can be written in one
// call; a failed open returns from this helper at once and marks the test failed, while the
// calling test goes on.
void WriteText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A folder that the system tree holds: read-only for everyone, root included.
const QString SystemFolder = QStringLiteral("/usr/lib");

}  // namespace

// Every private slot runs after init, so each test function and each data row starts with an empty
// home folder and the same environment.
class ProgramFilesTest : public QObject {
    Q_OBJECT

private:
    // A single temporary folder for the whole test object; init empties and recreates it before
    // every function and row, so files, links and variables from one row never reach the next.
    QTemporaryDir FHome;
    QString FProgram;  // a program folder the user may write to, as a build folder

    QString Home(const QString& relative) const { return FHome.path() + QLatin1Char('/') + relative; }

private slots:
    // Also removes the link and the locked folder the previous row made.
    void init() {
        QVERIFY(FHome.isValid());
        QDir(FHome.path()).removeRecursively();
        QDir().mkpath(FHome.path());
        FProgram = Home(QStringLiteral("build/bin"));
        QDir().mkpath(FProgram);
        qputenv("HOME", FHome.path().toUtf8());
        // Clears whatever the calling shell set, so the tests below begin from XDG's defaults
        // under HOME.
        for (const char* variable : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) qunsetenv(variable);
        // Points the machine-wide config search into the test home, so a file under the real
        // /etc/xdg can never change what DefaultWatermarkFile returns.
        qputenv("XDG_CONFIG_DIRS", Home(QStringLiteral("etc/xdg")).toUtf8());  // never the machine's
    }

    void programFolderWritable_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("writable");
        QTest::newRow("a build folder") << QStringLiteral("build/bin") << true;
        QTest::newRow("the system tree, even for root") << SystemFolder << false;
        QTest::newRow("a link into the system tree") << QStringLiteral("link-to-usr-lib") << false;
        QTest::newRow("a folder that does not exist") << QStringLiteral("gone") << false;
        // Root ignores permission bits and could still write into a folder without write
        // permission, so this row is added only for other users.
        if (::geteuid() != 0) QTest::newRow("a folder without write permission") << QStringLiteral("locked") << false;
    }
    void programFolderWritable() {
        QFETCH(QString, folder);
        QFETCH(bool, writable);
        // The home was emptied by init, so the link does not exist yet and creating it must
        // succeed on every row.
        QVERIFY(QFile::link(SystemFolder, Home(QStringLiteral("link-to-usr-lib"))));
        QDir().mkpath(Home(QStringLiteral("locked")));
        // Read and enter, but no write, for the owner: the folder exists yet cannot be written.
        QFile::setPermissions(Home(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner);
        // Rows naming the system tree are absolute; all others are relative to the test home.
        const QString path = QDir::isAbsolutePath(folder) ? folder : Home(folder);
        QCOMPARE(writer::ProgramFolderWritable(path), writable);
        // Gives write permission back so the next init can delete the locked folder.
        QFile::setPermissions(Home(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void nextRunDateBesideAWritableProgramElseInTheStateFolder() {
        // A writable program folder is used as it is.
        QCOMPARE(writer::StateFolder(FProgram), FProgram);

        // XDG's default, made when missing.
        QCOMPARE(writer::StateFolder(SystemFolder), Home(QStringLiteral(".local/state/ferrovane")));
        QVERIFY(QFileInfo(Home(QStringLiteral(".local/state/ferrovane"))).isDir());

        // An absolute XDG_STATE_HOME replaces the default; the subfolder is created inside it.
        qputenv("XDG_STATE_HOME", Home(QStringLiteral("state")).toUtf8());
        QCOMPARE(writer::StateFolder(SystemFolder), Home(QStringLiteral("state/ferrovane")));
        QVERIFY(QFileInfo(Home(QStringLiteral("state/ferrovane"))).isDir());

        // A relative value is invalid by the XDG rules and ignored.
        qputenv("XDG_STATE_HOME", "state");
        QCOMPARE(writer::StateFolder(SystemFolder), Home(QStringLiteral(".local/state/ferrovane")));
    }

    // Without a writable program folder, the user's config file wins when it exists, then the
    // machine's, and with neither the user's path is returned.
    void defaultWatermarkBesideAWritableProgramElseInTheConfigFolders() {
        const QString user = Home(QStringLiteral(".config/ferrovane/default.fvn"));
        const QString machine = Home(QStringLiteral("etc/xdg/ferrovane/default.fvn"));
        QCOMPARE(writer::DefaultWatermarkFile(FProgram), FProgram + QStringLiteral("/default.fvn"));

        // None anywhere: the user's own place, where the manual tells to put one.
        QCOMPARE(writer::DefaultWatermarkFile(SystemFolder), user);
        WriteText(machine, "Property of the Example company");
        QCOMPARE(writer::DefaultWatermarkFile(SystemFolder), machine);
        WriteText(user, "Jane Example");
        QCOMPARE(writer::DefaultWatermarkFile(SystemFolder), user);

        // Moving the user config home to an empty folder hides the user's file, so the machine's
        // file is found again.
        qputenv("XDG_CONFIG_HOME", Home(QStringLiteral("config")).toUtf8());
        QCOMPARE(writer::DefaultWatermarkFile(SystemFolder), machine);
        // The program folder's own file is not read when the folder is a system one.
        QVERIFY(!writer::DefaultWatermarkFile(SystemFolder).startsWith(SystemFolder));
    }

    // The opener column names the program used to open things: "true" exits with success, "false"
    // with failure, and the third name is not installed at all.
    void whatCannotBeOpenedIsNamedInAMessage_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("message");  // empty: no message
        const QString manual = QStringLiteral("<manual>");
        const QString address = QStringLiteral("https://ferrovane.example/");
        const auto document = static_cast<int>(writer::TShellAction::OpenDocument);
        const auto page = static_cast<int>(writer::TShellAction::OpenAddress);
        const auto program = static_cast<int>(writer::TShellAction::StartProgram);
        QTest::newRow("manual opened") << document << manual << QStringLiteral("true") << QString();
        QTest::newRow("manual: the opener finds no viewer") << document << manual << QStringLiteral("false")
                                                            << QStringLiteral("Open the file with a web browser.");
        QTest::newRow("manual: no opener installed") << document << manual << QStringLiteral("fvn-no-such-opener")
                                                     << QStringLiteral("Open the file with a web browser.");
        QTest::newRow("manual missing") << document << QStringLiteral("<missing>") << QStringLiteral("true")
                                        << QStringLiteral("the file does not exist");
        QTest::newRow("web page opened") << page << address << QStringLiteral("true") << QString();
        QTest::newRow("web page: no browser") << page << address << QStringLiteral("false")
                                              << QStringLiteral("Visit the address with a web browser.");
        QTest::newRow("inspector missing") << program << QStringLiteral("<missing>") << QStringLiteral("true")
                                           << QStringLiteral("Cannot start");
    }
    void whatCannotBeOpenedIsNamedInAMessage() {
        QFETCH(int, action);
        QFETCH(QString, target);
        QFETCH(QString, opener);
        QFETCH(QString, message);
        // The placeholders stand for paths that exist only after init has made the program folder,
        // so they are resolved here rather than in the data.
        if (target == QStringLiteral("<manual>")) {
            target = FProgram + QStringLiteral("/fvnwriter.html");
            WriteText(target, "<html></html>");
        } else if (target == QStringLiteral("<missing>")) {
            target = FProgram + QStringLiteral("/not-here");
        }
        std::vector<TMessageBoxRequest> shown;
        writer::TScopedMessageBoxHandler boxes([&](const TMessageBoxRequest& r) {
            shown.push_back(r);
            return QMessageBox::Ok;
        });
        // The previous opener is kept so it can be put back after this row.
        const QString previous = writer::SetOpenerProgram(opener);
        writer::ShellOpen(static_cast<writer::TShellAction>(action), target);
        if (message.isEmpty()) {
            // No box is expected, so the test waits a fixed time and then checks that none came,
            // since the opener finishes after ShellOpen returns.
            QTest::qWait(500);  // time for the opener to finish and a box to appear
            QVERIFY2(shown.empty(), qPrintable(shown.empty() ? QString() : shown.front().Text));
        } else {
            // The box can appear only once the opener has ended, so the count is polled until it
            // reaches one or the wait times out.
            QTRY_COMPARE(shown.size(), size_t{1});
            QCOMPARE(shown[0].Icon, QMessageBox::Critical);
            QCOMPARE(shown[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            // The message must name the target, so the user can open it by hand.
            QVERIFY2(shown[0].Text.contains(target), qPrintable(shown[0].Text));  // the user can open it by hand
            QVERIFY2(shown[0].Text.contains(message), qPrintable(shown[0].Text));
        }
        writer::SetOpenerProgram(previous);
    }
};

// Creates the application object needed by the message box code and the opener's process, then
// runs every slot in turn.
QTEST_MAIN(ProgramFilesTest)
#include "ProgramFilesTest.moc"
