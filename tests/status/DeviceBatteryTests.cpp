/*
 * Checks how DeviceBattery finds a device by name and turns its reported properties into a
 * HeadphoneBattery, using a fake device list. The first test keeps one connected device and varies
 * its properties through a table. The second keeps the properties simple and varies name,
 * connection and order. Both build their properties with levels().
 */
#include "fakes/FakeBluetoothDevices.h"
#include "status/DeviceBattery.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::FakeBluetoothDevices;

namespace {
// Marks an absent level in the tables below, where the fields run left, right, case, single.
const std::optional<qint64> none;

// Adds the common prefix, so {"Left", 80} becomes the property batteryPercentLeft with the value
// 80.
QVariantMap levels(std::initializer_list<std::pair<const char*, QVariant>> pairs) {
    QVariantMap map;
    for (const auto& [name, value] : pairs)
        map[QString::fromLatin1("batteryPercent") + QString::fromLatin1(name)] = value;
    return map;
}
} // namespace

TEST(DeviceBatteryTest, ReadsTheLevelsTheDeviceReports) {
    struct Case {
        const char* what;
        QVariantMap properties;
        std::optional<HeadphoneBattery> battery;
    };
    // Combined is used only when left, right and single are missing; a case level does not stand
    // in its way. Levels from 1 to 100 count, so 0 and 101 are dropped one by one, and a set with
    // nothing left gives no battery at all. Text and booleans are refused even though QVariant
    // could convert them. A fraction is cut, not rounded: 70.9 becomes 70.
    const std::vector<Case> cases{
        {"earbuds and case, combined unread",
         levels({{"Left", 80}, {"Right", 75}, {"Case", 40}, {"Combined", 10}}),
         HeadphoneBattery{80, 75, 40, none}},
        {"only the case", levels({{"Case", 40}}), HeadphoneBattery{none, none, 40, none}},
        {"combined stands in for single", levels({{"Case", 40}, {"Combined", 60}}),
         HeadphoneBattery{none, none, 40, 60}},
        {"single wins over combined", levels({{"Single", 55}, {"Combined", 60}}),
         HeadphoneBattery{none, none, none, 55}},
        {"nothing", levels({}), std::nullopt},
        {"out of range", levels({{"Left", 0}, {"Right", 101}, {"Single", -1}}), std::nullopt},
        {"the ends of the range", levels({{"Left", 1}, {"Right", 100}}),
         HeadphoneBattery{1, 100, none, none}},
        {"not numbers",
         levels({{"Left", QStringLiteral("80")}, {"Single", true}, {"Combined", QVariant()}}),
         std::nullopt},
        {"a byte and a fraction",
         levels({{"Left", QVariant::fromValue(uchar(90))}, {"Right", 70.9}}),
         HeadphoneBattery{90, 70, none, none}},
    };
    FakeBluetoothDevices devices;
    for (const Case& c : cases) {
        devices.devices =
            QList{FakeBluetoothDevices::device(QStringLiteral("Buds"), true, c.properties)};
        EXPECT_EQ(DeviceBattery::battery(devices, QStringLiteral("Buds")), c.battery) << c.what;
    }
}

TEST(DeviceBatteryTest, TakesTheFirstConnectedDeviceOfExactlyThatName) {
    FakeBluetoothDevices devices;
    auto device = [](const char* name, bool connected, int level) {
        return FakeBluetoothDevices::device(QString::fromUtf8(name), connected,
                                            levels({{"Single", level}}));
    };
    // The first "Buds" is skipped because it is not connected, and the second wins over the third
    // by order: 20, not 30.
    devices.devices = QList{device("Buds", false, 10), device("Buds", true, 20),
                            device("Buds", true, 30), device("Caf\u00e9", true, 40)};
    EXPECT_EQ(DeviceBattery::battery(devices, QStringLiteral("Buds"))->single, 20);
    EXPECT_EQ(DeviceBattery::battery(devices, QStringLiteral("buds")), std::nullopt);
    EXPECT_EQ(DeviceBattery::battery(devices, QStringLiteral("Bud")), std::nullopt);
    EXPECT_EQ(DeviceBattery::battery(devices, QStringLiteral(" Buds")), std::nullopt);
    // "e" with a combining acute accent is the same name as the precomposed one.
    EXPECT_EQ(DeviceBattery::battery(devices, QString::fromUtf8("Cafe\u0301"))->single, 40);

    // Here the list itself is unavailable, which is not the same as an empty one, yet the caller
    // gets the same answer as for an unknown name.
    devices.devices.reset();
    EXPECT_EQ(DeviceBattery::battery(devices, QStringLiteral("Buds")), std::nullopt);
}
