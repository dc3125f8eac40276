/*
 * Follows the screen lock: a lock notification runs screenLocked(), an unlock notification runs
 * hide(). The first fills the shared state, then builds, places and registers the panels, and
 * shows them last; the second takes them off screen before it clears and destroys anything. In
 * between, the state's three callbacks swap the panels through opacity and mouse flags, so both
 * stay ordered in and no window is created while the player expands. The clock is kept apart from
 * the panels: it is made when first needed, lent to the full-screen panel and taken back before
 * that panel goes.
 */
#include "lockscreen/LockScreenController.h"

#include "core/AppSettings.h"
#include "core/Log.h"
#include "lockscreen/LockScreenPanel.h"
#include "nowplaying/NowPlayingController.h"
#include "platform/LockScreenSpace.h"
#include "platform/ScreenLockNotifications.h"
#include "core/Screens.h"

#include <QWidget>

namespace velmora {

namespace {
// Added on all four sides, so the 300 x 166 card gives a 340 x 206 panel.
constexpr double cardMargin = 20;
} // namespace

LockScreenController::LockScreenController(AppSettings& settings, NowPlayingController& nowPlaying,
                                           LyricsController& lyrics, AudioVisualizer& visualizer,
                                           Environment environment)
    : m_settings(settings)
    , m_nowPlaying(nowPlaying)
    , m_lyrics(lyrics)
    , m_visualizer(visualizer)
    , m_environment(std::move(environment))
    , m_state(m_environment.accessibility) {
    // The callbacks belong to the state, which lives and dies with the controller.
    m_state.willExpand = [this] {
        qCInfo(lcLockScreen, "Lock screen player expands");
        // The mouse flag changes together with the opacity, because a window at opacity 0 can
        // still take clicks meant for the one showing.
        if (m_expandedWindow) {
            m_expandedWindow->setAlphaValue(1);
            m_expandedWindow->setIgnoresMouseEvents(false);
        }
        if (m_compactWindow) {
            m_compactWindow->setAlphaValue(0);
            m_compactWindow->setIgnoresMouseEvents(true);
        }
        if (m_clock) {
            // The clock is laid out for the full screen before it appears, since the screen may
            // differ from that of an earlier lock.
            m_clock->layout(QSizeF(m_screenFrame.width(), m_screenFrame.height()));
            m_clock->setVisible(true, true);
        }
    };
    // The panels are not swapped yet: the full-screen one has to stay visible until didCollapse,
    // or the views' way back to the small card would be cut off.
    m_state.willCollapse = [this] {
        qCInfo(lcLockScreen, "Lock screen player collapses");
        if (m_clock) m_clock->setVisible(false, true);
    };
    m_state.didCollapse = [this] {
        if (m_compactWindow) {
            m_compactWindow->setAlphaValue(1);
            m_compactWindow->setIgnoresMouseEvents(false);
        }
        if (m_expandedWindow) {
            m_expandedWindow->setAlphaValue(0);
            m_expandedWindow->setIgnoresMouseEvents(true);
        }
    };
    // The observers capture a bare `this`, so they check this token first. Once the destructor has
    // reset m_life, a late notification does nothing.
    const std::weak_ptr<int> life = m_life;
    m_environment.notifications.observeLocked([this, life] {
        if (!life.expired()) screenLocked();
    });
    m_environment.notifications.observeUnlocked([this, life] {
        if (!life.expired()) hide();
    });
}

LockScreenController::~LockScreenController() {
    m_life.reset();
    // The clock keeps its own view; the panels' views read the state: they go first.
    if (m_clock && m_expandedWindow) m_clock->view().setParent(nullptr);
    m_compactWindow.reset();
    m_expandedWindow.reset();
}

// On a 1440 x 900 screen at origin 0, 0 the card is at 570, 558 in canvas points and grows to 550,
// 538, 340 x 206. Its lower edge is at canvas y 744, so the desktop y is 900 - 744 = 156.
Rect LockScreenController::compactFrame(const Rect& screen) {
    const QRectF card = LockScreenLayout(QSizeF(screen.width(), screen.height())).card();
    const QRectF grown = card.adjusted(-cardMargin, -cardMargin, cardMargin, cardMargin);
    // Canvas y grows downward from the top; desktop y upward from the bottom.
    return Rect(screen.minX() + grown.x(), screen.maxY() - grown.bottom(), grown.width(),
                grown.height());
}

// Compares sizes in points, not pixels: a 2880 x 1800 image with a device pixel ratio of 2 fits a
// 1440 x 900 screen. A null image or another size gives null, and the views then show no wallpaper
// patch.
SharedImage LockScreenController::fitting(const SharedImage& wallpaper, QSizeF size) {
    if (!wallpaper || QSizeF(wallpaper->size()) / wallpaper->devicePixelRatio() != size)
        return nullptr;
    return wallpaper;
}

std::unique_ptr<LockScreenPanel> LockScreenController::makeWindow(bool withClock) {
    LockScreenPlayerView::Services services{m_state,           m_nowPlaying,
                                            m_lyrics,          m_visualizer,
                                            m_settings,        m_environment.accessibility,
                                            m_environment.time};
    auto panel = std::make_unique<LockScreenPanel>(services, withClock);
    if (withClock) {
        // The factory runs only while there is no clock; one kept from an earlier lock moves into
        // the new panel instead.
        if (!m_clock && m_environment.makeClock) m_clock = m_environment.makeClock();
        if (m_clock) {
            // Qt hides a widget when its parent changes, so show() is needed each time, and
            // raise() puts the clock above the graphics view in the same container.
            m_clock->view().setParent(&panel->container());
            m_clock->view().raise();
            m_clock->view().show();
        }
        m_state.setDrawsClock(m_clock != nullptr);
    }
    return panel;
}

void LockScreenController::screenLocked() {
    const auto& info = m_nowPlaying.info();
    const bool on = m_settings.lockScreenPlayer();
    qCInfo(lcLockScreen, "Screen locked; player %s, playing: %s", on ? "on" : "off",
           qUtf8Printable(info ? redacted(info->title) : QStringLiteral("nothing")));
    if (!on) return;
    const auto screens = m_environment.screens.screens();
    if (screens.empty()) return;
    m_screenFrame = screens.front().frame;
    const QSizeF size(m_screenFrame.width(), m_screenFrame.height());

    // The state is filled before the panels are built, because their views read the canvas size
    // and wallpaper from it when they lay out.
    m_state.reset();
    m_state.setCanvasSize(size);
    m_state.setWallpaper(m_environment.wallpaper ? fitting(m_environment.wallpaper(), size)
                                                 : nullptr);
    if (m_clock) m_clock->setVisible(false, false);

    // Panels left from a lock that no unlock followed are reused and only placed again.
    if (!m_expandedWindow) m_expandedWindow = makeWindow(true);
    const QRect screenDesktop = m_environment.toDesktop(m_screenFrame);
    m_expandedWindow->setGeometry(screenDesktop);

    if (!m_compactWindow) m_compactWindow = makeWindow(false);
    const Rect compact = compactFrame(m_screenFrame);
    // If toDesktop puts the screen at 0, 0 and the small panel at 550, 538, the view's frame
    // starts at -550, -538 and the card shows through the panel.
    const QRect compactDesktop = m_environment.toDesktop(compact);
    m_compactWindow->setGeometry(compactDesktop);
    // The view covers the screen, shifted by where the panel sits on it.
    m_compactWindow->setHostFrame(
        QRect(screenDesktop.topLeft() - compactDesktop.topLeft(), screenDesktop.size()));

    // A refusal ends the call before either panel is ordered front. Panels already built stay in
    // their members until hide() drops them.
    if (!m_environment.space->add(*m_expandedWindow)) return;
    if (!m_environment.space->add(*m_compactWindow)) return;

    // Opacity and mouse flags are set before showing, so the full-screen panel does not flash up.
    // The small panel is raised last and lies on top.
    m_expandedWindow->setAlphaValue(0);
    m_expandedWindow->setIgnoresMouseEvents(true);
    m_compactWindow->setAlphaValue(1);
    m_compactWindow->setIgnoresMouseEvents(false);
    m_expandedWindow->orderFrontRegardless();
    m_compactWindow->orderFrontRegardless();
}

// Works with nothing shown too, as after a lock with the player switched off: each pointer is
// checked first.
void LockScreenController::hide() {
    if (m_compactWindow) m_compactWindow->orderOut();
    if (m_expandedWindow) m_expandedWindow->orderOut();
    if (m_clock) m_clock->setVisible(false, false);
    // Reset once the panels are off screen, so no change it causes in the views is seen.
    m_state.reset();
    if (m_compactWindow) m_compactWindow->close();
    if (m_expandedWindow) {
        // The clock stays for the next lock: take it out before its panel goes.
        if (m_clock) m_clock->view().setParent(nullptr);
        // Closing does not delete the panel, which has WA_DeleteOnClose off; the resets below do.
        m_expandedWindow->close();
    }
    m_compactWindow.reset();
    m_expandedWindow.reset();
    if (m_state.wallpaper()) m_state.setWallpaper(nullptr);
}

} // namespace velmora
