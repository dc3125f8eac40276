// The one-line status of a session: it needs the user, it waits for the user's next
// prompt while its Stop is held, it works (spinner and the turn's clock), or it is done
// (how long ago). Redrawn once a second; the compact form sits in the session rows.
#pragma once

#include "agents/AgentMonitor.h"
#include "agents/AgentTimeline.h"
#include "ui/ObservedItem.h"

#include <QColor>

namespace velmora {

class AgentSpinner;
struct AgentViewEnvironment;

class SessionStatus final : public ObservedItem {
public:
    struct Look {
        enum class Kind { needsYou, waitingForPrompt, working, done };
        Kind kind = Kind::done;
        QString symbol; // empty for the working form (its spinner stands there)
        QString text;
        QColor colour;
        bool operator==(const Look&) const = default;
    };

    SessionStatus(AgentMonitor::Session session, bool isHeld, bool isCompact,
                  const AgentViewEnvironment& environment, QGraphicsItem* parent = nullptr);

    void setSession(AgentMonitor::Session session, bool isHeld);
    // The widest the line may be; longer text is cut.
    void setMaxWidth(double width);

    // What the line shows at `now`; the first case that applies wins.
    static Look look(const AgentMonitor::Session& session, bool isHeld, const QDateTime& now);
    // "Done just now" below a minute (and for a date ahead), else "Done <n> min ago".
    static QString ago(const QDateTime& date, const QDateTime& now);

    Look currentLook() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    double fontSize() const;

    Observable<AgentMonitor::Session> m_session;
    Observable<bool> m_isHeld;
    Observable<double> m_maxWidth{1e6};
    bool m_isCompact;
    AgentTimeline m_timeline;
    AgentSpinner* m_spinner;
};

} // namespace velmora
