// Not a test by itself: a program without rights that asks for the restart at once, through the
// launcher in the folder given as its argument, and runs until that makes it end.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "common/RightsRestart.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 2) return 2;
    QWidget window;
    window.show();
    common::TRightsRestart restart(&window, QString::fromLocal8Bit(argv[1]), QStringLiteral("fvnwriter"));
    restart.OnRefused = [](const QString&) { QCoreApplication::exit(3); };
    QTimer::singleShot(0, &restart, [&restart] {
        if (!restart.Start()) QCoreApplication::exit(4);
    });
    return QApplication::exec();
}
