/*
 * Shows that agents are working as a glyph with a running clock, in two forms: a wide row whose
 * width and height are set from outside, and a compact readout that sizes itself to its content.
 * In both, a one-second timeline supplies the date, elapsed() turns it and the session list into
 * the clock's text, and layout places the two child items. The row asks a function for its
 * sessions, while the readout holds a list that setSessions replaces.
 */
#include "agents/AgentWorkingView.h"

#include "agents/AgentStatus.h"
#include "agents/AgentViewEnvironment.h"
#include "agents/AgentViewStyle.h"
#include "ui/AccessibleItem.h"
#include "platform/Accessibility.h"
#include "timer/TimerController.h"
#include "ui/RollingText.h"
#include "ui/TextStyle.h"

#include <QPainter>

namespace velmora {

namespace {

constexpr double inset = 18;
constexpr double glyphColumn = 26;
constexpr double notchClockSize = 13;
constexpr double bubbleClockSize = 12.5;

// Places the rolling clock with its right end at `right`, centred on `middle`.
void placeClock(RollingText& clock, const QString& text, double size, double right, double middle,
                const AgentViewEnvironment& environment) {
    // The text is set first because the position depends on its size: the right end stays fixed
    // while the left end moves with the width.
    clock.update(text, size, whiteAt(0.9), false, environment.accessibility.reduceMotion());
    const QSizeF extent = clock.textSize();
    clock.setPos(right - extent.width(), middle - extent.height() / 2);
}

} // namespace

QString AgentWorkingReadout::elapsed(const QList<AgentMonitor::Session>& sessions,
                                     const QDateTime& date) {
    // Only the first session counts; an empty list or a session without a start time shows zero.
    // The timeline's date moves in whole-second steps and can lie just before the start, so a
    // negative span is raised to zero.
    double seconds = 0;
    if (!sessions.isEmpty() && sessions.first().workingSince)
        seconds = std::max(0.0, double(sessions.first().workingSince->msecsTo(date)) / 1000.0);
    return TimerController::format(seconds);
}

AgentWorkingView::AgentWorkingView(AgentGlyph::Sessions sessions,
                                   const AgentViewEnvironment& environment, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_sessions(std::move(sessions))
    , m_clockText([this] { return AgentWorkingReadout::elapsed(m_sessions(), m_timeline.date()); })
    , m_environment(environment)
    , m_timeline(environment.scheduler, environment.clock)
    , m_glyph(new AgentGlyph(m_sessions, environment, this))
    , m_clock(new RollingText(this, environment.animations))
    , m_built(environment.clock.now()) {
    AccessibleItem::declare(this, QAccessible::StaticText)
        .name(accessibleLabel())
        .value([this] { return accessibleValue(); })
        .ignoresChildren();
}

void AgentWorkingView::setWidth(double width) {
    m_width.set(width);
}

void AgentWorkingView::setNotchHeight(double height) {
    m_height.set(height);
}

// Only a tool row at the very end of the first session's chat gives a phrase. After any other row,
// or with no chat, the answer is "Thinking".
QString AgentWorkingView::status(const QList<AgentMonitor::Session>& sessions) {
    if (!sessions.isEmpty()) {
        const QList<AgentChatMessage>& chat = sessions.first().chat;
        if (!chat.isEmpty() && chat.last().role == AgentChatMessage::Role::tool)
            return AgentStatus::describe(chat.last().text);
    }
    return QStringLiteral("Thinking");
}

QString AgentWorkingView::accessibleLabel() const {
    return QStringLiteral("Coding agents at work");
}

QString AgentWorkingView::accessibleValue() const {
    const QList<AgentMonitor::Session> sessions = m_sessions();
    // Measured to the moment the view was made, not to the timeline, so the spoken time does not
    // tick with the visible clock.
    return QStringLiteral("%1, %2").arg(status(sessions),
                                        AgentWorkingReadout::elapsed(sessions, m_built));
}

QRectF AgentWorkingView::layout() {
    const double height = m_height.get();
    const QRectF glyph = m_glyph->boundingRect();
    // Centres the glyph in its column: one 20 wide sits at 18 + (26 - 20) / 2 = 21.
    m_glyph->setPos(inset + (glyphColumn - glyph.width()) / 2, (height - glyph.height()) / 2);
    const double width = m_width.get();
    placeClock(*m_clock, m_clockText.get(), notchClockSize, width - inset, height / 2,
               m_environment);
    return QRectF(0, 0, width, height);
}

// Nothing to paint here, as the glyph and the clock are child items that draw themselves.
void AgentWorkingView::draw(QPainter&) {}

AgentWorkingReadout::AgentWorkingReadout(QList<AgentMonitor::Session> sessions,
                                         const AgentViewEnvironment& environment,
                                         QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_list(std::move(sessions))
    , m_clockText([this] { return elapsed(m_list.get(), m_timeline.date()); })
    , m_environment(environment)
    , m_timeline(environment.scheduler, environment.clock)
    , m_glyph(new AgentGlyph([this] { return m_list.get(); }, environment, this))
    , m_clock(new RollingText(this, environment.animations)) {}

void AgentWorkingReadout::setSessions(QList<AgentMonitor::Session> sessions) {
    m_list.set(std::move(sessions));
}

// Reads back the text layout last handed to the clock, without working out the time again.
QString AgentWorkingReadout::clockText() const {
    return m_clock->text();
}

QRectF AgentWorkingReadout::layout() {
    const QRectF glyph = m_glyph->boundingRect();
    const QString clock = m_clockText.get();
    const TextStyle face = RollingText::font(bubbleClockSize);
    const double height = std::max(glyph.height(), face.ascent() + face.descent());
    m_glyph->setPos(0, (height - glyph.height()) / 2);
    // The width is measured in the clock's own font, so the clock, aligned to the right end,
    // begins 6 after the glyph. A glyph 16 wide and a text 30 wide give 52.
    const double width = glyph.width() + 6 + face.width(clock);
    placeClock(*m_clock, clock, bubbleClockSize, width, height / 2, m_environment);
    return QRectF(0, 0, width, height);
}

void AgentWorkingReadout::draw(QPainter&) {}

} // namespace velmora
