// The views' environment on manual time: an animation clock on the test's scheduler,
// fake platform pieces, and helpers to render a scene and probe its pixels.
#pragma once

#include "agents/AgentAppIcon.h"
#include "agents/AgentViewEnvironment.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeAppLocator.h"
#include "fakes/FakeApplicationIcons.h"
#include "fakes/FakeApplicationLauncher.h"
#include "fakes/FakeFileViewer.h"
#include "fakes/FakeUrlOpener.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "ui/AnimationClock.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QGraphicsScene>
#include <QImage>

#include <functional>

namespace velmora::test {

class AgentViewParts {
public:
    explicit AgentViewParts(ManualTime& time)
        : time(time)
        , animations(time.scheduler) {}

    ManualTime& time;
    AnimationClock animations;
    FakeAccessibility accessibility;
    FakeAppLocator locator;
    FakeApplicationIcons icons;
    AgentAppIcon appIcons{locator, icons};
    FakeApplicationLauncher launcher;
    FakeUrlOpener opener;
    FakeFileViewer fileViewer;
    AgentViewEnvironment environment{time.scheduler, time.clock, animations,
                                     accessibility,  appIcons,   locator,
                                     launcher,       opener,     fileViewer};

    // Installs the agent's desktop app (its entry and its icon).
    void install(const QString& bundleIdentifier, QColor iconColour = Qt::blue) {
        // The fake icons know the app by the path "/apps/<identifier>".
        locator.installed.insert(bundleIdentifier,
                                 QUrl::fromLocalFile(QStringLiteral("/apps/") + bundleIdentifier));
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(iconColour);
        icons.install(bundleIdentifier, std::make_shared<const QImage>(image));
    }
};

// Renders the scene's rectangle at two pixels a point on black, and saves it.
inline QImage render(QGraphicsScene& scene, const QRectF& rect, const QString& name) {
    processPostedEvents();
    QImage image = snapshot(scene, rect, 2, Qt::black);
    savePng(image, snapshotPath(name));
    return image;
}

// Pixels of a rendered area (in points, from the rendered rectangle's corner) that pass.
inline int countPixels(const QImage& image, const QRectF& points,
                       const std::function<bool(QColor)>& test) {
    const QRect pixels =
        QRectF(points.topLeft() * 2, points.size() * 2).toAlignedRect() & image.rect();
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (test(image.pixelColor(x, y))) ++count;
    return count;
}

inline std::function<bool(QColor)> near(QColor target, int tolerance = 40) {
    return [target, tolerance](QColor c) {
        return std::abs(c.red() - target.red()) <= tolerance &&
               std::abs(c.green() - target.green()) <= tolerance &&
               std::abs(c.blue() - target.blue()) <= tolerance;
    };
}
inline std::function<bool(QColor)> brighterThan(int level) {
    return [level](QColor c) { return c.red() > level && c.green() > level && c.blue() > level; };
}
// Warm pixels: clearly more red than blue (the Claude colours).
inline std::function<bool(QColor)> warm() {
    return [](QColor c) { return c.red() > 120 && c.red() - c.blue() > 60; };
}

} // namespace velmora::test
