// Tells the app when Do Not Disturb turns on or off.
//
// GNOME keeps Do Not Disturb as the setting org.gnome.desktop.notifications
// show-banners (false while Do Not Disturb is on). The monitor follows it with a
// long-running "gsettings monitor" behind the lifeline wrapper, reads its lines
// ("show-banners: false") and reports each change with the Do Not Disturb mode
// identifier. A stream that ends is launched again after 5, 10 and 15 s; a fourth end
// without a change in between gives up.
//
// The monitor also follows the notification server's Inhibited property (KDE Plasma's
// Do Not Disturb; see NotificationInhibition), which alone counts where the desktop has
// no such setting or no gsettings tool: the value read when following starts is the
// state it starts from, and each later change is reported the same way. Where neither is
// there, the monitor stays idle and says why once. Main thread only.
#pragma once

#include "core/Scheduler.h"
#include "nowplaying/LifelineStream.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class NotificationInhibition;

class FocusMonitor final {
public:
    struct Program {
        // The gsettings tool; empty when there is none.
        QString gsettings;
        // The shell that runs the lifeline wrapper.
        QString shell = QStringLiteral("/bin/sh");
        // Where the notification server is asked when GNOME's setting is missing; absent
        // asks nobody.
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
    // A stream runs now, or the notification server's value is followed.
    bool isFollowing() const;

private:
    struct Update {
        QString mode; // empty for off
    };
    enum class Setting { unknown, checking, present, missing };

    void checkSetting();
    void launch();
    void consume(const QByteArray& bytes, quint64 token);
    void streamEnded(quint64 token);
    void apply(const Update& update);
    void endStream();
    void settingMissing(const QString& why);
    void followServer();
    void stopFollowingServer();
    void serverValue(bool inhibited, bool isRead);
    static std::optional<Update> update(QByteArrayView line);

    Scheduler& m_scheduler;
    Program m_program;
    std::optional<LifelineStream> m_stream;
    quint64 m_launches = 0;
    QByteArray m_buffer;
    bool m_isEnabled = false;
    int m_failures = 0;
    std::optional<QString> m_activeMode;
    QString m_lastOnMode;
    Setting m_setting = Setting::unknown;
    ScheduledTask m_relaunch;
    // Why GNOME's setting is not followed, once it is known to be missing.
    QString m_missingWhy;
    std::unique_ptr<NotificationInhibition> m_server;
    quint64 m_serverStarts = 0;
    bool m_awaitsServerState = false;
    bool m_isReportingServer = false;
    bool m_saidServerUnsupported = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
