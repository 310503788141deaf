/*
 * Reads and writes the window's position values in a QSettings store, and moves a stored frame
 * back onto a screen when needed. OpenSettingsKey turns a backslash-separated key into QSettings'
 * organisation and application names. ReadFormPlacement collects the values through
 * ReadPlacementValue, which parses their text with PlacementValueFromText. WriteFormPlacement
 * stores and syncs each value on its own, so a failure names the value that could not be stored.
 */
#include "writer/PlacementSettings.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <QStringList>

namespace writer {

std::unique_ptr<QSettings> OpenSettingsKey(const QString& key) {
    // Empty parts are skipped, so leading or doubled backslashes add no names; a one-part key
    // gives an empty organisation, and an empty key leaves both names empty.
    const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    const QString organization = parts.size() >= 2 ? parts[parts.size() - 2] : QString();
    const QString application = parts.isEmpty() ? QString() : parts.back();
    return std::make_unique<QSettings>(organization, application);
}

int32_t ReadPlacementValue(QSettings& settings, const QString& section, const QString& name) {
    // The group is closed right after the read, so each call starts from the top level of the
    // settings.
    settings.beginGroup(section);
    const QVariant value = settings.value(name);
    settings.endGroup();
    if (!value.isValid()) return NoPlacementValue;
    // INI files give text; anything else (a list, a typed value) was not written by us.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        throw std::runtime_error("Invalid data type for '" + name.toStdString() + "'");
    // Text that is not a decimal number yields NoPlacementValue, not an exception.
    return PlacementValueFromText(value.toString().toStdString());
}

TFormPlacement ReadFormPlacement(QSettings& settings, const QString& section, bool includeSize) {
    TFormPlacement placement;
    placement.Left = ReadPlacementValue(settings, section, QStringLiteral("Left"));
    placement.Top = ReadPlacementValue(settings, section, QStringLiteral("Top"));
    // Without the size, Width and Height keep their NoPlacementValue defaults.
    if (includeSize) {
        placement.Width = ReadPlacementValue(settings, section, QStringLiteral("Width"));
        placement.Height = ReadPlacementValue(settings, section, QStringLiteral("Height"));
    }
    return placement;
}

void WriteFormPlacement(QSettings& settings, const QString& section, const TFormPlacement& placement,
                        bool includeSize) {
    auto write = [&](const char* name, int32_t value) {
        settings.beginGroup(section);
        settings.setValue(QLatin1String(name), QString::number(value));
        settings.endGroup();
        // Syncing after each value means the values before a failing one are already stored when
        // the exception leaves.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            throw std::runtime_error(std::string("Failed to set data for '") + name + "'");
    };
    write("Left", placement.Left);
    write("Top", placement.Top);
    if (includeSize) {
        write("Width", placement.Width);
        write("Height", placement.Height);
    }
}

// For example, frame (2000,100) sized 800x600 on one screen (0,0) sized 1920x1080: the title strip
// lies wholly off the screen, so left is clamped to 1919+1-800 = 1120, top stays 100, and the
// result is (1120,100).
QPoint PullOntoScreens(const QRect& frame, const std::vector<QRect>& screens) {
    if (screens.empty()) return frame.topLeft();
    // Enough of the title bar to grab it with the mouse.
    const QRect title(frame.left(), frame.top(), frame.width(), std::min(frame.height(), 30));
    for (const QRect& screen : screens) {
        const QRect seen = title.intersected(screen);
        // A screen must show at least 50 px of the strip's width (or the whole width of a narrower
        // frame) and at least 10 px of its height.
        if (seen.width() >= std::min(50, frame.width()) && seen.height() >= std::min(10, title.height()))
            return frame.topLeft();
    }
    // Nearest screen by the distance of the centres.
    const QPoint centre = frame.center();
    const QRect* best = &screens.front();
    int bestDistance = INT_MAX;
    for (const QRect& screen : screens) {
        const int distance = (screen.center() - centre).manhattanLength();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &screen;
        }
    }
    // The max keeps the clamp's upper bound no lower than the screen's edge, so a frame larger
    // than the screen is aligned to that screen's left or top edge.
    const int left = std::clamp(frame.left(), best->left(), std::max(best->left(), best->right() + 1 - frame.width()));
    const int top = std::clamp(frame.top(), best->top(), std::max(best->top(), best->bottom() + 1 - frame.height()));
    return {left, top};
}

}  // namespace writer
