/*
 * Keeps one tile per shelf item and matches the tiles to the store on each layout: ids that are
 * gone leave, known ones move, new ones enter. Each tile sits in a slot that animates its place
 * and presence, which leaves the tile's own transform free for the hover growth. Tiles report back
 * through callbacks that find their item by id, since positions shift as the shelf changes.
 * Scrolling moves the content item that holds all slots, by an offset kept within the grid's
 * height.
 */
#include "shelf/ShelfTileGrid.h"

#include "core/MainThread.h"
#include "shelf/ShelfPageView.h"
#include "shelf/ShelfStore.h"
#include "shelf/ShelfTile.h"
#include "ui/AccessibleItem.h"
#include "ui/GroupItem.h"
#include "ui/Transition.h"

#include <QGraphicsSceneWheelEvent>
#include <QPointer>

namespace velmora {

namespace {

Animation gridSpring() {
    return Animation::spring(0.38, 0.78);
}

const Transition tileTransition = Transition::scale(0.6).combined(Transition::opacity());

} // namespace

// Places one tile and carries it in and out.
class ShelfTileGrid::Slot final : public QGraphicsObject {
public:
    // The position goes into setPos and the presence into transform and opacity, so a tile can
    // move and fade at the same time without either overwriting the other.
    Slot(ShelfTile* tile, QGraphicsItem* parent)
        : QGraphicsObject(parent)
        , tile(tile) {
        setFlag(ItemHasNoContents);
        tile->setParentItem(this);
        m_position.onPresent = [this] { setPos(m_position.value()); };
        m_presence.onPresent = [this] { applyPresence(); };
    }

    // The place is set without animation, so a new tile appears where it belongs instead of flying
    // in. The look for presence 0 is applied before the spring starts, so the tile is not seen at
    // full size first.
    void enter(QPointF at, std::optional<Animation> animation) {
        m_position.set(at);
        setPos(at);
        m_presence.set(animation ? 0.0 : 1.0);
        applyPresence();
        m_presence.set(1.0, animation);
    }
    void moveTo(QPointF at, std::optional<Animation> animation) { m_position.set(at, animation); }
    void leave(std::optional<Animation> animation) {
        // Must come before the animation, as applyPresence passes it on to choose between the look
        // for entering and the one for leaving.
        leaving = true;
        AccessibleItem::setLeaving(this); // gone for a screen reader at once
        // A disabled item gets no mouse events, so a fading tile cannot be clicked.
        tile->setEnabled(false);
        // Deletion is posted because this callback belongs to m_presence, a member of the slot
        // being deleted. If the slot has already gone with its parent, the guard is null and the
        // delete does nothing.
        m_presence.set(0.0, animation, [guard = QPointer<Slot>(this)] {
            postToMain([guard] { delete guard.data(); });
        });
    }

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    ShelfTile* tile;
    bool leaving = false;

private:
    void applyPresence() {
        const TransitionLook look = tileTransition.look(
            m_presence.value(), QRectF(0, 0, shelf::tileWidth, shelf::tileHeight), !leaving);
        setTransform(look.transform);
        setOpacity(look.opacity);
    }

    AnimatedValue<QPointF> m_position;
    AnimatedValue<double> m_presence;
};

ShelfTileGrid::ShelfTileGrid(ShelfPageView& page, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_page(page)
    , m_content(new GroupItem(this)) {}

ShelfTileGrid::~ShelfTileGrid() = default;

ShelfTile* ShelfTileGrid::tile(const QUuid& id) const {
    const auto it = m_slots.find(id);
    return it == m_slots.end() || it->second->leaving ? nullptr : it->second->tile;
}

bool ShelfTileGrid::scrolls() const {
    return shelf::scrolls(m_page.store().items().size());
}

// With a grid 260 high and a viewport of 200 the offset ends at 60, so 50 plus 28 gives 60. The
// lower bound of 0 on the range keeps the clamp valid when the viewport is taller than the grid.
void ShelfTileGrid::scrollBy(double points) {
    const std::size_t count = m_page.store().items().size();
    if (!shelf::scrolls(count)) return;
    const double most = std::max(0.0, shelf::gridHeight(count) - m_viewport.peek());
    m_offset.set(std::clamp(m_offset.peek() + points, 0.0, most));
}

void ShelfTileGrid::wheelEvent(QGraphicsSceneWheelEvent* event) {
    // Ignored, so that the wheel can act on something behind the grid.
    if (!scrolls()) {
        event->ignore();
        return;
    }
    // An eighth of a degree per unit; a notch of the wheel scrolls about a third of a row.
    scrollBy(-event->delta() / 120.0 * 28);
    event->accept();
}

QRectF ShelfTileGrid::layout() {
    const std::vector<ShelfItem>& items = m_page.store().items();
    std::vector<QUuid> order;
    for (const ShelfItem& item : items)
        order.push_back(item.id);
    // Also true after the shelf has been emptied, so the first tiles on an empty grid appear
    // without animation.
    const bool first = m_order.empty() && m_slots.empty();
    // Layout also runs when the order has not changed, for example after scrolling; no spring is
    // started then.
    const std::optional<Animation> animation =
        order != m_order && !first ? std::optional(gridSpring()) : std::nullopt;

    // A leaving slot is dropped from the map at once and finishes its fade alone. If its id
    // returns meanwhile, a new tile is made for it.
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            it->second->leave(animation);
            it = m_slots.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < int(items.size()); ++i) {
        const ShelfItem& item = items[std::size_t(i)];
        const QPointF at = shelf::tilePosition(i);
        if (const auto it = m_slots.find(item.id); it != m_slots.end()) {
            it->second->moveTo(at, animation);
            continue;
        }
        const QUuid id = item.id;
        // Positional initialisation: the order must match the fields of ShelfTile::Inputs.
        ShelfTile::Inputs inputs{
            item,
            [this, id] { return m_page.selection().contains(id); },
            [this, id] {
                const auto& list = m_page.store().items();
                const auto found = std::find_if(list.begin(), list.end(),
                                                [&](const ShelfItem& i) { return i.id == id; });
                return found == list.end() ? 0 : int(found - list.begin());
            },
            [this, item, id](Qt::KeyboardModifiers modifiers) {
                const auto& list = m_page.store().items();
                const auto found = std::find_if(list.begin(), list.end(),
                                                [&](const ShelfItem& i) { return i.id == id; });
                // A tap on an item that has left the store is dropped.
                if (found != list.end()) m_page.tap(item, int(found - list.begin()), modifiers);
            },
            [this, item] { m_page.remove({item}); },
            [this] {
                if (m_page.actions().onUse) m_page.actions().onUse();
            }};
        // The content item owns the slot as its parent; m_slots only finds it by id.
        auto* slot = new Slot(new ShelfTile(m_page.store(), std::move(inputs)), m_content);
        slot->enter(at, animation);
        m_slots.emplace(item.id, slot);
    }
    // Stored only now, since the choice of animation above compares with the previous order.
    m_order = std::move(order);

    const double viewport = m_viewport.get();
    const bool scrolling = shelf::scrolls(items.size());
    // Scrolling clips the rows; without it nothing leaves the frame and the badges and
    // the hover growth may reach past it.
    setFlag(ItemClipsChildrenToShape, scrolling);
    // Without this, a grid that shrank below the scrolling limit would stay shifted up.
    if (!scrolling && m_offset.peek() != 0) m_offset.set(0);
    m_content->setPos(0, -m_offset.get());
    return {0, 0, ShelfPageView::width, scrolling ? viewport : shelf::gridHeight(items.size())};
}

} // namespace velmora
