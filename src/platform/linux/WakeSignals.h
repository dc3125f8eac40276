// Tells when the machine woke up or the session was unlocked: logind's PrepareForSleep
// (false) and the login session's Unlock on the system bus, and the end of the desktop
// screensaver (ActiveChanged false) on the session bus. Signals count only from the
// current owner of each service name.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class WakeSignals final : public QObject {
    Q_OBJECT
public:
    // `sessionPath` is logind's object path of this session; empty watches no Unlock.
    WakeSignals(std::optional<QDBusConnection> systemBus, std::optional<QDBusConnection> sessionBus,
                const QString& sessionPath, std::function<void(const QString& reason)> onWake);
    ~WakeSignals() override;

    // logind's object path for the session named by XDG_SESSION_ID, or empty.
    static QString currentSessionPath();

private Q_SLOTS:
    void prepareForSleep(bool goingToSleep);
    void unlocked();
    void screenSaverActiveChanged(bool active);

private:
    std::function<void(const QString&)> m_onWake;
};

} // namespace velmora
