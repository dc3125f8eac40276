// An item drawn from observable state. Its layout and its paint each run under
// observation tracking: a change of anything the paint read schedules a repaint, a
// change of anything the layout read a relayout (and repaint), and nothing else does.
// A hidden item does neither: it lays out again when it shows.
//
// A layout may move and resize children, so it never waits for the scene to ask for the
// bounds: the scene asks while it rebuilds its item index, and a child that moves then is
// indexed twice and left in the index once it is deleted. While the item is in a scene its
// layout is therefore made on the turn after it arrives there, and again at once when it is
// invalidated.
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

    // How many times its layout ran (for tests of the work a change costs).
    quint64 layoutCount() const { return m_layouts; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

    // The item's bounds in its own coordinates; may also position children.
    virtual QRectF layout() = 0;
    virtual void draw(QPainter& painter) = 0;
    // Something the last paint read has begun to change: by default the item is updated
    // (repainted on a later turn of the main loop).
    virtual void paintInputsChanged() { update(); }
    // Draws the item as its paint does, for a painter of its own outside the scene's paint
    // (straight onto the window's pixels): what the drawing reads is followed the same way.
    void drawObserved(QPainter& painter);

private:
    void ensureLayout() const;
    void layoutInputsChanged();

    mutable QRectF m_bounds;
    mutable bool m_layoutValid = false;
    bool m_changedWhileHidden = false;
    mutable quint64 m_layouts = 0;
    mutable ObservationToken m_layoutObservation;
    ObservationToken m_paintObservation;
};

} // namespace velmora
