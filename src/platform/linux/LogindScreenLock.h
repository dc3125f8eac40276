// Screen lock and unlock on Linux: logind's Lock and Unlock of this login session on the
// system bus, and the screensaver's ActiveChanged on the session bus. A signal counts
// only when its sender is the current owner of the service's name (anyone on a bus may
// send a signal that looks like logind's), and a session signal only for this session.
// Both services report the same lock, so a lock is told once until the next unlock.
#pragma once

#include "platform/ScreenLockNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <memory>
#include <optional>

namespace velmora {

class BusNameOwner;

class LogindScreenLock final : public QObject, public ScreenLockNotifications {
    Q_OBJECT
public:
    // `sessionPath` is logind's object path of this session; empty asks logind for the
    // session of this process (GetSessionByPID).
    LogindScreenLock(std::optional<QDBusConnection> systemBus,
                     std::optional<QDBusConnection> sessionBus, const QString& sessionPath);
    ~LogindScreenLock() override;

    // The session path in use; empty until known.
    const QString& sessionPath() const { return m_sessionPath; }
    // Whether the owner of each watched service's name is known (signals count from then).
    bool knowsOwners() const;

private Q_SLOTS:
    void sessionLock(const QDBusMessage& message);
    void sessionUnlock(const QDBusMessage& message);
    void screenSaverActiveChanged(bool active, const QDBusMessage& message);

private:
    bool fromSession(const QDBusMessage& message) const;
    void report(bool locked);
    void askForSession(QDBusConnection systemBus);

    QString m_sessionPath;
    std::unique_ptr<BusNameOwner> m_logind;
    std::unique_ptr<BusNameOwner> m_screenSaver;
    bool m_locked = false;
};

} // namespace velmora
