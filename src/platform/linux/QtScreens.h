#pragma once

#include "core/Screens.h"

#include <QObject>

class QRect;
class QScreen;

namespace velmora {

// Screens over QScreen. Linux displays have no camera housing, so every notch is
// virtual. Identifiers hash the connector name and the EDID serial, so a display
// keeps its identifier across restarts and re-plugging into the same port.
class QtScreens final : public QObject, public Screens {
    Q_OBJECT
public:
    QtScreens();
    std::vector<ScreenInfo> screens() const override;
    // A global rectangle on Qt's desktop, where windows are placed.
    static QRect desktopRect(const Rect& global);

    static std::uint32_t displayIdentifier(const QString& connector, const QString& serial);
    // A rectangle of Qt's desktop (top-left origin, y down) in global points.
    static Rect toGlobal(const QRect& rect, const QRect& primaryFrame);
    // The other way round.
    static QRect toDesktop(const Rect& rect, const QRect& primaryFrame);

private:
    void watch(QScreen* screen);
};

} // namespace velmora
