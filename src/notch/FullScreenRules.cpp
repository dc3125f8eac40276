/*
 * Pure functions that turn desktop entries and window lists into sets of display IDs. One matches
 * entries to displays by UUID, the other compares window rectangles with screen frames. Neither
 * keeps state, so the same input gives the same set.
 */
#include "notch/FullScreenRules.h"

#include "platform/Spaces.h"

#include <QStringList>

namespace velmora {

namespace {

bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// The display named by an entry whose current desktop is full screen; none otherwise.
std::optional<QString> fullScreenDisplay(const QVariantMap& entry) {
    const QVariant display = entry.value(QStringLiteral("Display Identifier"));
    const QVariant space = entry.value(QStringLiteral("Current Space"));
    if (display.typeId() != QMetaType::QString || space.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant type = space.toMap().value(QStringLiteral("type"));
    // The integer check comes first because toLongLong() would also convert a string of digits,
    // which counts as mistyped here.
    if (!isInteger(type) || type.toLongLong() != Spaces::fullScreenSpaceType) return std::nullopt;
    return display.toString();
}

} // namespace

DisplayIDs FullScreenRules::fullScreenDisplays(const QList<QVariantMap>& spaces,
                                               const std::map<std::uint32_t, QString>& uuids) {
    DisplayIDs result;
    for (const QVariantMap& entry : spaces) {
        const auto display = fullScreenDisplay(entry);
        if (!display) continue;
        for (const auto& [id, uuid] : uuids) {
            // "Main" matches each pair in the map, so displays absent from it are not added.
            if (*display == QLatin1String("Main") ||
                display->compare(uuid, Qt::CaseInsensitive) == 0)
                result.insert(id);
        }
    }
    return result;
}

DisplayIDs FullScreenRules::displaysCovered(const std::vector<WindowInfo>& windows,
                                            std::int32_t pid,
                                            const std::vector<ScreenFrame>& screens,
                                            double primaryHeight) {
    DisplayIDs result;
    for (const WindowInfo& window : windows) {
        if (window.ownerPID != pid || window.layer != 0 || !window.bounds) continue;
        const QRectF& b = *window.bounds;
        // Turns the top-left rectangle into a bottom-left one. With a primary height of 900, a
        // window at y 0 and 900 high lands at 900 - (0 + 900) = 0; one at y -1080 and 1080 high,
        // on a display above, lands at 900.
        const Rect frame(b.x(), primaryHeight - (b.y() + b.height()), b.width(), b.height());
        for (const auto& [id, screenFrame] : screens) {
            // A window that leaves the menu bar free is shorter than the frame and does not match.
            if (screenFrame == frame) {
                result.insert(id);
                break;
            }
        }
    }
    return result;
}

QString FullScreenRules::describe(const DisplayIDs& displays) {
    QStringList ids;
    for (std::uint32_t id : displays)
        ids << QString::number(id);
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace velmora
