/*
 * Replaces a wheel event whose inverted flag disagrees with its device's setting by a copy with
 * the flag flipped. The filter swallows the original and sends the copy to the same widget
 * synchronously, so the outcome is known before the filter returns.
 */
#include "ui/WheelDirection.h"

#include <QCoreApplication>
#include <QPointingDevice>

namespace velmora {

std::optional<bool> correctedDirection(const QWheelEvent& event, NaturalScrolling& devices) {
    const QPointingDevice* device = event.pointingDevice();
    if (!device) return std::nullopt;
    const std::optional<bool> natural = devices.isNatural(device->systemId());
    if (!natural || *natural == event.inverted()) return std::nullopt;
    return natural;
}

WheelDirectionFilter::WheelDirectionFilter(NaturalScrolling& devices, QObject* parent)
    : QObject(parent)
    , m_devices(devices) {}

bool WheelDirectionFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    const auto& wheel = *static_cast<QWheelEvent*>(event);
    const std::optional<bool> natural = correctedDirection(wheel, m_devices);
    if (!natural) return false;
    QWheelEvent corrected(wheel.position(), wheel.globalPosition(), wheel.pixelDelta(),
                          wheel.angleDelta(), wheel.buttons(), wheel.modifiers(), wheel.phase(),
                          *natural, wheel.source(), wheel.pointingDevice());
    corrected.setTimestamp(wheel.timestamp());
    // The corrected event passes this filter (its flag is right now) and goes on as the
    // original would have.
    QCoreApplication::sendEvent(watched, &corrected);
    // The sender holds only the original event, so whether the copy was accepted has to be carried
    // back to it.
    event->setAccepted(corrected.isAccepted());
    return true;
}

} // namespace velmora
