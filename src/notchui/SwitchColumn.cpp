/*
 * Draws a column of symbol rows behind a fixed window and scrolls it to the selected row. The
 * constructor and setSelected() both go through roll(), which moves one fractional row number,
 * m_position, and draw() derives the place and opacity of the rows from that number. focusItems()
 * supplies the rows of a Focus column together with the lookup that turns a mode identifier into a
 * row.
 */
#include "notchui/SwitchColumn.h"

#include "ui/Symbols.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
const char* const builtInModes[] = {
    "com.apple.donotdisturb.mode.default",
    "com.apple.focus.personal-time",
    "com.apple.focus.work",
    "com.apple.sleep.sleep-mode",
    "com.apple.donotdisturb.mode.driving",
    "com.apple.focus.reduce-interruptions",
};
} // namespace

// Rows are told apart by style name, not identifier, so a `mode` that shares a built-in style name
// adds no row. The lookup adds 1 because row 0 is the off symbol; a name that is not found gives
// names.size(), which is the last row.
SwitchColumn::FocusItems SwitchColumn::focusItems(const QString& mode) {
    QStringList modes;
    QStringList names;
    for (const char* id : builtInModes) {
        modes << QString::fromLatin1(id);
        names << FocusStyle(modes.back()).name;
    }
    if (!names.contains(FocusStyle(mode).name)) {
        modes << mode;
        names << FocusStyle(mode).name;
    }
    FocusItems result;
    result.items.push_back({QStringLiteral("circle.slash"), Qt::white});
    for (const QString& id : modes) {
        const FocusStyle style(id);
        result.items.push_back({style.symbol, style.color});
    }
    // The names are captured by value because the lookup is used after this call returns.
    result.index = [names](const QString& identifier) {
        const qsizetype found = names.indexOf(FocusStyle(identifier).name);
        return found < 0 ? int(names.size()) : int(found) + 1;
    };
    return result;
}

SwitchColumn::SwitchColumn(const ActivityEnvironment& env, std::vector<Item> items, int selected,
                           int from, Geometry geometry, QGraphicsItem* parent)
    : ActivityPiece(parent)
    , m_env(env)
    , m_items(std::move(items))
    , m_selected(selected)
    , m_from(from)
    , m_geometry(geometry)
    , m_position(from, env.animations) {
    roll();
}

SwitchColumn::~SwitchColumn() = default;

void SwitchColumn::setSelected(int selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    roll();
}

Animation SwitchColumn::rollAnimation() const {
    return m_env.reduceMotion() ? Animation::easeInOut(0.2) : Animation::spring(0.42, 0.9);
}

// m_hasPosition is set before the pause ends, so a selection made during the pause skips the
// first-run branch and rolls at once from m_from.
void SwitchColumn::roll() {
    // A new selection replaces a first roll that is still waiting.
    m_wait.cancel();
    if (!m_hasPosition) {
        // The first run shows the starting row a moment before it rolls.
        m_hasPosition = true;
        m_position.set(m_from);
        const Duration pause = m_env.reduceMotion() ? Duration::zero() : seconds(0.16);
        m_wait =
            m_env.scheduler.after(pause, [this] { m_position.set(m_selected, rollAnimation()); });
        return;
    }
    m_position.set(m_selected, rollAnimation());
}

std::optional<double> SwitchColumn::position() const {
    if (!m_hasPosition) return std::nullopt;
    return m_position.value();
}

// A row at the centre is fully opaque, its neighbour 0.45, and a row two or more away is clamped
// to 0.
double SwitchColumn::rowOpacity(int i, double p) {
    return std::max(0.0, 1 - 0.55 * std::abs(i - p));
}

// With three rows 22 apart the shift is 22 at p = 0, 0 at p = 1 and -22 at p = 2.
double SwitchColumn::offset(double p) const {
    return ((double(m_items.size()) - 1) * 0.5 - p) * m_geometry.spacing;
}

// The widest symbol sets the width, so rolling between rows does not resize the column.
QSizeF SwitchColumn::idealSize() const {
    double width = 0;
    for (const Item& item : m_items)
        width =
            std::max(width, Symbols::shared()
                                .path(item.symbol, SymbolStyle(m_geometry.size, QFont::DemiBold))
                                .boundingRect()
                                .width());
    return {std::ceil(std::max(width, m_geometry.size * 1.25)), m_geometry.viewport};
}

void SwitchColumn::draw(QPainter& painter) {
    const QRectF window = boundingRect();
    const double p = m_position.value();
    // Row i's centre, with the column centred on the window and shifted to bring row p
    // to the middle.
    const double stackTop =
        window.center().y() - double(m_items.size()) * m_geometry.spacing / 2 + offset(p);

    // The rows get a layer of their own, at double resolution, so that the end fade erases the
    // symbols and not what is already painted behind them.
    QImage layer(window.size().toSize() * 2, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(2);
    layer.fill(Qt::transparent);
    {
        QPainter rows(&layer);
        rows.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < int(m_items.size()); ++i) {
            const double opacity = rowOpacity(i, p);
            if (opacity <= 0) continue;
            rows.setOpacity(opacity);
            const QPointF centre(window.width() / 2, stackTop + (i + 0.5) * m_geometry.spacing);
            Symbols::shared().draw(rows, m_items[i].symbol, centre,
                                   SymbolStyle(m_geometry.size, QFont::DemiBold, m_items[i].color));
        }
        if (m_geometry.fadesEnds) {
            QLinearGradient fade(0, 0, 0, window.height());
            fade.setColorAt(0, Qt::transparent);
            fade.setColorAt(0.3, Qt::black);
            fade.setColorAt(0.7, Qt::black);
            fade.setColorAt(1, Qt::transparent);
            // The opacity still holds the value of the last row drawn, which would weaken the mask
            // and dim the whole column.
            rows.setOpacity(1);
            rows.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            rows.fillRect(QRectF(QPointF(), window.size()), fade);
        }
    }
    // Drawing into the window's own image clips the column to it.
    painter.drawImage(window.topLeft(), layer);
}

} // namespace velmora
