#include "notchui/ActivitySlots.h"

// Not built yet: each view joins here when its folder provides it.

namespace velmora::ActivitySlots {

QGraphicsObject* meetingGlyph(const Meeting&, double, QGraphicsItem*) {
    return nullptr;
}

QGraphicsObject* meetingCardDetail(const Meeting&, bool, std::function<void()>, QGraphicsItem*) {
    return nullptr;
}

QGraphicsObject* meetingJoinButton(bool, std::function<void()>, QGraphicsItem*) {
    return nullptr;
}

QGraphicsObject* agentIcon(CodingAgent, double, QGraphicsItem*) {
    return nullptr;
}

QGraphicsObject* agentDoneMark(CodingAgent, bool, double, QGraphicsItem*) {
    return nullptr;
}

QGraphicsObject* agentDoneLine(CodingAgent, const QString&, bool, QGraphicsItem*) {
    return nullptr;
}

QGraphicsObject* timerDoneButton(std::function<void()>, QGraphicsItem*) {
    return nullptr;
}

} // namespace velmora::ActivitySlots
