// The window in which the user picks the nearby device to send files to. Sharing
// sessions know a service's picker by the "SHK" at the start of its class name.
#pragma once

#include "platform/NearbyDevices.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velmora {

class SHKDevicePicker final : public QWidget {
    Q_OBJECT
public:
    // One button per device; a click disables them and calls `picked`.
    SHKDevicePicker(const std::vector<NearbyDevice>& devices, int fileCount,
                    std::function<void(const NearbyDevice&)> picked);

private:
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace velmora
