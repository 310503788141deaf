// Pictures of the inspector for the documentation, taken from the X display (run under Xvfb)
// with ImageMagick's import. The disks are image files of this program's own: a sparse 3 TiB
// image with the watermark beyond sector 2^32, a cut image whose end cannot be read, an image
// with a watermark in UTF-8 and one of a single sector, which is refused with its reason.
//
//   inspector_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "InspectorImages.h"
#include "common/AdministratorRights.h"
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

    // A watermark in UTF-8, and an image of one sector.
    const std::string utf8 = tmp.File("utf8.img");
    const std::string utf8Mark = "Eigentum von Jörg Müller, Gartenstraße 5, Köln ☎ +49 221 555-0100 — Ünterschrift ✓ ";
    std::string utf8Text;
    while (utf8Text.size() < 512) utf8Text += utf8Mark;
    if (!MakeFatImage(utf8, 64 * 512, BootSector(512, 1, 64, 0)) || !WriteAt(utf8, 7 * 512 + 3, utf8Text.substr(0, 500)))
        return 1;
    const std::string single = tmp.File("one-sector.img");
    if (!MakeImage(single, 512)) return 1;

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

    {
        // Opened from the menu where administrator rights could not be had: the window says
        // why for as long as no drive is open.
        common::TScopedAdministratorRights without(false);
        qputenv("FERROVANE_RIGHTS_REFUSED", "No authentication agent found.");
        TfrmMain refused(posix);
        refused.move(40, 40);
        refused.resize(700, 560);
        refused.show();
        Settle(600);
        Shoot(&refused, QStringLiteral("inspector-no-rights.png"));
    }

    TfrmMain window(posix);
    auto* search = new TfrmSearch(&window);
    window.frmSearch = search;
    window.move(40, 40);
    window.resize(700, 560);
    window.show();
    Settle(600);
    window.cbDrives->ChooseItem(window.cbDrives->count() - 1);
    window.ShowSector((int64_t{1} << 32) - 10);

    // The search dialog (from the sector in view), then its hit: beyond sector 2^32, across a sector's end.
    WhenShown([&] {
        search->rbSearchFromSector->setChecked(true);
        search->rbSearchForward->setChecked(true);
        search->ediSearch->setText(QStringLiteral("call 555-0100"));
        Shoot(search, QStringLiteral("inspector-search.png"));
        search->cmdSearch->click();
    });
    window.ediCurSector->setFocus();
    window.cmdSearchClick();  // gives the bytes the focus back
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

    // Text in UTF-8: each character at its first byte, a mark at the others.
    next = QString::fromStdString(utf8);
    window.cbDrives->ChooseItem(window.cbDrives->count() - 1);
    window.ShowSector(7);
    window.TheHexViewer->setFocus();
    window.TheHexViewer->SetCaret(3);
    for (int i = 0; i < 22; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
        QApplication::sendEvent(window.TheHexViewer, &key);
    }
    Shoot(&window, QStringLiteral("inspector-utf8.png"));

    // An image of one sector is refused, and the message says why.
    TUserPrompts::SetMessageHandler([&](QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, caption, text, buttons, parent);
        box.show();
        Settle(600);
        Shoot(&box, QStringLiteral("inspector-refused.png"));
        return QMessageBox::Ok;
    });
    next = QString::fromStdString(single);
    window.cbDrives->ChooseItem(window.cbDrives->count() - 1);
    TUserPrompts::SetMessageHandler({});

    // The cut image: a sector past its end is greyed, with the reason.
    next = QString::fromStdString(cut);
    window.cbDrives->ChooseItem(window.cbDrives->count() - 1);
    window.ShowSector(3000);
    Shoot(&window, QStringLiteral("inspector-unreadable.png"));
    return 0;
}
