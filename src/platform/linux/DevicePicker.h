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
    // them and calls `picked`. Cancel and Escape hide the picker.
    SHKDevicePicker(const std::vector<NearbyDevice>& devices, int fileCount,
                    std::function<void(const NearbyDevice&)> picked);

    // The picker on screen, if any: there is one at a time.
    static SHKDevicePicker* shown();

private:
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace velmora
