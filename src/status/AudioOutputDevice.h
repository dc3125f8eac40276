// One audio output device as the output picker and the headphone greeting see it.
#pragma once

#include "platform/AudioHardware.h"

#include <QString>

namespace velmora {

struct AudioOutputDevice {
    AudioHardware::DeviceID id = 0;
    // Persistent identifier; the name when the device has none; "<built-in uid>/jack" for
    // headphones in the built-in jack.
    QString uid;
    QString name;
    QString systemImage;
    bool isBluetooth = false;
    bool operator==(const AudioOutputDevice&) const = default;
};

} // namespace velmora
