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
#include <qaccessible_base.h>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class AccessibleArea;

using HoveredEvent = Observable<std::optional<CalendarEvent>>;

class CalendarItem : public ObservedItem {
public:
    explicit CalendarItem(QGraphicsItem* parent = nullptr, HoveredEvent* hovered = nullptr);
    ~CalendarItem() override;

    // What a screen reader hears of a part the view draws: one element over the part's
    // frame. A zone's click is the element's press.
    struct Spoken {
        QAccessible::Role role = QAccessible::StaticText;
        QString name;
        QString value = {};
        QString description = {};
        std::optional<bool> selected = {}; // set for the parts that can be chosen
        int inside = -1;                   // the element (as speak() numbered it) that holds it
    };

    struct Zone {
        QRectF rect;
        std::optional<CalendarEvent> event = {}; // hovering sets the page's hovered event
        std::function<void()> click = {};
        QString tooltip = {};
        std::optional<Spoken> spoken = {};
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
    // Called at the start of draw(): the zones and the spoken parts are those the last
    // drawing made. The elements follow once the drawing is over.
    void beginZones();
    // Returns the number of its spoken part (-1 without one).
    int addZone(Zone zone);
    // A part read but not clicked (a text, a container); returns its number.
    int speak(const QRectF& rect, Spoken spoken, std::function<void()> press = {});

    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

    HoveredEvent* m_hovered;

private:
    void enter(const std::optional<Zone>& zone);
    void updateElements();

    struct Part {
        QRectF rect;
        Spoken spoken;
        std::function<void()> press;
    };
    std::optional<Zone> m_inside;
    // Where the pointer rests on the item (none while it is elsewhere): a drawing that
    // moves or drops the zone under it changes what it hovers.
    std::optional<QPointF> m_pointer;
    std::vector<Zone> m_zones;
    std::vector<Part> m_drawnParts, m_parts;
    std::vector<AccessibleArea*> m_areas;
    bool m_updatePending = false;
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
