/*
 * Paints a dim line of text and, while the loop runs, a lit copy of it masked by a moving
 * gradient. layout() compares the width and the motion setting with those of the current sweep and
 * calls animate() when they differ. Frames only ask for a repaint; draw() works out the band's
 * place from the loop's elapsed time. A sweep needs motion allowed, a scene and a positive width.
 */
#include "agents/ShimmerText.h"

#include "agents/AgentViewStyle.h"
#include "platform/Accessibility.h"
#include "ui/Animation.h"
#include "ui/TextStyle.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace velmora {

namespace {

constexpr double sweepSeconds = 2.2;
constexpr double travelSeconds = 1.65; // 0.75 of the sweep

TextStyle style(double size) {
    return TextStyle{size, QFont::Medium, false};
}

} // namespace

ShimmerText::ShimmerText(QString text, double fontSize, const Accessibility& accessibility,
                         AnimationClock& clock, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_text(std::move(text))
    , m_fontSize(fontSize)
    , m_accessibility(accessibility)
    , m_loop(clock) {
    m_loop.onFrame = [this](double) { update(); };
    measure();
}

// For a width of 100 the centre goes from -50 to 150 in the first 1.65 s, rests at 150, and is
// back at -50 at 2.2 s. A negative time counts as 0.
double ShimmerText::bandCentre(double t, double width) {
    const double phase = std::fmod(std::max(0.0, t), sweepSeconds);
    if (phase >= travelSeconds) return 1.5 * width;
    return -0.5 * width + 2 * width * TimingCurve::easeInOut()(phase / travelSeconds);
}

void ShimmerText::measure() {
    const TextStyle s = style(m_fontSize);
    m_natural = QSizeF(std::ceil(s.width(m_text)), std::ceil(s.ascent() + s.descent()));
}

void ShimmerText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // The natural size has to be fresh before the next layout() reads it.
    measure();
    invalidateLayout();
    update();
}

void ShimmerText::setProposedWidth(std::optional<double> width) {
    if (width == m_proposed) return;
    m_proposed = width;
    invalidateLayout();
    update();
}

double ShimmerText::width() const {
    return m_proposed ? std::min(*m_proposed, m_natural.width()) : m_natural.width();
}

bool ShimmerText::isMoving() const {
    return !m_accessibility.reduceMotion();
}

QString ShimmerText::shownText() const {
    return elidedLine(style(m_fontSize), m_text, width());
}

QRectF ShimmerText::layout() {
    const bool moving = isMoving();
    const double w = width();
    // m_moving starts empty, so the first layout always gets to animate().
    if (moving != m_moving || w != m_sweptWidth) {
        m_moving = moving;
        animate();
    }
    return QRectF(0, 0, w, m_natural.height());
}

void ShimmerText::animate() {
    m_loop.stop();
    // Zero stands for no sweep, so layout() tries again later if the checks below fail.
    m_sweptWidth = 0;
    const double w = width();
    if (!m_moving.value_or(false) || !scene() || w <= 0) return;
    m_sweptWidth = w;
    m_loop.start();
}

QVariant ShimmerText::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemSceneHasChanged) {
        // Asked for its side effect: a due layout() sets m_moving, which animate() reads next. On
        // leaving a scene, animate() finds none and leaves the loop stopped.
        boundingRect();
        animate();
    }
    return ObservedItem::itemChange(change, value);
}

void ShimmerText::draw(QPainter& painter) {
    const TextStyle s = style(m_fontSize);
    const QString text = shownText();
    painter.setPen(whiteAt(0.55));
    s.draw(painter, QPointF(0, s.ascent()), text);
    if (!m_loop.isRunning()) return;
    // The lit copy is seen through a band three widths wide whose middle fifth glows.
    const double w = m_sweptWidth;
    const double centre = bandCentre(m_loop.elapsed(), w);
    // With w 100 and the centre at 50 the gradient runs from -100 to 200, and its stops light x
    // from -10 to 110, brightest at 50.
    QLinearGradient band(centre - 1.5 * w, 0, centre + 1.5 * w, 0);
    band.setColorAt(0.3, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor(255, 255, 255, 255));
    band.setColorAt(0.7, QColor(255, 255, 255, 0));
    // Two pixels per unit: a 100 by 14 text gets a 200 by 28 image, while the ratio set below
    // keeps the painting in item units.
    QImage lit(QSize(qCeil(w * 2), qCeil(m_natural.height() * 2)),
               QImage::Format_ARGB32_Premultiplied);
    lit.setDevicePixelRatio(2);
    lit.fill(Qt::transparent);
    {
        QPainter p(&lit);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::white);
        s.draw(p, QPointF(0, s.ascent()), text);
        // Keeps the lit glyphs only as far as the band is opaque. It needs an image of its own,
        // since on the target painter it would also wipe out the dim text.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(0, 0, w, m_natural.height()), band);
    }
    painter.drawImage(QPointF(0, 0), lit);
}

} // namespace velmora
