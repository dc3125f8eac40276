/*
 * Paints an agent's icon into a fixed square, from the image that the shared icon source gives for
 * it or else from a symbol. The source is held by reference and must outlive the item.
 */
#include "agents/AgentIcon.h"

#include "agents/AgentAppIcon.h"
#include "agents/AgentViewStyle.h"
#include "ui/Symbols.h"

#include <QPainter>

namespace velmora {

AgentIcon::AgentIcon(CodingAgent agent, double size, AgentAppIcon& icons, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_agent(agent)
    , m_size(size)
    , m_icons(icons) {}

void AgentIcon::setAgent(CodingAgent agent) {
    if (agent == m_agent) return;
    m_agent = agent;
    // A repaint is enough, as the size doesn't depend on the agent.
    update();
}

QString AgentIcon::fallbackSymbol(CodingAgent agent) {
    return agent == CodingAgent::codex ? QStringLiteral("chevron.left.forwardslash.chevron.right")
                                       : QStringLiteral("asterisk");
}

QRectF AgentIcon::layout() {
    return QRectF(0, 0, m_size, m_size);
}

void AgentIcon::draw(QPainter& painter) {
    const QRectF square(0, 0, m_size, m_size);
    // Asked for at each paint; a missing and a null image both lead to the symbol.
    if (const SharedImage image = m_icons.image(m_agent); image && !image->isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(square, *image);
        return;
    }
    // A size of 20 gives a symbol of 15.6 points.
    Symbols::shared().draw(
        painter, fallbackSymbol(m_agent), square.center(),
        SymbolStyle(fallbackPointSize(m_size), QFont::Bold, agentColour(m_agent)));
}

} // namespace velmora
