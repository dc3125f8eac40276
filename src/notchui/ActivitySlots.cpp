#include "notchui/ActivitySlots.h"

#include "calendar/MeetingViews.h"
#include "timer/TimerButton.h"

// The agents' views are not built yet: they join here when their folder provides them.

namespace velmora::ActivitySlots {

QGraphicsObject* meetingGlyph(const Meeting& meeting, double size, QGraphicsItem* parent) {
    return new MeetingGlyph(meeting, size, parent);
}

QGraphicsObject* meetingCardDetail(const Meeting& meeting, bool isCentered,
                                   std::function<void()> join, QGraphicsItem* parent) {
    return new MeetingCardDetail(meeting, isCentered, std::move(join), parent);
}

QGraphicsObject* meetingJoinButton(bool compact, std::function<void()> join,
                                   QGraphicsItem* parent) {
    return new MeetingJoinButton(compact, std::move(join), parent);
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

QGraphicsObject* timerDoneButton(std::function<void()> action, QGraphicsItem* parent) {
    return new TimerDoneButton(std::move(action), parent);
}

} // namespace velmora::ActivitySlots
