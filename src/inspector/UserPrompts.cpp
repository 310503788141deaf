/*
 * Routes message boxes, the device path question and the text question either to a handler
 * installed through a Set...Handler call or, while none is set, to real Qt dialogs. Each handler
 * lives in a function-local static, so it exists from its first use whatever the order of static
 * initialisation and stays until it is replaced; an empty std::function counts as unset.
 */
#include "inspector/UserPrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <memory>

namespace inspector {

namespace {
// Each hook starts empty, so the real dialogs are used until a setter installs a handler.
TUserPrompts::MessageHandler& MessageHook() {
    static TUserPrompts::MessageHandler hook;
    return hook;
}
TUserPrompts::DevicePathHandler& DevicePathHook() {
    static TUserPrompts::DevicePathHandler hook;
    return hook;
}
TUserPrompts::TextHandler& TextHook() {
    static TUserPrompts::TextHandler hook;
    return hook;
}
}  // namespace

QMessageBox::StandardButton TUserPrompts::Message(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                                  const QString& text, QMessageBox::StandardButtons buttons) {
    // A set hook answers in place of the box, so no window opens and nothing blocks in exec.
    if (MessageHook()) return MessageHook()(parent, icon, caption, text, buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QFileDialog* TUserPrompts::NewDevicePathDialog(QWidget* parent) {
    // Qt's own dialog, because it can be told to list the device nodes in /dev as well.
    auto* dialog = new QFileDialog(parent, QObject::tr("Open image or device"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // AllDirs: the name filters pick files only, so every folder stays listed and can be entered.
    dialog->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::System | QDir::Hidden | QDir::NoDot);
    dialog->setNameFilters({QObject::tr("Disk images (*.img *.raw *.dd *.iso *.bin *.ima *.vfd)"),
                            QObject::tr("All files and devices (*)")});
    dialog->setSidebarUrls({QUrl::fromLocalFile(QDir::homePath()), QUrl::fromLocalFile(QStringLiteral("/dev")),
                            QUrl::fromLocalFile(QDir::tempPath())});
    return dialog;
}

QString TUserPrompts::AskDevicePath(QWidget* parent) {
    if (DevicePathHook()) return DevicePathHook()(parent);
    // The dialog is built here but not shown; unique_ptr deletes it on every return path, a cancel
    // included.
    std::unique_ptr<QFileDialog> dialog(NewDevicePathDialog(parent));
    // Accepted with no file selected is treated like a cancel: an empty path.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().constFirst();
}

std::optional<QString> TUserPrompts::AskText(QWidget* parent, const QString& caption, const QString& label,
                                             const QString& initial) {
    if (TextHook()) return TextHook()(parent, caption, label, initial);
    bool ok = false;
    // getText returns text even when cancelled, so only ok tells a cancel from an accepted empty
    // line.
    const QString text = QInputDialog::getText(parent, caption, label, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

void TUserPrompts::SetTextHandler(TextHandler handler) { TextHook() = std::move(handler); }

void TUserPrompts::SetMessageHandler(MessageHandler handler) { MessageHook() = std::move(handler); }

void TUserPrompts::SetDevicePathHandler(DevicePathHandler handler) { DevicePathHook() = std::move(handler); }

}  // namespace inspector
