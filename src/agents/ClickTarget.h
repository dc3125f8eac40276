// An invisible area that answers a click and carries a help text: the hit part of a
// button whose look its owner draws.
#pragma once

#include <QGraphicsObject>
#include <QGraphicsSceneMouseEvent>

#include <functional>

namespace velmora {

class ClickTarget final : public QGraphicsObject {
public:
    ClickTarget(std::function<void()> action, QGraphicsItem* parent)
        : QGraphicsObject(parent)
        , m_action(std::move(action)) {
        setAcceptedMouseButtons(Qt::LeftButton);
    }
    void setRect(const QRectF& rect) {
        prepareGeometryChange();
        setPos(rect.topLeft());
        m_size = rect.size();
    }
    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    void click() {
        if (m_action) m_action();
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override {
        if (boundingRect().contains(event->pos())) click();
    }

private:
    std::function<void()> m_action;
    QSizeF m_size;
};

} // namespace velmora
