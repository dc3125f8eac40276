/*
 * Runs and paints a small moving mark. Layout notes the agent and whether motion is allowed, and a
 * change in either makes animate start or stop the frame loop. A tick of that loop only asks for a
 * repaint; draw works out the glyph or the dot's size afresh from the loop's elapsed time, so the
 * timing functions depend on nothing but the time passed in.
 */
#include "agents/AgentSpinner.h"

#include "agents/AgentViewStyle.h"
#include "platform/Accessibility.h"
#include "ui/Animation.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmora {

namespace {
constexpr double frameSeconds = 0.12;
constexpr double breathSeconds = 0.7;
const QString stillGlyph = QStringLiteral("\u2733");
} // namespace

AgentSpinner::AgentSpinner(CodingAgent agent, double size, const Accessibility& accessibility,
                           AnimationClock& clock, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_agent(agent)
    , m_size(size)
    , m_accessibility(accessibility)
    , m_loop(clock) {
    m_loop.onFrame = [this](double t) {
        // The dot changes size continuously, so each tick repaints it; the glyph changes only
        // every 0.12 s, so ticks within one step are skipped.
        if (m_agent == CodingAgent::codex) {
            update();
            return;
        }
        const int frame = visibleFrame(t, int(sparkFrames().size()));
        if (frame != m_lastFrame) {
            m_lastFrame = frame;
            update();
        }
    };
}

const QStringList& AgentSpinner::sparkFrames() {
    static const QStringList frames{QStringLiteral("\u00B7"), QStringLiteral("\u2722"),
                                    QStringLiteral("\u2733"), QStringLiteral("\u2736"),
                                    QStringLiteral("\u273B"), QStringLiteral("\u273D"),
                                    QStringLiteral("\u273B"), QStringLiteral("\u2736"),
                                    QStringLiteral("\u2733"), QStringLiteral("\u2722")};
    return frames;
}

int AgentSpinner::visibleFrame(double t, int count) {
    if (count <= 0) return 0;
    // The small addend keeps a quotient that rounding left just under a whole number from showing
    // the previous frame. With ten frames, t = 0.3 gives 2.5 and frame 2, and t = 1.3 gives step
    // 10 and wraps to frame 0.
    const auto step = static_cast<long long>(std::floor(std::max(0.0, t) / frameSeconds + 1e-9));
    return int(step % count);
}

double AgentSpinner::breathScale(double t) {
    const double phase = std::fmod(std::max(0.0, t), 2 * breathSeconds);
    // Folds the 1.4 s cycle into a rise and a fall: at t = 1.0 the phase is past 0.7, so rising is
    // 0.4, the same as at t = 0.4.
    const double rising = phase < breathSeconds ? phase : 2 * breathSeconds - phase;
    return 0.6 + (1.15 - 0.6) * TimingCurve::easeInOut()(rising / breathSeconds);
}

void AgentSpinner::setAgent(CodingAgent agent) {
    if (agent == m_agent) return;
    m_agent = agent;
    invalidateLayout();
    update();
}

bool AgentSpinner::isMoving() const {
    return !m_accessibility.reduceMotion();
}

QString AgentSpinner::shownGlyph() const {
    if (!isMoving()) return stillGlyph;
    return sparkFrames().at(visibleFrame(m_loop.elapsed(), int(sparkFrames().size())));
}

double AgentSpinner::shownDotDiameter() const {
    return m_size * 0.5 * (isMoving() ? breathScale(m_loop.elapsed()) : 1.0);
}

QRectF AgentSpinner::layout() {
    const State state{m_agent, isMoving()};
    if (state != m_state) {
        m_state = state;
        animate();
    }
    return QRectF(0, 0, m_size, m_size);
}

void AgentSpinner::animate() {
    // No frame has index -1, so the first tick after a restart repaints the glyph.
    m_lastFrame = -1;
    if (m_state && m_state->isMoving && scene())
        m_loop.start();
    else
        m_loop.stop();
}

QVariant AgentSpinner::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemSceneHasChanged) {
        // Placed in a scene, the motion starts afresh; taken out, it stops.
        boundingRect();
        // Called directly because layout compares only agent and motion, and would leave the loop
        // as it was when just the scene changed.
        animate();
    }
    return ObservedItem::itemChange(change, value);
}

void AgentSpinner::draw(QPainter& painter) {
    const QPointF centre(m_size / 2, m_size / 2);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_agent == CodingAgent::codex) {
        const double d = shownDotDiameter();
        painter.setPen(Qt::NoPen);
        painter.setBrush(agentColour(m_agent));
        painter.drawEllipse(centre, d / 2, d / 2);
        return;
    }
    QFont font;
    font.setPixelSize(std::max(1, qRound(m_size)));
    font.setBold(true);
    const QString glyph = shownGlyph();
    const QFontMetricsF metrics(font);
    // The rectangle is relative to the baseline origin, which is also the point drawText expects.
    const QRectF bounds = metrics.tightBoundingRect(glyph);
    painter.setFont(font);
    painter.setPen(agentColour(m_agent));
    // Centred on its ink, so that the shapes of the cycle sit on one another.
    painter.drawText(centre - bounds.center(), glyph);
}

} // namespace velmora
