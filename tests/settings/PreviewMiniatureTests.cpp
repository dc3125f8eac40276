#include "PreviewFixture.h"

#include "settings/previews/DesignPreview.h"
#include "settings/previews/GlassPreview.h"
#include "settings/previews/Miniatures.h"
#include "settings/previews/PreviewDrawing.h"

#include <QPainter>

using namespace velmora;
using velmora::test::PreviewTest;

namespace {

// Holds a scene's contents at a given size, as the pickers' previews do.
class ScreenOf final : public MiniScreen {
public:
    using MiniScreen::MiniScreen;
};

} // namespace

TEST(Miniatures, ScreenNotchAndRowGeometry) {
    // The screen keeps the scene's 150 : 62 shape inside whatever it is offered.
    struct ScreenCase {
        QSizeF offered, fitted;
        double scale;
    };
    for (const ScreenCase& c : {ScreenCase{{190, 200}, {190, 78.53}, 1.2667},
                                ScreenCase{{150, 30}, {72.58, 30}, 0.4839}}) {
        const QSizeF fitted = MiniScreen::fittedSize(c.offered);
        EXPECT_NEAR(fitted.width(), c.fitted.width(), 0.01);
        EXPECT_NEAR(fitted.height(), c.fitted.height(), 0.01);
        EXPECT_NEAR(MiniScreen::sceneScale(c.offered), c.scale, 0.0001);
    }

    struct NotchCase {
        NotchDesign design;
        QSizeF body, frame;
        double bottom, shoulder, lift;
    };
    for (const NotchCase& c : {
             NotchCase{NotchDesign::notch, {108, 12}, {114, 12}, 5, 0, 0},
             NotchCase{NotchDesign::island, {108, 12}, {108, 14.5}, 6, 6, 2.5},
             NotchCase{NotchDesign::notch, {108, 22}, {114, 22}, 5, 0, 0},
             NotchCase{NotchDesign::island, {108, 22}, {108, 24.5}, 9, 9, 2.5},
             NotchCase{NotchDesign::notch, {108, 6}, {114, 6}, 3, 0, 0},
         }) {
        const NotchShape shape = MiniNotch::shapeFor(c.design, c.body.height());
        EXPECT_EQ(MiniNotch::frameSize(c.design, c.body), c.frame);
        EXPECT_DOUBLE_EQ(shape.bottomCornerRadius, c.bottom);
        EXPECT_DOUBLE_EQ(shape.shoulderRadius, c.shoulder);
        EXPECT_DOUBLE_EQ(shape.lift, c.lift);
    }

    EXPECT_DOUBLE_EQ(MiniLevelRow::fillWidth(0), 0);
    EXPECT_DOUBLE_EQ(MiniLevelRow::fillWidth(1), 54);
    EXPECT_EQ(MiniEdgeDrop::frameSize(0), QSizeF(0.5, 22));
    EXPECT_EQ(MiniEdgeDrop::frameSize(1), QSizeF(13, 40));
    EXPECT_DOUBLE_EQ(MiniEdgeDrop::meterFillHeight(0.75), 19.5);
}

TEST(Miniatures, OutlineGrowsFromTheBottomMiddleAndLeavesTheCameraGapOpen) {
    const QSizeF body(108, 12);
    EXPECT_TRUE(MiniNotch::litOutline(NotchDesign::notch, body, 0).isEmpty());

    // Half: centred on the bottom, reaching neither top corner.
    const QRectF half = MiniNotch::litOutline(NotchDesign::notch, body, 0.5).boundingRect();
    EXPECT_NEAR(half.center().x(), 0, 0.5);
    EXPECT_NEAR(half.bottom(), 12, 0.5);
    EXPECT_GT(half.top(), 0.5);

    // Whole notch: everything but the top edge, out to the flares' ends.
    const QPainterPath notch = MiniNotch::litOutline(NotchDesign::notch, body, 1);
    EXPECT_NEAR(notch.boundingRect().width(), 114, 0.5);
    EXPECT_FALSE(notch.contains(QPointF(0, 0)));
    for (int i = 0; i < notch.elementCount(); ++i) {
        const QPointF p = notch.elementAt(i);
        EXPECT_FALSE(p.y() < 0.01 && std::abs(p.x()) < 50) << p.x();
    }

    // Whole island: no point of the stroke inside the 42-point gap at the top centre.
    const QPainterPath island = MiniNotch::litOutline(NotchDesign::island, body, 1);
    for (int i = 0; i < island.elementCount(); ++i) {
        const QPointF p = island.elementAt(i);
        if (p.y() < 3) {
            EXPECT_GE(std::abs(p.x()), 21 - 0.01) << p.x();
        }
    }
    const QPointF first = island.elementAt(0), last = island.elementAt(island.elementCount() - 1);
    EXPECT_NEAR(first.x(), -21, 0.1);
    EXPECT_NEAR(last.x(), 21, 0.1);
}

TEST(DesignPreview, FourFormsAndTheMoveBetweenThem) {
    struct Case {
        NotchDesign design;
        bool open;
        QSizeF frame;
        double top, bottom, lift, shadowOpacity, shadowRadius;
    };
    for (const Case& c : {
             Case{NotchDesign::notch, false, {164, 17}, 4, 7, 0, 0.2, 2},
             Case{NotchDesign::notch, true, {230, 82}, 8, 18, 0, 0.35, 6},
             Case{NotchDesign::island, false, {156, 20.5}, 0, 8.5, 3.5, 0.2, 2},
             Case{NotchDesign::island, true, {214, 87}, 0, 24, 5, 0.35, 6},
         }) {
        const DesignNotchGeometry g = DesignPreview::geometry(c.design, c.open);
        EXPECT_NEAR(g.frame.width(), c.frame.width(), 1e-9);
        EXPECT_NEAR(g.frame.height(), c.frame.height(), 1e-9);
        EXPECT_DOUBLE_EQ(g.shape.topCornerRadius, c.top);
        EXPECT_DOUBLE_EQ(g.shape.bottomCornerRadius, c.bottom);
        EXPECT_DOUBLE_EQ(g.shape.lift, c.lift);
        EXPECT_DOUBLE_EQ(g.shadowOpacity, c.shadowOpacity);
        EXPECT_DOUBLE_EQ(g.shadowRadius, c.shadowRadius);
    }
    // Halfway open, the notch's flares and body are halfway too.
    const DesignNotchGeometry half = DesignPreview::geometry(0, 0.5);
    EXPECT_DOUBLE_EQ(half.shape.topCornerRadius, 6);
    EXPECT_DOUBLE_EQ(half.frame.width(), 197);
    // A narrow preview keeps the notch centred, running past both sides.
    const QRectF frame =
        DesignPreview::notchFrame(200, DesignPreview::geometry(NotchDesign::notch, true));
    EXPECT_DOUBLE_EQ(frame.left(), -15);
    EXPECT_DOUBLE_EQ(frame.right(), 215);
}

TEST_F(PreviewTest, DesignPreviewRendersEachFormAtItsSize) {
    struct Case {
        NotchDesign design;
        bool open;
        const char* name;
        double bottom; // where the black body ends below the top, at the centre
    };
    for (const Case& c : {Case{NotchDesign::notch, false, "notch-closed", 17},
                          Case{NotchDesign::notch, true, "notch-open", 82},
                          Case{NotchDesign::island, false, "island-closed", 20.5},
                          Case{NotchDesign::island, true, "island-open", 87}}) {
        auto* preview = show(new DesignPreview(c.design, c.open, animations), QSizeF(260, 118));
        const QImage image = render(*preview, c.name);
        // Black down to the body's bottom, the wallpaper just below it. At x = 100 the
        // open body stands clear of the artwork, the closed one clear of the housing's
        // middle and of its contents.
        const double x = c.open ? 130 + 60 : 130 + 40;
        EXPECT_TRUE(isBlack(at(image, {x, c.bottom - 1.5}))) << c.name;
        EXPECT_FALSE(isBlack(at(image, {x, c.bottom + 1.5}), 60)) << c.name;
        delete preview;
    }
    // The island floats: between the top edge and the lift there is menu bar, not black,
    // beside the camera housing.
    auto* island =
        show(new DesignPreview(NotchDesign::island, false, animations), QSizeF(260, 118));
    const QImage image = render(*island, "island-lift");
    EXPECT_FALSE(isBlack(at(image, {130 + 60, 1.5}), 60));
    EXPECT_TRUE(isBlack(at(image, {130 + 60, 8})));
    delete island;
}

TEST_F(PreviewTest, DesignPreviewOpensAlongTheAnimationAndCrossFadesItsContents) {
    auto* preview =
        show(new DesignPreview(NotchDesign::notch, false, animations), QSizeF(300, 118));
    preview->setOpen(true, Animation::easeInOut(0.4));
    settle(0.2);
    const double midway = preview->openProgress();
    EXPECT_GT(midway, 0.2);
    EXPECT_LT(midway, 0.8);
    render(*preview, "notch-opening");
    settle(0.3);
    EXPECT_DOUBLE_EQ(preview->openProgress(), 1);
    // Outside an animation the change is at once.
    preview->setOpen(false);
    EXPECT_DOUBLE_EQ(preview->openProgress(), 0);
    delete preview;
}

TEST_F(PreviewTest, GlassPreviewTintFollowsTheClarityOnlyWhileEnabled) {
    // A point inside the card, below the solid band, away from the player row.
    const double width = 400;
    const QRectF card = GlassPreview::cardRect(width);
    EXPECT_DOUBLE_EQ(card.width(), 260);
    EXPECT_DOUBLE_EQ(GlassPreview::artworkRect(width).top(), 29);
    const QPointF probe(card.right() - 40, 60);
    const QPointF band(card.center().x(), 10);

    struct Case {
        bool enabled;
        double clarity;
        const char* name;
    };
    std::vector<int> brightness;
    for (const Case& c : {Case{true, 0, "glass-tinted"}, Case{true, 1, "glass-clear"},
                          Case{false, 0, "solid-0"}, Case{false, 1, "solid-1"}}) {
        auto* preview =
            show(new GlassPreview(c.enabled, c.clarity, animations), QSizeF(width, 120));
        const QImage image = render(*preview, c.name);
        EXPECT_TRUE(isBlack(at(image, band))) << c.name;
        brightness.push_back(qGray(at(image, probe).rgb()));
        delete preview;
    }
    EXPECT_GT(brightness[1], brightness[0] + 40); // clear shows the desktop through
    EXPECT_LT(brightness[2], 10);                 // solid black, whatever the clarity
    EXPECT_LT(brightness[3], 10);

    // Switching the glass cross-fades over 0.2 s.
    auto* preview = show(new GlassPreview(false, 1, animations), QSizeF(width, 120));
    preview->setGlassEnabled(true);
    settle(0.1);
    const int midway = qGray(at(render(*preview, "glass-switching"), probe).rgb());
    settle(0.15);
    const int after = qGray(at(render(*preview, "glass-switched"), probe).rgb());
    EXPECT_GT(midway, brightness[3]);
    EXPECT_LT(midway, after);
    delete preview;
}

TEST_F(PreviewTest, MiniatureScenesRender) {
    // A desktop with an outlined notch and a level blob, and a full screen with a song.
    auto* desktop = show(new ScreenOf(false), QSizeF(300, 124));
    auto* notch = new MiniNotch(NotchDesign::notch, {108, 12}, 0.5, desktop->stage());
    notch->setPos(75, 0);
    new MiniLevelRow(108, 0.5, notch->contentArea());
    auto* drop = new MiniEdgeDrop(MiniEdgeDrop::Edge::trailing, 1, 0.75, desktop->stage());
    drop->setPos(150 - 13, 11);
    QImage image = render(*desktop, "desktop-outline-drop");
    // The lit outline runs along the bottom middle of the notch (orange), not up its sides.
    const QColor bottom = at(image, QPointF(150, 11.5 * 2));
    EXPECT_GT(bottom.red(), 200);
    EXPECT_GT(bottom.green(), 100);
    EXPECT_LT(bottom.blue(), 140);
    // The meter's fill (white) in the lower part of the drop.
    EXPECT_GT(qGray(at(image, QPointF((150 - 6.5) * 2, (11 + 20 + 10) * 2)).rgb()), 200);

    auto* full = show(new ScreenOf(true), QSizeF(300, 124));
    full->setPos(0, 200);
    auto* island = new MiniNotch(NotchDesign::island, {108, 12}, std::nullopt, full->stage());
    island->setPos(75, 0);
    new MiniSongRow(108, island->contentArea());
    image = render(*full, "fullscreen-song");
    // The black band across the top and the app's slate below.
    EXPECT_TRUE(isBlack(at(image, {10, 10})));
    const QColor app = at(image, {10, 40});
    EXPECT_GT(app.blue(), app.red());
}
