// Which way each pointing device scrolls. With natural scrolling the content follows the
// fingers; the devices' own settings say which, per device. Qt on X11 never does: the
// "inverted" flag of its wheel events stays false whatever the setting.
#pragma once

#include <QtGlobal>

#include <optional>

namespace velmora {

class NaturalScrolling {
public:
    virtual ~NaturalScrolling() = default;
    // Whether the device with the window system's id `device` (the device a scroll came
    // from) scrolls naturally; none when the system does not say. Main thread only.
    virtual std::optional<bool> isNatural(qint64 device) = 0;
};

} // namespace velmora
