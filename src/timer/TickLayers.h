// The timer's three progress drawings: a ring whose arc runs clockwise from twelve
// o'clock over the fraction left, the glowing fill of a bar growing from the left, and
// a glowing line along the notch's own outline that shrinks towards the middle of its
// bottom edge. Each moves between successive fractions in one linear second, so a
// display refreshed once a second moves continuously. The first fraction, and any given
// while the item is in no scene, shows at once.
#pragma once

#include "notchkit/NotchShape.h"
#include "ui/AnimatedValue.h"

#include <QGraphicsObject>

#include <optional>

namespace velmora {

// The fraction shown by one progress drawing, stepping linearly over a second.
class ProgressStep {
public:
    explicit ProgressStep(AnimationClock& clock, double initial = 0)
        : m_value(initial, clock) {}
    // Returns false when the fraction was already shown (nothing changes).
    bool set(double fraction, bool animated);
    double shown() const { return m_value.value(); }
    double target() const { return m_value.target(); }
    bool isAnimating() const { return m_value.isAnimating(); }
    std::optional<double> last() const { return m_last; }
    std::function<void()>& onPresent() { return m_value.onPresent; }

private:
    AnimatedValue<double> m_value;
    std::optional<double> m_last;
};

class TimerRing final : public QGraphicsObject {
public:
    explicit TimerRing(QGraphicsItem* parent = nullptr,
                       AnimationClock& clock = AnimationClock::shared());
    void setSize(QSizeF size);
    void update(double fraction, double lineWidth);
    double shownFraction() const { return m_fraction.shown(); }
    double lineWidth() const { return m_lineWidth; }
    // The circle both strokes follow, inside the bounds for the line width.
    QPainterPath circle() const;

    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    QSizeF m_size;
    double m_lineWidth = 2.5;
    ProgressStep m_fraction;
};

class TimerBarFill final : public QGraphicsObject {
public:
    explicit TimerBarFill(QGraphicsItem* parent = nullptr,
                          AnimationClock& clock = AnimationClock::shared());
    void setSize(QSizeF size);
    void update(double fraction);
    // The fill's width: never shorter than the bar is tall (an empty bar is a dot).
    double fillWidth() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    QSizeF m_size;
    ProgressStep m_fraction;
};

class TimerOutlineLayer final : public QGraphicsObject {
public:
    explicit TimerOutlineLayer(QGraphicsItem* parent = nullptr,
                               AnimationClock& clock = AnimationClock::shared());
    void setSize(QSizeF size);
    void update(const NotchShape& shape, double fraction);
    // The lit stretch of the outline path: centred on its middle, `fraction` long.
    static std::pair<double, double> litRange(double fraction);
    std::pair<double, double> shownRange() const { return litRange(m_fraction.shown()); }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    QSizeF m_size;
    std::optional<NotchShape> m_shape;
    ProgressStep m_fraction;
};

} // namespace velmora
