/*
 * Paints the mark from a set of animated values that share one clock, each with its own timing, so
 * that separate tracks read as one performance. The constructor puts them at rest in the start or
 * done state, setAnimates() sets them off together, and draw() reads their current values. The
 * agent picks one of two performances, and both end with the same check stroke, laid over the
 * rest.
 */
#include "agents/AgentDoneMark.h"

#include "agents/AgentViewStyle.h"
#include "platform/Accessibility.h"
#include "ui/AccessibleItem.h"
#include "ui/PathTrim.h"

#include <QFontMetricsF>
#include <QPainter>

namespace velmora {

namespace {

QColor cream() {
    return QColor::fromRgbF(0.97f, 0.8f, 0.68f);
}

// The check waits for what comes before it: Claude's asterisk fades from 0.32 to 0.52, and Codex's
// disc ends its squash at 0.28.
double checkDelay(CodingAgent agent) {
    return agent == CodingAgent::claude ? 0.46 : 0.32;
}

} // namespace

// Rays and ripples rest at opacity 0, so they stay unseen until their tracks play, whichever state
// the mark starts in.
AgentDoneMark::AgentDoneMark(CodingAgent agent, bool animates, double size,
                             const Accessibility& accessibility, AnimationClock& clock,
                             QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_agent(agent)
    , m_size(size)
    , m_animates(animates)
    , m_accessibility(accessibility)
    , m_glyphOpacity(animates ? 0 : 1, clock)
    , m_trim(animates ? 1 : 0, clock)
    , m_checkScale(animates || accessibility.reduceMotion() ? 1 : 0.5, clock)
    , m_discScale(animates || accessibility.reduceMotion() ? 1 : 0.5, clock)
    , m_spinAngle(0, clock)
    , m_spinScale(1, clock)
    , m_rayDistance(2, clock)
    , m_rayOpacity(0, clock)
    , m_rayLength(1, clock)
    , m_rippleScale{KeyframePlayer<double>(1, clock), KeyframePlayer<double>(1, clock)}
    , m_rippleOpacity{KeyframePlayer<double>(0, clock), KeyframePlayer<double>(0, clock)}
    , m_squash(1, clock) {
    AccessibleItem::declare(this, QAccessible::Graphic).name(accessibleLabel()).ignoresChildren();
}

QColor AgentDoneMark::claudeCheck() {
    return QColor::fromRgbF(0.93f, 0.6f, 0.46f);
}

QPainterPath AgentDoneMark::checkmark(const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + 0.55 * r.height());
    path.lineTo(r.left() + 0.36 * r.width(), r.bottom());
    path.lineTo(r.right(), r.top());
    return path;
}

void AgentDoneMark::setAnimates(bool animates) {
    // A repeated value must not restart the tracks.
    if (animates == m_animates) return;
    m_animates = animates;
    const bool reduce = m_accessibility.reduceMotion();
    const double d = checkDelay(m_agent);
    const double on = animates ? 1 : 0;
    m_trim.set(on, reduce ? Animation::easeOut(0.2) : Animation::easeOut(0.3).delay(d));
    // With reduce motion the target is 1 in both states and the constructor starts there, so the
    // spring has no distance to cover.
    m_checkScale.set(animates || reduce ? 1 : 0.5, Animation::spring(0.42, 0.5).delay(d));
    if (m_agent == CodingAgent::claude) {
        m_glyphOpacity.set(1 - on, Animation::easeIn(0.2).delay(0.32));
        m_spinAngle.play(KeyframeTrack<double>(0).cubic(200, 0.32).cubic(260, 0.22));
        m_spinScale.play(KeyframeTrack<double>(1).cubic(1.7, 0.32).cubic(0.2, 0.22));
        // The three ray tracks each last 0.94: 0.26 + 0.18 + 0.5, 0.26 + 0.12 + 0.56 and 0.44 +
        // 0.5. Change them together to keep the fade in step with the movement; the rays begin to
        // shorten at 0.44, when their distance reaches 7.
        m_rayDistance.play(KeyframeTrack<double>(2).hold(0.26).cubic(7, 0.18).cubic(14, 0.5));
        m_rayOpacity.play(KeyframeTrack<double>(0).hold(0.26).linear(1, 0.12).cubic(0, 0.56));
        m_rayLength.play(KeyframeTrack<double>(1).hold(0.44).cubic(0.4, 0.5));
    } else {
        m_discScale.set(animates || reduce ? 1 : 0.5, Animation::spring(0.34, 0.5).delay(0.12));
        // The squash reaches 0.6 at 0.12, the moment the disc's spring starts. discScale()
        // multiplies the two, so the disc dips from 0.5 to 0.3 before it grows.
        m_squash.play(KeyframeTrack<double>(1).cubic(0.6, 0.12).cubic(1, 0.16));
        for (int i = 0; i < 2; ++i) {
            const double hold = 0.3 + 0.16 * i;
            m_rippleScale[i].play(KeyframeTrack<double>(1).hold(hold).cubic(1.8, 0.65));
            // The rings start at 0.3 and 0.46. Each appears within 0.01 and fades over 0.64, which
            // matches the 0.65 its growth takes.
            m_rippleOpacity[i].play(
                KeyframeTrack<double>(0).hold(hold).linear(0.8, 0.01).cubic(0, 0.64));
        }
    }
}

QRectF AgentDoneMark::layout() {
    return QRectF(0, 0, m_size, m_size);
}

void AgentDoneMark::draw(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const bool reduce = m_accessibility.reduceMotion();
    if (m_agent == CodingAgent::claude)
        drawBloom(painter, reduce);
    else
        drawPop(painter, reduce);
}

void AgentDoneMark::drawBloom(QPainter& painter, bool reduceMotion) {
    const QPointF centre(m_size / 2, m_size / 2);
    if (!reduceMotion) {
        painter.save();
        painter.setOpacity(m_glyphOpacity.value());
        painter.translate(centre);
        painter.rotate(m_spinAngle.value());
        painter.scale(m_spinScale.value(), m_spinScale.value());
        QFont font;
        font.setPixelSize(std::max(1, qRound(m_size)));
        font.setBold(true);
        const QString glyph = QStringLiteral("\u2733");
        const QRectF ink = QFontMetricsF(font).tightBoundingRect(glyph);
        painter.setFont(font);
        painter.setPen(claudeColour());
        // The ink's centre, not the text origin, goes on the pivot, so the asterisk turns in
        // place.
        painter.drawText(-ink.center(), glyph);
        painter.restore();

        painter.save();
        painter.setOpacity(m_rayOpacity.value());
        painter.setPen(Qt::NoPen);
        const double length = 5 * m_rayLength.value();
        for (int i = 0; i < 8; ++i) {
            painter.save();
            painter.translate(centre);
            painter.rotate(i * 45);
            painter.setBrush(i % 2 ? cream() : claudeColour());
            // The ray is centred at the ray distance from the middle: at distance 7 and length 5
            // it covers 4.5 to 9.5.
            const QRectF ray(-1, -m_rayDistance.value() - length / 2, 2, length);
            painter.drawRoundedRect(ray, 1, 1);
            painter.restore();
        }
        painter.restore();
    }
    drawCheck(painter, claudeCheck(), 0.16 * m_size, QSizeF(0.8 * m_size, 0.64 * m_size));
}

void AgentDoneMark::drawPop(QPainter& painter, bool reduceMotion) {
    const QPointF centre(m_size / 2, m_size / 2);
    if (!reduceMotion) {
        for (int i = 0; i < 2; ++i) {
            const double scale = m_rippleScale[i].value();
            painter.save();
            painter.setOpacity(m_rippleOpacity[i].value());
            painter.setPen(QPen(Qt::white, 1.5));
            painter.setBrush(Qt::NoBrush);
            // Half the pen lies outside the radius, so at scale 1 and size 20 the radius is 9.25
            // and the outer edge meets the box at 10.
            const double r = (m_size - 1.5) / 2 * scale;
            painter.drawEllipse(centre, r, r);
            painter.restore();
        }
    }
    const double disc = m_size / 2 * discScale();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, disc, disc);
    drawCheck(painter, Qt::black, 0.15 * m_size, QSizeF(0.5 * m_size, 0.4 * m_size));
}

void AgentDoneMark::drawCheck(QPainter& painter, const QColor& colour, double lineWidth,
                              QSizeF frame) {
    const double trim = m_trim.value();
    if (trim <= 0) return;
    const QPointF centre(m_size / 2, m_size / 2);
    const QRectF rect(centre - QPointF(frame.width() / 2, frame.height() / 2), frame);
    painter.save();
    // Moving the centre to the origin and back makes the check grow from the middle of the mark.
    // The pen scales too: at 0.5 a stroke 3 wide comes out 1.5 wide.
    painter.translate(centre);
    painter.scale(m_checkScale.value(), m_checkScale.value());
    painter.translate(-centre);
    painter.setPen(QPen(colour, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(trim >= 1 ? checkmark(rect) : trimmedPath(checkmark(rect), 0, trim));
    painter.restore();
}

} // namespace velmora
