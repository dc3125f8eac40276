/*
 * Draws two zones side by side and animates their changes. The view's layout pulls side, status
 * and offer from its callbacks, turns them into two looks and pushes one to each zone. A zone
 * compares the new look with the one it holds and starts animations for what differs. Its drawing
 * reads only the held look, the size and the animated values, so it can run at any point of an
 * animation.
 */
#include "shelf/DropChoiceView.h"

#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

constexpr double zoneSpacing = 10;
constexpr double cornerRadius = 18;
constexpr double lineWidth = 1.5;
constexpr double stackSpacing = 5;
constexpr double symbolPoints = 22;
const TextStyle titleStyle{13, QFont::DemiBold};
const TextStyle detailStyle{11, QFont::Medium};

// Replaces the colour's own alpha instead of multiplying it.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Blends all four channels, alpha included: from alpha 0.7 to 1, t = 0.5 gives 0.85.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

DropChoiceView::DropChoiceView(std::function<std::optional<DropSide>()> side,
                               std::function<std::optional<shelf::AirDropStatus>()> airDropStatus,
                               std::function<void()> chooseForAirDrop,
                               std::function<bool()> offersAirDrop, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_side(std::move(side))
    , m_airDropStatus(std::move(airDropStatus))
    , m_offersAirDrop(std::move(offersAirDrop)) {
    for (Zone*& zone : m_zones)
        zone = new Zone(this);
    m_zones[1]->setToolTip(
        QCoreApplication::translate("Shelf", "Drop files here, or click to choose files to send"));
    // Must be set before the loop below, which declares a zone a button or static text by whether
    // it has a click action.
    m_zones[1]->onClick = std::move(chooseForAirDrop);
    // Each half reads as its title and detail; the AirDrop half is pressed as it is clicked.
    for (Zone* zone : m_zones) {
        auto& declared =
            AccessibleItem::declare(zone, zone->onClick ? QAccessible::Button : QAccessible::StaticText)
                .name([zone] { return zone->shownLook().title; })
                .value([zone] { return zone->shownLook().detail; })
                .description(zone->toolTip());
        if (zone->onClick)
            declared.onPress([zone] {
                if (zone->onClick) zone->onClick();
            });
    }
}

QRectF DropChoiceView::layout() {
    const QSizeF size = m_size.get();
    const auto status = m_airDropStatus ? m_airDropStatus() : std::nullopt;
    const auto looks = shelf::dropZones(m_side ? m_side() : std::nullopt, status);
    // A send still under way keeps its zone until it ends.
    const bool airDrop = !m_offersAirDrop || m_offersAirDrop() || status;
    // A view 410 wide gives two zones of 200, the second starting at 210. Narrower than the gap,
    // the width stops at 0 instead of going negative.
    const double width =
        airDrop ? std::max(0.0, (size.width() - zoneSpacing) / 2) : size.width();
    for (int i = 0; i < 2; ++i) {
        // A hidden AirDrop zone still takes its size and look, so it is up to date when it shows
        // again.
        m_zones[i]->setVisible(i == 0 || airDrop);
        m_zones[i]->setPos(i * (width + zoneSpacing), 0);
        m_zones[i]->setSize(QSizeF(width, size.height()));
        m_zones[i]->show(looks[i]);
    }
    return {QPointF(), size};
}

DropChoiceView::Zone::Zone(QGraphicsItem* parent)
    : ObservedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    // The highlight grows the zone 3 % about its centre. As the item's own scale, the
    // growth is part of the area the scene repaints, so no edge of it stays behind.
    m_targeted.onPresent = [this] { setScale(1 + 0.03 * m_targeted.value()); };
}

void DropChoiceView::Zone::setSize(QSizeF size) {
    m_size.set(size);
    // The origin has to follow the size, or the highlight would grow the zone about its former
    // centre. A zone of 200 by 100 at 1.03 becomes 206 by 103, reaching 3 past each side and 1.5
    // past top and bottom.
    setTransformOriginPoint(QRectF(QPointF(), size).center());
}

void DropChoiceView::Zone::show(const shelf::DropZone& look) {
    // A copy, because the next line overwrites the held look and the comparisons below need the
    // previous one.
    const shelf::DropZone old = m_look.peek();
    m_look.set(look);
    // The first look is taken at once: there is no earlier one to animate from, and both fades
    // already rest at 1.
    if (!m_hasLook) {
        m_hasLook = true;
        m_targeted.set(look.isTargeted ? 1.0 : 0.0);
        return;
    }
    if (look.isTargeted != old.isTargeted) {
        m_targeted.set(look.isTargeted ? 1.0 : 0.0, Animation::spring(0.3, 0.75));
        // A short bounce of the symbol, on gaining and on losing the highlight: squeezed a
        // little, then sprung back to its size.
        ++m_bounces;
        m_bounce.play(KeyframeTrack<double>(1).cubic(0.82, 0.12).spring(1, 0.3, Spring{0.3, 0.5}));
    }
    // Status changes cross-fade with the page's status animation.
    if (look.symbol != old.symbol) {
        m_oldSymbol = old.symbol;
        // Jumps to 0, then runs to 1. Only one outgoing symbol is kept, so a change in mid-fade
        // starts over with the symbol that was coming in as the one going out.
        m_symbolFade.set(0.0);
        m_symbolFade.set(1.0, Animation::easeInOut(0.25));
    }
    if (look.detail != old.detail) {
        m_oldDetail = old.detail;
        m_detailFade.set(0.0);
        m_detailFade.set(1.0, Animation::easeInOut(0.25));
    }
}

QRectF DropChoiceView::Zone::layout() {
    return {QPointF(), m_size.get()};
}

void DropChoiceView::Zone::draw(QPainter& painter) {
    const shelf::DropZone& look = m_look.get();
    const QRectF bounds(QPointF(), m_size.get());
    // A spring can run past its target: colours and opacities need 0 to 1, while the zone's scale
    // uses the unclamped value and may overshoot.
    const double t = std::clamp(m_targeted.value(), 0.0, 1.0);

    QPainterPath body;
    body.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(body,
                     mix(shelf::dropZoneFill(look, false), shelf::dropZoneFill(look, true), t));
    // Stroked inside the edge: the path inset by half the line.
    const QRectF inset =
        bounds.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPainterPath edge;
    // The radius shrinks with the inset, 18 to 17.25, so the stroke's outer edge follows the
    // filled corner.
    edge.addRoundedRect(inset, cornerRadius - lineWidth / 2, cornerRadius - lineWidth / 2);
    QPen dashed(withAlpha(shelf::dropZoneBorder(look, false), 0.18 * (1 - t)), lineWidth,
                Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dashes in pen widths, so dividing by the line width gives 6 units drawn and 5 left
    // open.
    dashed.setDashPattern({6 / lineWidth, 5 / lineWidth});
    dashed.setMiterLimit(10);
    painter.strokePath(edge, dashed);
    QPen solid(withAlpha(look.tint, 0.8 * t), lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.strokePath(edge, solid);

    // Symbol, title and detail, centred as one stack.
    const double titleHeight = titleStyle.ascent() + titleStyle.descent();
    const double detailHeight = detailStyle.ascent() + detailStyle.descent();
    const double stack = symbolPoints + stackSpacing + titleHeight + stackSpacing + detailHeight;
    double y = bounds.center().y() - stack / 2;
    const double cx = bounds.center().x();

    const QColor symbolColor = mix(withAlpha(Qt::white, 0.7), look.tint, t);
    const double bounce = m_bounce.value();
    const double fade = std::clamp(m_symbolFade.value(), 0.0, 1.0);
    // Reads y by reference, so both symbols must be drawn before y moves down to the title. Moving
    // the origin to the symbol's centre first makes it scale in place.
    auto drawSymbol = [&](const QString& name, double opacity, double scale) {
        if (opacity <= 0.001 || name.isEmpty()) return;
        painter.save();
        painter.setOpacity(opacity);
        painter.translate(cx, y + symbolPoints / 2);
        painter.scale(bounce * scale, bounce * scale);
        Symbols::shared().draw(painter, name, QPointF(),
                               SymbolStyle(symbolPoints, QFont::DemiBold, symbolColor));
        painter.restore();
    };
    // A replaced symbol shrinks away as the new one grows in from 60 %.
    drawSymbol(m_oldSymbol, 1 - fade, 1 - 0.4 * fade);
    // Halfway through, both symbols are at 80 % size and half opacity. At rest the old one has
    // opacity 0 and is skipped.
    drawSymbol(look.symbol, fade, 0.6 + 0.4 * fade);
    y += symbolPoints + stackSpacing;

    painter.setPen(Qt::white);
    // Text is placed by its baseline, hence the ascent added to the top of the row.
    titleStyle.draw(painter,
                    QPointF(cx - titleStyle.width(look.title) / 2, y + titleStyle.ascent()),
                    look.title);
    y += titleHeight + stackSpacing;

    const double detailFade = std::clamp(m_detailFade.value(), 0.0, 1.0);
    auto drawDetail = [&](const QString& text, double opacity) {
        if (opacity <= 0.001 || text.isEmpty()) return;
        painter.setPen(withAlpha(Qt::white, 0.5 * opacity));
        detailStyle.draw(painter,
                         QPointF(cx - detailStyle.width(text) / 2, y + detailStyle.ascent()), text);
    };
    drawDetail(m_oldDetail, 1 - detailFade);
    drawDetail(look.detail, detailFade);
}

void DropChoiceView::Zone::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // An ignored press goes on to whatever lies beneath, and the zone gets no release for it.
    if (!onClick) event->ignore();
}

void DropChoiceView::Zone::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // Acting on release lets the user cancel by dragging off the zone before letting go.
    if (onClick && boundingRect().contains(event->pos())) onClick();
}

} // namespace velmora
