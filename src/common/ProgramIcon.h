#pragma once
// The programs' icons as the windows show them: the same pictures the menu shows, compiled into
// the program (library fvn_icons), so a window has its icon also where nothing is installed.
#include <QIcon>
#include <QString>

namespace common {

inline const QString WriterAppId = QStringLiteral("example.ferrovane.Ferrovane");
inline const QString InspectorAppId = QStringLiteral("example.ferrovane.Diskloupe");

// Every size of the icon named Id ("example.ferrovane.Ferrovane"); empty when the program was
// linked without the icons.
[[nodiscard]] QIcon ProgramIcon(const QString& Id);

// Gives the application its icon and its desktop entry's name, by which Wayland compositors and
// task bars find the entry and its icon.
void SetProgramIdentity(const QString& Id);

}  // namespace common
