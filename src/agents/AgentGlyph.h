// The spinner of the first agent at work and, from two sessions on, their number.
#pragma once

#include "agents/AgentMonitor.h"
#include "core/Derived.h"
#include "ui/ObservedItem.h"

#include <functional>
#include <utility>

namespace velmora {

class AgentSpinner;
struct AgentViewEnvironment;

class AgentGlyph final : public ObservedItem {
public:
    using Sessions = std::function<QList<AgentMonitor::Session>()>;
    AgentGlyph(Sessions sessions, const AgentViewEnvironment& environment,
               QGraphicsItem* parent = nullptr);

    // The spinner's agent: the first session's, Claude Code with none.
    static CodingAgent spinnerAgent(const QList<AgentMonitor::Session>& sessions);
    // The count beside the spinner; empty for fewer than two sessions.
    static QString countText(const QList<AgentMonitor::Session>& sessions);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Sessions m_sessions;
    // What the glyph shows of the sessions: a hook event that changes neither costs it
    // no layout.
    Derived<std::pair<CodingAgent, QString>> m_shown;
    AgentSpinner* m_spinner;
    QString m_count;
};

} // namespace velmora
