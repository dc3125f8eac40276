/*
 * Describes the displays Qt knows as ScreenInfo values in global points, and reports a change when
 * their set, layout or primary display changes. The constructor subscribes to the application and,
 * through watch, to each screen; screens() then builds a fresh list on request. Both conversions
 * are measured from the primary display's frame, so a rectangle must go back through the same
 * frame it came with.
 */
#include "platform/linux/QtScreens.h"

#include "core/Log.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora {

QtScreens::QtScreens() {
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // A screen plugged in later needs its own geometry signals as well, so it is watched before
    // the change is reported.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
        watch(s);
        Screens::changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
            [this](QScreen*) { Screens::changed(); });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
            [this](QScreen*) { Screens::changed(); });
}

void QtScreens::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { Screens::changed(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { Screens::changed(); });
}

std::uint32_t QtScreens::displayIdentifier(const QString& connector, const QString& serial) {
    // FNV-1a over "connector\0serial"; 0 is kept free so it never reads as "no display".
    std::uint32_t hash = 2166136261u;
    auto feed = [&hash](const QByteArray& bytes) {
        for (char c : bytes) {
            hash ^= std::uint8_t(c);
            hash *= 16777619u;
        }
    };
    feed(connector.toUtf8());
    feed(QByteArray(1, '\0'));
    feed(serial.toUtf8());
    return hash == 0 ? 1 : hash;
}

Rect QtScreens::toGlobal(const QRect& rect, const QRect& primaryFrame) {
    // The origin is the primary display's bottom-left corner; y grows upward.
    const double bottom = primaryFrame.y() + primaryFrame.height();
    return Rect(rect.x() - primaryFrame.x(), bottom - (rect.y() + rect.height()), rect.width(),
                rect.height());
}

QRect QtScreens::toDesktop(const Rect& rect, const QRect& primaryFrame) {
    const double bottom = primaryFrame.y() + primaryFrame.height();
    // maxY is the top edge in global points: for a rectangle at y 1000 with height 30, 1080 - 1030
    // = 50 is its y on the desktop.
    return QRect(qRound(rect.minX() + primaryFrame.x()), qRound(bottom - rect.maxY()),
                 qRound(rect.width()), qRound(rect.height()));
}

QRect QtScreens::desktopRect(const Rect& global) {
    QScreen* primary = QGuiApplication::primaryScreen();
    return toDesktop(global, primary ? primary->geometry() : QRect());
}

std::vector<ScreenInfo> QtScreens::screens() const {
    QList<QScreen*> list = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary goes to the front, so in a cloned pair the other screen is marked as mirroring
    // it and not the reverse.
    if (primary && list.removeOne(primary)) list.prepend(primary);
    if (list.isEmpty()) return {};

    const QRect primaryFrame = primary ? primary->geometry() : QRect();
    auto convert = [&primaryFrame](const QRect& r) { return toGlobal(r, primaryFrame); };

    std::vector<ScreenInfo> result;
    for (QScreen* screen : list) {
        ScreenInfo info;
        info.displayID = displayIdentifier(screen->name(), screen->serialNumber());
        info.frame = convert(screen->geometry());
        info.visibleFrame = convert(screen->availableGeometry());
        info.name = screen->name();
        // X11 clones show the same area of the desktop: the later one mirrors the first.
        for (const ScreenInfo& earlier : result) {
            if (earlier.frame == info.frame) {
                info.mirrors = earlier.displayID;
                break;
            }
        }
        result.push_back(info);
    }
    return result;
}

} // namespace velmora
