// The closed notch while agents work: the first agent's spinner (and the number at work)
// 18 points in from the left end, the first turn's clock 18 points in from the right
// end, moving on once a second with its digits rolling. AgentWorkingReadout is the same
// in the bubble below the notch.
#pragma once

#include "agents/AgentGlyph.h"
#include "agents/AgentTimeline.h"

#include <QDateTime>

#include <memory>

namespace velmora {

class RollingText;

class AgentWorkingView final : public ObservedItem {
public:
    // `sessions` are read while the view lays out: the sessions at work, in order
    // (the notch passes NotchViewModel::workingAgents).
    AgentWorkingView(AgentGlyph::Sessions sessions, const AgentViewEnvironment& environment,
                     QGraphicsItem* parent = nullptr);

    // The width comes from the notch; the height is the closed notch's.
    void setWidth(double width);
    void setNotchHeight(double height);

    // The spoken status of the first session: its tool row's phrase, else "Thinking".
    static QString status(const QList<AgentMonitor::Session>& sessions);
    QString accessibleLabel() const;
    QString accessibleValue() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    AgentGlyph::Sessions m_sessions;
    // The clock's text: a hook event that leaves it alone costs the view no layout.
    Derived<QString> m_clockText;
    const AgentViewEnvironment& m_environment;
    AgentTimeline m_timeline;
    AgentGlyph* m_glyph;
    RollingText* m_clock;
    QDateTime m_built;
    Observable<double> m_width{0};
    Observable<double> m_height{32};
};

class AgentWorkingReadout final : public ObservedItem {
public:
    // The clock moves on once a second from the environment's clock.
    AgentWorkingReadout(QList<AgentMonitor::Session> sessions,
                        const AgentViewEnvironment& environment, QGraphicsItem* parent = nullptr);

    void setSessions(QList<AgentMonitor::Session> sessions);
    QString clockText() const;

    // The first session's turn at `date` in the timer's clock format; zero without a turn.
    static QString elapsed(const QList<AgentMonitor::Session>& sessions, const QDateTime& date);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Observable<QList<AgentMonitor::Session>> m_list;
    Derived<QString> m_clockText;
    const AgentViewEnvironment& m_environment;
    AgentTimeline m_timeline;
    AgentGlyph* m_glyph;
    RollingText* m_clock;
};

} // namespace velmora
