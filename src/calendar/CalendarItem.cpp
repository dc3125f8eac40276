/*
 * Tracks the pointer over the zones a view records while drawing, and keeps a matching set of
 * accessible elements for the parts it draws. A drawing starts with beginZones(), which empties
 * the lists and queues one updateElements() for after the paint; addZone() and speak() then fill
 * them. Hover moves, leaves and new drawings all end in enter(), which maintains the shared
 * hovered event and the tooltip. The paint helpers at the end measure, shorten, wrap and draw text
 * and shapes without any state of their own.
 */
#include "calendar/CalendarItem.h"

#include "calendar/CalendarLayout.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace velmora {

CalendarItem::CalendarItem(QGraphicsItem* parent, HoveredEvent* hovered)
    : ObservedItem(parent)
    , m_hovered(hovered) {
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

CalendarItem::~CalendarItem() = default;

void CalendarItem::beginZones() {
    m_zones.clear();
    m_drawnParts.clear();
    // One queued update serves several drawings, because it reads m_drawnParts as the latest of
    // them left it.
    if (m_updatePending) return;
    m_updatePending = true;
    // Items are not added to the scene while it paints.
    QMetaObject::invokeMethod(this, [this] { updateElements(); }, Qt::QueuedConnection);
}

int CalendarItem::addZone(Zone zone) {
    // The spoken part is taken before the zone is moved into the list, since the move would empty
    // the rect's companions it copies from.
    const int spoken = zone.spoken ? speak(zone.rect, *zone.spoken, zone.click) : -1;
    m_zones.push_back(std::move(zone));
    return spoken;
}

int CalendarItem::speak(const QRectF& rect, Spoken spoken, std::function<void()> press) {
    m_drawnParts.push_back({rect, std::move(spoken), std::move(press)});
    return int(m_drawnParts.size()) - 1;
}

namespace {
// A part is held by an element spoken before it.
bool heldByAnother(const CalendarItem::Spoken& spoken, std::size_t index) {
    // Requiring a smaller index guarantees that the holder's element exists when the held one is
    // made. A part that names itself or a later part is treated as held by the item.
    return spoken.inside >= 0 && std::size_t(spoken.inside) < index;
}
} // namespace

void CalendarItem::updateElements() {
    // Cleared first, so that a drawing started from here on can queue its own update.
    m_updatePending = false;
    // The elements are made again only when their kinds or their nesting change; new
    // words and frames are read from the parts in place.
    const auto shape = [](const std::vector<Part>& parts) {
        std::vector<std::tuple<int, bool, bool, int>> out;
        // Only what is fixed when an element is made belongs here: its role, its parent, and
        // whether it has a selected state or a press at all.
        for (const Part& p : parts)
            out.emplace_back(int(p.spoken.role), p.spoken.selected.has_value(), bool(p.press),
                             p.spoken.inside);
        return out;
    };
    const bool rebuild = shape(m_drawnParts) != shape(m_parts) || m_areas.size() != m_parts.size();
    if (rebuild) {
        // The elements held by another go with it.
        for (std::size_t i = 0; i < m_areas.size(); ++i)
            if (i >= m_parts.size() || !heldByAnother(m_parts[i].spoken, i)) delete m_areas[i];
        m_areas.clear();
    }
    // The elements' callbacks look up m_parts by index when they are called. Without a rebuild the
    // count and the shape are unchanged, so each index still names the matching part with its new
    // words.
    m_parts = m_drawnParts;
    if (rebuild) {
        // The parts the item draws itself lie under its children: they are read first.
        const QList<QGraphicsItem*> children = childItems();
        for (std::size_t i = 0; i < m_parts.size(); ++i) {
            const Spoken& spoken = m_parts[i].spoken;
            const int inside = spoken.inside;
            QGraphicsItem* parent = heldByAnother(spoken, i)
                                        ? static_cast<QGraphicsItem*>(m_areas[std::size_t(inside)])
                                        : this;
            auto* area = new AccessibleArea(parent);
            // Each element goes directly before the same first child, after the ones placed
            // earlier, which keeps the elements in spoken order. stackBefore() needs siblings,
            // hence the check on the parent.
            if (parent == this && !children.isEmpty()) area->stackBefore(children.first());
            auto& declared = AccessibleItem::declare(area, spoken.role)
                                 .name([this, i] { return m_parts[i].spoken.name; })
                                 .value([this, i] { return m_parts[i].spoken.value; })
                                 .description([this, i] { return m_parts[i].spoken.description; });
            if (spoken.selected)
                declared.selected([this, i] { return m_parts[i].spoken.selected.value_or(false); });
            if (m_parts[i].press)
                declared.onPress([this, i] {
                    // Runs a copy: the press may redraw the view.
                    if (const auto press = m_parts[i].press) press();
                });
            m_areas.push_back(area);
        }
    }
    for (std::size_t i = 0; i < m_areas.size(); ++i) {
        m_areas[i]->setRect(m_parts[i].rect);
        // Elements just made have no earlier words to compare with, so changes are announced only
        // for those that were kept.
        if (!rebuild) AccessibleItem::of(m_areas[i])->announceChanges();
    }
    // The zones of this drawing: a row that went from under a resting pointer is hovered
    // no more, and the one that came there is.
    if (m_pointer) enter(zoneAt(*m_pointer));
}

std::optional<CalendarItem::Zone> CalendarItem::zoneAt(QPointF position) const {
    // Searched from the back, so where zones overlap the one added last wins.
    for (auto it = m_zones.rbegin(); it != m_zones.rend(); ++it)
        if (it->rect.contains(position)) return *it;
    return std::nullopt;
}

// Moves the hover from one zone to another, leaving the old one before entering the new. Zones are
// compared by rect, tooltip and event id, so a redraw that repeats the same zone under the pointer
// sets nothing again.
void CalendarItem::enter(const std::optional<Zone>& zone) {
    const auto sameZone = [](const std::optional<Zone>& a, const std::optional<Zone>& b) {
        if (!a || !b) return !a && !b;
        return a->rect == b->rect && a->tooltip == b->tooltip &&
               (a->event ? a->event->id : QString()) == (b->event ? b->event->id : QString());
    };
    if (sameZone(m_inside, zone)) return;
    // The hovered event is shared, so it is cleared only if it is still the one this item set;
    // afterLeaving() keeps a different event that was set since.
    if (m_hovered && m_inside && m_inside->event)
        m_hovered->set(afterLeaving(m_hovered->peek(), *m_inside->event));
    m_inside = zone;
    if (m_hovered && zone && zone->event) m_hovered->set(zone->event);
    setToolTip(zone ? zone->tooltip : QString());
}

void CalendarItem::pointerMoved(QPointF position) {
    m_pointer = position;
    enter(zoneAt(position));
}

void CalendarItem::pointerLeft() {
    m_pointer.reset();
    enter(std::nullopt);
}

bool CalendarItem::clickAt(QPointF position) {
    // The zone is a copy, so its click can redraw the view and clear m_zones while it runs.
    const auto zone = zoneAt(position);
    if (!zone || !zone->click) return false;
    zone->click();
    return true;
}

void CalendarItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
    pointerMoved(event->pos());
}

void CalendarItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
    pointerLeft();
}

void CalendarItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    const auto zone = zoneAt(event->pos());
    // Accepting the press makes this item receive the release as well; ignoring it lets the items
    // beneath have it.
    if (zone && zone->click)
        event->accept();
    else
        event->ignore();
}

void CalendarItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // The zone under the release decides what is clicked, even when the press began over another
    // zone of this item.
    if (boundingRect().contains(event->pos())) clickAt(event->pos());
}

namespace paint {

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath rounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QColor white(double opacity) {
    return withAlpha(Qt::white, opacity);
}

QColor withAlpha(QColor color, double opacity) {
    // The opacity scales the alpha the colour already has: 0.5 applied to a colour at 0.5 gives
    // 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QString elided(const TextStyle& style, const QString& text, double width) {
    if (style.width(text) <= width) return text;
    const QString ellipsis = QStringLiteral("…");
    // Binary search for the longest prefix that still fits with the ellipsis; low is the best
    // length found so far.
    int low = 0, high = int(text.size());
    while (low < high) {
        // Rounded up so that the loop ends: with low 3 and high 4, rounding down would try 3
        // forever.
        const int mid = (low + high + 1) / 2;
        if (style.width(text.left(mid).trimmed() + ellipsis) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    // When not even one character fits, the ellipsis stands alone, or nothing is shown if that is
    // too wide too.
    return low == 0 ? (style.width(ellipsis) <= width ? ellipsis : QString())
                    : text.left(low).trimmed() + ellipsis;
}

double text(QPainter& painter, const TextStyle& style, const QColor& color, const QRectF& box,
            const QString& text, Qt::Alignment alignment) {
    const QString shown = elided(style, text, box.width());
    const double width = style.width(shown);
    double x = box.left();
    if (alignment & Qt::AlignHCenter) x = box.center().x() - width / 2;
    if (alignment & Qt::AlignRight) x = box.right() - width;
    // Centres the span from ascent to descent: with the centre at 20, an ascent of 12 and a
    // descent of 4, the baseline is 24 and the text covers 12 to 28.
    const double baseline = box.center().y() + (style.ascent() - style.descent()) / 2;
    painter.save();
    painter.setPen(color);
    style.draw(painter, QPointF(x, baseline), shown);
    painter.restore();
    return width;
}

void symbol(QPainter& painter, const QString& name, const QRectF& box, double size,
            QFont::Weight weight, const QColor& color) {
    Symbols::shared().draw(painter, name, box.center(), SymbolStyle(size, weight, color));
}

QStringList wrapped(const TextStyle& style, const QString& text, double width, int maxLines) {
    QStringList lines;
    QString rest = text.simplified();
    while (!rest.isEmpty() && lines.size() < maxLines) {
        // The last allowed line takes all the remaining text, so that its ellipsis shows that
        // something was cut.
        if (lines.size() == maxLines - 1 || style.width(rest) <= width) {
            lines << elided(style, rest, width);
            break;
        }
        int cut = -1;
        // Keeps the last space whose preceding text still fits, which fills the line as far as it
        // goes.
        for (int i = 0; i < rest.size(); ++i)
            if (rest[i] == QLatin1Char(' ') && style.width(rest.left(i)) <= width) cut = i;
        // The first word alone is too wide, so the rest is elided on this line and the wrapping
        // stops, even if more lines are allowed.
        if (cut <= 0) {
            lines << elided(style, rest, width);
            break;
        }
        lines << rest.left(cut);
        rest = rest.mid(cut + 1);
    }
    return lines;
}

} // namespace paint

} // namespace velmora
