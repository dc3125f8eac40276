#include "agents/AgentWorkingView.h"

#include "agents/AgentStatus.h"
#include "agents/AgentViewEnvironment.h"
#include "agents/AgentViewStyle.h"
#include "timer/TimerController.h"
#include "ui/TextStyle.h"

#include <QPainter>

namespace velmora {

namespace {

constexpr double inset = 18;
constexpr double glyphColumn = 26;
const TextStyle notchClock{13, QFont::Medium, true};
const TextStyle bubbleClock{12.5, QFont::Medium, true};

// The clock's text at the right of `right`, centred on `middle`.
// TODO(rolling text): the timer views' RollingText takes this place once it is merged;
// until then the clock is drawn as plain text with even digits.
void drawClock(QPainter& painter, const TextStyle& style, const QString& text, double right,
               double middle) {
    painter.setPen(whiteAt(0.9));
    style.draw(painter,
               QPointF(right - style.width(text), middle + (style.ascent() - style.descent()) / 2),
               text);
}

} // namespace

QString AgentWorkingReadout::elapsed(const QList<AgentMonitor::Session>& sessions,
                                     const QDateTime& date) {
    double seconds = 0;
    if (!sessions.isEmpty() && sessions.first().workingSince)
        seconds = std::max(0.0, double(sessions.first().workingSince->msecsTo(date)) / 1000.0);
    return TimerController::format(seconds);
}

AgentWorkingView::AgentWorkingView(AgentGlyph::Sessions sessions,
                                   const AgentViewEnvironment& environment, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_sessions(std::move(sessions))
    , m_timeline(environment.scheduler, environment.clock)
    , m_glyph(new AgentGlyph(m_sessions, environment, this))
    , m_built(environment.clock.now()) {}

void AgentWorkingView::setWidth(double width) {
    m_width.set(width);
}

void AgentWorkingView::setNotchHeight(double height) {
    m_height.set(height);
}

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
    return QStringLiteral("%1, %2").arg(status(sessions),
                                        AgentWorkingReadout::elapsed(sessions, m_built));
}

QRectF AgentWorkingView::layout() {
    const double height = m_height.get();
    const QRectF glyph = m_glyph->boundingRect();
    m_glyph->setPos(inset + (glyphColumn - glyph.width()) / 2, (height - glyph.height()) / 2);
    return QRectF(0, 0, m_width.get(), height);
}

void AgentWorkingView::draw(QPainter& painter) {
    const QRectF bounds = boundingRect();
    drawClock(painter, notchClock, AgentWorkingReadout::elapsed(m_sessions(), m_timeline.date()),
              bounds.width() - inset, bounds.height() / 2);
}

AgentWorkingReadout::AgentWorkingReadout(QList<AgentMonitor::Session> sessions, QDateTime date,
                                         const AgentViewEnvironment& environment,
                                         QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_list(std::move(sessions))
    , m_date(std::move(date))
    , m_glyph(new AgentGlyph([this] { return m_list.get(); }, environment, this)) {}

void AgentWorkingReadout::setSessions(QList<AgentMonitor::Session> sessions) {
    m_list.set(std::move(sessions));
}

void AgentWorkingReadout::setDate(QDateTime date) {
    m_date.set(std::move(date));
}

QRectF AgentWorkingReadout::layout() {
    const QRectF glyph = m_glyph->boundingRect();
    const QString clock = elapsed(m_list.get(), m_date.get());
    const double height = std::max(glyph.height(), bubbleClock.ascent() + bubbleClock.descent());
    m_glyph->setPos(0, (height - glyph.height()) / 2);
    return QRectF(0, 0, glyph.width() + 6 + bubbleClock.width(clock), height);
}

void AgentWorkingReadout::draw(QPainter& painter) {
    const QRectF bounds = boundingRect();
    drawClock(painter, bubbleClock, elapsed(m_list.get(), m_date.get()), bounds.width(),
              bounds.height() / 2);
}

} // namespace velmora
