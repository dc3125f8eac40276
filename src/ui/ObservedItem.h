// An item drawn from observable state. Its layout and its paint each run under
// observation tracking: a change of anything the paint read schedules a repaint, a
// change of anything the layout read a relayout (and repaint), and nothing else does.
#pragma once

#include "core/Observable.h"

#include <QGraphicsObject>

namespace velmora {

class ObservedItem : public QGraphicsObject {
public:
    explicit ObservedItem(QGraphicsItem* parent = nullptr);
    ~ObservedItem() override;

    QRectF boundingRect() const final;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) final;

    // Forgets the layout so that the next use computes it again.
    void invalidateLayout();

protected:
    // The item's bounds in its own coordinates; may also position children.
    virtual QRectF layout() = 0;
    virtual void draw(QPainter& painter) = 0;

private:
    void ensureLayout() const;

    mutable QRectF m_bounds;
    mutable bool m_layoutValid = false;
    mutable ObservationToken m_layoutObservation;
    ObservationToken m_paintObservation;
};

} // namespace velmora
