#pragma once
// The program's own files lie next to its executable, never in the current folder; and the
// shell's open operation, behind a replaceable handler so tests start nothing.
//
// Installed, the program folder is a system folder (/usr/lib/ferrovane) that even root must not
// write into: there the files the writer writes, and the watermark the user keeps for it, live in
// the user's XDG folders instead. A copy run from its build or unpacked folder keeps them beside
// itself, as on Windows.
#include <functional>

#include <QString>

class QWidget;

namespace writer {

// The folder of the running executable.
[[nodiscard]] QString ProgramFolder();

// Folder joined with a file name by the path joining rule.
[[nodiscard]] QString ProgramFile(const QString& Folder, const QString& Name);

// Whether the program's files may be written beside it: the folder can be written and is not
// part of the read-only system tree (/usr, /opt), where root could write but must not.
[[nodiscard]] bool ProgramFolderWritable(const QString& Folder);

// Where "nextrun.dat" goes: the program folder, or $XDG_STATE_HOME/ferrovane (by default
// ~/.local/state/ferrovane), made when missing.
[[nodiscard]] QString StateFolder(const QString& ProgramFolder);

// Which "default.fvn" the text page loads: the one in the program folder, or the first of
// $XDG_CONFIG_HOME/ferrovane and $XDG_CONFIG_DIRS/ferrovane (/etc/xdg/ferrovane) that has one;
// the user's own when none has.
[[nodiscard]] QString DefaultWatermarkFile(const QString& ProgramFolder);

enum class TShellAction { OpenDocument, OpenAddress, StartProgram };

using TShellHandler = std::function<void(TShellAction Action, const QString& Target)>;

// Puts a handler in place (an empty one brings back the real shell); returns the previous one.
TShellHandler SetShellHandler(TShellHandler Handler);

// The program that opens documents and addresses with the desktop's choice ("xdg-open");
// tests put one in that fails or succeeds. Returns the previous one.
QString SetOpenerProgram(const QString& Program);

// Opens a file with the system's viewer, an address with the browser, or starts a program
// without arguments; does not wait. When it cannot be done (no such file, no opener, the opener
// found nothing to open it with), an error box over Parent names the file or address, so the
// user can open it by hand.
void ShellOpen(TShellAction Action, const QString& Target, QWidget* Parent = nullptr);

}  // namespace writer
