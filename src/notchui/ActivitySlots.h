// Views that other parts of the notch draw inside the activity views: the meeting's
// glyph, card and join button (calendar), the agents' icon, done mark and done line
// (agents), and the alarm's Done button (timer).
//
// This is the one place where the activity views create them. Each returns the view
// as a child of `parent`, or null while that view is not built: the activity views then
// leave its place empty (no stand-in is drawn).
#pragma once

#include "activity/CodingAgent.h"
#include "calendar/Meeting.h"
#include "notchkit/ActivityEnvironment.h"

#include <QGraphicsObject>
#include <QString>

#include <functional>

namespace velmora {

namespace ActivitySlots {

QGraphicsObject* meetingGlyph(const Meeting& meeting, double size, QGraphicsItem* parent);
QGraphicsObject* meetingCardDetail(const Meeting& meeting, bool isCentered,
                                   std::function<bool()> join, QGraphicsItem* parent);
QGraphicsObject* meetingJoinButton(bool compact, std::function<void()> join, QGraphicsItem* parent);
QGraphicsObject* agentIcon(CodingAgent agent, double size, const ActivityEnvironment& env,
                           QGraphicsItem* parent);
QGraphicsObject* agentDoneMark(CodingAgent agent, bool animates, double size,
                               const ActivityEnvironment& env, QGraphicsItem* parent);
QGraphicsObject* agentDoneLine(CodingAgent agent, const QString& text, bool animates,
                               const ActivityEnvironment& env, QGraphicsItem* parent);
QGraphicsObject* timerDoneButton(std::function<void()> action, QGraphicsItem* parent);

} // namespace ActivitySlots

} // namespace velmora
