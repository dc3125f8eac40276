/*
 * Holds the shelf page's rules as free functions: which items an action applies to, where tiles
 * go, how high things are, and which texts and colours they get. They keep no state; results
 * follow from the arguments, the shared layout constants, the translations and the application's
 * palette. The grid takes tile positions and its scrolling limit from here, and the tiles their
 * fill and name lines, so a change to a rule reaches all of its users.
 */
#include "shelf/ShelfViewRules.h"

#include "ui/TextStyle.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velmora::shelf {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("Shelf", text);
}

bool isSelected(const ShelfItem& item, const QSet<QUuid>& selection) {
    return selection.contains(item.id);
}

// Rounds up: with six columns, 7 items give (7 + 5) / 6 = 2 rows, and none give 0.
int rowsFor(std::size_t count) {
    return int((count + columns - 1) / columns);
}

// The lines `text` wraps into at `width`.
QStringList wrap(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where possible, but also inside a long name without spaces.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's start and length are read, as it decides how
        // much text the line takes.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

// No selection means everything. So does a selection holding only ids that are no longer on the
// shelf. The result keeps the shelf's order, not the order of selecting.
std::vector<ShelfItem> chosen(const std::vector<ShelfItem>& items, const QSet<QUuid>& selection) {
    std::vector<ShelfItem> picked;
    std::copy_if(items.begin(), items.end(), std::back_inserter(picked),
                 [&](const ShelfItem& item) { return isSelected(item, selection); });
    return picked.empty() ? items : picked;
}

bool hasSelection(const std::vector<ShelfItem>& items, const QSet<QUuid>& selection) {
    // Checked against the items, so ids left over from removed files do not count as a selection.
    return std::any_of(items.begin(), items.end(),
                       [&](const ShelfItem& item) { return isSelected(item, selection); });
}

bool togglesSelection(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
}

bool showsDropZones(bool isDraggingFiles, bool isDropTargeted, std::size_t count,
                    std::optional<AirDropStatus> airDropStatus) {
    return isDraggingFiles || isDropTargeted || count == 0 || airDropStatus.has_value();
}

double pageHeight(std::size_t count) {
    if (count == 0) return 104;
    // Stops growing at visibleRows; past that the grid scrolls inside the page.
    const int rows = std::min(visibleRows, rowsFor(count));
    return headerHeight + headerGap + tileHeight * rows + gridSpacing * (rows - 1);
}

// Fills row by row: with six columns, index 7 is column 1 of row 1.
QPointF tilePosition(int index) {
    return {(index % columns) * (tileWidth + gridSpacing),
            (index / columns) * (tileHeight + gridSpacing)};
}

double gridHeight(std::size_t count) {
    const int rows = rowsFor(count);
    // Counts all rows, including those scrolled out of view. An empty grid needs its own case, or
    // the formula would give minus one gap.
    return rows == 0 ? 0 : tileHeight * rows + gridSpacing * (rows - 1);
}

bool scrolls(std::size_t count) {
    return count >= scrollingFrom;
}

HeaderTexts headerTexts(bool hasSelection, std::size_t chosenCount) {
    const QString n = QString::number(chosenCount);
    // The count appears only in the texts for a selection, so it has no effect here.
    if (!hasSelection)
        return {tr("Shelf"),          tr("Drag all"),           tr("Share all"),  tr("Send all with KDE Connect"),
                tr("Copy All Files"), tr("Compress All Files"), tr("Clear Shelf")};
    return {tr("%1 selected").arg(n),       tr("Drag %1").arg(n),
            tr("Share the selected files"), tr("Send the selected files with KDE Connect"),
            tr("Copy Selected Files"),      tr("Compress Selected Files"),
            tr("Remove Selected Files")};
}

QString menuSymbol(bool isCompressing) {
    return isCompressing ? QStringLiteral("hourglass") : QStringLiteral("ellipsis");
}

QColor accentColor() {
    // The desktop's selection colour stands for the system accent.
    QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    // Callers set their own opacity, so one from the palette must not remain.
    accent.setAlpha(255);
    return accent;
}

QColor tileFill(bool isSelected, bool isHovered) {
    QColor fill = isSelected ? accentColor() : QColor(Qt::white);
    // Selection wins over hover.
    fill.setAlphaF(isSelected ? 0.35 : isHovered ? 0.12 : 0.06);
    return fill;
}

QColor tileBorder(bool isSelected) {
    return isSelected ? accentColor() : QColor(Qt::transparent);
}

// Shortens a name in the middle, so its start and its extension stay readable. A binary search
// finds how many characters can stay: a name of 20 first tries 9, the first 5 and the last 4, then
// searches higher if that fits and lower if not.
QStringList tileNameLines(const QString& name, const TextStyle& style, double width) {
    const QFont font = style.font();
    QStringList lines = wrap(name, font, width);
    if (lines.size() <= 2) return lines;
    // Keep as much of both ends as still fits in two lines.
    const QString ellipsis = QStringLiteral("…");
    // The whole name is known not to fit, so at most all but one character are tried.
    int low = 0, high = int(name.size()) - 1;
    // The result if not even one character fits beside the ellipsis.
    QStringList best = wrap(ellipsis, font, width);
    while (low <= high) {
        const int keep = (low + high) / 2;
        const int head = (keep + 1) / 2, tail = keep / 2;
        const QStringList tried = wrap(name.left(head) + ellipsis + name.right(tail), font, width);
        if (tried.size() <= 2) {
            best = tried;
            low = keep + 1;
        } else {
            high = keep - 1;
        }
    }
    return best;
}

std::array<DropZone, 2> dropZones(std::optional<DropSide> side,
                                  std::optional<AirDropStatus> airDropStatus) {
    const QColor blue = QColor::fromRgbF(0.25f, 0.6f, 1.0f);
    DropZone shelfZone{tr("Shelf"), tr("Keep them here"),
                       QStringLiteral("tray.and.arrow.down.fill"), QColor(Qt::white),
                       side == DropSide::shelf};
    // With no side under the pointer, a running transfer keeps this zone highlighted; hovering
    // over the shelf side takes the highlight away.
    DropZone airDrop{tr("KDE Connect"), tr("Send them nearby"),
                     QStringLiteral("dot.radiowaves.left.and.right"), blue,
                     side == DropSide::airDrop || (!side && airDropStatus)};
    if (airDropStatus == AirDropStatus::waiting) airDrop.detail = tr("Pick who gets them");
    if (airDropStatus == AirDropStatus::sent) {
        airDrop.detail = tr("Sent");
        airDrop.symbol = QStringLiteral("checkmark.circle.fill");
    }
    return {shelfZone, airDrop};
}

QColor dropZoneFill(const DropZone& zone, bool targeted) {
    QColor fill = targeted ? zone.tint : QColor(Qt::white);
    // A targeted white zone gets 0.14, a tinted one 0.30.
    fill.setAlphaF(!targeted ? 0.05 : zone.tint == QColor(Qt::white) ? 0.14 : 0.30);
    return fill;
}

QColor dropZoneBorder(const DropZone& zone, bool targeted) {
    QColor border = targeted ? zone.tint : QColor(Qt::white);
    border.setAlphaF(targeted ? 0.8 : 0.18);
    return border;
}

QString hintLabel(int count) {
    if (count == 1) return tr("One file on the shelf");
    return tr("%1 files on the shelf").arg(count);
}

QRectF dragItemFrame(int index, QPointF p) {
    // Each of the first four items is shifted 4 points down and right; later ones share the
    // fourth's frame. For a pointer at (100, 100), index 2 starts at (88, 88) and index 5 at (92,
    // 92).
    const double d = 4 * std::min(index, 3);
    return {p.x() - 20 + d, p.y() - 20 + d, 40, 40};
}

bool dragItemHasImage(int index) {
    // Matches the frames above: from index 4 on, a picture would lie exactly over the fourth.
    return index < 4;
}

} // namespace velmora::shelf
