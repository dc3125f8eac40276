#include "platform/linux/LogindSleepNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace velmora {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
} // namespace

LogindSleepNotifications::LogindSleepNotifications(QDBusConnection bus)
    : m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) return;
    m_watcher =
        new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { m_owner = owner; });
    if (QDBusConnectionInterface* daemon = m_bus.interface()) {
        const QDBusReply<QString> owner = daemon->serviceOwner(service);
        if (owner.isValid()) m_owner = owner.value();
    }
    // No sender in the match: the owner is checked per message, so that a signal from an
    // impostor is seen and refused rather than trusted by name.
    m_bus.connect(QString(), QStringLiteral("/org/freedesktop/login1"),
                  QStringLiteral("org.freedesktop.login1.Manager"),
                  QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool, QDBusMessage)));
}

void LogindSleepNotifications::prepareForSleep(bool start, const QDBusMessage& message) {
    if (m_owner.isEmpty() || message.service() != m_owner) return;
    if (start)
        postWillSleep();
    else
        postDidWake();
}

} // namespace velmora
