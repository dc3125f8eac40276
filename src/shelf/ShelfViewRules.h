// What the shelf's views show, worked out without drawing: the chosen items, the grid,
// the page height, the header's texts, the looks of tiles and drop zones and the hint's
// label. The views only draw what these say.
#pragma once

#include "notchkit/DropSide.h"
#include "shelf/AirDropStatus.h"
#include "shelf/ShelfItem.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace velmora {

struct TextStyle;

namespace shelf {

inline constexpr int columns = 6;
inline constexpr double tileWidth = 64;
inline constexpr double tileHeight = 76;
inline constexpr double gridSpacing = 8;
inline constexpr double headerHeight = 24;
inline constexpr double headerGap = 8;
// 18 items are three full rows; the 19th starts a fourth, reached by scrolling.
inline constexpr int visibleRows = 3;
inline constexpr int scrollingFrom = 19;

// The selected items in the shelf's order, or every item when none of them is selected.
std::vector<ShelfItem> chosen(const std::vector<ShelfItem>& items, const QSet<QUuid>& selection);
// Identifiers of items no longer on the shelf do not count.
bool hasSelection(const std::vector<ShelfItem>& items, const QSet<QUuid>& selection);
// A click with Control (the desktop's Command) or Shift toggles the tile's selection.
bool togglesSelection(Qt::KeyboardModifiers modifiers);

// Header and tiles give way to the drop zones while files come in, an AirDrop is under
// way, or the shelf is empty.
bool showsDropZones(bool isDraggingFiles, bool isDropTargeted, std::size_t count,
                    std::optional<AirDropStatus> airDropStatus);
// The height the notch gives the page: 104 when empty, else the header and up to three
// rows (108, 192 or 276).
double pageHeight(std::size_t count);
// A tile's top-left corner in the grid.
QPointF tilePosition(int index);
double gridHeight(std::size_t count);
bool scrolls(std::size_t count);

struct HeaderTexts {
    QString title;       // "Shelf", or "3 selected"
    QString dragLabel;   // "Drag all", or "Drag 3"
    QString shareHelp;   // "Share all", or "Share the selected files"
    QString airDropHelp; // "Send all with KDE Connect", or "Send the selected files with KDE Connect"
    QString copyTitle;
    QString compressTitle;
    QString removeTitle;
    bool operator==(const HeaderTexts&) const = default;
};
HeaderTexts headerTexts(bool hasSelection, std::size_t chosenCount);
QString menuSymbol(bool isCompressing);

QColor accentColor();
QColor tileFill(bool isSelected, bool isHovered);
QColor tileBorder(bool isSelected);
// The file name in at most two lines of `width`; a name too long for two lines loses
// characters from its middle, which an ellipsis replaces.
QStringList tileNameLines(const QString& name, const TextStyle& style, double width);

struct DropZone {
    QString title;
    QString detail;
    QString symbol;
    QColor tint;
    bool isTargeted = false;
    bool operator==(const DropZone&) const = default;
};
// The Shelf zone, then the AirDrop zone.
std::array<DropZone, 2> dropZones(std::optional<DropSide> side,
                                  std::optional<AirDropStatus> airDropStatus);
QColor dropZoneFill(const DropZone& zone, bool targeted);
QColor dropZoneBorder(const DropZone& zone, bool targeted);

// "One file on the shelf", "2 files on the shelf".
QString hintLabel(int count);

// Where the i-th file of a drag sits around the pointer `p` (y down): the first four
// piled 4 points apart, every later one on the fourth; only the first four show icons.
QRectF dragItemFrame(int index, QPointF p);
bool dragItemHasImage(int index);

} // namespace shelf
} // namespace velmora
