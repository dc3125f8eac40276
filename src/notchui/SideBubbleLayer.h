// One of the four layers beside the closed notch: the neck or the bubble of side 0 (right
// of the notch) or side 1 (left, mirrored). The layer gives its view a box, a mirror, an
// offset and a progress (0 hidden, 1 shown) animated on its own; the drawing itself is
// the timer bubble's and neck's.
#pragma once

#include "notch/NotchViewModel.h"
#include "notchui/NotchFrame.h"
#include "ui/AnimatedValue.h"

#include <QGraphicsObject>
#include <QSizeF>

namespace velmora {

class NotchEnvironment;

class SideBubbleLayer final : public QGraphicsObject {
public:
    struct Values {
        double progress = 0;
        QSizeF bubble;  // the bubble's own size (w, h)
        double top = 0; // the island's lift, else 3
        QSizeF box;     // w + 79 by notch height + 16
        bool mirrored = false;
        double offset = 0; // horizontal, signed
        bool operator==(const Values&) const = default;
    };

    static Values values(const NotchViewModel& model, int index);
    // The progress animation: ease-in-out 0.25 s with Reduce Motion, else a lively spring
    // while any bubble shows and a calm one when the last retracts.
    static Animation animation(const NotchViewModel& model, bool reduceMotion);

    SideBubbleLayer(NotchViewModel& model, bool neck, int index,
                    const NotchEnvironment& environment, QGraphicsItem* parent,
                    AnimationClock& clock = AnimationClock::shared());
    NotchViewModel& model() const { return m_model; }

    bool isNeck() const { return m_neck; }
    int index() const { return m_index; }
    const Values& current() const { return m_values; }
    // The animated progress that the drawn views read (an observable read).
    double progress() const { return m_progress.value(); }
    double progressTarget() const { return m_progress.target(); }

    // Takes new values; the progress moves with `animation`. Places the layer against
    // the notch frame's top corner (trailing for side 0, leading for side 1).
    void update(const Values& values, const Animation& animation, const NotchFrame& frame);
    // Follows the notch frame as it is drawn now.
    void place(const NotchFrame& frame);
    // The bubble's action: opens the notch on this side's activity, if it still has one.
    void open();

    QRectF boundingRect() const override;
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    NotchViewModel& m_model;
    bool m_neck;
    int m_index;
    Values m_values;
    AnimatedValue<double> m_progress;
    QGraphicsItem* m_view = nullptr;
};

} // namespace velmora
