// The power sources of a Linux computer, from UPower on the system bus.
//
// UPower's display device stands for the computer's battery (its percentage, state and
// time to empty); its line-power devices say whether the adapter is plugged in. The
// readings are kept here and renewed after every change that UPower announces, so that
// descriptions() never waits on the bus. A machine without a battery has no display
// device of the battery type and so has no internal battery here.
#pragma once

#include "platform/PowerSources.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <memory>

namespace velmora {

class BusNameOwner;

class UPowerSources final : public QObject, public PowerSources {
    Q_OBJECT
public:
    explicit UPowerSources(QDBusConnection bus);
    ~UPowerSources() override;

    std::optional<QList<QVariantMap>> descriptions() override;
    bool notify(std::function<void()> changed) override;

    // The description of a display device from its properties and whether any line
    // power is online; none when the device is not a battery that is present.
    static std::optional<QVariantMap> describe(const QVariantMap& displayDevice, bool onLinePower);

private Q_SLOTS:
    void signalled(const QDBusMessage& message);

private:
    struct Load;
    void reload();
    void getAll(const std::shared_ptr<Load>& load, const QString& path, bool isDisplay);
    void finish(const std::shared_ptr<Load>& load);
    void settle(std::optional<QList<QVariantMap>> descriptions);

    QDBusConnection m_bus;
    std::unique_ptr<BusNameOwner> m_owner;
    std::optional<QList<QVariantMap>> m_descriptions;
    std::function<void()> m_changed;
    quint64 m_generation = 0;
};

} // namespace velmora
