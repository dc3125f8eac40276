// Puts a now-playing player on the lock screen. When the screen locks and the setting
// allows it, two borderless panels are sized to the primary screen (a small one around
// the card and a full-screen one for the expanded canvas), handed to the lock-screen
// space and the small one shown. Both draw from one LockScreenState; expanding and
// collapsing only swap which panel is visible while the views animate. Unlocking hides,
// closes and drops both.
#pragma once

#include "lockscreen/LockScreenState.h"
#include "platform/ApplicationIcons.h"
#include "core/Geometry.h"
#include "platform/LockScreenClock.h"
#include "player/PlayerComponents.h"

#include <QRect>

#include <functional>
#include <memory>

namespace velmora {

class Accessibility;
class AppSettings;
class AudioVisualizer;
class LockScreenPanel;
class LockScreenSpace;
class LyricsController;
class NowPlayingController;
class ScreenLockNotifications;
class Screens;

class LockScreenController final {
public:
    struct Environment {
        std::unique_ptr<LockScreenSpace> space;
        ScreenLockNotifications& notifications;
        const Screens& screens;
        // A frame in desktop points (bottom-left origin) as a Qt window geometry.
        std::function<QRect(const Rect&)> toDesktop;
        LockScreenClockFactory makeClock;
        // The user's lock-screen wallpaper; none where the desktop has none to give.
        std::function<SharedImage()> wallpaper;
        const Accessibility* accessibility = nullptr;
        PlayerTime time;
    };

    LockScreenController(AppSettings& settings, NowPlayingController& nowPlaying,
                         LyricsController& lyrics, AudioVisualizer& visualizer,
                         Environment environment);
    ~LockScreenController();
    LockScreenController(const LockScreenController&) = delete;
    LockScreenController& operator=(const LockScreenController&) = delete;

    void screenLocked();
    void hide();

    LockScreenState& state() { return m_state; }
    LockScreenPanel* compactWindow() const { return m_compactWindow.get(); }
    LockScreenPanel* expandedWindow() const { return m_expandedWindow.get(); }
    LockScreenClock* clock() const { return m_clock.get(); }
    const Rect& screenFrame() const { return m_screenFrame; }

    // The small panel: the card grown by 20 points, in desktop points (bottom-left).
    static Rect compactFrame(const Rect& screen);
    // The wallpaper only when it is exactly as large as the screen.
    static SharedImage fitting(const SharedImage& wallpaper, QSizeF size);

private:
    std::unique_ptr<LockScreenPanel> makeWindow(bool withClock);

    AppSettings& m_settings;
    NowPlayingController& m_nowPlaying;
    LyricsController& m_lyrics;
    AudioVisualizer& m_visualizer;
    Environment m_environment;
    LockScreenState m_state;
    std::unique_ptr<LockScreenClock> m_clock;
    std::unique_ptr<LockScreenPanel> m_compactWindow;
    std::unique_ptr<LockScreenPanel> m_expandedWindow;
    Rect m_screenFrame;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
