/*
 * Plain factory functions that construct calendar, agent and timer items and return them as
 * QGraphicsObject pointers, passing `parent` to the constructor and moving callbacks along. The
 * agent views also draw on the environment: the icon needs its icon source, and the done mark and
 * done line take its accessibility settings and animations.
 */
#include "notchui/ActivitySlots.h"

#include "agents/AgentDoneLine.h"
#include "agents/AgentDoneMark.h"
#include "agents/AgentIcon.h"
#include "calendar/MeetingViews.h"
#include "timer/TimerButton.h"

namespace velmora::ActivitySlots {

namespace {
// The agents' marks take the accessibility settings by reference; an environment
// without them means motion is never reduced.
class MotionAllowed final : public Accessibility {
public:
    bool isTrusted() const override { return true; }
};

// Returns a reference, so the fallback has to be static: an ordinary local would be gone before
// the view reads it.
const Accessibility& accessibility(const ActivityEnvironment& env) {
    static const MotionAllowed allowed;
    return env.accessibility ? *env.accessibility : allowed;
}
} // namespace

QGraphicsObject* meetingGlyph(const Meeting& meeting, double size, QGraphicsItem* parent) {
    return new MeetingGlyph(meeting, size, parent);
}

QGraphicsObject* meetingCardDetail(const Meeting& meeting, bool isCentered,
                                   std::function<bool()> join, QGraphicsItem* parent) {
    return new MeetingCardDetail(meeting, isCentered, std::move(join), parent);
}

QGraphicsObject* meetingJoinButton(bool compact, std::function<void()> join,
                                   QGraphicsItem* parent) {
    return new MeetingJoinButton(compact, std::move(join), parent);
}

QGraphicsObject* agentIcon(CodingAgent agent, double size, const ActivityEnvironment& env,
                           QGraphicsItem* parent) {
    // AgentIcon takes the icon source by reference, so the pointer is tested before it is
    // dereferenced. Callers have to cope with the null, as AgentSymbol::layout() does with its
    // test of m_icon.
    if (!env.agentIcons) return nullptr;
    return new AgentIcon(agent, size, *env.agentIcons, parent);
}

QGraphicsObject* agentDoneMark(CodingAgent agent, bool animates, double size,
                               const ActivityEnvironment& env, QGraphicsItem* parent) {
    return new AgentDoneMark(agent, animates, size, accessibility(env), env.animations, parent);
}

QGraphicsObject* agentDoneLine(CodingAgent agent, const QString& text, bool animates,
                               const ActivityEnvironment& env, QGraphicsItem* parent) {
    return new AgentDoneLine(agent, text, animates, accessibility(env), env.animations, parent);
}

QGraphicsObject* timerDoneButton(std::function<void()> action, QGraphicsItem* parent) {
    return new TimerDoneButton(std::move(action), parent);
}

} // namespace velmora::ActivitySlots
