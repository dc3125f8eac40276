// What the bubble under the closed notch shows for the shelf: a tray and the number of
// files. The bubble decides its size, place and surface.
#pragma once

#include "ui/ObservedItem.h"

namespace velmora {

class ShelfBubbleReadout final : public ObservedItem {
public:
    explicit ShelfBubbleReadout(int count, QGraphicsItem* parent = nullptr);

    void setCount(int count) { m_count.set(count); }
    int count() const { return m_count.get(); }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Observable<int> m_count;
};

} // namespace velmora
