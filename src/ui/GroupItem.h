// A plain item that only holds and places its children: it draws nothing itself.
// `Bounds::children` reports the children's bounds (for groups whose size is read, such
// as blocks that fade or move as one); `Bounds::none` reports none, so the group never
// takes a click or a repaint region of its own.
#pragma once

#include <QGraphicsObject>

namespace velmora {

class GroupItem final : public QGraphicsObject {
public:
    enum class Bounds { none, children };

    explicit GroupItem(QGraphicsItem* parent = nullptr, Bounds bounds = Bounds::none)
        : QGraphicsObject(parent)
        , m_bounds(bounds) {
        if (bounds == Bounds::none) setFlag(ItemHasNoContents);
    }

    QRectF boundingRect() const override {
        return m_bounds == Bounds::children ? childrenBoundingRect() : QRectF();
    }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    Bounds m_bounds;
};

} // namespace velmora
