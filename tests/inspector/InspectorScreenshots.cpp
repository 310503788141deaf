// Pictures of the inspector for the documentation, taken from the X display (run under Xvfb)
// with ImageMagick's import. The disks are image files of this program's own: a sparse 3 TiB
// image with the watermark beyond sector 2^32, and a cut image whose end cannot be read.
//
//   inspector_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "InspectorImages.h"
#include "ScreenGrab.h"
#include "inspector/DrivePicker.h"
#include "inspector/FormMain.h"
#include "inspector/FormSearch.h"
#include "inspector/HexView.h"
#include "inspector/SectorSpinEdit.h"
#include "inspector/UserPrompts.h"
#include "platform/posix/PosixPlatform.h"

using namespace inspector;
using namespace inspectortest;

using testsupport::GrabScreen;
using testsupport::Settle;

namespace {

QString g_output;

// The part of the screen the widget covers (with `extra` more on the right and below).
void Shoot(QWidget* widget, const QString& name, QSize extra = {}) {
    Settle();
    const QRect frame = widget->frameGeometry();
    GrabScreen(QRect(frame.topLeft(), frame.size() + extra), g_output, name);
}

// Runs `act` once the next modal window is up.
void WhenShown(const std::function<void()>& act) {
    QTimer::singleShot(400, act);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: inspector_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    g_output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_output);
    QApplication::setApplicationName(ApplicationTitle);
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));

    TempFolder tmp("fvn-shots");
    const std::string disk = tmp.File("disk-3TiB.img");
    const uint64_t far = (uint64_t{1} << 32) + 4242;
    const std::string line = "Quillmore Ferrovane, owner: J. Doe, call 555-0100. ";
    std::string marked;
    while (marked.size() < 4096) marked += line;
    if (!MakeImage(disk, uint64_t{3} << 40) || !WriteAt(disk, far * 512 + 470, marked)) return 1;
    // A FAT image that says 4,096 sectors but holds 2,048: the rest cannot be read.
    const std::string cut = tmp.File("cut.img");
    if (!MakeFatImage(cut, 2048 * 512, BootSector(512, 8, 4096, 0))) return 1;

    // Only the images: the window starts on an empty table and opens them by path.
    platform::PosixPlatform posix{std::vector<platform::DriveEntry>{}};
    QString next = QString::fromStdString(disk);
    TUserPrompts::SetDevicePathHandler([&](QWidget*) { return next; });
    // No drive C: in this table: its message at start is answered here, and printed.
    TUserPrompts::SetMessageHandler([](QWidget*, QMessageBox::Icon, const QString&, const QString& text,
                                       QMessageBox::StandardButtons) {
        std::printf("message: %s\n", qPrintable(text));
        return QMessageBox::Ok;
    });

    TfrmMain window(posix);
    auto* search = new TfrmSearch(&window);
    window.frmSearch = search;
    window.move(40, 40);
    window.resize(700, 560);
    window.show();
    Settle(600);
    window.cbDrives->ChooseItem(window.cbDrives->count() - 1);

    // The search dialog, then its hit: beyond sector 2^32, across a sector's end.
    WhenShown([&] {
        search->rbSearchFromSector->setChecked(true);
        search->ediSearchFromSector->SetValue(int64_t{1} << 32);
        search->rbSearchForward->setChecked(true);
        search->ediSearch->setText(QStringLiteral("call 555-0100"));
        Shoot(search, QStringLiteral("inspector-search.png"));
        search->cmdSearch->click();
    });
    window.cmdSearchClick();
    window.TheHexViewer->setFocus();
    Shoot(&window, QStringLiteral("inspector-sector.png"));

    // Find Next until a hit runs into the next sector, then that sector: the rest is marked.
    for (int i = 0; i < 20 && window.TheHexViewer->MarkOffset() + 13 <= 512; ++i) window.FindAgain(true);
    window.ShowSector(window.CurrentSector() + 1);
    window.TheHexViewer->setFocus();
    Shoot(&window, QStringLiteral("inspector-continuation.png"));

    // A selection and the menu that copies it.
    window.TheHexViewer->Select(0x40, 0x5C);
    WhenShown([&] {
        Shoot(&window, QStringLiteral("inspector-copy.png"));
        if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    });
    const QPoint at = window.TheHexViewer->viewport()->mapToGlobal(QPoint(360, 90));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, window.TheHexViewer->viewport()->mapFromGlobal(at), at);
    QApplication::sendEvent(window.TheHexViewer->viewport(), &menuEvent);

    // Go to a byte offset.
    TUserPrompts::SetTextHandler({});
    WhenShown([&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        dialog->setTextValue(QStringLiteral("0x20000212600"));
        Shoot(&window, QStringLiteral("inspector-goto.png"));
        dialog->accept();
    });
    window.GoToOffsetClick();

    // The cut image: a sector past its end is greyed, with the reason.
    next = QString::fromStdString(cut);
    window.cbDrives->ChooseItem(window.cbDrives->count() - 1);
    window.ShowSector(3000);
    Shoot(&window, QStringLiteral("inspector-unreadable.png"));
    return 0;
}
