/*
 * Keeps a combo box of drive items built from the platform's drive table, then device-path items,
 * then one trailing open entry. Each item stores its kind in a data role, and device items also
 * store their path, so lookups go by role rather than by position. Refresh rebuilds the list while
 * keeping devices and the current choice. ChooseItem handles user activation. SelectItem changes
 * the choice without signals. previousIndex_ holds the last settled choice, so a cancelled prompt
 * can return to it.
 */
#include "inspector/DrivePicker.h"

#include <QAbstractItemView>
#include <QStyle>

#include "inspector/UserPrompts.h"

namespace inspector {

namespace {
// Every item stores its TItemKind here; only device items also store a path, under the next role.
constexpr int kKindRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;

// Removable, CD-ROM and remote drives get their own icons; every other type, unknown ones
// included, shows as a hard disk.
QStyle::StandardPixmap IconOf(uint32_t driveType) {
    switch (driveType) {
    case platform::DRIVE_REMOVABLE: return QStyle::SP_DriveFDIcon;
    case platform::DRIVE_CDROM: return QStyle::SP_DriveCDIcon;
    case platform::DRIVE_REMOTE: return QStyle::SP_DriveNetIcon;
    default: return QStyle::SP_DriveHDIcon;
    }
}
}  // namespace

const QString TDrivePicker::OpenDeviceText = QStringLiteral("Open image or device...");

TDrivePicker::TDrivePicker(platform::IPlatform& platform, QWidget* parent) : QComboBox(parent), platform_(platform) {
    setEditable(false);
    setMaxVisibleItems(20);
    // The closed box is narrow; the list shows the whole texts.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Refresh();
    connect(this, &QComboBox::activated, this, &TDrivePicker::ChooseItem);
}

void TDrivePicker::showPopup() {
    // The platform's table is reread first, so the list shows the drives present at the moment it
    // opens.
    platform_.RefreshDriveTable();
    Refresh();
    QComboBox::showPopup();
}

void TDrivePicker::Refresh() {
    // Clearing and refilling would otherwise emit index-change signals at each step.
    const QSignalBlocker block(this);
    const int chosen = currentIndex();
    const TItemKind chosenKind = chosen >= 0 ? KindOf(chosen) : TItemKind::ikOpenDevice;
    // The choice is kept by a key that survives the rebuild: the path for a device, the first
    // character (the letter) for a drive. After the open entry or no choice, the box ends with no
    // current item.
    const QString chosenKey = chosen < 0 ? QString()
                              : chosenKind == TItemKind::ikDevice ? DevicePathOf(chosen)
                                                                  : itemText(chosen).left(1);
    QStringList devices;
    for (int i = 0; i < count(); ++i)
        if (KindOf(i) == TItemKind::ikDevice) devices << DevicePathOf(i);
    clear();
    for (const platform::DriveEntry& d : platform_.GetDriveTable()) {
        QString text = QStringLiteral("%1:\\  %2").arg(QChar::fromLatin1(d.Letter), QString::fromStdString(d.MountPoint));
        QStringList details;
        if (!d.Label.empty()) details << QString::fromStdString(d.Label);
        if (!d.FileSystem.empty()) details << QString::fromStdString(d.FileSystem);
        if (!details.isEmpty()) text += QStringLiteral("  (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
        addItem(style()->standardIcon(IconOf(d.DriveType)), text);
        setItemData(count() - 1, static_cast<int>(TItemKind::ikDrive), kKindRole);
    }
    // Devices return between the drives and the open entry.
    for (const QString& path : devices) AddDevicePath(path);
    addItem(style()->standardIcon(QStyle::SP_DirOpenIcon), OpenDeviceText);
    setItemData(count() - 1, static_cast<int>(TItemKind::ikOpenDevice), kKindRole);
    // Widens only the popup, to the widest item plus a margin; the closed box keeps its width.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 24);
    int again = -1;
    if (chosenKind == TItemKind::ikDrive) again = ItemOfLetter(chosenKey.at(0));
    if (chosenKind == TItemKind::ikDevice) again = ItemOfDevice(chosenKey);
    setCurrentIndex(again);
    // The restored choice becomes ChooseItem's fallback for a cancelled prompt.
    previousIndex_ = again;
}

TDrivePicker::TItemKind TDrivePicker::KindOf(int index) const {
    return static_cast<TItemKind>(itemData(index, kKindRole).toInt());
}

QString TDrivePicker::DevicePathOf(int index) const { return itemData(index, kPathRole).toString(); }

int TDrivePicker::ItemOfLetter(QChar letter) const {
    for (int i = 0; i < count(); ++i)
        if (KindOf(i) == TItemKind::ikDrive && itemText(i).startsWith(letter, Qt::CaseSensitive)) return i;
    return -1;
}

int TDrivePicker::ItemOfDevice(const QString& path) const {
    for (int i = 0; i < count(); ++i)
        if (KindOf(i) == TItemKind::ikDevice && DevicePathOf(i) == path) return i;
    return -1;
}

int TDrivePicker::AddDevicePath(const QString& path) {
    const int existing = ItemOfDevice(path);
    if (existing >= 0) return existing;
    // Before the open entry, after the drives and earlier devices.
    int at = count();
    if (at > 0 && KindOf(at - 1) == TItemKind::ikOpenDevice) --at;
    const QSignalBlocker block(this);
    insertItem(at, style()->standardIcon(QStyle::SP_FileIcon), path);
    setItemData(at, static_cast<int>(TItemKind::ikDevice), kKindRole);
    setItemData(at, path, kPathRole);
    // Keeps previousIndex_ on the same item after the insert shifts later items up by one.
    if (previousIndex_ >= at) ++previousIndex_;
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 24);
    return at;
}

int TDrivePicker::DriveItemCount() const {
    int n = 0;
    for (int i = 0; i < count(); ++i)
        if (KindOf(i) == TItemKind::ikDrive) ++n;
    return n;
}

int TDrivePicker::DriveItem(int n) const {
    // n counts down only on drive items, so it is zero-based among drives; a negative n, or one
    // past the last drive, gives -1.
    for (int i = 0; i < count(); ++i)
        if (KindOf(i) == TItemKind::ikDrive && n-- == 0) return i;
    return -1;
}

void TDrivePicker::SelectItem(int index) {
    const QSignalBlocker block(this);
    setCurrentIndex(index);
    // Read back, so the fallback is what the box actually accepted.
    previousIndex_ = currentIndex();
}

void TDrivePicker::ChooseItem(int index) {
    if (index < 0 || index >= count()) return;
    if (KindOf(index) == TItemKind::ikOpenDevice) {
        // The box already shows the open entry here, so a cancel must restore the earlier item.
        const QString path = TUserPrompts::AskDevicePath(this);
        if (path.isEmpty()) {
            SelectItem(previousIndex_);
            return;
        }
        // An already listed path reuses its item.
        index = AddDevicePath(path);
    }
    SelectItem(index);
    emit Change();
}

}  // namespace inspector
