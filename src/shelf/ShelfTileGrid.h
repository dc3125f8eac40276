// The shelf page's tiles: six columns of 64 points, newest first, each tile keeping its
// identity while others come and go. Changes of the order move the tiles with a spring;
// tiles come and go with a fade and a scale from 0.6. From the 19th item on the grid
// scrolls under its three visible rows.
#pragma once

#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <QUuid>

#include <map>
#include <memory>

namespace velmora {

class ShelfPageView;
class ShelfTile;

class ShelfTileGrid final : public ObservedItem {
public:
    ShelfTileGrid(ShelfPageView& page, QGraphicsItem* parent);
    ~ShelfTileGrid() override;

    // The tile of an item on the shelf; none for others (leaving tiles included).
    ShelfTile* tile(const QUuid& id) const;
    bool scrolls() const;
    double scrollOffset() const { return m_offset.get(); }
    void setViewportHeight(double height) { m_viewport.set(height); }
    void scrollBy(double points);

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    class Slot;
    ShelfPageView& m_page;
    QGraphicsObject* m_content;
    std::map<QUuid, Slot*> m_slots;
    std::vector<QUuid> m_order;
    Observable<double> m_offset{0};
    Observable<double> m_viewport{0};
};

} // namespace velmora
