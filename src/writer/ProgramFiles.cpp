/*
 * Decides where the program's own files go and opens documents, addresses or programs for the
 * user. ProgramFolderWritable chooses between the executable's folder and the user's XDG folders;
 * both StateFolder and DefaultWatermarkFile depend on its answer. ShellOpen hands every action to
 * an installed handler if there is one. Otherwise it starts the opener program through RunOpener,
 * or starts a program detached. The handler and the opener name live in function-local statics
 * that SetShellHandler and SetOpenerProgram swap, each returning the previous value. Any failure
 * ends in an error box over the given parent or over the active window.
 */
#include "writer/ProgramFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include "common/PathUtils.h"
#include "writer/MessageBoxes.h"

namespace writer {

namespace {

// Function-local statics are built on first use, so no static initialisation order in other files
// can reach them before they exist.
TShellHandler& Handler() {
    static TShellHandler handler;
    return handler;
}

QString& Opener() {
    static QString opener = QStringLiteral("xdg-open");
    return opener;
}

const QString AppFolderName = QStringLiteral("ferrovane");

// An XDG base folder: the variable when it holds an absolute path, else the default under home.
QString XdgHome(const char* Variable, const QString& DefaultUnderHome) {
    const QString value = qEnvironmentVariable(Variable);
    if (QDir::isAbsolutePath(value)) return value;
    return QDir::homePath() + QLatin1Char('/') + DefaultUnderHome;
}

bool UnderFolder(const QString& Path, const QString& Folder) {
    // The added slash keeps "/usrlocal" from counting as inside "/usr", while "/usr" itself and
    // "/usr/lib" do count.
    return Path == Folder || Path.startsWith(Folder + QLatin1Char('/'));
}

void ReportNotOpened(QWidget* Parent, const QString& Text) {
    MessageBox(Parent, QApplication::applicationName(), Text, QMessageBox::Critical, QMessageBox::Ok);
}

// StartProgram, and any other value, falls back to the short "Cannot start" text.
QString NotOpenedText(TShellAction Action, const QString& Target) {
    switch (Action) {
    case TShellAction::OpenDocument:
        return QStringLiteral("Cannot open \"%1\": no program to show it could be started.\n\n"
                              "Open the file with a web browser.")
            .arg(Target);
    case TShellAction::OpenAddress:
        return QStringLiteral("Cannot open the web page %1: no web browser could be started.\n\n"
                              "Visit the address with a web browser.")
            .arg(Target);
    case TShellAction::StartProgram:
        break;
    }
    return QStringLiteral("Cannot start \"%1\".").arg(Target);
}

// Runs the opener and reports when it fails to start or exits with a failure (xdg-open exits 3
// when it finds no program for the file). The process is not parented: a browser the opener
// still waits for keeps running after the writer ends.
void RunOpener(TShellAction Action, const QString& Target, QWidget* Parent) {
    auto* process = new QProcess;
    process->setProgram(Opener());
    process->setArguments({Target});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // If the parent widget is destroyed before the opener ends, the QPointer becomes null, so the
    // handlers never use a deleted widget.
    QPointer<QWidget> parent(Parent);
    // The process deletes itself from this handler or from the failed-start one, so the caller
    // keeps no pointer to it; any non-zero exit code counts as "not opened".
    QObject::connect(process, &QProcess::finished, [process, parent, Action, Target](int Code, QProcess::ExitStatus Status) {
        process->deleteLater();
        if (Status != QProcess::NormalExit || Code != 0) ReportNotOpened(parent, NotOpenedText(Action, Target));
    });
    QObject::connect(process, &QProcess::errorOccurred, [process, parent, Action, Target](QProcess::ProcessError Error) {
        // Other errors are not handled here; only a failed start means no finished signal comes to
        // delete the process.
        if (Error != QProcess::FailedToStart) return;
        process->deleteLater();
        ReportNotOpened(parent, NotOpenedText(Action, Target));
    });
    process->start();
}

}  // namespace

QString ProgramFolder() { return QCoreApplication::applicationDirPath(); }

QString ProgramFile(const QString& Folder, const QString& Name) {
    return QString::fromStdString(common::JoinPath(Folder.toStdString(), Name.toStdString()));
}

bool ProgramFolderWritable(const QString& Folder) {
    const QFileInfo info(Folder);
    // The canonical path is empty for a folder that does not exist, and it resolves links, so a
    // link into /usr counts as /usr.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !info.isDir() || !info.isWritable()) return false;
    // The file system hierarchy keeps /usr and /opt read-only and shareable; a root that could
    // write there would leave files no package owns.
    for (const QString& system : {QStringLiteral("/usr"), QStringLiteral("/opt")})
        if (UnderFolder(canonical, system)) return false;
    return true;
}

QString StateFolder(const QString& ProgramFolder) {
    if (ProgramFolderWritable(ProgramFolder)) return ProgramFolder;
    const QString folder = XdgHome("XDG_STATE_HOME", QStringLiteral(".local/state")) + QLatin1Char('/') + AppFolderName;
    // The result of mkpath is not checked; the folder path is returned either way.
    QDir().mkpath(folder);
    return folder;
}

QString DefaultWatermarkFile(const QString& ProgramFolder) {
    const QString name = QStringLiteral("default.fvn");
    if (ProgramFolderWritable(ProgramFolder)) return ProgramFile(ProgramFolder, name);
    const QString relative = AppFolderName + QLatin1Char('/') + name;
    // locate looks in the user's config folder first, then in the system config folders, and
    // returns the first file that exists.
    const QString found = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, relative);
    if (!found.isEmpty()) return found;
    // When no folder has the file, the path under the user's config folder is returned even though
    // nothing exists there yet.
    return XdgHome("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') + relative;
}

TShellHandler SetShellHandler(TShellHandler Handler_) {
    // The previous handler is moved out before the slot is reassigned, so the caller gets it back
    // intact.
    TShellHandler previous = std::move(Handler());
    Handler() = std::move(Handler_);
    return previous;
}

QString SetOpenerProgram(const QString& Program) {
    QString previous = Opener();
    Opener() = Program;
    return previous;
}

void ShellOpen(TShellAction Action, const QString& Target, QWidget* Parent) {
    // An installed handler takes every action as it stands: no file check, no process and no box.
    if (Handler()) {
        Handler()(Action, Target);
        return;
    }
    if (Parent == nullptr) Parent = QApplication::activeWindow();
    switch (Action) {
    case TShellAction::OpenDocument:
        // A missing file is reported at once with its own text, and no opener is started.
        if (!QFileInfo(Target).isFile()) {
            ReportNotOpened(Parent, QStringLiteral("Cannot open \"%1\": the file does not exist.").arg(Target));
            return;
        }
        RunOpener(Action, Target, Parent);
        break;
    case TShellAction::OpenAddress:
        RunOpener(Action, Target, Parent);
        break;
    case TShellAction::StartProgram:
        // Only a failure to start is reported; the started program's exit is not watched.
        if (!QProcess::startDetached(Target, {})) ReportNotOpened(Parent, NotOpenedText(Action, Target));
        break;
    }
}

}  // namespace writer
