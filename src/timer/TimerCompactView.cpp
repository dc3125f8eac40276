/*
 * Shows a timer in the closed notch, as a compact row of ring or glyph, readout and optional bar,
 * and as a line along the notch's outline. Both views take their time from a SecondTicker while
 * the timer runs and from the clock otherwise. Setters store observable values, and layout() reads
 * them with the beat, then pushes sizes, fractions and colours to the child items. Those children
 * animate between the readings by themselves.
 */
#include "timer/TimerCompactView.h"

#include "platform/Accessibility.h"
#include "timer/TickLayers.h"
#include "timer/TimerColor.h"
#include "timer/TimerController.h"
#include "ui/RollingText.h"
#include "ui/Symbols.h"

#include <QPainter>

#include <cmath>

namespace velmora {

namespace {

bool running(const TimerController& timer) {
    return std::holds_alternative<TimerController::Running>(timer.state());
}

} // namespace

// The bar style's progress bar: a faint track with the fill over it.
class TimerCompactView::Bar final : public QGraphicsObject {
public:
    Bar(QGraphicsItem* parent, AnimationClock& clock)
        : QGraphicsObject(parent)
        , fill(new TimerBarFill(this, clock)) {}
    void setSize(QSizeF size) {
        if (size == m_size) return;
        prepareGeometryChange();
        // The fill gets the same size, so its fraction is measured against the full track.
        m_size = size;
        fill->setSize(size);
    }
    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgbF(1, 1, 1, 0.14f));
        const double r = m_size.height() / 2;
        painter->drawRoundedRect(boundingRect(), r, r);
    }
    TimerBarFill* fill;

private:
    QSizeF m_size;
};

TimerCompactView::TimerCompactView(TimerController& timer, TimerStyle style, double notchHeight,
                                   QGraphicsItem* parent, Clock& clock, Scheduler& scheduler,
                                   AnimationClock& animations, const Accessibility* accessibility)
    : ObservedItem(parent)
    , m_timer(timer)
    , m_clock(clock)
    , m_ticker(scheduler, clock)
    , m_style(style)
    , m_notchHeight(notchHeight)
    , m_accessibility(accessibility)
    , m_glyph(animations)
    , m_ring(new TimerRing(this, animations))
    , m_readout(new RollingText(this, animations))
    , m_bar(new Bar(this, animations)) {}

void TimerCompactView::setWidth(double width) {
    m_width.set(width);
}
void TimerCompactView::setStyle(TimerStyle style) {
    m_style.set(style);
}
void TimerCompactView::setNotchHeight(double height) {
    m_notchHeight.set(height);
}

QGraphicsItem* TimerCompactView::bar() const {
    return m_bar;
}

bool TimerCompactView::isRunning() const {
    return running(m_timer);
}

// While running, the readings are taken at the beat's date: one whole second per beat.
QDateTime TimerCompactView::now() const {
    // Beats count whole seconds from the ticker's creation: if that was at 10:00:00.4, a redraw at
    // 10:00:03.1 has 2 whole seconds behind it and reads 10:00:02.4. The readout, ring and bar
    // therefore agree within a beat.
    return isRunning() ? m_ticker.date() : m_clock.now();
}

double TimerCompactView::remaining() const {
    return m_timer.remaining(now());
}

double TimerCompactView::fraction() const {
    return m_timer.fractionRemaining(now());
}

QString TimerCompactView::readoutText() const {
    return TimerController::format(remaining());
}

QColor TimerCompactView::readoutColor() const {
    return TimerColor::withOpacity(TimerColor::light(), isRunning() ? 1 : 0.55);
}

QString TimerCompactView::glyphName() const {
    return isRunning() ? QStringLiteral("timer") : QStringLiteral("pause.fill");
}

QRectF TimerCompactView::layout() {
    // The value is not needed: the read ties this layout to the beat and starts the ticker again
    // if it had stopped.
    m_ticker.tick();
    const double width = m_width.get();
    const double height = m_notchHeight.get();
    const TimerStyle style = m_style.get();

    m_ring->setVisible(style == TimerStyle::ring);
    m_ring->setSize({17, 17});
    // Centres the ring in the leading slot, the place draw() gives the glyph in the other styles.
    m_ring->setPos(inset + (leadingSlot - 17) / 2, (height - 17) / 2);
    // Updated in the other styles too, so the hidden ring holds a current fraction when the style
    // changes.
    m_ring->update(fraction(), 2.5);

    // Without an accessibility object, motion is not reduced.
    const bool reduceMotion = m_accessibility && m_accessibility->reduceMotion();
    // A change between "timer" and "pause.fill" plays the replace effect.
    m_glyph.set(glyphName(), true, reduceMotion);
    m_readout->setAlignment(Qt::AlignRight);
    m_readout->update(readoutText(), 13, readoutColor(), true, reduceMotion);
    // Measured after update(), so the centring uses the new text's height.
    const QSizeF text = m_readout->textSize();
    // The position is that of the right edge, so a longer time extends to the left.
    m_readout->setPos(width - inset, (height - text.height()) / 2);

    const bool showsBar = style == TimerStyle::bar;
    m_bar->setVisible(showsBar);
    // The bar starts where the notch height ends, which is why only its style adds a row to the
    // returned rectangle.
    m_bar->setPos(barInset, height);
    // A view narrower than both insets gets an empty bar instead of a negative width.
    m_bar->setSize({std::max(0.0, width - 2 * barInset), barHeight});
    m_bar->fill->update(fraction());
    // Dimmed like the readout while the timer is not running; the track keeps its strength.
    m_bar->fill->setOpacity(isRunning() ? 1 : 0.55);
    return QRectF(0, 0, width, height + (showsBar ? barRowHeight : 0));
}

void TimerCompactView::draw(QPainter& painter) {
    // Painting reads the beat as well, so a repaint without a new layout also counts as a reader
    // and keeps the ticker going.
    m_ticker.tick();
    // The ring item already fills the leading slot in this style.
    if (m_style.get() == TimerStyle::ring) return;
    const double height = m_notchHeight.get();
    m_glyph.draw(painter, QPointF(inset + leadingSlot / 2, height / 2),
                 SymbolStyle(13, QFont::DemiBold, TimerColor::light()));
}

TimerOutline::TimerOutline(TimerController& timer, QGraphicsItem* parent, Clock& clock,
                           Scheduler& scheduler, AnimationClock& animations)
    : ObservedItem(parent)
    , m_timer(timer)
    , m_clock(clock)
    , m_ticker(scheduler, clock)
    , m_layer(new TimerOutlineLayer(this, animations)) {
    // The outline must not take clicks or hovers from the notch it surrounds.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void TimerOutline::setShape(const NotchShape& shape, QSizeF size) {
    m_shape.set(shape);
    m_size.set(size);
}

QRectF TimerOutline::layout() {
    m_ticker.tick();
    m_layer->setSize(m_size.get());
    // Chooses the date as TimerCompactView::now() does, so while the timer runs the line moves by
    // whole seconds, and the layer glides between them.
    m_layer->update(m_shape.get(),
                    m_timer.fractionRemaining(running(m_timer) ? m_ticker.date() : m_clock.now()));
    // Applied to the whole layer, so glow and line fade together when the timer is not running.
    m_layer->setOpacity(running(m_timer) ? 1 : 0.5);
    return QRectF(QPointF(), m_size.get());
}

} // namespace velmora
