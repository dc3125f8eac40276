/*
 * Learns a bus name's owner in two overlapping ways: a watcher reports each change, and a single
 * GetNameOwner question finds an owner that was there before. Both end in setOwner(), which runs
 * the callback only when the owner differs. Without a connection neither is set up and the owner
 * stays empty.
 */
#include "platform/linux/BusNameOwner.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace velmora {

BusNameOwner::BusNameOwner(QDBusConnection bus, QString name, std::function<void()> ownerChanged)
    : m_bus(std::move(bus))
    , m_name(std::move(name))
    , m_ownerChanged(std::move(ownerChanged)) {
    if (!m_bus.isConnected()) return;
    // Watching starts before the question is sent, so that no change falls between the two.
    m_watcher =
        new QDBusServiceWatcher(m_name, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                ++m_changes;
                setOwner(newOwner);
            });

    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << m_name;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, changes = m_changes](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // If the service restarts while the question is pending, m_changes has moved on
                // from the captured 0, and the older answer is dropped.
                if (changes != m_changes) return;
                const QDBusPendingReply<QString> reply = *call;
                // No owner is an error answer; the watcher reports when one appears.
                if (reply.isValid())
                    setOwner(reply.value());
                else if (onNobody)
                    onNobody();
            });
}

BusNameOwner::~BusNameOwner() = default;

void BusNameOwner::setOwner(const QString& owner) {
    if (owner == m_owner) return;
    // Stored before the callback runs, since the callback may read owner().
    m_owner = owner;
    if (m_ownerChanged) m_ownerChanged();
}

} // namespace velmora
