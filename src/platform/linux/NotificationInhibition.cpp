#include "platform/linux/NotificationInhibition.h"

#include "platform/linux/BusNameOwner.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace velmora {

namespace {
const QString notificationService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationPath = QStringLiteral("/org/freedesktop/Notifications");
const QString dbusPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString inhibitedProperty = QStringLiteral("Inhibited");
} // namespace

NotificationInhibition::NotificationInhibition(QDBusConnection bus, Handlers handlers)
    : m_bus(std::move(bus))
    , m_handlers(std::move(handlers)) {
    if (!m_bus.isConnected()) return;
    m_owner = std::make_unique<BusNameOwner>(m_bus, notificationService, [this] { read(); });
    // Any sender: signalled() takes only the name's owner, so that a stranger's signal
    // with the server's path is dropped rather than trusted.
    m_bus.connect(QString(), notificationPath, dbusPropertiesInterface,
                  QStringLiteral("PropertiesChanged"), this, SLOT(signalled(QDBusMessage)));
}

NotificationInhibition::~NotificationInhibition() {
    if (m_bus.isConnected())
        m_bus.disconnect(QString(), notificationPath, dbusPropertiesInterface,
                         QStringLiteral("PropertiesChanged"), this, SLOT(signalled(QDBusMessage)));
}

// Asks the owner itself (its unique name), so that the answer comes from the server whose
// signals are taken and a server that is not running is not started for it.
void NotificationInhibition::read() {
    const quint64 token = ++m_reads;
    m_isKnown = false;
    const QString owner = m_owner->owner();
    if (owner.isEmpty()) return; // gone: read again when a server takes the name
    QDBusMessage ask = QDBusMessage::createMethodCall(
        owner, notificationPath, dbusPropertiesInterface, QStringLiteral("Get"));
    ask << notificationService << inhibitedProperty;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, token](QDBusPendingCallWatcher* watcher) {
                watcher->deleteLater();
                if (token != m_reads) return;
                const QDBusMessage reply = watcher->reply();
                const QVariant value =
                    reply.type() == QDBusMessage::ReplyMessage && reply.signature() == u"v"
                        ? qdbus_cast<QDBusVariant>(reply.arguments().first()).variant()
                        : QVariant();
                if (value.typeId() != QMetaType::Bool) {
                    if (m_handlers.unsupported) m_handlers.unsupported();
                    return;
                }
                m_isKnown = true;
                if (m_handlers.value) m_handlers.value(value.toBool(), true);
            });
}

void NotificationInhibition::signalled(const QDBusMessage& message) {
    if (!m_owner || !m_owner->isFrom(message) || message.signature() != u"sa{sv}as") return;
    const QVariantList arguments = message.arguments();
    if (arguments.at(0).toString() != notificationService) return;
    const auto changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const auto it = changed.constFind(inhibitedProperty);
    if (it != changed.constEnd()) {
        if (it->typeId() != QMetaType::Bool) return;
        m_isKnown = true;
        if (m_handlers.value) m_handlers.value(it->toBool(), false);
        return;
    }
    // Announced as changed without its value: ask for it.
    if (qdbus_cast<QStringList>(arguments.at(2)).contains(inhibitedProperty)) read();
}

} // namespace velmora
