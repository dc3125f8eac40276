// One shelf item in the page's grid: its picture and name, a highlight under the
// pointer, a check badge while selected and a remove button while hovered. A click goes
// to the page, a drag takes this one file out, a secondary click offers the file's
// actions. The tile's identity is its item's.
#pragma once

#include "core/Scheduler.h"
#include "shelf/ShelfItem.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <QImage>

#include <functional>
#include <memory>

class QMenu;

namespace velmora {

class ShelfStore;

class ShelfTile final : public ObservedItem {
public:
    struct Inputs {
        ShelfItem item;
        std::function<bool()> isSelected;
        // The item's position in the shelf's list.
        std::function<int()> index;
        // The page's click handler, given the click's modifier keys.
        std::function<void(Qt::KeyboardModifiers)> onTap;
        std::function<void()> onRemove;
        std::function<void()> onUse;
    };

    ShelfTile(ShelfStore& shelf, Inputs inputs, QGraphicsItem* parent = nullptr);
    ~ShelfTile() override;

    const ShelfItem& item() const { return m_inputs.item; }
    bool isHovered() const { return m_isHovered.get(); }
    void setHovered(bool hovered);
    QString name() const;
    QString helpText() const;
    // The file's kind in words ("PDF document"), as the desktop names it.
    QString kind() const;
    // The remove button's item (hover help and click).
    QGraphicsObject* removeButton() const;

    // How long a tile says that nothing could show its file, in place of its name.
    static constexpr double unshownSeconds = 4;
    static QString unshownText();
    // "Show in File Manager" found nothing to show the file: the tile says so for a while.
    void sayUnshown();
    bool saysUnshown() const { return m_unshown.peek(); }

    // The secondary-click menu; its actions run on this tile's item alone.
    std::unique_ptr<QMenu> contextMenu();
    // Starts the drag of this tile's file.
    void drag(double scale = 1);

    QPainterPath shape() const override;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    class Badge;
    void applyScale();
    QImage picture() const;

    ShelfStore& m_shelf;
    Inputs m_inputs;
    Observable<bool> m_isHovered{false};
    AnimatedValue<double> m_hover;
    AnimatedValue<double> m_selected;
    Badge* m_check;
    Badge* m_remove;
    Observable<bool> m_unshown{false};
    ScheduledTask m_unshownEnds;
    bool m_pressDragged = false;
    QPointF m_pressAt;
    // The picture's shadow, made once per picture.
    mutable qint64 m_shadowKey = 0;
    mutable QImage m_shadow;
};

} // namespace velmora
