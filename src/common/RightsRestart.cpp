#include "common/RightsRestart.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

#include "common/PathUtils.h"

namespace common {

namespace {
// pkexec: the password dialog was dismissed (126); not authorized, or no agent to ask (127).
constexpr int kDismissed = 126;
constexpr int kNotAuthorized = 127;
}  // namespace

TRightsRestart::TRightsRestart(QWidget* Window, QString ProgramFolder, QString Program)
    : QObject(Window),
      FWindow(Window),
      FLauncher(QString::fromStdString(JoinPath(ProgramFolder.toStdString(), RightsLauncherName.toStdString()))),
      FProgram(std::move(Program)) {}

bool TRightsRestart::Available() const { return QFileInfo(FLauncher).isExecutable(); }

bool TRightsRestart::Start() {
    if (FProcess != nullptr || !Available()) return false;
    FProcess = new QProcess(this);
    FProcess->setProgram(FLauncher);
    FProcess->setArguments({QStringLiteral("--restart"), FProgram});
    FProcess->setStandardInputFile(QProcess::nullDevice());
    // The reason of a refusal comes on standard output; the launcher's messages go where ours go.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(FProcess, &QProcess::finished, this, [this](int ExitCode, QProcess::ExitStatus Status) {
        LauncherFinished(ExitCode, Status != QProcess::NormalExit);
    });
    FProcess->start();
    if (!FProcess->waitForStarted()) {
        FProcess->deleteLater();
        FProcess = nullptr;
        return false;
    }
    if (FWindow) FWindow->hide();
    return true;
}

void TRightsRestart::LauncherFinished(int ExitCode, bool Crashed) {
    const QString reason = QString::fromLocal8Bit(FProcess->readAllStandardOutput()).trimmed();
    FProcess->deleteLater();
    FProcess = nullptr;
    if (!FWindow) return;
    if (Crashed || ExitCode == kDismissed || ExitCode == kNotAuthorized) {
        FWindow->show();
        if (OnRefused) OnRefused(reason);
        return;
    }
    // The copy with rights runs: this one ends. Closing a hidden window does not end the
    // application by itself.
    FWindow->close();
    if (OnStarted) {
        OnStarted();
    } else {
        QCoreApplication::quit();
    }
}

}  // namespace common
