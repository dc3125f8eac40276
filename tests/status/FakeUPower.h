// UPower on a test bus: a display device and line-power devices whose properties a test
// sets to anything (wrong types included), announced with PropertiesChanged or not.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

namespace velmora::test {

class FakeUPower final : public QDBusVirtualObject {
public:
    static const QString displayDevice;
    static const QString linePower;

    // Registers org.freedesktop.UPower on `bus` with a present battery at `percent`,
    // discharging, and an offline line power.
    FakeUPower(QDBusConnection bus, double percent);
    ~FakeUPower() override;

    // Sets properties of a device and announces them unless `announce` is false.
    void set(const QString& path, const QVariantMap& properties, bool announce = true);
    // The service gives up its name, or takes it again.
    void vanish();
    void appear();

    // Property reads received, as "GetAll <path>" or "EnumerateDevices".
    QStringList calls;
    QMap<QString, QVariantMap> devices;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

    // The PropertiesChanged signal of a device, as anyone could send it.
    static QDBusMessage propertiesChanged(const QString& path, const QVariantMap& changed);

private:
    QDBusConnection m_bus;
};

} // namespace velmora::test
