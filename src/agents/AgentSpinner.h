// A small square mark that an agent is at work: for Claude Code a spark glyph in the
// Claude colour that cycles through ten shapes (0.12 s each), for Codex a white dot of
// half the square that breathes (0.6 to 1.15 of its size, 0.7 s each way). With reduce
// motion it stands still: the glyph "✳" or the plain dot.
#pragma once

#include "agents/AnimationLoop.h"
#include "activity/CodingAgent.h"
#include "ui/ObservedItem.h"

#include <QStringList>

#include <optional>

namespace velmora {

class Accessibility;

class AgentSpinner final : public ObservedItem {
public:
    AgentSpinner(CodingAgent agent, double size, const Accessibility& accessibility,
                 AnimationClock& clock, QGraphicsItem* parent = nullptr);

    void setAgent(CodingAgent agent);
    CodingAgent agent() const { return m_agent; }

    // The spark from the dot to the heaviest star and back, without repeating either end.
    static const QStringList& sparkFrames();
    // The glyph of `count` frames shown `t` seconds into the blink.
    static int visibleFrame(double t, int count);
    // The dot's scale `t` seconds into the breath (eased, 0.7 s up, 0.7 s down).
    static double breathScale(double t);

    bool isMoving() const;
    bool isAnimating() const { return m_loop.isRunning(); }
    // What is drawn now: the glyph (Claude Code) and the dot's diameter (Codex).
    QString shownGlyph() const;
    double shownDotDiameter() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    struct State {
        CodingAgent agent;
        bool isMoving;
        bool operator==(const State&) const = default;
    };
    void animate();

    CodingAgent m_agent;
    double m_size;
    const Accessibility& m_accessibility;
    AnimationLoop m_loop;
    std::optional<State> m_state;
    int m_lastFrame = -1;
};

} // namespace velmora
