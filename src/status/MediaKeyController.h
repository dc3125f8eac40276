// Catches the volume, mute, brightness and media keys and carries them out
// itself, so that the notch (or the edge HUD) shows the level in place of the
// system's display.
//
// The keys come through a MediaKeyTap, which may have to wait for the user:
// while the tap cannot be installed the controller retries every 2 s (every 30
// s after 180 s), and tries again 0.5 s after the system says trust may have
// changed. After 25 s of waiting it calls onStillWaiting, once until the tap is
// removed again. Keys another program holds are waited for in the same way while
// the free ones are caught. While catching, it checks every 2 s, and when told, whether
// trust was taken away.
//
// Only keys the controller can carry out are taken from the system: the volume
// and mute keys while there is an output, the brightness keys while there is a
// backlight, each bare, with Shift and with Shift+Alt (Alt alone stays with the
// system). Play/pause, next and previous are reported through onMediaKey and
// still reach the system.
//
// Main thread only. Destroying the controller removes its tap, timers and
// observers.
#pragma once

#include "activity/ActivityCenter.h"
#include "core/PacedLog.h"
#include "platform/Accessibility.h"
#include "platform/AudioHardware.h"
#include "platform/DisplayBrightness.h"
#include "platform/MediaKeyTap.h"
#include "status/VolumeController.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace velmora {

class MediaKeyController final {
public:
    enum class MediaKey { playPause, next, previous };

    // The system services the controller works through.
    struct Platform {
        MediaKeyTap& tap;
        Accessibility& accessibility;
        DisplayBrightness& brightness;
        // Tells whether there is an output whose volume the keys can change.
        AudioHardware& audio;
        Scheduler& scheduler;
    };

    MediaKeyController(ActivityCenter& activities, Platform platform);
    ~MediaKeyController();
    MediaKeyController(const MediaKeyController&) = delete;
    MediaKeyController& operator=(const MediaKeyController&) = delete;

    // Called when a play/pause, next or previous key goes down.
    std::function<void(MediaKey)> onMediaKey;
    // Called once when the keys could not be caught for 25 s.
    std::function<void()> onStillWaiting;

    bool isEnabled() const { return m_isEnabled; }
    // Every key is caught now (the session let the app take them and no other program
    // holds one).
    bool isCatching() const { return m_tap.isInstalled() && m_tap.heldKeys().empty(); }
    // The keys to catch that another program holds now; empty while nothing is installed.
    std::set<qint64> heldKeys() const { return m_tap.heldKeys(); }
    // Catches the keys (now, or once the tap can be installed) or gives them
    // back.
    void setEnabled(bool enabled);

    // The code-signing identity of the running app: Linux builds carry no
    // signature.
    static QString signingIdentity();

    // How long the controller waits before telling its owner, and its retry
    // periods.
    static constexpr double stillWaitingDelay = 25;
    static constexpr double retryPeriod = 2;
    static constexpr double slowRetryPeriod = 30;
    static constexpr double slowDownAfter = 180;
    // While outputs or the programs holding keys come and go, the catch is made again and
    // again: the lines about it (the catch, the keys held) are each said once, then
    // counted per period.
    static constexpr double logPeriod = 60;

private:
    enum class Key : qint64;

    bool install();
    bool caughtUnless(const std::set<qint64>& held);
    void sayHeld(const std::set<qint64>& held);
    void installWhenTrusted();
    void uninstall();
    void scheduleRetry(double every);
    void retry();
    void stopRetrying();
    void watchForRevoke();
    void armRevokeTimer();
    void checkRevoked();
    void trustLost();
    void postTrustLost();
    void outputChanged();
    MediaKeyTap::Catch wantedCatch() const;
    bool shouldSwallow(MediaKeyTap::EventType type, const MediaKeyTap::KeyEvent& event);
    bool shouldSwallow(const MediaKeyTap::KeyEvent& event);
    bool perform(Key key, float step);
    std::optional<float> stepBrightness(bool up, float step);
    void showUnchanged(Key key);

    ActivityCenter& m_activities;
    MediaKeyTap& m_tap;
    Accessibility& m_accessibility;
    DisplayBrightness& m_brightness;
    AudioHardware& m_audio;
    Scheduler& m_scheduler;
    VolumeController m_volume;

    MediaKeyTap::Catch m_caught;
    ScheduledTask m_retryTimer;
    std::optional<double> m_retryEvery; // present while the retry timer runs
    ScheduledTask m_slowDown;
    Accessibility::TrustObservation m_trustObserver;
    ScheduledTask m_trustRetry;
    Accessibility::TrustObservation m_revokeObserver;
    ScheduledTask m_revokeTimer;
    ScheduledTask m_revokeRecheck;
    std::set<qint64> m_swallowedKeys;
    std::set<qint64> m_saidHeld; // the held keys last logged
    PacedLog m_catchLog;
    PacedLog m_heldLog;
    bool m_isEnabled = false;
    ScheduledTask m_waitingNotice;
    bool m_hasSaidWaiting = false;
    bool m_saidUnavailable = false;
    std::set<Key> m_saidStepFailed;
    AudioHardware::ListenerID m_outputListener = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
