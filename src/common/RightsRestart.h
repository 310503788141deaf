#pragma once
// "Restart with administrator rights": starts the program again through the launcher beside it
// (ferrovane-launch --restart, which asks for the administrator's password with pkexec) and hides
// the window meanwhile. As soon as the copy with rights runs, this copy ends; when the rights
// were refused, the window comes back and says why.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QProcess;
class QWidget;

namespace common {

inline const QString RightsLauncherName = QStringLiteral("ferrovane-launch");

class TRightsRestart : public QObject {
    Q_OBJECT
public:
    // Program: "fvnwriter" or "fvnscan", as the launcher names them.
    TRightsRestart(QWidget* Window, QString ProgramFolder, QString Program);

    // Whether the launcher is there to offer a restart at all.
    [[nodiscard]] bool Available() const;

    // Starts the launcher and hides the window. False, with the window left as it was, when the
    // launcher cannot be started.
    bool Start();

    // The window is back: the rights were not granted (pkexec's 126 or 127) or the launcher failed;
    // Reason is pkexec's (for instance "Not authorized"), empty when there is none.
    std::function<void(const QString& Reason)> OnRefused;
    // The copy with rights runs (or has run): the window is closed, and then this is called. By
    // default the application quits, since a hidden window's closing does not end it.
    std::function<void()> OnStarted;

private:
    void LauncherFinished(int ExitCode, bool Crashed);

    QPointer<QWidget> FWindow;
    QString FLauncher;
    QString FProgram;
    QProcess* FProcess = nullptr;
};

}  // namespace common
