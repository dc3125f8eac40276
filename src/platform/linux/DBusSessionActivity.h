// Whether the desktop session is in use: logind's Lock and Unlock of this session on the
// system bus, and the screensaver's ActiveChanged on the session bus (freedesktop's and
// GNOME's). Signals count only from the current owner of each service name.
#pragma once

#include "platform/Pointer.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace velmora {

class DBusSessionActivity final : public QObject, public SessionActivity {
    Q_OBJECT
public:
    // `sessionPath` is logind's object path of this session; empty watches no locks.
    DBusSessionActivity(std::optional<QDBusConnection> systemBus,
                        std::optional<QDBusConnection> sessionBus, const QString& sessionPath);

private Q_SLOTS:
    void locked();
    void unlocked();
    void screenSaverActiveChanged(bool active);

private:
    void report(bool isActive);
};

} // namespace velmora
