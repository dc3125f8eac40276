// The phones and computers paired with this one that can take files now, as a
// device-link service on the session bus offers them.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

struct NearbyDevice {
    QString id;
    QString name;
    bool operator==(const NearbyDevice&) const = default;
};

class NearbyDevices {
public:
    virtual ~NearbyDevices() = default;
    // The paired devices that are reachable, as last heard from the service; empty when
    // no such service runs.
    virtual std::vector<NearbyDevice> devices() const = 0;
    // Hands the files to the service for that device. `done` runs later on the main
    // thread with the reason when the service refused them, none when it took them.
    virtual void send(const QString& deviceId, const QList<QUrl>& files,
                      std::function<void(std::optional<QString> error)> done) = 0;

    // The list of devices changed (main thread).
    std::function<void()> onChanged;
};

} // namespace velmora
