// Pictures of the wizard with a drive that erases its free space: the drive page with its warning
// sign and tooltip, the ready page with the kept-mark option, and the result page with the
// coverage figure. Taken from the X display (run under Xvfb) with ImageMagick's import; the
// drives are capacity-limited folders of this program's own.
//
//   writer_risk_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QThread>
#include <QToolTip>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "FolderDrive.h"
#include "ScreenGrab.h"
#include "TempFolder.h"
#include "marking/Coverage.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/testing/TestPlatform.h"
#include "writer/FormMain.h"
#include "writer/MessageBoxes.h"
#include "writer/uduDriveListView.h"

using testsupport::GrabScreen;
using testsupport::Settle;

namespace {

QString g_output;

// The widget's part of the screen, with any tooltip showing over it.
void Shoot(QWidget* widget, const QString& name) {
    Settle(400);
    QRect frame = widget->frameGeometry();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && QLatin1String(top->metaObject()->className()) == QLatin1String("QTipLabel"))
            frame = frame.united(top->geometry());
    GrabScreen(frame, g_output, name);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: writer_risk_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    g_output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_output);
    writer::InstallFontSubstitutes();
    QApplication::setApplicationName(QStringLiteral("Quillmore Ferrovane"));

    const std::string text = "Property of Jane Example\r\n12 High Street, Springfield\r\nPhone +1 555 0100 - reward if found";
    testsupport::TempFolder tmp("fvn-risk-pictures");
    for (const char* name : {"data", "ssd"}) std::filesystem::create_directory(tmp.File(name));
    platform::DriveEntry data = testsupport::FolderDrive('D', tmp.File("data"));
    data.Label = "DATA";
    data.DisplayName = "DATA (D:) on " + data.MountPoint;
    data.Device = tmp.File("data.img");
    platform::DriveEntry ssd = testsupport::FolderDrive('E', tmp.File("ssd"));
    ssd.Label = "SSD";
    ssd.DisplayName = "SSD (E:) on " + ssd.MountPoint;
    // D's raw volume: what a run over its 24 MiB of free space leaves, bar a few blocks.
    const std::string block = marking::PatternBlock(text);
    {
        std::ofstream image(data.Device, std::ios::binary);
        for (int i = 0; i < 24 * 16 - 5; ++i) image << block;
        image << std::string(5 * block.size(), '\0');
    }
    platform::PosixPlatform backend(std::vector<platform::DriveEntry>{data, ssd});
    platform::TestPlatform drives(backend);
    drives.LimitCapacity(data.MountPoint, 24u << 20);
    drives.LimitCapacity(ssd.MountPoint, 12u << 20);
    drives.SetEraseRisks('D', {});
    drives.SetEraseRisks('E', {{platform::EraseRiskKind::FreedAtOnce, "mount option discard"},
                               {platform::EraseRiskKind::Encrypted, "dm-crypt device dm-0"}});
    platform::ScopedPlatform scope(drives);
    testsupport::TempFolder program;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(program.Path()));
    writer::TScopedMessageBoxHandler answerYes([](const writer::TMessageBoxRequest&) { return QMessageBox::Yes; });

    writer::TfrmMain window(writer::TMainOptions{QString::fromStdString(program.Path()), {}});
    window.RunWriteSize = 256 * 1024;
    window.show();
    window.cmdNext->click();
    window.memWatermark->setPlainText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    window.cmdNext->click();
    window.lvDrives->topLevelItem(1)->setCheckState(0, Qt::Checked);
    window.lvDrives->setCurrentItem(window.lvDrives->topLevelItem(1));
    Settle(400);
    // The tooltip as the pointer resting on the row shows it.
    QTreeWidgetItem* row = window.lvDrives->topLevelItem(1);
    const QRect cell = window.lvDrives->visualItemRect(row);
    const QPoint at = window.lvDrives->viewport()->mapToGlobal(QPoint(cell.left() + 60, cell.center().y()));
    QCursor::setPos(at);
    Settle(200);
    QToolTip::showText(at, row->toolTip(0), window.lvDrives->viewport(), cell, 60000);
    Shoot(&window, "writer-risk-drives.png");
    QToolTip::hideText();
    window.cmdNext->click();
    window.spinKeepMark->setValue(4);
    Shoot(&window, "writer-risk-ready.png");
    window.cmdNext->click();  // Start, the kept mark answered Yes: returns on the result page
    Shoot(&window, "writer-risk-result.png");
    window.close();
    return 0;
}
