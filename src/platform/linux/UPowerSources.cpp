/*
 * Keeps a cached description of the computer's battery, read from UPower through asynchronous
 * D-Bus calls. The callback given to BusNameOwner, or a signal from the name's owner, starts
 * reload(), which asks for the display device and the device list, then for the other devices in
 * that list. The replies gather in one shared Load, and finish() turns it into a description once
 * none is outstanding. settle() replaces the cache and runs the listener's callback. m_generation
 * ties the steps together: a reply to an older reading changes nothing that callers see.
 */
#include "platform/linux/UPowerSources.h"

#include "platform/linux/BusNameOwner.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <cmath>

namespace velmora {

namespace {
const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString rootPath = QStringLiteral("/org/freedesktop/UPower");
const QString devicesPrefix = QStringLiteral("/org/freedesktop/UPower/devices/");
const QString displayPath = devicesPrefix + QStringLiteral("DisplayDevice");
const QString upowerInterface = QStringLiteral("org.freedesktop.UPower");
const QString deviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// UPower's device types and states.
constexpr uint linePowerType = 1;
constexpr uint batteryType = 2;
constexpr uint chargingState = 1;
// Percentages are kept in hundredths, so that the monitor's rounding sees UPower's value.
constexpr qint64 fullCapacity = 10000;

// The D-Bus type is tested before the value because QVariant converts freely: a string "2" would
// otherwise pass for the number 2. A property missing from the map arrives as an invalid QVariant
// and gives false.
bool isUInt(const QVariant& value, uint expected) {
    return value.typeId() == QMetaType::UInt && value.toUInt() == expected;
}
bool isTrue(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && value.toBool();
}
} // namespace

// One reading in progress. The lambdas of its pending calls share it, so it lives until the last
// of them is gone.
struct UPowerSources::Load {
    quint64 generation = 0;
    // Calls sent whose replies have not been handled yet; the reading is complete when this is
    // back at 0.
    int pending = 0;
    // Set when the display device or the device list could not be read, which voids the whole
    // reading.
    bool failed = false;
    QVariantMap display;
    // One online line-power device is enough; later replies never set it back.
    bool onLinePower = false;
};

UPowerSources::UPowerSources(QDBusConnection bus)
    : m_bus(std::move(bus)) {
    // Without a bus m_owner stays null, which reload() and signalled() test for, and notify()
    // reports false.
    if (!m_bus.isConnected()) return;
    m_owner = std::make_unique<BusNameOwner>(m_bus, upowerService, [this] { reload(); });
    // Any sender: signalled() takes only the name's owner, so that a signal sent with
    // UPower's paths by someone else is dropped rather than trusted.
    const char* slot = SLOT(signalled(QDBusMessage));
    // The object path is left empty as well, because device paths are not known in advance;
    // signalled() narrows the matches by path prefix and interface.
    m_bus.connect(QString(), QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                  this, slot);
    m_bus.connect(QString(), rootPath, upowerInterface, QStringLiteral("DeviceAdded"), this, slot);
    m_bus.connect(QString(), rootPath, upowerInterface, QStringLiteral("DeviceRemoved"), this,
                  slot);
}

UPowerSources::~UPowerSources() = default;

// nullopt means that no reading has settled yet or that the latest one failed; an empty list means
// that UPower answered but has no present battery to describe.
std::optional<QList<QVariantMap>> UPowerSources::descriptions() {
    return m_descriptions;
}

// Replaces any earlier callback and does not call the new one at once. False means that no change
// will ever be announced.
bool UPowerSources::notify(std::function<void()> changed) {
    if (!m_bus.isConnected()) return false;
    m_changed = std::move(changed);
    return true;
}

void UPowerSources::signalled(const QDBusMessage& message) {
    if (!m_owner || !m_owner->isFrom(message)) return;
    // DeviceAdded and DeviceRemoved skip these tests and always cause a new reading.
    if (message.member() == u"PropertiesChanged") {
        if (!message.path().startsWith(devicesPrefix)) return;
        const QVariantList arguments = message.arguments();
        // The first argument of PropertiesChanged names the interface whose properties changed.
        if (arguments.isEmpty() || arguments.first().toString() != deviceInterface) return;
    }
    reload();
}

// Reads everything afresh; only the newest reading is kept, so a burst of changes
// settles on the state after the last of them.
void UPowerSources::reload() {
    // Raised before anything else, so that replies still on their way to older readings are stale
    // even when this reading ends at once for want of an owner.
    const quint64 generation = ++m_generation;
    if (!m_owner || m_owner->owner().isEmpty()) {
        settle(std::nullopt);
        return;
    }
    auto load = std::make_shared<Load>();
    load->generation = generation;
    getAll(load, displayPath, true);

    ++load->pending;
    const QDBusMessage enumerate = QDBusMessage::createMethodCall(
        upowerService, rootPath, upowerInterface, QStringLiteral("EnumerateDevices"));
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(enumerate), this);
    connect(
        call, &QDBusPendingCallWatcher::finished, this, [this, load](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            --load->pending;
            const QDBusMessage reply = w->reply();
            // The signature is checked before the arguments are touched: an error reply need not
            // have a first argument, and the cast below needs an array of object paths.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"ao") {
                load->failed = true;
            } else if (load->generation == m_generation) {
                // The count has already dropped for this reply and rises again in getAll() for
                // each device, with finish() called only afterwards. If the display has answered
                // and two other devices are listed, pending goes 1, 0, 2, and the reading waits
                // for both.
                const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
                for (const QDBusObjectPath& path : paths)
                    if (path.path() != displayPath) getAll(load, path.path(), false);
            }
            finish(load);
        });
}

// Fetches all properties of one device in a single call. The display's map is kept whole for
// describe(); another device matters only if it is line power and online.
void UPowerSources::getAll(const std::shared_ptr<Load>& load, const QString& path, bool isDisplay) {
    ++load->pending;
    QDBusMessage ask = QDBusMessage::createMethodCall(upowerService, path, propertiesInterface,
                                                      QStringLiteral("GetAll"));
    ask << deviceInterface;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, load, isDisplay](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                --load->pending;
                const QDBusMessage reply = w->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"a{sv}") {
                    // A line-power device that went away meanwhile is simply not counted.
                    if (isDisplay) load->failed = true;
                } else {
                    const auto properties = qdbus_cast<QVariantMap>(reply.arguments().first());
                    if (isDisplay)
                        load->display = properties;
                    else if (isUInt(properties.value(QStringLiteral("Type")), linePowerType) &&
                             isTrue(properties.value(QStringLiteral("Online"))))
                        load->onLinePower = true;
                }
                finish(load);
            });
}

// Runs after every reply, but only the last reply of the newest reading gets past the first test.
// If reading 5 starts while 4 is pending, the replies to 4 are dropped here even when they arrive
// last.
void UPowerSources::finish(const std::shared_ptr<Load>& load) {
    if (load->pending > 0 || load->generation != m_generation) return;
    if (load->failed) {
        settle(std::nullopt);
        return;
    }
    QList<QVariantMap> sources;
    // With no present battery the list stays empty but is still settled, which callers can tell
    // from a failure.
    if (auto battery = describe(load->display, load->onLinePower)) sources << *battery;
    settle(sources);
}

void UPowerSources::settle(std::optional<QList<QVariantMap>> descriptions) {
    // Stored before the callback runs, so that a callback asking for descriptions() gets the new
    // reading. The callback runs even when the new reading equals the old one.
    m_descriptions = std::move(descriptions);
    if (m_changed) m_changed();
}

std::optional<QVariantMap> UPowerSources::describe(const QVariantMap& displayDevice,
                                                   bool onLinePower) {
    if (!isUInt(displayDevice.value(QStringLiteral("Type")), batteryType) ||
        !isTrue(displayDevice.value(QStringLiteral("IsPresent"))))
        return std::nullopt;
    // The power source and the charging flag come from different devices, so a plugged-in battery
    // that is not charging reads "AC Power" with "Is Charging" false.
    QVariantMap description{
        {QStringLiteral("Type"), QStringLiteral("InternalBattery")},
        {QStringLiteral("Power Source State"),
         onLinePower ? QStringLiteral("AC Power") : QStringLiteral("Battery Power")},
        {QStringLiteral("Is Charging"),
         isUInt(displayDevice.value(QStringLiteral("State")), chargingState)},
    };
    // A percentage that is not a number from 0 to 100 leaves the capacities out, so the
    // battery cannot be read rather than being read wrong.
    const QVariant percentage = displayDevice.value(QStringLiteral("Percentage"));
    const double percent = percentage.toDouble();
    if (percentage.typeId() == QMetaType::Double && std::isfinite(percent) && percent >= 0 &&
        percent <= 100) {
        description[QStringLiteral("Current Capacity")] = qint64(std::llround(percent * 100));
        description[QStringLiteral("Max Capacity")] = fullCapacity;
    }
    // UPower gives seconds; the description holds whole minutes, rounded down, so 5430 becomes 90
    // and 59 becomes 0. A missing, zero or negative time leaves the key out.
    const QVariant timeToEmpty = displayDevice.value(QStringLiteral("TimeToEmpty"));
    if (timeToEmpty.typeId() == QMetaType::LongLong && timeToEmpty.toLongLong() > 0)
        description[QStringLiteral("Time to Empty")] = timeToEmpty.toLongLong() / 60;
    return description;
}

} // namespace velmora
