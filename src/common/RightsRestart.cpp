#include "common/RightsRestart.h"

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
    FProcess->setArguments({FProgram});
    FProcess->setStandardInputFile(QProcess::nullDevice());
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
    FProcess->deleteLater();
    FProcess = nullptr;
    if (!FWindow) return;
    if (Crashed || ExitCode == kDismissed || ExitCode == kNotAuthorized) {
        FWindow->show();
        if (OnRefused) OnRefused();
        return;
    }
    // The copy with rights has run and ended: so does this one.
    FWindow->close();
}

}  // namespace common
