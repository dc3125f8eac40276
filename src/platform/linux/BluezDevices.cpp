/*
 * Keeps a stored list of paired audio devices in step with BlueZ. BusNameOwner tells when the
 * service appears, changes hands or goes, and three signal subscriptions tell of changes in its
 * objects; both lead to reload(), which asks for the whole object tree without blocking. The
 * answer is filtered through device() and stored by settle(), so pairedDevices() just returns what
 * was stored last. Without a bus connection nothing is subscribed and the list stays none.
 */
#include "platform/linux/BluezDevices.h"

#include "platform/linux/BusNameOwner.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace velmora {

namespace {
const QString service = QStringLiteral("org.bluez");
const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString deviceInterface = QStringLiteral("org.bluez.Device1");
const QString batteryInterface = QStringLiteral("org.bluez.Battery1");

using ManagedObjects = QMap<QDBusObjectPath, QMap<QString, QVariantMap>>;

// Profiles that make a device a place to send sound: audio sink, advanced audio,
// headset, hands-free and headset (HS).
const QStringList audioProfiles{
    QStringLiteral("0000110b-"), QStringLiteral("0000110d-"), QStringLiteral("00001108-"),
    QStringLiteral("0000111e-"), QStringLiteral("00001131-"),
};

// A property that is missing or of another type gives none, which is what lets device() fall back
// from Alias to Name; an empty string still counts as a value.
std::optional<QString> string(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

bool isTrue(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QStringList strings(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) return value.toStringList();
    // A list inside a variant may arrive still marshalled. The signature is checked first, so that
    // only an array of strings is cast.
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == u"as") return qdbus_cast<QStringList>(argument);
    }
    return {};
}

bool isAudio(const QVariantMap& device) {
    if (string(device.value(QStringLiteral("Icon"))).value_or(QString()).startsWith(u"audio-"))
        return true;
    // A UUID is matched by its first eight digits and the dash, in either case:
    // 0000110B-0000-1000-8000-00805F9B34FB matches 0000110b-.
    for (const QString& uuid : strings(device.value(QStringLiteral("UUIDs"))))
        for (const QString& profile : audioProfiles)
            if (uuid.startsWith(profile, Qt::CaseInsensitive)) return true;
    return false;
}
} // namespace

BluezDevices::BluezDevices(QDBusConnection bus)
    : m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) return;
    // The first load starts here too: once the owner is learnt, the callback runs reload().
    m_owner = std::make_unique<BusNameOwner>(m_bus, service, [this] { reload(); });
    // Any sender: signalled() takes only the name's owner.
    const char* slot = SLOT(signalled(QDBusMessage));
    m_bus.connect(QString(), QStringLiteral("/"), objectManager, QStringLiteral("InterfacesAdded"),
                  this, slot);
    m_bus.connect(QString(), QStringLiteral("/"), objectManager,
                  QStringLiteral("InterfacesRemoved"), this, slot);
    // The path is left open because each device announces its property changes on its own object
    // path.
    m_bus.connect(QString(), QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                  this, slot);
}

BluezDevices::~BluezDevices() = default;

std::optional<QList<BluetoothDevice>> BluezDevices::pairedDevices() {
    return m_devices;
}

void BluezDevices::signalled(const QDBusMessage& message) {
    if (!m_owner || !m_owner->isFrom(message)) return;
    if (message.member() == u"PropertiesChanged") {
        const QVariantList arguments = message.arguments();
        const QString changed = arguments.isEmpty() ? QString() : arguments.first().toString();
        // Other interfaces cannot alter the stored result: of an adapter only its presence counts,
        // and that is told by InterfacesAdded and InterfacesRemoved.
        if (changed != deviceInterface && changed != batteryInterface) return;
    }
    reload();
}

// Reads the whole list afresh; only the newest answer is kept.
void BluezDevices::reload() {
    // Raised even when no call follows, so that an answer still under way when the owner went is
    // dropped. If two signals come quickly and start calls 1 and 2, answer 1 finds m_generation at
    // 2 and is ignored.
    const quint64 generation = ++m_generation;
    if (!m_owner || m_owner->owner().isEmpty()) {
        settle(std::nullopt, std::nullopt);
        return;
    }
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        service, QStringLiteral("/"), objectManager, QStringLiteral("GetManagedObjects"));
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (generation != m_generation) return;
                const QDBusMessage reply = w->reply();
                // This check must come before first() and the unpacking below, which rely on an
                // argument of exactly this shape; an error answer ends here as well.
                if (reply.type() != QDBusMessage::ReplyMessage ||
                    reply.signature() != u"a{oa{sa{sv}}}") {
                    settle(std::nullopt, std::nullopt);
                    return;
                }
                ManagedObjects objects;
                reply.arguments().first().value<QDBusArgument>() >> objects;
                QList<BluetoothDevice> devices;
                bool adapter = false;
                for (const auto& interfaces : std::as_const(objects)) {
                    if (auto found = device(interfaces)) devices << *found;
                    if (interfaces.contains(QStringLiteral("org.bluez.Adapter1"))) adapter = true;
                }
                // After a good answer, an empty list and false mean that BlueZ lists nothing,
                // whereas nullopt means that it could not tell.
                settle(devices, adapter);
            });
}

void BluezDevices::settle(std::optional<QList<BluetoothDevice>> devices,
                          std::optional<bool> adapter) {
    m_devices = std::move(devices);
    m_hasAdapter = adapter;
}

std::optional<BluetoothDevice> BluezDevices::device(const QMap<QString, QVariantMap>& interfaces) {
    const auto found = interfaces.find(deviceInterface);
    if (found == interfaces.end()) return std::nullopt;
    const QVariantMap& properties = *found;
    if (!isTrue(properties.value(QStringLiteral("Paired"))) || !isAudio(properties))
        return std::nullopt;
    BluetoothDevice device;
    device.isConnected = isTrue(properties.value(QStringLiteral("Connected")));
    // The alias is what the sound server calls the device.
    device.name = string(properties.value(QStringLiteral("Alias")));
    if (!device.name) device.name = string(properties.value(QStringLiteral("Name")));
    const auto battery = interfaces.find(batteryInterface);
    // Without a level the key is left out, so that an unknown level differs from 0.
    if (battery != interfaces.end() && battery->contains(QStringLiteral("Percentage")))
        device.properties[QStringLiteral("batteryPercentSingle")] =
            battery->value(QStringLiteral("Percentage"));
    return device;
}

} // namespace velmora
