/*
 * Draws a spinner with a count beside it, both taken from the session list that the given function
 * returns. m_shown reduces that list to an agent and a text. layout() hands the agent to the
 * spinner and keeps the text in m_count, which draw() then paints, so draw() relies on layout()
 * having run.
 */
#include "agents/AgentGlyph.h"

#include "agents/AgentSpinner.h"
#include "agents/AgentViewEnvironment.h"
#include "agents/AgentViewStyle.h"
#include "ui/TextStyle.h"

#include <QPainter>

namespace velmora {

namespace {
constexpr double spinnerSize = 15;
constexpr double spacing = 3;
const TextStyle countStyle{10, QFont::Bold, true};
} // namespace

AgentGlyph::AgentGlyph(Sessions sessions, const AgentViewEnvironment& environment,
                       QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_sessions(std::move(sessions))
    , m_shown([this] {
        const QList<AgentMonitor::Session> sessions = m_sessions();
        return std::pair(spinnerAgent(sessions), countText(sessions));
    })
    , m_spinner(new AgentSpinner(CodingAgent::claude, spinnerSize, environment.accessibility,
                                 environment.animations, this)) {}

CodingAgent AgentGlyph::spinnerAgent(const QList<AgentMonitor::Session>& sessions) {
    return sessions.isEmpty() ? CodingAgent::claude : sessions.first().agent;
}

QString AgentGlyph::countText(const QList<AgentMonitor::Session>& sessions) {
    return sessions.size() >= 2 ? QString::number(sessions.size()) : QString();
}

QRectF AgentGlyph::layout() {
    const auto& [agent, count] = m_shown.get();
    m_spinner->setAgent(agent);
    m_count = count;
    // Without a count the glyph is 15 wide; with one it is 15 + 3 plus the text's width.
    const double countWidth = m_count.isEmpty() ? 0 : spacing + countStyle.width(m_count);
    return QRectF(0, 0, spinnerSize + countWidth, spinnerSize);
}

void AgentGlyph::draw(QPainter& painter) {
    if (m_count.isEmpty()) return;
    painter.setPen(whiteAt(0.6));
    // Centres the text's height on the spinner: an ascent of 10 and a descent of 2 give 11.5, so
    // the text spans 1.5 to 13.5 of 15.
    const double baseline = (spinnerSize + countStyle.ascent() - countStyle.descent()) / 2;
    countStyle.draw(painter, QPointF(spinnerSize + spacing, baseline), m_count);
}

} // namespace velmora
