/*
 * Turns D-Bus signals from logind and two screensaver services into a single activity callback.
 * The constructor subscribes the private slots, and each slot reduces its signal to a bool that
 * report() hands to onChange.
 */
#include "platform/linux/DBusSessionActivity.h"

namespace velmora {

DBusSessionActivity::DBusSessionActivity(std::optional<QDBusConnection> systemBus,
                                         std::optional<QDBusConnection> sessionBus,
                                         const QString& sessionPath) {
    // A named service makes Qt deliver only what its current owner sends.
    const QString login1 = QStringLiteral("org.freedesktop.login1");
    // A missing or unconnected bus only loses its own signals; the other one is still subscribed.
    if (systemBus && systemBus->isConnected() && !sessionPath.isEmpty()) {
        const QString interface = QStringLiteral("org.freedesktop.login1.Session");
        systemBus->connect(login1, sessionPath, interface, QStringLiteral("Lock"), this,
                           SLOT(locked()));
        systemBus->connect(login1, sessionPath, interface, QStringLiteral("Unlock"), this,
                           SLOT(unlocked()));
    }
    if (sessionBus && sessionBus->isConnected()) {
        // Each service uses its own name as the interface name too. The empty object path accepts
        // the signal from whichever path the service sends it.
        for (const char* service : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
            sessionBus->connect(QLatin1String(service), QString(), QLatin1String(service),
                                QStringLiteral("ActiveChanged"), this,
                                SLOT(screenSaverActiveChanged(bool)));
    }
}

void DBusSessionActivity::report(bool isActive) {
    // Nothing is stored: a signal that arrives while onChange is unset is dropped.
    if (onChange) onChange(isActive);
}

void DBusSessionActivity::locked() {
    report(false);
}

void DBusSessionActivity::unlocked() {
    report(true);
}

void DBusSessionActivity::screenSaverActiveChanged(bool active) {
    report(!active);
}

} // namespace velmora
