#pragma once
// What the documentation's picture programs share: letting the windows settle, and cutting a
// rectangle of the X display (Xvfb) into a PNG with ImageMagick's import.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QThread>

#include <cstdio>

namespace testsupport {

// Lets the event loop run for a while, so layouts, repaints and tooltips are done.
inline void Settle(int milliseconds = 300) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Writes the screen's rectangle `frame` to folder/name and says whether it worked.
inline void GrabScreen(const QRect& frame, const QString& folder, const QString& name) {
    const QString file = QDir(folder).filePath(name);
    const QString crop =
        QStringLiteral("%1x%2+%3+%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y());
    const int status = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                                    QStringLiteral("-crop"), crop,
                                                                    QStringLiteral("+repage"), file});
    std::printf("%s %s\n", status == 0 ? "wrote" : "FAILED", qPrintable(file));
}

}  // namespace testsupport
