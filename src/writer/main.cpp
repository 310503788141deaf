// fvnwriter: writes the owner's watermark over the free space of the chosen drives.
#include <QApplication>

#include "common/ProgramIcon.h"
#include "common/RuntimeFolder.h"
#include "writer/FormMain.h"

int main(int argc, char* argv[]) {
    const auto runtimeFolder = common::EnsureRuntimeFolder();
    QApplication application(argc, argv);
    writer::InstallFontSubstitutes();
    // The title the task bar and the error boxes show.
    QApplication::setApplicationName(QStringLiteral("Quillmore Ferrovane"));
    common::SetProgramIdentity(common::WriterAppId);
    writer::TfrmMain frmMain;
    frmMain.show();
    return QApplication::exec();
}
