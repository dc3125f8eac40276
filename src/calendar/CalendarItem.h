// The base of the calendar and meeting views: an observed item that records, while it
// draws, the rectangles that react to the pointer (an event to hover, an action to run
// on click, a tooltip), and a few drawing helpers they share.
#pragma once

#include "calendar/CalendarEvent.h"
#include "core/Observable.h"
#include "ui/ObservedItem.h"
#include "ui/TextStyle.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

using HoveredEvent = Observable<std::optional<CalendarEvent>>;

class CalendarItem : public ObservedItem {
public:
    explicit CalendarItem(QGraphicsItem* parent = nullptr, HoveredEvent* hovered = nullptr);

    struct Zone {
        QRectF rect;
        std::optional<CalendarEvent> event; // hovering sets the page's hovered event
        std::function<void()> click;
        QString tooltip;
    };

    // The pointer in item coordinates: the same paths the scene's events take.
    void pointerMoved(QPointF position);
    void pointerLeft();
    // Runs the click of the topmost zone under `position`; false when there is none.
    bool clickAt(QPointF position);
    const std::vector<Zone>& zones() const { return m_zones; }
    std::optional<Zone> zoneAt(QPointF position) const;

protected:
    // Called at the start of draw(): the zones are those the last drawing made.
    void beginZones() { m_zones.clear(); }
    void addZone(Zone zone) { m_zones.push_back(std::move(zone)); }

    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

    HoveredEvent* m_hovered;

private:
    void enter(const std::optional<Zone>& zone);
    std::optional<Zone> m_inside;
    std::vector<Zone> m_zones;
};

// Drawing helpers shared by the calendar views.
namespace paint {

QPainterPath capsule(const QRectF& rect);
QPainterPath rounded(const QRectF& rect, double radius);
QColor white(double opacity);
QColor withAlpha(QColor color, double opacity);
// Shortens `text` with an ellipsis to fit `width`.
QString elided(const TextStyle& style, const QString& text, double width);
// Draws one line in `box`, vertically centred, aligned left, centred or right; cut to
// the box's width with an ellipsis. Returns the width drawn.
double text(QPainter& painter, const TextStyle& style, const QColor& color, const QRectF& box,
            const QString& text, Qt::Alignment alignment = Qt::AlignLeft);
// A design symbol centred in `box`.
void symbol(QPainter& painter, const QString& name, const QRectF& box, double size,
            QFont::Weight weight, const QColor& color);
// Lines that fit `width`, breaking at spaces, at most `maxLines` (the last elided).
QStringList wrapped(const TextStyle& style, const QString& text, double width, int maxLines);

} // namespace paint

} // namespace velmora
