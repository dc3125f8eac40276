// The window in which the user picks the nearby device to send files to. Sharing
// sessions know a service's picker by the "SHK" at the start of its class name.
#pragma once

#include "platform/NearbyDevices.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace velmora {

class SHKDevicePicker final : public QDialog {
    Q_OBJECT
public:
    // One button per device, the first the default (Return picks it); a click disables
    // them, says the files are on their way and calls `picked`. Cancel, Escape and the
    // frame's close button hide the picker (rejected()) at any time: files already on
    // their way cannot be called back from the daemon, so while nothing waits to be sent
    // the button says Close rather than Cancel.
    SHKDevicePicker(const std::vector<NearbyDevice>& devices, int fileCount,
                    std::function<void(const NearbyDevice&)> picked);

    // Offers the devices again, for `fileCount` files (more files came, or the last ones
    // went and others wait).
    void offer(int fileCount);
    // The daemon has not answered for the `fileCount` files sent to `deviceName` in the
    // time it is given: they may still arrive. Nothing waits to be sent.
    void unanswered(const QString& deviceName, int fileCount);
    // A device was picked and its files are on their way.
    bool isSending() const { return m_sending; }

private:
    void showNothingWaits(const QString& status);

    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_sending = false;
};

} // namespace velmora
