/*
 * Runs BluezDevices and DeviceBattery against a fake BlueZ on a private D-Bus bus, so that replies
 * and signals travel as real messages. The fake keeps a tree of objects, hands it out on
 * GetManagedObjects and announces property changes by signal. It speaks on one connection and the
 * code under test listens on another. Because answers arrive through the event loop, tests wait
 * for a condition instead of checking right after a change. SetUp lists the devices first and
 * waits for the initial read before a test begins.
 */
#include "platform/linux/BluezDevices.h"
#include "status/DeviceBattery.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

using namespace velmora;
using test::waitUntil;

namespace {

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

// These are keys in the tree the fake hands out, so they must match the interface names that
// BluezDevices looks up.
const QString device1 = QStringLiteral("org.bluez.Device1");
const QString battery1 = QStringLiteral("org.bluez.Battery1");

// BlueZ on a test bus: an object manager at "/" over devices that a test lists.
class FakeBluez final : public QDBusVirtualObject {
public:
    explicit FakeBluez(QDBusConnection bus)
        : m_bus(std::move(bus)) {
        // Qt can put these nested maps into a D-Bus message only after they are registered, so
        // this has to come before the first reply.
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<ManagedObjects>();
        // SubPath sends calls for paths below "/" to this object too. The service name is claimed
        // last, so whoever sees the name can already reach the object.
        m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
        m_bus.registerService(QStringLiteral("org.bluez"));
    }
    ~FakeBluez() override {
        m_bus.unregisterObject(QStringLiteral("/"));
        m_bus.unregisterService(QStringLiteral("org.bluez"));
    }

    // The percentage is a QVariant so that a test can store a level of the wrong type. With
    // nullopt the device gets no battery interface at all. Nothing is announced, so a reader that
    // already has the tree does not hear of the addition.
    void add(const QString& path, const QVariantMap& device, std::optional<QVariant> percentage) {
        Interfaces interfaces{{device1, device}};
        if (percentage) interfaces[battery1] = {{QStringLiteral("Percentage"), *percentage}};
        objects[QDBusObjectPath(path)] = interfaces;
    }
    // Sets a property and, unless told otherwise, announces it as BlueZ does.
    void set(const QString& path, const QString& interface, const QString& name,
             const QVariant& value, bool announce = true) {
        // A missing path, interface or property is created here, so a misspelt path adds an object
        // instead of failing.
        objects[QDBusObjectPath(path)][interface][name] = value;
        if (announce) m_bus.send(propertiesChanged(path, interface, {{name, value}}));
    }
    // Static and separate from sending, so that a connection which does not own the BlueZ name can
    // send the very same signal.
    static QDBusMessage propertiesChanged(const QString& path, const QString& interface,
                                          const QVariantMap& changed) {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        // The last argument is the list of properties invalidated without a value. It stays empty
        // but must be present to complete the signal's signature.
        signal << interface << changed << QStringList();
        return signal;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false tells Qt that the call was not handled, and Qt then answers with an
        // error.
        if (message.member() != u"GetManagedObjects") return false;
        // Counts reads from any caller, including those a test makes itself.
        ++reads;
        connection.send(message.createReply(QVariant::fromValue(objects)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    ManagedObjects objects;
    int reads = 0;

private:
    QDBusConnection m_bus;
};

// The alias and the name differ on purpose, so a lookup that used the wrong one would fail. The
// UUID list is what the keyboard and the speaker in SetUp change to become something other than
// headphones.
QVariantMap headphones(const QString& alias, bool connected) {
    return {{QStringLiteral("Paired"), true},
            {QStringLiteral("Connected"), connected},
            {QStringLiteral("Alias"), alias},
            {QStringLiteral("Name"), alias + QStringLiteral(" (raw)")},
            {QStringLiteral("UUIDs"),
             QStringList{QStringLiteral("0000110b-0000-1000-8000-00805f9b34fb")}}};
}

const QString pods = QStringLiteral("/org/bluez/hci0/dev_00_11_22_33_44_01");

class BluezBusTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        // The cast keeps the level a byte, as BlueZ sends it. A plain 80 would travel as an int.
        bluez.add(pods, headphones(QStringLiteral("Pods"), true), QVariant::fromValue(uchar(80)));
        QVariantMap keyboard = headphones(QStringLiteral("Keys"), true);
        keyboard[QStringLiteral("UUIDs")] =
            QStringList{QStringLiteral("00001124-0000-1000-8000-00805f9b34fb")};
        keyboard[QStringLiteral("Icon")] = QStringLiteral("input-keyboard");
        bluez.add(QStringLiteral("/org/bluez/hci0/dev_02"), keyboard,
                  QVariant::fromValue(uchar(60)));
        bluez.add(QStringLiteral("/org/bluez/hci0/dev_03"),
                  headphones(QStringLiteral("Cans"), false), QVariant::fromValue(uchar(70)));
        bluez.add(QStringLiteral("/org/bluez/hci0/dev_04"), headphones(QStringLiteral("Odd"), true),
                  QVariant(QStringLiteral("80")));
        bluez.add(QStringLiteral("/org/bluez/hci0/dev_05"),
                  headphones(QStringLiteral("Flat"), true), QVariant::fromValue(uchar(0)));
        QVariantMap speaker = headphones(QStringLiteral("Speaker"), true);
        // Without UUIDs the icon is the remaining hint at audio. This device also has no battery,
        // so no level is expected of it in any case.
        speaker.remove(QStringLiteral("UUIDs"));
        speaker[QStringLiteral("Icon")] = QStringLiteral("audio-card");
        bluez.add(QStringLiteral("/org/bluez/hci0/dev_06"), speaker, std::nullopt);
        // Created after the tree is complete, so the first read finds all six devices.
        devices = std::make_unique<BluezDevices>(appSide);
        // The device list has no value until the first answer has arrived. A test that started
        // earlier would find no battery for any name.
        ASSERT_TRUE(waitUntil([&] { return devices->pairedDevices().has_value(); }));
    }
    // Gives nullopt both for a missing battery and for one without a single level, so a polling
    // condition can compare it at any moment.
    std::optional<qint64> single(const QString& name) {
        const auto battery = DeviceBattery::battery(*devices, name);
        return battery ? battery->single : std::nullopt;
    }

    // Members are destroyed in reverse order: the reader first, then the fake, which still needs
    // its open connection to unregister, and the bus last.
    test::PrivateBus bus{test::PrivateBus::Kind::system};
    QDBusConnection serviceSide = bus.connect();
    QDBusConnection appSide = bus.connect();
    FakeBluez bluez{serviceSide};
    std::unique_ptr<BluezDevices> devices;
};

} // namespace

TEST_F(BluezBusTest, AConnectedAudioDeviceGivesItsOneLevel) {
    EXPECT_EQ(DeviceBattery::battery(*devices, QStringLiteral("Pods")),
              (HeadphoneBattery{std::nullopt, std::nullopt, std::nullopt, 80}));
    // The last entry is the raw name of the connected Pods. It finds nothing because devices are
    // looked up by their alias.
    const std::vector<QString> nothing{
        QStringLiteral("Keys"),    // not an audio device
        QStringLiteral("Cans"),    // not connected
        QStringLiteral("Odd"),     // a level that is not a number
        QStringLiteral("Flat"),    // 0 is no level
        QStringLiteral("Speaker"), // no battery
        QStringLiteral("Pods (raw)"),
    };
    for (const QString& name : nothing)
        EXPECT_EQ(DeviceBattery::battery(*devices, name), std::nullopt) << name.toStdString();
}

TEST_F(BluezBusTest, FollowsBatteryAndConnectionChanges) {
    bluez.set(pods, battery1, QStringLiteral("Percentage"), QVariant::fromValue(uchar(75)));
    EXPECT_TRUE(waitUntil([&] { return single(QStringLiteral("Pods")) == 75; }));
    // The level of 70 was in the tree from the start and is not sent again. The change of
    // connection alone must bring it out.
    bluez.set(QStringLiteral("/org/bluez/hci0/dev_03"), device1, QStringLiteral("Connected"), true);
    EXPECT_TRUE(waitUntil([&] { return single(QStringLiteral("Cans")) == 70; }));
}

TEST_F(BluezBusTest, StrangersAreIgnoredAndAVanishedServiceHasNoDevices) {
    // The tree now says 10 while the reader still holds 80. Whether the reader took the stranger's
    // value or was led to read the tree again, the final check would show 10.
    bluez.set(pods, battery1, QStringLiteral("Percentage"), QVariant::fromValue(uchar(10)), false);
    QDBusConnection stranger = bus.connect();
    stranger.send(FakeBluez::propertiesChanged(
        pods, battery1, {{QStringLiteral("Percentage"), QVariant::fromValue(uchar(10))}}));
    // Both calls block until the bus answers, and messages on a connection keep their order. After
    // the first, the bus has taken in the stranger's signal; after the second, the signal has
    // reached the reader's connection. The posted events are then run so that any handler has had
    // its turn.
    stranger.interface()->serviceOwner(QStringLiteral("org.bluez"));
    appSide.interface()->serviceOwner(QStringLiteral("org.bluez"));
    test::processPostedEvents();
    const int readsBefore = bluez.reads;
    // A read of our own behind any the stranger's signal would have caused.
    QDBusPendingCall drain = appSide.asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects")));
    ASSERT_TRUE(waitUntil([&] { return drain.isFinished(); }));
    // Exactly one more read, the drain itself. A read prompted by the stranger would have made it
    // two.
    EXPECT_EQ(bluez.reads, readsBefore + 1);
    EXPECT_EQ(single(QStringLiteral("Pods")), 80);

    serviceSide.unregisterService(QStringLiteral("org.bluez"));
    // Losing the service must clear the list back to no value, not leave the last known devices in
    // place.
    ASSERT_TRUE(waitUntil([&] { return !devices->pairedDevices(); }));
    EXPECT_EQ(DeviceBattery::battery(*devices, QStringLiteral("Pods")), std::nullopt);
}

// An adapter that BlueZ announces is seen; without BlueZ nothing is known.
TEST_F(BluezBusTest, TellsWhetherThereIsAnAdapter) {
    // False means that BlueZ answered and listed no adapter, which differs from the empty value
    // expected once the service is gone.
    EXPECT_EQ(devices->hasAdapter(), false);
    const QString adapter = QStringLiteral("/org/bluez/hci0");
    // The adapter is in the tree before the signal goes out, so the reader finds it whether it
    // uses the signal's contents or reads again.
    bluez.objects[QDBusObjectPath(adapter)] = {
        {QStringLiteral("org.bluez.Adapter1"), {{QStringLiteral("Powered"), true}}}};
    QDBusMessage added = QDBusMessage::createSignal(
        QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("InterfacesAdded"));
    added << QVariant::fromValue(QDBusObjectPath(adapter))
          << QVariant::fromValue(bluez.objects[QDBusObjectPath(adapter)]);
    serviceSide.send(added);
    EXPECT_TRUE(waitUntil([&] { return devices->hasAdapter() == true; }));
    serviceSide.unregisterService(QStringLiteral("org.bluez"));
    EXPECT_TRUE(waitUntil([&] { return !devices->hasAdapter().has_value(); }));
}
