/*
 * Renders the shelf's views to images and checks them by sampling pixels, with geometry and
 * animation values checked beside them. Most tests settle a view, take a source rectangle around
 * it, render that and then look up scene points in the image, so the lookup has to be given the
 * same rectangle as the rendering. The expected levels come from the opacity of white over black:
 * 5 % of 255 is about 13. Tolerances of a few levels leave room for rounding and blending.
 */
#include "ShelfViewFixture.h"
#include "support/AccessibleTree.h"

#include "notchkit/NotchShape.h"
#include "shelf/DropChoiceView.h"
#include "shelf/ShelfBubbleReadout.h"
#include "shelf/ShelfHintView.h"
#include "shelf/ShelfPageHeader.h"
#include "shelf/ShelfTile.h"
#include "shelf/ShelfTileGrid.h"

#include "ui/TextStyle.h"

#include <QGraphicsPathItem>

using namespace velmora;
using namespace velmora::test;

namespace {

// Takes the strongest channel instead of a weighted grey, so a saturated colour such as blue
// counts as fully as white does.
int brightness(const QColor& c) {
    return std::max({c.red(), c.green(), c.blue()});
}

// The brightest pixel in a scene rectangle of an image rendered from `source`.
int brightest(const QImage& image, const QRectF& source, const QRectF& area) {
    // Starts from black and steps by half a point, so thin strokes of symbols and digits are not
    // missed. An empty area gives 0.
    int most = 0;
    for (double y = area.top(); y < area.bottom(); y += 0.5)
        for (double x = area.left(); x < area.right(); x += 0.5)
            most = std::max(most, brightness(ShelfViewFixture::probe(image, source, {x, y})));
    return most;
}

// The margin leaves room in the image around a view. Callers keep the returned rectangle, since it
// is also what turns scene points into pixels.
class ShelfRenderTest : public ShelfViewFixture {
protected:
    static constexpr double margin = 12;
    QRectF around(const QGraphicsItem& item) const {
        return item.sceneBoundingRect().adjusted(-margin, -margin, margin, margin);
    }
    QStringList names(int count) {
        QStringList list;
        // Counts down, so names(3) gives File 3, File 2, File 1, which is the shelf's order of
        // newest first.
        for (int i = 0; i < count; ++i)
            list << QStringLiteral("File %1.txt").arg(count - i);
        return list;
    }
};

} // namespace

TEST_F(ShelfRenderTest, AnEmptyPageShowsTwoIdleDropZones) {
    ShelfPageView* page = makePage();
    const QRectF source = around(*page);
    const QImage image = render(source, "empty");
    EXPECT_EQ(page->boundingRect(), QRectF(0, 0, 424, 104));
    // White 5 % over black in both zones' corners, black in the 10-point gap between.
    for (QPointF at : {QPointF(20, 12), QPointF(404, 92)}) {
        EXPECT_NEAR(brightness(probe(image, source, at)), 13, 3) << at.x();
    }
    EXPECT_EQ(brightness(probe(image, source, QPointF(212, 52))), 0);
    // Symbol, title and detail in the middle of each zone.
    EXPECT_GT(brightest(image, source, QRectF(90, 30, 27, 20)), 150);
    EXPECT_GT(brightest(image, source, QRectF(300, 30, 36, 20)), 150);
}

TEST_F(ShelfRenderTest, TargetedZonesGlowInTheirTint) {
    addFiles({"a.txt"});
    ShelfPageView* page = makePage();
    // Both values are set before the page settles, so the zones first appear with the highlight in
    // place. No change has happened yet, and hence there is no bounce to count.
    dropSide.set(DropSide::shelf);
    airDropStatus.set(shelf::AirDropStatus::sent);
    settle();
    const QRectF source = around(*page);
    QImage image = render(source, "shelf-targeted-sent");
    DropChoiceView* zones = page->dropZones();
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->zone(0).bounces(), 0) << "the zones arrived targeted";
    const QColor shelfFill = probe(image, source, QPointF(20, 14));
    EXPECT_NEAR(shelfFill.red(), 36, 4) << "white 14 %";
    const QColor airDropFill = probe(image, source, QPointF(300, 14));
    // The finished AirDrop would light this half, but the drag over the shelf comes first. Only
    // the detail text shows the status until the drag side is cleared.
    EXPECT_NEAR(airDropFill.red(), 13, 3) << "idle while the drag is over the shelf";
    EXPECT_EQ(zones->zone(1).look().detail, "Sent");

    // The highlight passes from the shelf half to the AirDrop half. A bounce answers a change
    // either way, so both symbols move and each ends with a count of 1.
    dropSide.set(std::nullopt);
    // Both symbols bounce: squeezed at first, then sprung back to their size.
    settle(0.1);
    EXPECT_LT(zones->zone(0).symbolScale(), 0.95);
    EXPECT_LT(zones->zone(1).symbolScale(), 0.95);
    render(source, "airdrop-bouncing");
    settle();
    EXPECT_NEAR(zones->zone(1).symbolScale(), 1, 1e-3);
    image = render(source, "airdrop-sent");
    const QColor blue = probe(image, source, QPointF(300, 14));
    EXPECT_GT(blue.blue(), 60);
    EXPECT_GT(blue.blue(), blue.red() * 2) << "blue 30 %";
    EXPECT_EQ(zones->zone(0).bounces(), 1);
    EXPECT_EQ(zones->zone(1).bounces(), 1);
}

TEST_F(ShelfRenderTest, OneRowAndThreeRows) {
    addFiles(names(3));
    ShelfPageView* page = makePage();
    QRectF source = around(*page);
    QImage image = render(source, "one-row");
    EXPECT_EQ(page->boundingRect().height(), 108);
    EXPECT_NEAR(brightness(probe(image, source, QPointF(2, 70))), 15, 3) << "a tile, white 6 %";
    // This point lies in the row where a fourth tile would be, so black means that only three were
    // drawn.
    EXPECT_EQ(brightness(probe(image, source, QPointF(250, 70))), 0) << "no fourth tile";
    const QRectF handle = page->header()->dragHandleRect();
    const QColor chip = probe(image, source, handle.topLeft() + QPointF(handle.width() / 2, 2));
    EXPECT_GT(chip.red(), chip.green()) << "the brand gradient starts pink";
    // The header's trailing buttons end at the page's edge.
    EXPECT_NEAR(page->header()->moreButton().sceneBoundingRect().right(), 424, 0.01);

    // Takes File 19 down to File 4, which fit in front of the three already there without
    // repeating a name. That makes 19 files in four rows, one more than the page shows.
    addFiles(names(19).mid(0, 16));
    settle();
    // The rectangle is taken anew because the page has grown: three rows of 76 with two gaps of 8
    // make 244, and the header's 32 brings it to 276.
    image = render(source = around(*page), "three-rows");
    EXPECT_EQ(page->boundingRect().height(), 276);
    // The third row starts two rows and two gaps down, at 2 × (76 + 8) = 168 below the header, and
    // 38 more is the middle of the tile.
    EXPECT_NEAR(brightness(probe(image, source, QPointF(2, 32 + 168 + 38))), 15, 3);
    EXPECT_TRUE(page->grid()->scrolls());
    page->grid()->scrollBy(1000);
    // A scroll far past the end stops at the last row: four rows and three gaps are 328 high, less
    // the visible 244 leaves 84.
    EXPECT_DOUBLE_EQ(page->grid()->scrollOffset(), 76 * 4 + 8 * 3 - 244.0);
}

TEST_F(ShelfRenderTest, TileLooksForHoverAndSelection) {
    addFiles({"d.txt", "c.txt", "b.txt", "A rather long name for a file on the shelf.pdf"});
    ShelfPageView* page = makePage();
    const auto& items = store->items();
    // Selection and hover overlap on item 3 only, so the four tiles cover idle, hovered, selected
    // and both at once.
    page->setSelection({items[2].id, items[3].id});
    page->grid()->tile(items[1].id)->setHovered(true);
    page->grid()->tile(items[3].id)->setHovered(true);
    settle();
    const QRectF source = around(*page);
    const QImage image = render(source, "tiles");
    auto fillAt = [&](int i) {
        // The 32 skips the header, and the point then lies two points in from the tile's left edge
        // and 60 down.
        return probe(image, source, shelf::tilePosition(i) + QPointF(2, 32 + 60));
    };
    const QColor accent = shelf::accentColor();

    EXPECT_NEAR(brightness(fillAt(0)), 15, 3) << "idle";
    EXPECT_NEAR(brightness(fillAt(1)), 31, 3) << "hovered: white 12 %";
    // Item 3 is hovered as well, yet must have the same fill as item 2: selection decides the
    // colour.
    for (int i : {2, 3}) {
        const QColor fill = fillAt(i);
        EXPECT_NEAR(fill.blue(), accent.blue() * 0.35, 6) << i << " selected: accent 35 %";
        EXPECT_NEAR(fill.red(), accent.red() * 0.35, 6) << i;
    }
    // The check badge sits over the selected tiles' top-right corner only.
    auto badge = [&](int i, QPointF offset) {
        return brightest(image, source,
                         QRectF(shelf::tilePosition(i) + QPointF(0, 32) + offset, QSizeF(4, 4)));
    };
    EXPECT_GT(badge(2, QPointF(58, 0)), 150);
    EXPECT_LT(badge(0, QPointF(58, 0)), 60);
    // The remove button over the hovered tiles' top-left corner only.
    EXPECT_GT(badge(1, QPointF(1, 1)), 150);
    EXPECT_LT(badge(0, QPointF(1, 1)), 60);
    EXPECT_EQ(page->grid()->tile(items[1].id)->helpText(),
              "c.txt\nClick to preview, Ctrl-click to select");
}

// A tile whose file nothing could show says so in orange in place of its name, in at
// most two lines, at every scale.
TEST_F(ShelfRenderTest, ATileSaysNothingCouldShowItsFile) {
    addFiles({"b.txt", "a.txt"});
    ShelfPageView* page = makePage();
    page->grid()->tile(store->items()[0].id)->sayUnshown();
    settle(0.5);
    const QRectF source = around(*page);
    // The strip where the file's name normally stands: below the header, 50 points down the first
    // tile and 24 high.
    const QRectF names(shelf::tilePosition(0) + QPointF(0, 32 + 50), QSizeF(shelf::tileWidth, 24));
    // The fractional scales are included because text falls on pixels differently there, and
    // remains of the name could show at one scale only.
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = snapshot(scene, source, scale, Qt::black);
        savePng(image, snapshotPath(QStringLiteral("tile-unshown-%1x").arg(scale)));
        int orange = 0, white = 0;
        // Steps of one pixel at the current scale, so the samples keep pace with the image. A
        // point 12 in from the image's left edge is pixel 18 at a scale of 1.5.
        for (double y = names.top(); y < names.bottom(); y += 1 / scale)
            for (double x = names.left(); x < names.right(); x += 1 / scale) {
                const QPointF p = (QPointF(x, y) - source.topLeft()) * scale;
                const QColor c = image.pixelColor(int(p.x()), int(p.y()));
                // Orange has strong red, some green and hardly any blue, while the white of a file
                // name has strong blue too. Blue therefore tells the two apart.
                orange += c.red() > 120 && c.green() > 50 && c.blue() < 60;
                white += c.red() > 120 && c.blue() > 120;
            }
        EXPECT_GT(orange, 20);
        EXPECT_EQ(white, 0) << "no name under it";
    }
    // Whole, in two lines.
    EXPECT_EQ(shelf::tileNameLines(ShelfTile::unshownText(), TextStyle{10, QFont::Medium},
                                   shelf::tileWidth - 8)
                  .join(' '),
              ShelfTile::unshownText());
}

TEST_F(ShelfRenderTest, TheHintSpansTheNotchOrSitsInItsMiddle) {
    struct Case {
        const char* name;
        bool centered;
        int count;
    };
    for (const Case c : {Case{"hint-housing", false, 3}, Case{"hint-centred", true, 12}}) {
        auto* hint = new ShelfHintView(c.count, 32, c.centered, false);
        hint->setWidth(190);
        scene.addItem(hint);
        // Asked for before any time passes, so that the checks below see the very start of the
        // appearance: invisible, at 0.6 of its size and blurred by 4.
        hint->boundingRect();
        EXPECT_DOUBLE_EQ(hint->appearance(), 0);
        EXPECT_EQ(hint->symbol().look(), (ShelfHintView::Look{0, 0.6, 4}));
        settle();
        EXPECT_DOUBLE_EQ(hint->appearance(), 1);
        const QRectF bounds = hint->sceneBoundingRect();
        EXPECT_EQ(bounds.height(), 32);
        const QRectF source = bounds.adjusted(-4, -4, 4, 4);
        const QImage image = render(source, c.name);
        const QRectF symbol = hint->symbol().sceneBoundingRect();
        const QRectF number = hint->number().sceneBoundingRect();
        EXPECT_NEAR(symbol.left() - bounds.left(), 9, 0.01) << c.name;
        // The centred hint is as wide as its contents: 9, the symbol, a gap of 7, the number and 9
        // again. The other one keeps the 190 it was given and pushes the symbol and the number to
        // its two ends.
        if (c.centered) {
            EXPECT_NEAR(number.left() - symbol.right(), 7, 0.01);
            EXPECT_NEAR(bounds.right() - number.right(), 9, 0.01);
        } else {
            EXPECT_EQ(bounds.width(), 190);
            EXPECT_NEAR(bounds.right() - number.right(), 9, 0.01);
        }
        EXPECT_GT(brightest(image, source, symbol), 120) << c.name;
        EXPECT_GT(brightest(image, source, number), 80) << c.name;
        // The space between symbol and number has to stay dark. Two points are left out at each
        // end for soft edges, which leaves 3 of the 7 in the centred case.
        EXPECT_LT(brightest(image, source,
                            QRectF(symbol.right() + 2, 0, number.left() - symbol.right() - 4, 32)),
                  40);
        EXPECT_EQ(hint->accessibilityLabel(), shelf::hintLabel(c.count));

        // A new count rolls in without the appear animation playing again.
        hint->setCount(c.count + 1);
        settle(0.1);
        EXPECT_DOUBLE_EQ(hint->appearance(), 1);
        EXPECT_EQ(hint->accessibilityLabel(), shelf::hintLabel(c.count + 1));
        delete hint;
    }
}

TEST_F(ShelfRenderTest, TheHintOnlyFadesUnderReduceMotion) {
    struct Case {
        double shown;
        bool reduce;
        ShelfHintView::Look look;
    };
    // Scale runs from 0.6 to 1 and blur from 4 to 0 along with the opacity, so halfway gives 0.8
    // and 2. Under reduced motion both stay at their final values and only the opacity moves.
    const Case cases[] = {{0, false, {0, 0.6, 4}},
                          {0.5, false, {0.5, 0.8, 2}},
                          {1, false, {1, 1, 0}},
                          {0, true, {0, 1, 0}},
                          {0.5, true, {0.5, 1, 0}}};
    for (const Case& c : cases)
        EXPECT_EQ(ShelfHintView::emerging(c.shown, c.reduce), c.look) << c.shown << c.reduce;

    auto* hint = new ShelfHintView(1, 32, true, true);
    scene.addItem(hint);
    hint->boundingRect();
    // Half of the 0.16 seconds. The lower bound is loose, as it only has to show that the fade has
    // begun without waiting; scale and blur must already be final.
    scheduler.advance(0.08);
    const double halfway = hint->appearance();
    EXPECT_GT(halfway, 0.2) << "no delay";
    EXPECT_EQ(hint->symbol().look().scale, 1);
    EXPECT_EQ(hint->symbol().look().blurRadius, 0);
    settle(0.2);
    EXPECT_DOUBLE_EQ(hint->appearance(), 1) << "done within 0.16 s";
    EXPECT_EQ(hint->accessibilityLabel(), "One file on the shelf");
    EXPECT_EQ(test::accessibleLineOf(hint), "StaticText 'One file on the shelf'");
}

TEST_F(ShelfRenderTest, TheBubbleReadoutIsATrayAndTheCount) {
    auto* readout = new ShelfBubbleReadout(12);
    scene.addItem(readout);
    settle();
    const QRectF bounds = readout->sceneBoundingRect();
    const QRectF source = bounds.adjusted(-4, -4, 4, 4);
    const QImage image = render(source, "bubble-readout");
    // The tray symbol takes 12 points and the gap 6, so the number starts at 18, which is where
    // the second brightness check looks. A count of two digits must add more than 12 to that.
    EXPECT_GT(bounds.width(), 12 + 6 + 12);
    EXPECT_GT(brightest(image, source, QRectF(bounds.left(), bounds.top(), 12, bounds.height())),
              150);
    EXPECT_GT(
        brightest(image, source, QRectF(bounds.left() + 18, bounds.top(), 14, bounds.height())),
        100);
}

// The shelf's views inside a notch outline, open and closed, as the notch will show them.
TEST_F(ShelfRenderTest, InTheOpenAndTheClosedNotch) {
    // Eight files make two rows, and the page is then 32 + 2 × 76 + 8 = 192 high, the same 192
    // that the open outline allows for.
    addFiles(names(8));
    const NotchShape shape{10, 24, 0, 0, 2.0 / 3};
    auto* open = new QGraphicsPathItem(shape.path(QRectF(0, 0, 480, 32 + 192 + 24)));
    open->setBrush(Qt::black);
    open->setPen(Qt::NoPen);
    scene.addItem(open);
    auto* page = new ShelfPageView(*store, inputs(), open);
    // The page is 424 wide, so 28 on each side fills the outline's 480.
    page->setPos(28, 36);
    auto* closed = new QGraphicsPathItem(shape.path(QRectF(0, 0, 210, 32)));
    closed->setBrush(Qt::black);
    closed->setPen(Qt::NoPen);
    // Centres the closed outline under the open one: (480 - 210) / 2 = 135. The hint inside it is
    // 190 wide and keeps 10 free at either side.
    closed->setPos(135, 300);
    scene.addItem(closed);
    auto* hint = new ShelfHintView(int(store->items().size()), 32, false, false, closed);
    hint->setPos(10, 0);
    hint->setWidth(190);
    settle();
    const QRectF source(-20, -10, 520, 360);
    // A coloured backdrop instead of black, since the black outlines could not be made out
    // otherwise.
    const QImage image = snapshot(scene, source, 2, QColor(70, 90, 120));
    savePng(image, snapshotPath("notch"));
    EXPECT_EQ(page->grid()->tile(store->items()[7].id)->parentItem()->pos(),
              shelf::tilePosition(7));
    EXPECT_GT(brightest(image, source, hint->number().sceneBoundingRect()), 80);
}
