// Gives the wheel events of a widget the natural-scrolling flag that their device's
// setting calls for, where the toolkit leaves it unset (Qt on X11): views that turn a
// scroll the same way whatever the setting read the flag.
#pragma once

#include "platform/NaturalScrolling.h"

#include <QObject>
#include <QWheelEvent>

#include <optional>

namespace velmora {

// The `inverted` flag the event's source device calls for, when the event carries the
// other one; none when it is right or the device's setting is not known.
std::optional<bool> correctedDirection(const QWheelEvent& event, NaturalScrolling& devices);

// Installed on a widget (a view's viewport), sends it the corrected event in place of a
// wheel event whose flag is wrong. `devices` must outlive the filter.
class WheelDirectionFilter final : public QObject {
public:
    WheelDirectionFilter(NaturalScrolling& devices, QObject* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NaturalScrolling& m_devices;
};

} // namespace velmora
