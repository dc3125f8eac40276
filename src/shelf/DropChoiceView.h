// The two drop targets of the shelf page while files come in: the left zone keeps them on
// the shelf, the right one sends them with AirDrop. The notch's drop handler decides
// the half and performs the drop; this view draws the halves and takes a click on the
// AirDrop zone, which chooses files to send.
#pragma once

#include "shelf/ShelfViewRules.h"
#include "ui/AnimatedValue.h"
#include "ui/KeyframeTrack.h"
#include "ui/ObservedItem.h"

#include <array>
#include <functional>

namespace velmora {

class DropChoiceView final : public ObservedItem {
public:
    class Zone;

    DropChoiceView(std::function<std::optional<DropSide>()> side,
                   std::function<std::optional<shelf::AirDropStatus>()> airDropStatus,
                   std::function<void()> chooseForAirDrop,
                   std::function<bool()> offersAirDrop = {}, QGraphicsItem* parent = nullptr);

    void setSize(QSizeF size) { m_size.set(size); }
    // The Shelf zone (0) and the AirDrop zone (1).
    Zone& zone(int index) const { return *m_zones.at(index); }

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    std::function<std::optional<DropSide>()> m_side;
    std::function<std::optional<shelf::AirDropStatus>()> m_airDropStatus;
    // Without it, the shelf's zone takes the whole width and the AirDrop zone is hidden.
    std::function<bool()> m_offersAirDrop;
    Observable<QSizeF> m_size;
    std::array<Zone*, 2> m_zones{};
};

class DropChoiceView::Zone final : public ObservedItem {
public:
    explicit Zone(QGraphicsItem* parent);

    // Takes the zone's new look, animating what changed.
    void show(const shelf::DropZone& look);
    void setSize(QSizeF size);
    const shelf::DropZone& look() const { return m_look.peek(); }
    // The look, read under observation.
    const shelf::DropZone& shownLook() const { return m_look.get(); }
    // 0 idle to 1 targeted, as drawn now.
    double targeted() const { return m_targeted.value(); }
    // The symbol's scale now (1 at rest, less while it bounces).
    double symbolScale() const { return m_bounce.value(); }
    // How many times the symbol has bounced.
    int bounces() const { return m_bounces; }
    std::function<void()> onClick;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    Observable<shelf::DropZone> m_look;
    Observable<QSizeF> m_size;
    bool m_hasLook = false;
    AnimatedValue<double> m_targeted;
    // The symbol's scale: squeezed and sprung back on each change of the highlight.
    KeyframePlayer<double> m_bounce{1};
    int m_bounces = 0;
    // The symbol and detail being replaced, faded out as the new ones fade in.
    QString m_oldSymbol, m_oldDetail;
    AnimatedValue<double> m_symbolFade{1};
    AnimatedValue<double> m_detailFade{1};
};

} // namespace velmora
