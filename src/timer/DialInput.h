// The input surface over the timer page's ruler: turns wheel and touchpad scrolling
// into scroll deltas with gesture phases or wheel notches, and mouse presses into drag
// phases with a release velocity, and taps. It draws nothing.
#pragma once

#include "core/Scheduler.h"

#include <QGraphicsObject>
#include <QPoint>
#include <QPointF>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QWheelEvent;
class QGraphicsSceneWheelEvent;

namespace velmora {

class DialInput final : public QGraphicsObject {
public:
    enum class Phase { began, changed, momentum, ended };

    struct DragBegan {
        bool operator==(const DragBegan&) const = default;
    };
    struct DragChanged {
        double translation = 0; // points from the press, horizontal
        bool operator==(const DragChanged&) const = default;
    };
    struct DragEnded {
        double translation = 0;
        double velocity = 0; // points per second
        bool operator==(const DragEnded&) const = default;
    };
    using DragPhase = std::variant<DragBegan, DragChanged, DragEnded>;

    struct Handlers {
        std::function<void(double delta, Phase phase)> scroll;
        std::function<void(int notches)> wheelStep;
        std::function<void(const DragPhase&)> drag;
        std::function<void()> tap;
    };

    // One wheel event as Qt reports it.
    struct Wheel {
        QPointF pixelDelta; // precise (touchpad) scrolling; null for a line wheel
        QPoint angleDelta;  // eighths of a degree, 120 per notch
        Qt::ScrollPhase phase = Qt::NoScrollPhase;
        bool inverted = false; // natural scrolling
        static Wheel from(const QWheelEvent& event);
        static Wheel from(const QGraphicsSceneWheelEvent& event);
    };

    // Without phases (X11), a gesture ends after this long without input.
    static constexpr Duration gestureIdle = std::chrono::milliseconds(120);

    explicit DialInput(Scheduler& scheduler, QGraphicsItem* parent = nullptr);

    std::optional<Handlers> handlers;
    // Where a tap counts, in the item's coordinates; null for none.
    QRectF tapRegion;

    void setSize(QSizeF size);
    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // The event handling, callable with synthetic input. Times are in seconds; x is the
    // horizontal position in scene coordinates.
    void wheel(const Wheel& event);
    void press(double x, double time);
    void dragTo(double x, double time);
    void release(double x, double time, QPointF local);

protected:
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void precise(const Wheel& event);
    double eventTime() const;

    Scheduler& m_scheduler;
    QSizeF m_size;
    double m_dragOrigin = 0;
    double m_travel = 0;
    struct Sample {
        double time = 0, x = 0;
    };
    std::vector<Sample> m_samples;
    bool m_phaselessGesture = false;
    ScheduledTask m_gestureEnd;
};

} // namespace velmora
