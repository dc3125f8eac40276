// The area of a notch panel that takes the pointer, as an item: the model's interactive
// rectangle in the panel's coordinates. It draws nothing.
#pragma once

#include "ui/ObservedItem.h"

namespace velmora {

class NotchViewModel;

class NotchHitShape final : public ObservedItem {
public:
    explicit NotchHitShape(NotchViewModel& model, QGraphicsItem* parent = nullptr);
    QPainterPath shape() const override;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    NotchViewModel& m_model;
};

} // namespace velmora
