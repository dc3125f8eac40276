/*
 * Finds a connected Bluetooth device by name and gathers its battery levels, each read through
 * percent, which turns missing or implausible values into absent ones.
 */
#include "status/DeviceBattery.h"

#include "core/MainThread.h"
#include "status/NumberValues.h"

namespace velmora {

namespace {
// Decomposes the name, so that "é" as one character equals "e" with a combining accent.
QString canonical(const QString& name) {
    return name.normalized(QString::NormalizationForm_D);
}
} // namespace

std::optional<qint64> DeviceBattery::percent(const QString& property,
                                             const BluetoothDevice& device) {
    if (!device.respondsTo(property)) return std::nullopt;
    const QVariant value = device.value(property);
    if (!holdsNumber(value)) return std::nullopt;
    // An integer value, as a level is whole; a fraction is cut towards zero.
    const double level = value.toDouble();
    // Written as a negation so that NaN is refused too. 0 and 0.9 give no level, while 100.6
    // passes and becomes 100.
    if (!(level >= 1 && level < 101)) return std::nullopt;
    return qint64(level);
}

std::optional<HeadphoneBattery> DeviceBattery::battery(BluetoothDevices& devices,
                                                       const QString& forDeviceNamed) {
    Q_ASSERT(isMainThread());
    const auto paired = devices.pairedDevices();
    if (!paired) return std::nullopt;
    const QString wanted = canonical(forDeviceNamed);
    const BluetoothDevice* device = nullptr;
    for (const BluetoothDevice& candidate : *paired) {
        if (candidate.isConnected && candidate.name && canonical(*candidate.name) == wanted) {
            device = &candidate;
            break;
        }
    }
    if (!device) return std::nullopt;

    HeadphoneBattery battery{
        percent(QStringLiteral("batteryPercentLeft"), *device),
        percent(QStringLiteral("batteryPercentRight"), *device),
        percent(QStringLiteral("batteryPercentCase"), *device),
        percent(QStringLiteral("batteryPercentSingle"), *device),
    };
    // The combined level is only a fallback for when neither ear nor a single level is known; a
    // case level alone does not prevent it.
    if (!battery.left && !battery.right && !battery.single)
        battery.single = percent(QStringLiteral("batteryPercentCombined"), *device);
    if (battery == HeadphoneBattery{}) return std::nullopt;
    return battery;
}

} // namespace velmora
