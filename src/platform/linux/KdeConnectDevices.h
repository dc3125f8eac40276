// The devices KDE Connect's daemon offers on the session bus (org.kde.kdeconnect): its
// paired, reachable phones and computers, and their share plugin, which sends files.
//
// The list is kept here and read again whenever the daemon announces a change (a device
// added, removed, reachable or not, paired or not) or the daemon starts or stops, so
// that devices() never waits on the bus.
#pragma once

#include "platform/NearbyDevices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <memory>

namespace velmora {

class BusNameOwner;

class KdeConnectDevices final : public QObject, public NearbyDevices {
    Q_OBJECT
public:
    // What is read from the daemon is bounded: whoever holds its bus name is trusted with
    // no more than a short list of short names (a device id longer than any the daemon
    // makes is left out, a longer name is cut).
    static constexpr int maximumDevices = 16;
    static constexpr int maximumIdLength = 128;
    static constexpr int maximumNameLength = 64;

    explicit KdeConnectDevices(QDBusConnection bus);
    ~KdeConnectDevices() override;

    std::vector<NearbyDevice> devices() const override { return m_devices; }
    void send(const QString& deviceId, const QList<QUrl>& files,
              std::function<void(std::optional<QString> error)> done) override;

private Q_SLOTS:
    void signalled(const QDBusMessage& message);

private:
    struct Load;
    void reload();
    void settle(std::vector<NearbyDevice> devices);

    QDBusConnection m_bus;
    std::unique_ptr<BusNameOwner> m_owner;
    std::vector<NearbyDevice> m_devices;
    quint64 m_generation = 0;
};

} // namespace velmora
