// Tells the app when Do Not Disturb turns on or off.
//
// GNOME keeps Do Not Disturb as the setting org.gnome.desktop.notifications
// show-banners, Cinnamon as org.cinnamon.desktop.notifications display-notifications
// (each false while Do Not Disturb is on). The monitor follows each one the desktop has
// with a long-running "gsettings monitor" behind the lifeline wrapper, reads its lines
// ("show-banners: false") and reports each change with the Do Not Disturb mode
// identifier. A stream that ends is launched again after 5, 10 and 15 s; a fourth end
// without a change in between gives up.
//
// The monitor also follows the services that keep Do Not Disturb on the session bus
// (see NotificationInhibition): the notification server's Inhibited property (KDE
// Plasma), dunst's paused property and xfce4-notifyd's setting in xfconf (XFCE). The
// value each one gives when following starts is the state it starts from, and each later
// change is reported the same way. Each source reports its own changes, measured against
// what it said last. Where none is there, the monitor stays idle and says why once.
// Main thread only.
#pragma once

#include "core/Scheduler.h"
#include "nowplaying/LifelineStream.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class FocusMonitor final {
public:
    struct Program {
        // The gsettings tool; empty when there is none.
        QString gsettings;
        // The shell that runs the lifeline wrapper.
        QString shell = QStringLiteral("/bin/sh");
        // Where the services that keep Do Not Disturb are asked; absent asks nobody.
        std::optional<QDBusConnection> sessionBus = std::nullopt;
    };
    // The gsettings tool found on the PATH and the session bus.
    static Program defaultProgram();

    // The mode identifier reported for Do Not Disturb.
    static const QString doNotDisturbMode;

    // `scheduler` times the relaunches and must outlive the monitor.
    explicit FocusMonitor(Scheduler& scheduler, Program program = defaultProgram());
    ~FocusMonitor();
    FocusMonitor(const FocusMonitor&) = delete;
    FocusMonitor& operator=(const FocusMonitor&) = delete;

    // (mode, true) when a mode turns on; (the last mode that turned on, false) when it
    // turns off. Main thread.
    std::function<void(const QString& mode, bool isOn)> onChange;

    // Starts or stops following; a call that changes nothing is ignored.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_isEnabled; }
    // A stream runs now, or a service's value on the session bus is followed.
    bool isFollowing() const;

private:
    struct Update {
        QString mode; // empty for off
    };
    enum class Setting { unknown, checking, present, missing };
    // A desktop setting that is false while Do Not Disturb is on, followed with a
    // long-running "gsettings monitor" of its own.
    struct SettingStream {
        QString schema;
        QByteArray key;
        Setting setting = Setting::unknown;
        // Why the setting is not followed, once it is known to be missing.
        QString missingWhy;
        std::optional<LifelineStream> stream;
        quint64 launches = 0;
        QByteArray buffer;
        int failures = 0;
        ScheduledTask relaunch;
        // The state this setting last reported: the mode while on, empty text while off.
        std::optional<QString> activeMode;
    };
    // A service on the session bus that keeps a Do Not Disturb of its own.
    struct Follower;

    void checkSetting(SettingStream& setting);
    void launch(SettingStream& setting);
    void consume(SettingStream& setting, const QByteArray& bytes, quint64 token);
    void streamEnded(SettingStream& setting, quint64 token);
    void apply(std::optional<QString>& activeMode, const Update& update);
    void endStreams();
    void followServers();
    void stopFollowingServers();
    void serverValue(Follower& follower, bool inhibited, bool isRead);
    void sayIfIdle();
    static std::optional<Update> update(QByteArrayView line, QByteArrayView key);

    Scheduler& m_scheduler;
    Program m_program;
    // GNOME's, then Cinnamon's.
    std::array<SettingStream, 2> m_settings;
    bool m_isEnabled = false;
    QString m_lastOnMode;
    std::vector<std::unique_ptr<Follower>> m_followers;
    quint64 m_serverStarts = 0;
    bool m_isReportingServer = false;
    bool m_saidIdle = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
