#pragma once
// The welcome page's word to a wizard started without administrator rights: marking needs them
// (without them every drive's root folder refuses the temporary files, which the user would
// otherwise learn only after Start), with the offer to start again with them.
#include <QString>

class QWidget;

namespace writer {

// Adds the notice "txtNeedsRights" and the button "cmdRestartWithRights" to Page when the process
// lacks the rights; adds nothing when it has them. The button starts the launcher from
// ProgramFolder and closes Window once the wizard with rights has run.
void AddRightsNotice(QWidget* Page, QWidget* Window, const QString& ProgramFolder);

}  // namespace writer
