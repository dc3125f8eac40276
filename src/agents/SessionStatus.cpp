/*
 * Reduces a session to one of four looks, then lays it out and paints it as a symbol or spinner
 * followed by one line of text. look() makes the choice from plain arguments, and currentLook()
 * feeds it the stored session, the held flag and the timeline's date. layout(), draw() and the
 * accessible name all go through currentLook(), so size, picture and spoken text follow the same
 * rules. layout() also updates the spinner child, which takes the symbol's place while the session
 * works.
 */
#include "agents/SessionStatus.h"

#include "agents/AgentSpinner.h"
#include "agents/AgentViewEnvironment.h"
#include "agents/AgentViewStyle.h"
#include "timer/TimerController.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QPainter>

namespace velmora {

namespace {

constexpr double symbolGap = 4;

QColor orange() {
    return QColor(255, 149, 0);
}
QColor greenAt(double opacity) {
    QColor c(52, 199, 89);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

// The spinner takes its agent from m_session because the parameter has already been moved from.
// This relies on m_session being declared before m_spinner.
SessionStatus::SessionStatus(AgentMonitor::Session session, bool isHeld, bool isCompact,
                             const AgentViewEnvironment& environment, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_session(std::move(session))
    , m_isHeld(isHeld)
    , m_isCompact(isCompact)
    , m_timeline(environment.scheduler, environment.clock)
    , m_spinner(new AgentSpinner(m_session.peek().agent, isCompact ? 10 : 11,
                                 environment.accessibility, environment.animations, this)) {
    AccessibleItem::declare(this, QAccessible::StaticText)
        .name([this] { return currentLook().text; })
        .ignoresChildren();
}

void SessionStatus::setSession(AgentMonitor::Session session, bool isHeld) {
    m_session.set(std::move(session));
    m_isHeld.set(isHeld);
}

void SessionStatus::setMaxWidth(double width) {
    m_maxWidth.set(width);
}

// Whole minutes are cut, not rounded: 150 s gives 2 min. There is no larger unit, so two hours
// read as 120 min.
QString SessionStatus::ago(const QDateTime& date, const QDateTime& now) {
    const double elapsed = double(date.msecsTo(now)) / 1000.0;
    if (elapsed < 60) return QStringLiteral("Done just now");
    return QStringLiteral("Done %1 min ago").arg(qint64(elapsed / 60));
}

SessionStatus::Look SessionStatus::look(const AgentMonitor::Session& session, bool isHeld,
                                        const QDateTime& now) {
    using Kind = Look::Kind;
    // Tested before isHeld, so a held session that also waits for an answer shows "Needs you".
    if (session.waitingFor)
        return {Kind::needsYou, QStringLiteral("hand.raised.fill"), QStringLiteral("Needs you"),
                orange()};
    if (isHeld)
        return {Kind::waitingForPrompt, QStringLiteral("ellipsis.bubble.fill"),
                QStringLiteral("Waiting for your prompt"), agentColour(session.agent)};
    // isWorking() must be true only when workingSince is set, since it is dereferenced here.
    if (session.isWorking(now)) {
        const double seconds = double(session.workingSince->msecsTo(now)) / 1000.0;
        return {Kind::working, QString(), TimerController::format(seconds), whiteAt(0.75)};
    }
    return {Kind::done, QStringLiteral("checkmark"), ago(session.updated, now), greenAt(0.85)};
}

SessionStatus::Look SessionStatus::currentLook() const {
    return look(m_session.get(), m_isHeld.get(), m_timeline.date());
}

double SessionStatus::fontSize() const {
    return m_isCompact ? 10 : 11;
}

QRectF SessionStatus::layout() {
    const Look l = currentLook();
    const bool working = l.kind == Look::Kind::working;
    // setSession() may bring another agent, so the spinner is told on each layout.
    m_spinner->setAgent(m_session.get().agent);
    m_spinner->setVisible(working);
    const double height = m_isCompact ? 13 : 14;
    const double spinnerSide = m_spinner->boundingRect().width();
    m_spinner->setPos(0, (height - spinnerSide) / 2);
    // Must match the style in draw(), or the measured width no longer fits the painted text.
    const TextStyle text{working ? (m_isCompact ? 10.5 : 11.5) : fontSize(), QFont::DemiBold,
                         working};
    // The compact done form leads with 10 + 4 = 14 before its text.
    const double lead = working ? spinnerSide + symbolGap : fontSize() + symbolGap;
    return QRectF(0, 0, std::min(m_maxWidth.get(), lead + text.width(l.text)), height);
}

void SessionStatus::draw(QPainter& painter) {
    const Look l = currentLook();
    const bool working = l.kind == Look::Kind::working;
    const QRectF bounds = boundingRect();
    const TextStyle text{working ? (m_isCompact ? 10.5 : 11.5) : fontSize(), QFont::DemiBold,
                         working};
    double x = 0;
    if (working) {
        x = m_spinner->boundingRect().width() + symbolGap;
    } else {
        // The symbol is centred in a box as wide as the font size, the same width layout()
        // reserves for it.
        Symbols::shared().draw(painter, l.symbol, QPointF(fontSize() / 2, bounds.height() / 2),
                               SymbolStyle(fontSize(), QFont::DemiBold, l.colour));
        x = fontSize() + symbolGap;
    }
    painter.save();
    // layout() may have capped the width below what the text needs; the clip cuts the rest without
    // an ellipsis.
    painter.setClipRect(bounds, Qt::IntersectClip);
    painter.setPen(l.colour);
    // Centres ascent plus descent in the height: with height 14, ascent 10 and descent 3 the
    // baseline is 10.5, leaving 0.5 above and below.
    text.draw(painter, QPointF(x, (bounds.height() + text.ascent() - text.descent()) / 2), l.text);
    painter.restore();
}

} // namespace velmora
