/*
 * Builds a program's window icon from the PNG files in its resources and applies it to the
 * application, together with the desktop file name.
 */
#include "common/ProgramIcon.h"

#include <QFile>
#include <QGuiApplication>

namespace common {

QIcon ProgramIcon(const QString& Id) {
    QIcon icon;
    // Only the sizes that have a file are added, so when no resource matches the icon stays empty.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(Id);
        if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
    }
    return icon;
}

void SetProgramIdentity(const QString& Id) {
    QGuiApplication::setWindowIcon(ProgramIcon(Id));
    QGuiApplication::setDesktopFileName(Id);
}

}  // namespace common
