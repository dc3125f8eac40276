#pragma once

#include "core/Scheduler.h"
#include "platform/NearbyDevices.h"
#include "platform/SharingService.h"

#include <QString>

#include <memory>

namespace velmora {

class DevicePickerRound;

// Sending files on Linux: to a nearby device through a device-link service (KDE
// Connect), picked in a small window of our own, and by email through the desktop's
// mail handler (xdg-email). Without a paired, reachable device there is no AirDrop
// service; the share picker then offers email alone, and nothing without xdg-email.
class LinuxSharingServices final : public SharingServices {
public:
    // How long the device picker waits for the daemon to take the files it sent before
    // it says they may still arrive and the send ends without word of how it went.
    static constexpr double answerWait = 10.0;

    // `mailProgram` is looked up on PATH; tests put a stand-in there. `scheduler` times
    // the wait for the daemon's answer.
    LinuxSharingServices(std::shared_ptr<NearbyDevices> devices, Scheduler& scheduler,
                         QString mailProgram = QStringLiteral("xdg-email"));
    ~LinuxSharingServices() override;

    std::unique_ptr<SharingService> makeAirDrop() override;
    bool offersAirDrop() const override;
    bool offersSharePicker() const override;
    void showSharePicker(const QList<QUrl>& items, QPoint at) override;

    // Hands local files to the mail handler as attachments of a new mail.
    bool email(const QList<QUrl>& items) const;

private:
    static bool emailWith(const QString& mailProgram, const QList<QUrl>& items);

    std::shared_ptr<NearbyDevices> m_devices;
    QString m_mailProgram;
    std::shared_ptr<DevicePickerRound> m_round; // the device picker and what waits in it
};

} // namespace velmora
