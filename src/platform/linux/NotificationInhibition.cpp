#include "platform/linux/NotificationInhibition.h"

#include "platform/linux/BusNameOwner.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace velmora {

namespace {
const QString dbusPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString notificationService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationPath = QStringLiteral("/org/freedesktop/Notifications");
const QString xfconfService = QStringLiteral("org.xfce.Xfconf");
const QString xfconfPath = QStringLiteral("/org/xfce/Xfconf");
const QString propertyChanged = QStringLiteral("PropertyChanged");
const QString propertyRemoved = QStringLiteral("PropertyRemoved");

// The bus's own errors (no such method, object or property, no answer) mean the service
// does not keep the value; xfconfd answers with an error of its own for a setting that is
// not set.
bool isBusError(const QDBusMessage& reply) {
    return reply.errorName().startsWith(u"org.freedesktop.DBus.Error.");
}

QVariant unwrapped(const QVariant& value) {
    return value.canConvert<QDBusVariant>() ? qdbus_cast<QDBusVariant>(value).variant() : value;
}
} // namespace

const NotificationInhibition::Source NotificationInhibition::plasma{
    Source::Kind::property,
    notificationService,
    notificationPath,
    notificationService,
    {},
    QStringLiteral("Inhibited"),
    QStringLiteral("the notification server has no Inhibited property"),
};
const NotificationInhibition::Source NotificationInhibition::dunst{
    Source::Kind::property,
    notificationService,
    notificationPath,
    QStringLiteral("org.dunstproject.cmd0"),
    {},
    QStringLiteral("paused"),
    QStringLiteral("the notification server has no org.dunstproject.cmd0 paused property"),
};
const NotificationInhibition::Source NotificationInhibition::xfce{
    Source::Kind::xfconf,
    xfconfService,
    xfconfPath,
    xfconfService,
    QStringLiteral("xfce4-notifyd"),
    QStringLiteral("/do-not-disturb"),
    QStringLiteral("xfconf has no boolean xfce4-notifyd /do-not-disturb"),
};

NotificationInhibition::NotificationInhibition(QDBusConnection bus, const Source& source,
                                               Handlers handlers)
    : m_bus(std::move(bus))
    , m_source(source)
    , m_handlers(std::move(handlers)) {
    if (!m_bus.isConnected()) return;
    m_owner = std::make_unique<BusNameOwner>(m_bus, m_source.service, [this] { read(); });
    m_owner->onNobody = [this] { setIdle(State::noService); };
    // Any sender: signalled() takes only the name's owner, so that a stranger's signal
    // with the service's path is dropped rather than trusted.
    for (const QString& name : signalNames())
        m_bus.connect(QString(), m_source.path, signalInterface(), name, this,
                      SLOT(signalled(QDBusMessage)));
}

NotificationInhibition::~NotificationInhibition() {
    if (!m_bus.isConnected()) return;
    for (const QString& name : signalNames())
        m_bus.disconnect(QString(), m_source.path, signalInterface(), name, this,
                         SLOT(signalled(QDBusMessage)));
}

// A property's changes come from the Properties interface of its object, xfconf's from
// its own interface.
QString NotificationInhibition::signalInterface() const {
    return m_source.kind == Source::Kind::xfconf ? m_source.interface : dbusPropertiesInterface;
}

QStringList NotificationInhibition::signalNames() const {
    if (m_source.kind == Source::Kind::xfconf) return {propertyChanged, propertyRemoved};
    return {QStringLiteral("PropertiesChanged")};
}

// Asks the owner itself (its unique name), so that the answer comes from the service whose
// signals are taken and a service that is not running is not started for it.
void NotificationInhibition::read() {
    const quint64 token = ++m_reads;
    const QString owner = m_owner->owner();
    if (owner.isEmpty()) { // gone: read again when a service takes the name
        setIdle(State::noService);
        return;
    }
    m_state = State::reading;
    QDBusMessage ask;
    if (m_source.kind == Source::Kind::xfconf) {
        ask = QDBusMessage::createMethodCall(owner, m_source.path, m_source.interface,
                                             QStringLiteral("GetProperty"));
        ask << m_source.channel << m_source.name;
    } else {
        ask = QDBusMessage::createMethodCall(owner, m_source.path, dbusPropertiesInterface,
                                             QStringLiteral("Get"));
        ask << m_source.interface << m_source.name;
    }
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, token](QDBusPendingCallWatcher* watcher) {
                watcher->deleteLater();
                if (token == m_reads) answered(watcher->reply());
            });
}

void NotificationInhibition::answered(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage && m_source.kind == Source::Kind::xfconf &&
        !isBusError(reply)) {
        setValue(false, true); // not set
        return;
    }
    const QVariant value = reply.type() == QDBusMessage::ReplyMessage && reply.signature() == u"v"
                               ? unwrapped(reply.arguments().first())
                               : QVariant();
    if (value.typeId() != QMetaType::Bool) {
        setIdle(State::unsupported);
        return;
    }
    setValue(value.toBool(), true);
}

// The handlers come last: they may delete this follower.
void NotificationInhibition::setValue(bool inhibited, bool isRead) {
    m_state = State::following;
    if (m_handlers.value) m_handlers.value(inhibited, isRead);
}

void NotificationInhibition::setIdle(State state) {
    m_state = state;
    if (m_handlers.idle) m_handlers.idle();
}

void NotificationInhibition::signalled(const QDBusMessage& message) {
    if (!m_owner || !m_owner->isFrom(message)) return;
    const QVariantList arguments = message.arguments();
    if (m_source.kind == Source::Kind::xfconf) {
        const bool removed = message.member() == propertyRemoved;
        if (message.signature() != QStringView(removed ? u"ss" : u"ssv")) return;
        if (arguments.at(0).toString() != m_source.channel ||
            arguments.at(1).toString() != m_source.name)
            return;
        if (removed) {
            setValue(false, false);
            return;
        }
        const QVariant value = unwrapped(arguments.at(2));
        if (value.typeId() == QMetaType::Bool) setValue(value.toBool(), false);
        return;
    }
    if (message.signature() != u"sa{sv}as" || arguments.at(0).toString() != m_source.interface)
        return;
    const auto changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const auto it = changed.constFind(m_source.name);
    if (it != changed.constEnd()) {
        if (it->typeId() == QMetaType::Bool) setValue(it->toBool(), false);
        return;
    }
    // Announced as changed without its value: ask for it.
    if (qdbus_cast<QStringList>(arguments.at(2)).contains(m_source.name)) read();
}

} // namespace velmora
