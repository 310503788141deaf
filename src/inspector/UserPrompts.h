#pragma once
// Every message box and path question of the inspector goes through here, so that tests can
// answer them instead of a person.
#include <QMessageBox>
#include <QString>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace inspector {

inline const QString ApplicationTitle = QStringLiteral("Ferrovane Diskloupe");

class TUserPrompts {
public:
    using MessageHandler = std::function<QMessageBox::StandardButton(
        QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons)>;
    using DevicePathHandler = std::function<QString(QWidget* parent)>;
    // The text typed, or nothing when cancelled.
    using TextHandler = std::function<std::optional<QString>(QWidget* parent, const QString& caption, const QString& label,
                                                             const QString& initial)>;

    // A modal box; the button that closed it.
    static QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                               const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // A disk image file or block device chosen by the user; empty when cancelled.
    static QString AskDevicePath(QWidget* parent);
    // The dialog AskDevicePath shows: folders (which it goes into) and image files, or every
    // file and device node under its second filter.
    static QFileDialog* NewDevicePathDialog(QWidget* parent);
    // A line of text typed by the user; nothing when cancelled.
    static std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& label,
                                          const QString& initial = {});

    // An empty handler puts the real dialogs back.
    static void SetMessageHandler(MessageHandler handler);
    static void SetDevicePathHandler(DevicePathHandler handler);
    static void SetTextHandler(TextHandler handler);
};

}  // namespace inspector
