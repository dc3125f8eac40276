// One entry of the agents page's session column: the agent's icon, the title and the
// compact status line on a rounded plate that marks selection and hover.
#pragma once

#include "agents/AgentMonitor.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <functional>

namespace velmora {

class AgentIcon;
class SessionStatus;
struct AgentViewEnvironment;

class SessionRow final : public ObservedItem {
public:
    static constexpr double height = 42;

    SessionRow(AgentMonitor::Session session, bool isSelected, bool isHeld,
               const AgentViewEnvironment& environment, QGraphicsItem* parent = nullptr);

    void set(AgentMonitor::Session session, bool isSelected, bool isHeld);
    void setWidth(double width);

    // A single click on the plate; a context-menu request at a screen point.
    std::function<void()> onTap;
    std::function<void(QPoint)> onMenu;

    bool isHovered() const { return m_isHovered.get(); }
    // The plate's fill as drawn now.
    double shownPlateOpacity() const { return m_plate.value(); }
    // The plate's fill: white at 0.14 selected, 0.08 hovered, else 0.04.
    static double plateOpacity(bool isSelected, bool isHovered);
    // The tooltip: the folder, or the project without one.
    static QString tooltip(const AgentMonitor::Session& session);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QPainterPath shape() const override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    // Where the menu opens when it is asked for without a pointer: under the row.
    QPoint menuPoint() const;

    Observable<AgentMonitor::Session> m_session;
    Observable<bool> m_isSelected;
    Observable<bool> m_isHovered{false};
    // The plate's fill: a change of selection moves it with the selection's spring.
    AnimatedValue<double> m_plate;
    bool m_shownSelected;
    Observable<double> m_width{164};
    AgentIcon* m_icon;
    SessionStatus* m_status;
};

} // namespace velmora
