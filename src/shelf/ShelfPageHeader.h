// The row over the shelf's tiles: the title and count (or the selection chip), the
// drag-out handle, and paste, share, AirDrop and a menu of copy, compress, show and
// remove. Every action works on the page's chosen items.
#pragma once

#include "ui/ObservedItem.h"

#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace velmora {

class FilesDragSource;
class RollingText;
class ShelfPageView;

class ShelfPageHeader final : public ObservedItem {
public:
    class Control;

    ShelfPageHeader(ShelfPageView& page, QGraphicsItem* parent);

    void setWidth(double width) { m_width.set(width); }

    // The controls, for their clicks and hover help.
    Control& titleChip() const { return *m_chip; }
    Control& pasteButton() const { return *m_paste; }
    Control& shareButton() const { return *m_share; }
    Control& airDropButton() const { return *m_airDrop; }
    Control& moreButton() const { return *m_more; }
    FilesDragSource& dragSource() const { return *m_dragSource; }
    QRectF dragHandleRect() const;
    // The title as drawn: "Shelf" and the count, or the selection chip's text.
    QString title() const;
    QString dragLabel() const;
    QString menuSymbol() const;

    // The more menu as it is now.
    std::unique_ptr<QMenu> menu();
    void paste();

protected:
    void declareAccessibility();
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    ShelfPageView& m_page;
    RollingText* m_count;
    class AccessibleArea* m_titleArea = nullptr;
    Observable<double> m_width{0};
    Control* m_chip;
    Control* m_paste;
    Control* m_share;
    Control* m_airDrop;
    Control* m_more;
    FilesDragSource* m_dragSource;
    QRectF m_handle;
    QRectF m_titleRect;
};

// One clickable control of the row, drawn by a function of the header's state.
class ShelfPageHeader::Control final : public ObservedItem {
public:
    using Draw = std::function<void(QPainter&, const QRectF&)>;
    Control(Draw draw, QGraphicsItem* parent);

    void setSize(QSizeF size) { m_size.set(size); }
    // Runs the control's action as a click would.
    void click() {
        if (onClick) onClick(QPoint());
    }
    std::function<bool()> enabled;
    std::function<void(QPoint screenPos)> onClick;

protected:
    QRectF layout() override { return {QPointF(), m_size.get()}; }
    void draw(QPainter& painter) override { m_draw(painter, QRectF(QPointF(), m_size.get())); }
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    Draw m_draw;
    Observable<QSizeF> m_size;
};

} // namespace velmora
