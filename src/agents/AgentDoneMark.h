// The closed notch's mark for an agent that finished its turn. Claude Code's bloom: an
// asterisk spins, swells and shrinks away while eight rays burst outward and a warm
// check draws itself. Codex's pop: a white disc squashes and springs to full size while
// two rings ripple out and a black check draws itself inside it.
//
// `animates` false is the start state, true the done state; the change from false to
// true plays the performance. Shown with `animates` true at once, the mark shows the
// done state without motion. With reduce motion the bursts, ripples and growth go; the
// start and end states stay.
#pragma once

#include "activity/CodingAgent.h"
#include "ui/AnimatedValue.h"
#include "ui/KeyframeTrack.h"
#include "ui/ObservedItem.h"

#include <QPainterPath>

#include <array>

namespace velmora {

class Accessibility;

class AgentDoneMark final : public ObservedItem {
public:
    AgentDoneMark(CodingAgent agent, bool animates, double size, const Accessibility& accessibility,
                  AnimationClock& clock, QGraphicsItem* parent = nullptr);

    void setAnimates(bool animates);
    bool animates() const { return m_animates; }

    // Claude's check mark and the warm line's highlight.
    static QColor claudeCheck();
    // The check mark in a rectangle: from the left at 55 % of the height down to 36 % of
    // the width at the bottom, then up to the top right corner.
    static QPainterPath checkmark(const QRectF& rect);
    QString accessibleLabel() const { return QStringLiteral("Done"); }

    // What is drawn now, for tests: the asterisk's opacity and turn, the check's trim and
    // scale, the rays' opacity (Claude), the disc's scale and the ripples' opacity (Codex).
    double glyphOpacity() const { return m_glyphOpacity.value(); }
    double checkTrim() const { return m_trim.value(); }
    double checkScale() const { return m_checkScale.value(); }
    double discScale() const { return m_discScale.value() * m_squash.value(); }
    double rayOpacity() const { return m_rayOpacity.value(); }
    double spinAngle() const { return m_spinAngle.value(); }
    double rippleOpacity(int i) const { return m_rippleOpacity[std::size_t(i)].value(); }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    void drawBloom(QPainter& painter, bool reduceMotion);
    void drawPop(QPainter& painter, bool reduceMotion);
    void drawCheck(QPainter& painter, const QColor& colour, double lineWidth, QSizeF frame);

    CodingAgent m_agent;
    double m_size;
    bool m_animates;
    const Accessibility& m_accessibility;
    AnimatedValue<double> m_glyphOpacity;
    AnimatedValue<double> m_trim;
    AnimatedValue<double> m_checkScale;
    AnimatedValue<double> m_discScale;
    KeyframePlayer<double> m_spinAngle, m_spinScale;
    KeyframePlayer<double> m_rayDistance, m_rayOpacity, m_rayLength;
    std::array<KeyframePlayer<double>, 2> m_rippleScale, m_rippleOpacity;
    KeyframePlayer<double> m_squash;
};

} // namespace velmora
