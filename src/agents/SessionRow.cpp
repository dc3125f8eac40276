/*
 * Shows one session as a rounded plate with an icon, a title and a status line, and reports taps
 * and menu requests through callbacks. The setters and hover events write observables that layout
 * and draw read. Selection and hover show in the plate's opacity, which layout aims and draw
 * paints. Both work out the place of the text with the same sums, so a change to one needs the
 * same change in the other.
 */
#include "agents/SessionRow.h"

#include "agents/AgentIcon.h"
#include "agents/AgentViewEnvironment.h"
#include "agents/AgentViewStyle.h"
#include "agents/SessionStatus.h"
#include "ui/AccessibleItem.h"
#include "ui/TextStyle.h"

#include <QAccessible>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {
constexpr double padding = 8;
constexpr double iconSize = 20;
constexpr double spacing = 8;
constexpr double rowRadius = 10;
const TextStyle titleStyle{12, QFont::DemiBold, false};
constexpr double statusHeight = 13;
} // namespace

// The plate and m_shownSelected start from the given selection, so the first layout finds no
// change to animate.
SessionRow::SessionRow(AgentMonitor::Session session, bool isSelected, bool isHeld,
                       const AgentViewEnvironment& environment, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_session(session)
    , m_isSelected(isSelected)
    , m_plate(plateOpacity(isSelected, false), environment.animations)
    , m_shownSelected(isSelected)
    , m_icon(new AgentIcon(session.agent, iconSize, environment.appIcons, this))
    , m_status(new SessionStatus(session, isHeld, true, environment, this)) {
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setToolTip(tooltip(session));
    // One element: the title with the status line as its value; selecting it is a tap,
    // and its menu opens under it.
    AccessibleItem::declare(this, QAccessible::ListItem)
        .name([this] {
            const AgentMonitor::Session& s = m_session.get();
            return sessionTitle(s.agent, s.project);
        })
        .value([this] { return m_status->currentLook().text; })
        .description([this] { return tooltip(m_session.get()); })
        .selected([this] { return m_isSelected.get(); })
        .ignoresChildren()
        .onSelect([this] {
            if (onTap) onTap();
        })
        .action(QAccessibleActionInterface::showMenuAction(), [this] {
            if (onMenu) onMenu(menuPoint());
        });
}

// The row's bottom left corner in screen coordinates, taken through the scene's first view; a row
// without a scene or view gives (0, 0). mapFromScene answers in the viewport's coordinates, so the
// viewport does the last step.
QPoint SessionRow::menuPoint() const {
    const QGraphicsScene* s = scene();
    if (!s || s->views().isEmpty()) return {};
    const QGraphicsView* view = s->views().constFirst();
    const QPoint inView = view->mapFromScene(mapToScene(QPointF(0, boundingRect().bottom())));
    return view->viewport()->mapToGlobal(inView);
}

void SessionRow::set(AgentMonitor::Session session, bool isSelected, bool isHeld) {
    setToolTip(tooltip(session));
    m_icon->setAgent(session.agent);
    m_status->setSession(session, isHeld);
    // Moving leaves the session's contents unspecified, so the tooltip, icon and status have to
    // read it before this.
    m_session.set(std::move(session));
    m_isSelected.set(isSelected);
}

void SessionRow::setWidth(double width) {
    m_width.set(width);
}

double SessionRow::plateOpacity(bool isSelected, bool isHovered) {
    // Selection wins over hover: a selected row stays at 0.14 under the pointer.
    return isSelected ? 0.14 : isHovered ? 0.08 : 0.04;
}

QString SessionRow::tooltip(const AgentMonitor::Session& session) {
    return session.folder.value_or(session.project);
}

QRectF SessionRow::layout() {
    const bool selected = m_isSelected.get();
    // A change of selection springs, while hover alone passes no animation. A layout that runs
    // while the plate still moves passes the spring again, so that hovering in the middle of it
    // does not cut it short.
    const bool moving = selected != m_shownSelected || m_plate.isAnimating();
    m_plate.set(plateOpacity(selected, m_isHovered.get()),
                moving ? std::optional(Animation::spring(0.3, 0.9)) : std::nullopt);
    m_shownSelected = selected;
    const double width = m_width.get();
    m_icon->setPos(padding, (height - iconSize) / 2);
    // The text starts at 8 + 20 + 8 = 36; a row 200 wide leaves the status 200 - 36 - 8 = 156, and
    // one narrower than 44 leaves it 0.
    const double textX = padding + iconSize + spacing;
    const double textHeight = titleStyle.ascent() + titleStyle.descent() + 1 + statusHeight;
    m_status->setPos(textX,
                     (height - textHeight) / 2 + titleStyle.ascent() + titleStyle.descent() + 1);
    m_status->setMaxWidth(std::max(0.0, width - textX - padding));
    return QRectF(0, 0, width, height);
}

// The scene tests the pointer against this shape, so the corners outside the curve take neither
// hover nor clicks.
QPainterPath SessionRow::shape() const {
    QPainterPath path;
    path.addRoundedRect(boundingRect(), rowRadius, rowRadius);
    return path;
}

void SessionRow::draw(QPainter& painter) {
    const QRectF bounds = boundingRect();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAt(m_plate.value()));
    painter.drawRoundedRect(bounds, rowRadius, rowRadius);

    const AgentMonitor::Session& session = m_session.get();
    const double textX = padding + iconSize + spacing;
    const double textHeight = titleStyle.ascent() + titleStyle.descent() + 1 + statusHeight;
    painter.save();
    // A long title is cut at the right padding. Intersecting keeps a clip the painter already has,
    // and restore takes this one off again.
    painter.setClipRect(QRectF(textX, 0, bounds.width() - textX - padding, bounds.height()),
                        Qt::IntersectClip);
    painter.setPen(Qt::white);
    titleStyle.draw(painter, QPointF(textX, (height - textHeight) / 2 + titleStyle.ascent()),
                    sessionTitle(session.agent, session.project));
    painter.restore();
}

void SessionRow::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
    m_isHovered.set(true);
}

void SessionRow::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
    m_isHovered.set(false);
}

void SessionRow::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Accepting the press makes the row the mouse grabber; without that the release would not come
    // here.
    event->accept();
}

void SessionRow::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // The release arrives even when the pointer has left the row, so dragging off before letting
    // go cancels the tap.
    if (shape().contains(event->pos()) && onTap) onTap();
}

void SessionRow::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
    if (onMenu) onMenu(event->screenPos());
    event->accept();
}

} // namespace velmora
