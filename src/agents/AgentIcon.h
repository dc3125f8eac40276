// An agent's desktop app icon at a size, or, without the app, its drawn symbol: a bold
// asterisk in the Claude colour for Claude Code, a white chevron-slash for Codex.
#pragma once

#include "activity/CodingAgent.h"
#include "ui/ObservedItem.h"

namespace velmora {

class AgentAppIcon;

class AgentIcon final : public ObservedItem {
public:
    AgentIcon(CodingAgent agent, double size, AgentAppIcon& icons, QGraphicsItem* parent = nullptr);

    void setAgent(CodingAgent agent);
    // The symbol drawn when the app is missing.
    static QString fallbackSymbol(CodingAgent agent);
    // The symbol's point size: 0.78 of the icon's.
    static double fallbackPointSize(double size) { return 0.78 * size; }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    CodingAgent m_agent;
    double m_size;
    AgentAppIcon& m_icons;
};

} // namespace velmora
