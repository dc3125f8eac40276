/*
 * Checks the shelf page's rules as plain functions from values to values, without a store, a scene
 * or a page. Most tests run a table of inputs against exact results. Together they pin down which
 * files an action applies to, when the drop zones replace the tiles, how large the page gets, and
 * which texts and colours are shown. Layout numbers and wording are fixed here literally, so a
 * deliberate change to either has to be made in this file too.
 */
#include "shelf/ShelfViewRules.h"
#include "ui/TextStyle.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Each call makes a new id, so two items with the same name are still different. Tests therefore
// keep the items and reuse their ids.
ShelfItem item(const char* name) {
    return {QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/files/") + name), false};
}

} // namespace

TEST(ShelfRules, ChosenIsTheSelectionInShelfOrderOrElseEverything) {
    const std::vector<ShelfItem> items{item("a"), item("b"), item("c"), item("d")};
    const QUuid gone = QUuid::createUuid();
    struct Case {
        QSet<QUuid> selection;
        std::vector<ShelfItem> chosen;
        bool hasSelection;
    };
    // If nothing selected is still on the shelf, the choice is everything and hasSelection is
    // false. Both functions must agree on this, or the header would announce a selection that the
    // action ignores.
    const Case cases[] = {
        {{}, items, false},
        // Selected last-to-first, chosen in the shelf's order.
        {{items[3].id, items[1].id}, {items[1], items[3]}, true},
        // An item that left the shelf counts for nothing.
        {{gone}, items, false},
        {{gone, items[2].id}, {items[2]}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shelf::chosen(items, c.selection), c.chosen);
        EXPECT_EQ(shelf::hasSelection(items, c.selection), c.hasSelection);
    }
    // Falling back to everything on an empty shelf gives an empty list, not an error.
    EXPECT_TRUE(shelf::chosen({}, {gone}).empty());
}

TEST(ShelfRules, ControlOrShiftTogglesTheSelection) {
    EXPECT_TRUE(shelf::togglesSelection(Qt::ControlModifier));
    EXPECT_TRUE(shelf::togglesSelection(Qt::ShiftModifier));
    // Further modifiers do not matter as long as Control or Shift is among them.
    EXPECT_TRUE(shelf::togglesSelection(Qt::ShiftModifier | Qt::AltModifier));
    EXPECT_FALSE(shelf::togglesSelection(Qt::NoModifier));
    EXPECT_FALSE(shelf::togglesSelection(Qt::AltModifier | Qt::MetaModifier));
}

TEST(ShelfRules, TheDropZonesShowWhileFilesComeInAnAirDropRunsOrTheShelfIsEmpty) {
    struct Case {
        bool dragging, targeted;
        std::size_t count;
        std::optional<shelf::AirDropStatus> status;
        bool drops;
    };
    // Only the first row hides the zones. Each later row changes a single input from it, which
    // shows that any one condition is enough, and that a finished transfer counts like a waiting
    // one.
    const Case cases[] = {
        {false, false, 3, std::nullopt, false},
        {true, false, 3, std::nullopt, true},
        {false, true, 3, std::nullopt, true},
        {false, false, 0, std::nullopt, true},
        {false, false, 3, shelf::AirDropStatus::waiting, true},
        {false, false, 3, shelf::AirDropStatus::sent, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shelf::showsDropZones(c.dragging, c.targeted, c.count, c.status), c.drops)
            << c.dragging << c.targeted << c.count;
}

TEST(ShelfRules, PageHeightGridAndScrolling) {
    struct Case {
        std::size_t count;
        double height;
        bool scrolls;
    };
    // Six tiles fill a row, and one to three rows give 24 + 84 per row: 108, 192, 276. The 19th
    // file starts a fourth row, so the height stays at 276 and the page scrolls. The empty shelf
    // has a height of its own, 104.
    const Case cases[] = {{0, 104, false},  {1, 108, false},  {6, 108, false},
                          {7, 192, false},  {12, 192, false}, {13, 276, false},
                          {18, 276, false}, {19, 276, true},  {40, 276, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(shelf::pageHeight(c.count), c.height) << c.count;
        EXPECT_EQ(shelf::scrolls(c.count), c.scrolls) << c.count;
    }
    EXPECT_EQ(shelf::tilePosition(0), QPointF(0, 0));
    EXPECT_EQ(shelf::tilePosition(5), QPointF(360, 0));
    EXPECT_EQ(shelf::tilePosition(6), QPointF(0, 84));
    // Index 19 is row 3, column 1, so x is 1 * 72 and y is 3 * 84 = 252.
    EXPECT_EQ(shelf::tilePosition(19), QPointF(72, 252));
    // Four rows of 76 with three gaps of 8 make 328. Unlike the page height this is not capped, as
    // it is the full length to scroll through.
    EXPECT_EQ(shelf::gridHeight(19), 76 * 4 + 8 * 3);
}

TEST(ShelfRules, HeaderTextsFollowTheSelection) {
    // Without a selection the count does not appear in the texts; with one it is in the title and
    // the drag label.
    EXPECT_EQ(shelf::headerTexts(false, 5),
              (shelf::HeaderTexts{"Shelf", "Drag all", "Share all", "Send all with KDE Connect", "Copy All Files",
                                  "Compress All Files", "Clear Shelf"}));
    EXPECT_EQ(shelf::headerTexts(true, 2),
              (shelf::HeaderTexts{"2 selected", "Drag 2", "Share the selected files",
                                  "Send the selected files with KDE Connect", "Copy Selected Files",
                                  "Compress Selected Files", "Remove Selected Files"}));
    EXPECT_EQ(shelf::menuSymbol(false), "ellipsis");
    EXPECT_EQ(shelf::menuSymbol(true), "hourglass");
}

TEST(ShelfRules, TileFillAndBorderFollowSelectionBeforeHover) {
    const QColor accent = shelf::accentColor();
    // Opacity is stored in integer steps, so it is compared with a small tolerance.
    EXPECT_NEAR(shelf::tileFill(false, false).alphaF(), 0.06, 1e-3);
    EXPECT_NEAR(shelf::tileFill(false, true).alphaF(), 0.12, 1e-3);
    // rgb() leaves out the opacity, so the colour can be checked apart from it.
    EXPECT_EQ(shelf::tileFill(false, true).rgb(), QColor(Qt::white).rgb());
    // Once a tile is selected, hovering must not change its fill.
    for (bool hovered : {false, true}) {
        EXPECT_EQ(shelf::tileFill(true, hovered).rgb(), accent.rgb());
        EXPECT_NEAR(shelf::tileFill(true, hovered).alphaF(), 0.35, 1e-3);
    }
    EXPECT_EQ(shelf::tileBorder(true), accent);
    // An unselected tile still has a border colour, but a fully transparent one.
    EXPECT_EQ(shelf::tileBorder(false).alpha(), 0);
}

TEST(ShelfRules, LongNamesWrapToTwoLinesAndLoseTheirMiddle) {
    const TextStyle style{10, QFont::Medium};
    const double width = 56;
    EXPECT_EQ(shelf::tileNameLines("a.pdf", style, width), QStringList{"a.pdf"});

    const QStringList two = shelf::tileNameLines("Quarterly report.pdf", style, width);
    ASSERT_EQ(two.size(), 2);
    // The break falls on the space, so joining with a space gives the name back and nothing was
    // lost.
    EXPECT_EQ(two.join(' '), "Quarterly report.pdf");

    const QString name = "An extremely long file name that goes on and on forever.tar.gz";
    const QStringList cut = shelf::tileNameLines(name, style, width);
    ASSERT_EQ(cut.size(), 2);
    // Joined without a space, because a shortened name may break anywhere.
    const QString joined = cut.join(QString());
    EXPECT_TRUE(joined.contains(QStringLiteral("…")));
    // The cut is in the middle, so both the start and the ending with the file type stay readable.
    EXPECT_TRUE(joined.startsWith("An")) << joined.toStdString();
    EXPECT_TRUE(joined.endsWith("tar.gz")) << joined.toStdString();
    for (const QString& line : cut)
        EXPECT_LE(style.width(line), width + 0.5) << line.toStdString();
}

TEST(ShelfRules, DropZonesFollowTheSideAndTheAirDropStatus) {
    const QColor blue = QColor::fromRgbF(0.25f, 0.6f, 1.0f);
    struct Case {
        std::optional<DropSide> side;
        std::optional<shelf::AirDropStatus> status;
        bool shelfTargeted, airDropTargeted;
        QString detail, symbol;
    };
    // Without a side, any transfer status highlights the second zone. A side under the pointer
    // overrides that: shelf while waiting highlights only the first. The status alone decides the
    // detail text and the symbol.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false, "Send them nearby",
         "dot.radiowaves.left.and.right"},
        {DropSide::shelf, std::nullopt, true, false, "Send them nearby",
         "dot.radiowaves.left.and.right"},
        {DropSide::airDrop, std::nullopt, false, true, "Send them nearby",
         "dot.radiowaves.left.and.right"},
        {std::nullopt, shelf::AirDropStatus::waiting, false, true, "Pick who gets them",
         "dot.radiowaves.left.and.right"},
        {DropSide::shelf, shelf::AirDropStatus::waiting, true, false, "Pick who gets them",
         "dot.radiowaves.left.and.right"},
        {std::nullopt, shelf::AirDropStatus::sent, false, true, "Sent", "checkmark.circle.fill"},
    };
    for (const Case& c : cases) {
        const auto zones = shelf::dropZones(c.side, c.status);
        EXPECT_EQ(zones[0], (shelf::DropZone{"Shelf", "Keep them here", "tray.and.arrow.down.fill",
                                             Qt::white, c.shelfTargeted}));
        EXPECT_EQ(zones[1],
                  (shelf::DropZone{"KDE Connect", c.detail, c.symbol, blue, c.airDropTargeted}));
    }

    const auto zones = shelf::dropZones(std::nullopt, std::nullopt);
    // At rest both zones look the same, whatever their own colour is.
    for (const auto& zone : zones) {
        EXPECT_EQ(shelf::dropZoneFill(zone, false), QColor::fromRgbF(1, 1, 1, 0.05f));
        EXPECT_EQ(shelf::dropZoneBorder(zone, false), QColor::fromRgbF(1, 1, 1, 0.18f));
    }
    // These zones were made untargeted, so it is the argument that lights them, not the zone's own
    // flag. A lit zone takes its own colour, and the white one uses a weaker fill than the blue
    // one.
    EXPECT_EQ(shelf::dropZoneFill(zones[0], true), QColor::fromRgbF(1, 1, 1, 0.14f));
    EXPECT_EQ(shelf::dropZoneFill(zones[1], true), QColor::fromRgbF(0.25f, 0.6f, 1, 0.3f));
    EXPECT_EQ(shelf::dropZoneBorder(zones[1], true), QColor::fromRgbF(0.25f, 0.6f, 1, 0.8f));
}

TEST(ShelfRules, HintLabelSaysOneFileOrTheCount) {
    EXPECT_EQ(shelf::hintLabel(1), "One file on the shelf");
    EXPECT_EQ(shelf::hintLabel(2), "2 files on the shelf");
    EXPECT_EQ(shelf::hintLabel(12), "12 files on the shelf");
}

TEST(ShelfRules, DraggedFilesPileFourPointsApartFromTheFourthOn) {
    const QPointF p(100, 50);
    // The offset grows by 4 per file and stops at 12, so the fourth and all later files share one
    // place.
    const double offsets[] = {0, 4, 8, 12, 12, 12};
    for (int i = 0; i < 6; ++i) {
        // The frame is 40 by 40 and centred on the pointer: 100 - 20 = 80 and 50 - 20 = 30. For i
        // = 2 it starts at (88, 38).
        EXPECT_EQ(shelf::dragItemFrame(i, p), QRectF(80 + offsets[i], 30 + offsets[i], 40, 40))
            << i;
        // Files after the fourth would lie exactly on top of it, so they carry no image.
        EXPECT_EQ(shelf::dragItemHasImage(i), i < 4) << i;
    }
}
