/*
 * Lays out and paints the headphone card: a glow and two lines of text drawn by the card itself,
 * with the 3-D scene and the battery rings as child items above them. Joining a graphics scene
 * starts the glow and the ring filling, once each. Later values come in through update(), which
 * changes, adds or removes the ring row without touching the 3-D scene. Ring widths and the text
 * column are each computed in one place that both layout and drawing use, so what is painted and
 * what is placed stay aligned.
 */
#include "notchui/ProductCard.h"

#include "notchkit/Brand.h"
#include "notchui/ProductScene.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"
#include "ui/TextStyle.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace velmora {

namespace {

const TextStyle nameStyle{15, QFont::DemiBold};
const TextStyle connectedStyle{12, QFont::Medium};
const TextStyle markStyle{9, QFont::Bold};
const TextStyle captionStyle{10, QFont::DemiBold, true};
constexpr double ringGap = 3;  // dial to caption
constexpr double lineGap = 1;  // name to "Connected"
constexpr double blockGap = 7; // the two lines to the rings

// Ascent plus descent without any leading, so that the gaps above are the whole distance between
// the lines.
double exactLineHeight(const TextStyle& style) {
    return style.ascent() + style.descent();
}

} // namespace

// --- battery rings -----------------------------------------------------------------------------

std::vector<BatteryRings::Ring> BatteryRings::rings(const HeadphoneBattery& b) {
    // The order here is the order on screen. A level that is not reported gets no ring, but a
    // reported 0 does; with nothing reported the row is empty.
    std::vector<Ring> result;
    if (b.left) result.push_back({*b.left, QStringLiteral("L"), {}});
    if (b.right) result.push_back({*b.right, QStringLiteral("R"), {}});
    if (b.chargingCase)
        result.push_back({*b.chargingCase, {}, QStringLiteral("rectangle.portrait.inset.filled")});
    if (b.single) result.push_back({*b.single, {}, QStringLiteral("battery.100percent")});
    return result;
}

QColor BatteryRings::levelColor(qint64 level) {
    return level <= 20 ? SystemColors::red() : SystemColors::green();
}

// The number is not clamped, unlike the arc: a level above 100 would be written out as it is
// beside a closed circle.
QString BatteryRings::caption(qint64 level) {
    return QCoreApplication::translate("ProductCard", "%1%").arg(level);
}

// The name is worked out from the marks that rings() sets, so a changed letter or symbol there has
// to be changed here too, or the ring is announced as "Battery".
QString BatteryRings::spokenName(const Ring& ring) {
    if (ring.label == QLatin1String("L"))
        return QCoreApplication::translate("ProductCard", "Left");
    if (ring.label == QLatin1String("R"))
        return QCoreApplication::translate("ProductCard", "Right");
    if (ring.symbol == QLatin1String("rectangle.portrait.inset.filled"))
        return QCoreApplication::translate("ProductCard", "Case");
    return QCoreApplication::translate("ProductCard", "Battery");
}

QRectF BatteryRings::layout() {
    // Each ring is a level of its own: its name, the caption's percentage and the number.
    const auto all = rings(m_battery.get());
    double x = 0;
    // x is captured by reference and moved on by each call, so the areas have to be visited in
    // index order to line up with the drawn rings.
    AccessibleArea::keep(this, m_areas, int(all.size()), [&](AccessibleArea& area, int i) {
        const Ring& ring = all[std::size_t(i)];
        const double w = ringWidth(ring);
        area.setRect(QRectF(x, 0, w, size().height()));
        x += w + spacing;
        // Read live, so that a new level is announced.
        const auto level = [this, i] {
            // The battery may report fewer levels by the time this is read, so an index that no
            // longer exists gives 0 instead of reading past the end.
            const auto now = rings(m_battery.get());
            return std::size_t(i) < now.size() ? now[std::size_t(i)].level : 0;
        };
        AccessibleItem::declare(&area, QAccessible::ProgressBar)
            .name(spokenName(ring))
            .value([level] { return caption(level()); })
            .range([level] { return double(level()); }, 0, 100, 1);
    });
    return QRectF(QPointF(), size());
}

BatteryRings::BatteryRings(HeadphoneBattery battery, const ActivityEnvironment& env,
                           QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_env(env)
    , m_battery(std::move(battery))
    , m_filled(0, env.animations) {
    // Made inside a card already on screen, the scene change came before this type.
    if (scene()) start();
}

// Runs once per row, from the constructor or from the first scene change, whichever finds a scene.
// A row moved to another scene does not fill again, and setBattery() leaves the filling alone.
void BatteryRings::start() {
    if (m_started) return;
    m_started = true;
    m_filled.set(1, Animation::spring(0.9, 1.0).delay(0.45));
}

QVariant BatteryRings::itemChange(GraphicsItemChange change, const QVariant& value) {
    // This change is also sent when the item leaves a scene, and scene() is null then.
    if (change == ItemSceneHasChanged && scene()) start();
    return ObservedItem::itemChange(change, value);
}

// A caption wider than the 26 dial widens its ring's slot, so neighbouring captions keep their
// spacing.
double BatteryRings::ringWidth(const Ring& ring) const {
    return std::max(dial, captionStyle.width(caption(ring.level)));
}

QSizeF BatteryRings::size() const {
    const auto all = rings(m_battery.get());
    double width = 0;
    for (const Ring& ring : all)
        width += ringWidth(ring);
    // Spacing goes only between rings: two at dial width take 26 + 12 + 26 = 64. The check for an
    // empty row matters because size() - 1 would wrap around on an unsigned zero.
    if (!all.empty()) width += spacing * double(all.size() - 1);
    return {width, dial + ringGap + exactLineHeight(captionStyle)};
}

void BatteryRings::draw(QPainter& painter) {
    // Clamped so that a spring running past its target cannot draw more than the level.
    const double filled = std::clamp(m_filled.value(), 0.0, 1.0);
    double x = 0;
    for (const Ring& ring : rings(m_battery.get())) {
        const double w = ringWidth(ring);
        const QPointF centre(x + w / 2, dial / 2);
        // The circle is inset by half the pen's width of 3, so the stroke's outer edge just
        // reaches the 26 dial.
        const QRectF circle(centre - QPointF(dial / 2 - 1.5, dial / 2 - 1.5),
                            QSizeF(dial - 3, dial - 3));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SystemColors::white(0.15), 3, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(circle);
        // From the top, clockwise, as far as the level (a closed circle at 100).
        const double sweep = std::clamp(double(ring.level), 0.0, 100.0) / 100 * filled;
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, hence the
        // start at 90 * 16 and the negative span. Level 50 with the filling half done gives a
        // sweep of 0.25, a span of -1440 or a quarter turn. At a sweep of 0 only the grey track
        // shows.
        if (sweep > 0) {
            painter.setPen(QPen(levelColor(ring.level), 3, Qt::SolidLine, Qt::RoundCap));
            if (sweep >= 1)
                painter.drawEllipse(circle);
            else
                painter.drawArc(circle, 90 * 16, -int(std::round(sweep * 360 * 16)));
        }
        // The baseline is lowered by half of ascent minus descent to centre the letter's line on
        // the dial: with 9 and 3 it lies 3 below the centre, and the line reaches 6 either way.
        if (!ring.label.isEmpty()) {
            painter.setPen(SystemColors::white(0.8));
            const double tw = markStyle.width(ring.label);
            markStyle.draw(
                painter,
                {centre.x() - tw / 2, centre.y() + (markStyle.ascent() - markStyle.descent()) / 2},
                ring.label);
        } else if (!ring.symbol.isEmpty()) {
            Symbols::shared().draw(painter, ring.symbol, centre,
                                   {9, QFont::Bold, SystemColors::white(0.8)});
        }
        const QString text = caption(ring.level);
        painter.setPen(SystemColors::white(0.75));
        captionStyle.draw(
            painter,
            {centre.x() - captionStyle.width(text) / 2, dial + ringGap + captionStyle.ascent()},
            text);
        x += w + spacing;
    }
}

// --- the card ----------------------------------------------------------------------------------

ProductCardView::ProductCardView(HeadphoneProduct product, QString name,
                                 std::optional<HeadphoneBattery> battery, double notchHeight,
                                 const ActivityEnvironment& env, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_env(env)
    , m_product(product)
    , m_name(std::move(name))
    , m_notchHeight(notchHeight)
    , m_glow(0, env.animations)
    , m_scene(new ProductSceneView(product, env, this)) {
    m_scene->setPos(leadingPadding, rowTop(notchHeight));
    // Forwarded through a lambda that reads the card's own callback when the entrance begins, so
    // it can be set after construction.
    m_scene->onEntrance = [this] {
        if (onEntrance) onEntrance();
    };
    if (battery) m_rings = new BatteryRings(*battery, env, this);
    // The device with its state; the rings are its children.
    AccessibleItem::declare(this, QAccessible::Grouping)
        .name([this] { return m_name.get(); })
        .value(QCoreApplication::translate("ProductCard", "Connected"));
}

// A band of 32 gives 132. Without a band the height is 112, and rowTop() places the row 6 down,
// half of the extra 12.
double ProductCardView::cardHeight(double notchHeight) {
    return notchHeight > 0 ? notchHeight + rowHeight : rowHeight + 12;
}

double ProductCardView::rowTop(double notchHeight) {
    return notchHeight > 0 ? notchHeight : 6;
}

QVariant ProductCardView::itemChange(GraphicsItemChange change, const QVariant& value) {
    // The flag keeps the glow from starting over if the card is later taken out of its scene and
    // put back.
    if (change == ItemSceneHasChanged && scene() && !m_started) {
        // The glow comes up whether or not motion is reduced.
        m_started = true;
        m_glow.set(1, Animation::easeOut(1.2).delay(0.2));
    }
    return ObservedItem::itemChange(change, value);
}

void ProductCardView::update(const QString& name, const std::optional<HeadphoneBattery>& battery) {
    m_name.set(name);
    if (battery && m_rings) {
        m_rings->setBattery(*battery);
    } else if (battery) {
        // The new row is built as a child of a card that may already be on screen, in which case
        // its constructor starts the filling.
        m_rings = new BatteryRings(*battery, m_env, this);
    } else if (m_rings) {
        // Deleting the item also takes it off the card; the pointer is cleared because layout,
        // textColumn() and rings() go by it.
        delete m_rings;
        m_rings = nullptr;
    }
    // The ring pointer is not an Observable, and a row that comes, goes or changes size shifts the
    // centred text column.
    invalidateLayout();
}

double ProductCardView::textWidth() const {
    // The same left edge as in textColumn(); the two sums have to change together. A card too
    // narrow for any text gives 0, not a negative width.
    const double left = leadingPadding + ProductSceneView::width + 16;
    return std::max(0.0, m_width.get() - left - trailingPadding);
}

QString ProductCardView::shownName() const {
    return QFontMetricsF(nameStyle.font())
        .elidedText(m_name.get(), Qt::ElideRight, std::max(0.0, textWidth()));
}

QRectF ProductCardView::textColumn() const {
    // The lines and any rings are centred in the row as one block. A block 80 high under a band of
    // 32 starts at 32 + (100 - 80) / 2 = 42, and without rings the two lines move down to the
    // middle.
    double height = exactLineHeight(nameStyle) + lineGap + exactLineHeight(connectedStyle);
    if (m_rings) height += blockGap + m_rings->size().height();
    const double top = rowTop(m_notchHeight) + (rowHeight - height) / 2;
    return {leadingPadding + ProductSceneView::width + 16, top, textWidth(), height};
}

QRectF ProductCardView::layout() {
    const QRectF column = textColumn();
    if (m_rings) {
        // Aligned to the column's bottom, which leaves exactly blockGap between "Connected" and
        // the dials.
        m_rings->setPos(column.left(), column.bottom() - m_rings->size().height());
        m_rings->setVisible(true);
    }
    return {0, 0, m_width.get(), cardHeight(m_notchHeight)};
}

void ProductCardView::draw(QPainter& painter) {
    // The glow behind the model.
    const QPointF centre(leadingPadding + ProductSceneView::width / 2,
                         rowTop(m_notchHeight) + ProductSceneView::height / 2);
    QColor violet = Brand::colors()[1];
    violet.setAlphaF(float(0.55 * std::clamp(m_glow.value(), 0.0, 1.0)));
    // The colour fades out at a radius of 62, inside the 128-wide square filled below, so the
    // square's edges do not show.
    QRadialGradient gradient(centre, 62, centre, 2);
    gradient.setColorAt(0, violet);
    gradient.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(centre - QPointF(64, 64), QSizeF(128, 128)), gradient);

    const QRectF column = textColumn();
    painter.setPen(Qt::white);
    // Text is drawn from baselines, so each line adds its ascent to its top. The steps match the
    // heights summed in textColumn(), which is what keeps the text clear of the rings.
    const double nameBaseline = column.top() + nameStyle.ascent();
    nameStyle.draw(painter, {column.left(), nameBaseline}, shownName());
    painter.setPen(SystemColors::white(0.55));
    connectedStyle.draw(
        painter,
        {column.left(), nameBaseline + nameStyle.descent() + lineGap + connectedStyle.ascent()},
        QCoreApplication::translate("ProductCard", "Connected"));
}

} // namespace velmora
