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
    // frame's close button hide the picker (rejected()), except while files are on their
    // way: the daemon cannot be asked to give them back, so until it answered nothing
    // offers to cancel them. Quitting the app still closes it: the files go or not as the
    // daemon decides, and a daemon that never answers must not keep the app from quitting.
    SHKDevicePicker(const std::vector<NearbyDevice>& devices, int fileCount,
                    std::function<void(const NearbyDevice&)> picked);

    // Offers the devices again, for `fileCount` files (more files came, or the last ones
    // went and others wait).
    void offer(int fileCount);
    // A device was picked and its files are on their way.
    bool isSending() const { return m_sending; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_sending = false;
    bool m_appQuitting = false;
};

} // namespace velmora
