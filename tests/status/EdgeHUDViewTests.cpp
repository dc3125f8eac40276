// The edge HUD's drawing pieces and view: the blob outline, the level bar, the tables
// that choose sizes, glyphs and words, the presence machine on manual time, and renders.
#include "notchui/ActivityViewFixture.h"
#include "support/AccessibleTree.h"

#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "activity/ActivityCenter.h"
#include "notchui/ActivityPieces.h"
#include "status/EdgeBlobShape.h"
#include "notchui/EdgeHUDView.h"
#include "notchui/EdgeLevelSlider.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

using T = TransientActivity;
using Action = TransientActivity::MediaAction;

namespace {

// --- the blob ------------------------------------------------------------------------------

TEST(EdgeBlobShape, LiesFlatOnItsEdgeWithFlaresAndReachesAcross) {
    // 66 by 204 is the full blob size for a level, so these probes test the proportions the view
    // draws. The ear of 13 and the far corner of 26 put the body between y 13 and y 191.
    const QRectF r(0, 0, 66, 204);
    for (const auto edge : {EdgeBlobShape::Edge::leading, EdgeBlobShape::Edge::trailing}) {
        const QPainterPath path = EdgeBlobShape{13, 26, edge}.path(r);
        // Mirror the probes for the right edge.
        auto at = [&](double x, double y) {
            // The probes are written for the left edge. On the trailing edge x 0.5 becomes 65.5,
            // so one list of points checks both shapes.
            return QPointF(edge == EdgeBlobShape::Edge::leading ? x : 66 - x, y);
        };
        // Exact equality is meant: flares and body together fill the rectangle, so neither may
        // stop short of it or bulge outside.
        EXPECT_EQ(path.boundingRect(), r);
        EXPECT_TRUE(path.contains(at(0.5, 14))) << "the flat top lies on the edge";
        EXPECT_TRUE(path.contains(at(0.5, 190)));
        EXPECT_FALSE(path.contains(at(20, 6))) << "the flare bends away from the edge";
        EXPECT_TRUE(path.contains(at(20, 14))) << "the body starts 13 down";
        EXPECT_FALSE(path.contains(at(20, 192))) << "and ends 13 before the bottom";
        EXPECT_TRUE(path.contains(at(65.5, 102))) << "the body reaches across";
        // With a round corner of 26 under the 13 flare, the corner's centre lies at (40, 39). The
        // probe (65.5, 15) is about 35 away from it, well outside the curve.
        EXPECT_FALSE(path.contains(at(65.5, 15))) << "its far corners are round";
    }
}

TEST(EdgeBlobShape, WithoutEarOrCornerAndAsASliver) {
    const QRectF r(0, 0, 66, 204);
    // With the ear at 0 the body is no longer inset by 13, so points at y 0.5 are inside it on
    // both the near and the far side.
    const QPainterPath square = EdgeBlobShape{0, 0, EdgeBlobShape::Edge::leading}.path(r);
    EXPECT_TRUE(square.contains(QPointF(30, 0.5))) << "no flares: the body spans the height";
    EXPECT_TRUE(square.contains(QPointF(65.5, 0.5))) << "square far corners";

    // The retracted sliver: corners limited to the depth there is, nothing outside R.
    const QRectF sliver(10, 20, 0.5, 112);
    // These are nearly the blob's measures at presence 0, which is 0.5 wide and 0.55 of 204 high.
    // A corner of 26 has to shrink to fit that depth, or the path would stick out of the
    // rectangle. The origin (10, 20) also checks that the shape is placed where the rectangle is.
    for (const auto edge : {EdgeBlobShape::Edge::leading, EdgeBlobShape::Edge::trailing}) {
        const QRectF bounds = EdgeBlobShape{0, 26, edge}.path(sliver).boundingRect();
        EXPECT_NEAR(bounds.left(), 10, 1e-9);
        EXPECT_NEAR(bounds.right(), 10.5, 1e-9);
        EXPECT_NEAR(bounds.height(), 112, 1e-9);
    }
    // An empty rectangle must give empty bounds, even with a corner of 26 asked for.
    EXPECT_TRUE((EdgeBlobShape{0, 26}.path(QRectF(0, 0, 0, 0)).boundingRect().isEmpty()));
}

// --- the level bar -------------------------------------------------------------------------

TEST(EdgeLevelSlider, FillHeightAndSpokenValue) {
    // The bar is 154 high and the level is held between 0 and 1 before scaling: 0.5 gives 77, 1.3
    // stops at 154 and -0.2 stops at 0.
    const std::pair<double, double> cases[] = {{0.5, 77}, {1.3, 154}, {-0.2, 0}, {0, 0}, {1, 154}};
    for (const auto& [level, fill] : cases)
        EXPECT_DOUBLE_EQ(EdgeLevelSlider::fillHeight(level), fill) << level;
    ManualTime time;
    AnimationClock clock(time.scheduler);
    ActivityEnvironment env{clock, time.scheduler, time.clock};
    // 0.625 and 0.125 are exact in a float, so they land on 62.5 and 12.5 percent and pin down
    // that halves round up, to 63 and 13. Rounding to even would give 62 and 12. Unlike the fill
    // height, the spoken value is not capped, so 1.3 reads as 130 percent.
    EXPECT_EQ(EdgeLevelSlider(env, 0.625f, false, {}).accessibilityValue(), "63 percent");
    EXPECT_EQ(EdgeLevelSlider(env, 1.3f, false, {}).accessibilityValue(), "130 percent");
    EdgeLevelSlider slider(env, 0.125f, false, {});
    EXPECT_EQ(test::accessibleLineOf(&slider), "Slider '' = 13 percent");
}

class EdgeSliderRender : public ActivityViewTest {};

TEST_F(EdgeSliderRender, GlyphIsWhiteAboveTheFillAndDarkBelowIt) {
    // The fill line, 25 above the bottom, runs through the speaker, whose foot is 16 up.
    auto* slider = new EdgeLevelSlider(env, 25.0f / 154, false,
                                       {QStringLiteral("speaker.wave.3.fill"), 0.84, 1});
    scene.addItem(slider);
    const QImage image = render(QRectF(0, 0, 46, 154), "straddling");
    // The bar's bottom is at y 154, so the fill line is at 129 and the speaker's foot at 138. This
    // band, 118 to 128, and the next, 130 to 138, each leave a point free beside the line, where
    // the colours blend.
    EXPECT_GT(countNear(image, QRectF(0, 118, 46, 10), QColor::fromRgbF(1, 1, 1, 0.9f), 40), 10)
        << "white glyph over the track";
    EXPECT_GT(countNear(image, QRectF(0, 130, 46, 8), QColor::fromRgbF(0.32f, 0.32f, 0.32f), 30),
              10)
        << "dark glyph over the fill";
    // The picture has 2 pixels to the point, hence the factor 4 on the area. Nine tenths of the
    // 6240 pixels must have the track's colour. The rectangle keeps clear of the glyph and the
    // bar's sides.
    EXPECT_GT(countNear(image, QRectF(10, 20, 26, 60), QColor::fromRgbF(0.2f, 0.2f, 0.2f), 20),
              26 * 60 * 4 * 9 / 10)
        << "the track above";
}

TEST_F(EdgeSliderRender, DimmedAtZeroShowsOnlyTheTrackAndTheGlyph) {
    auto* slider =
        new EdgeLevelSlider(env, 0, true, {QStringLiteral("speaker.slash.fill"), 0.0, 1});
    scene.addItem(slider);
    const QImage image = render(QRectF(0, 0, 46, 154), "dimmedEmpty");
    // The glyph's foot is at y 138, so the lowest 14 points would show nothing but fill if there
    // were any. At level 0 not one pixel may have its colour.
    EXPECT_EQ(countNear(image, QRectF(0, 140, 46, 14), EdgeLevelSlider::fillColor(true), 20), 0);
    // With no fill behind it the whole glyph keeps its light colour, even in the part that would
    // turn dark over a raised level.
    EXPECT_GT(countNear(image, QRectF(0, 118, 46, 20), QColor::fromRgbF(1, 1, 1, 0.9f), 40), 10);
}

// Unmuting replaces the slashed speaker with the waves: mid-way both are drawn, the old one
// shrinking out and the new one growing in; afterwards only the waves.
TEST_F(EdgeSliderRender, ANewSymbolReplacesTheOldOneWithTheEffect) {
    auto* slider =
        new EdgeLevelSlider(env, 0, true, {QStringLiteral("speaker.slash.fill"), 0.0, 1});
    scene.addItem(slider);
    // The change of symbol name is what starts the replacement. Level and dimming change in the
    // same call.
    slider->set(0.6f, false, {QStringLiteral("speaker.wave.3.fill"), 0.6, 1});
    // A moment short enough to land inside the replacement, so that both symbols still exist. A
    // longer wait here would find one layer and fail the size check below.
    settle(0.06);
    EXPECT_TRUE(slider->shownSymbol().isReplacing());
    std::vector<std::pair<QString, double>> layers;
    slider->shownSymbol().forEachLayer(
        [&](const SymbolReplace::Layer& layer) { layers.emplace_back(layer.name, layer.scale); });
    ASSERT_EQ(layers.size(), 2u);
    // The outgoing symbol comes first in the layer order and the incoming one second. Both scales
    // are under 1 because one has begun to shrink and the other has not finished growing.
    EXPECT_EQ(layers[0].first, "speaker.slash.fill");
    EXPECT_EQ(layers[1].first, "speaker.wave.3.fill");
    EXPECT_LT(layers[0].second, 1);
    EXPECT_LT(layers[1].second, 1);
    render(QRectF(0, 0, 46, 154), "glyph-replacing");
    settle(1);
    EXPECT_FALSE(slider->shownSymbol().isReplacing());
    render(QRectF(0, 0, 46, 154), "glyph-replaced");
}

// --- tables ----------------------------------------------------------------------------------

TEST(EdgeHUDTables, TargetOnlyForTheFiveKindsAtAnEdge) {
    // The target is what the view should show for a placement and the current activity. An empty
    // result makes the view retract or stay in.
    const T volume = T::volume(0.5f, false);
    EXPECT_EQ(EdgeHUDView::target(HUDPlacement::leftEdge, volume), volume);
    EXPECT_EQ(EdgeHUDView::target(HUDPlacement::rightEdge, T::silent(true)), T::silent(true));
    EXPECT_FALSE(EdgeHUDView::target(HUDPlacement::notch, volume));
    EXPECT_FALSE(EdgeHUDView::target(HUDPlacement::leftEdge, std::nullopt));
    // These are real activities, but not ones the edge HUD presents, so they give no target even
    // with the HUD at an edge.
    for (const T& other : {T::power(50, {PowerState::OnBattery{}}),
                           T::deviceConnected("Pods", "airpods", std::nullopt), T::theater(true),
                           T::notice("a", "b", "c"), T::timerFinished()})
        EXPECT_FALSE(EdgeHUDView::target(HUDPlacement::leftEdge, other));
}

TEST(EdgeHUDTables, BlobSizesAndGlyphIdentities) {
    // An identity of -1 marks a row whose number is not checked. Power has no place at the edge,
    // yet blobSize still answers for it, with the small size that media uses.
    const std::tuple<T, QSizeF, int> cases[] = {
        {T::volume(0.3f, false), {66, 204}, 0},
        {T::brightness(0.3f), {66, 204}, 1},
        {T::media(Action::play, "a", "b"), {58, 86}, 5},
        {T::focus("work", true), {66, 204}, 6},
        {T::silent(false), {58, 138}, 7},
        {T::power(3, {PowerState::OnBattery{}}), {58, 86}, -1},
    };
    for (const auto& [activity, size, identity] : cases) {
        EXPECT_EQ(EdgeHUDView::blobSize(activity), size);
        if (identity >= 0) {
            EXPECT_EQ(EdgeHUDView::glyphIdentity(activity), identity);
        }
    }
    // Kinds without a fixed number in the table must still differ from each other, or one glyph
    // could be taken for the other's.
    EXPECT_NE(EdgeHUDView::glyphIdentity(T::power(3, {PowerState::OnBattery{}})),
              EdgeHUDView::glyphIdentity(T::theater(true)));
    // Level and mute do not enter the identity. That is what lets a second volume press update the
    // bar in place instead of building a new glyph.
    EXPECT_EQ(EdgeHUDView::glyphIdentity(T::volume(0.1f, true)),
              EdgeHUDView::glyphIdentity(T::volume(0.9f, false)));
}

TEST(EdgeHUDTables, Words) {
    using W = EdgeHUDView::Words;
    // The kinds with a level bar have no words at all, which is different from a title without
    // detail. For media the separator goes with the artist alone: "Song" without an artist stays
    // "Song". Media without either name has an empty detail, while focus and silent have none.
    const std::pair<T, std::optional<W>> cases[] = {
        {T::volume(0.5f, false), std::nullopt},
        {T::brightness(0.5f), std::nullopt},
        {T::media(Action::play, "Song", "Band"), W{"Playing", u"Song \u00B7 Band"_qs}},
        {T::media(Action::pause, "Song", ""), W{"Paused", "Song"}},
        {T::media(Action::next, "", "Band"), W{"Next", u" \u00B7 Band"_qs}},
        {T::media(Action::previous, "", ""), W{"Previous", ""}},
        {T::focus("com.apple.sleep-mode", false), W{"Focus Off", {}}},
        {T::silent(true), W{"Silent", {}}},
        {T::silent(false), W{"Sound On", {}}},
        {T::power(50, {PowerState::OnBattery{}}), std::nullopt},
    };
    for (const auto& [activity, words] : cases)
        EXPECT_EQ(EdgeHUDView::words(activity), words)
            << (words ? words->title.toStdString() : "none");
    // The title for a focus that is on comes from its style, so the test asks FocusStyle for the
    // name instead of repeating it. Switching off gives "Focus Off" for a mode of its own in the
    // table above.
    const auto focus = EdgeHUDView::words(T::focus("com.apple.donotdisturb.mode.default", true));
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->title, FocusStyle("com.apple.donotdisturb.mode.default").name);
    EXPECT_FALSE(focus->detail);
}

TEST(EdgeHUDTables, CaptionPushEdges) {
    // For focus and silent the edge agrees with the way the switch column travels. Focus on goes
    // from item 0 to a later one and gives Bottom. Silent on goes from item 1 back to 0 and gives
    // Top. Change the order of a column's items and these must change with it.
    EXPECT_EQ(EdgeHUDView::captionEdge(T::media(Action::play, "", "")), Edge::Bottom);
    EXPECT_EQ(EdgeHUDView::captionEdge(T::focus("m", true)), Edge::Bottom);
    EXPECT_EQ(EdgeHUDView::captionEdge(T::focus("m", false)), Edge::Top);
    EXPECT_EQ(EdgeHUDView::captionEdge(T::silent(true)), Edge::Top);
    EXPECT_EQ(EdgeHUDView::captionEdge(T::silent(false)), Edge::Bottom);
}

TEST(EdgeHUDTables, Glyphs) {
    using S = EdgeHUDView::SliderValues;
    const QString slash = "speaker.slash.fill", waves = "speaker.wave.3.fill";
    // Muting empties and dims the bar, but the glyph keeps the real volume as its variable value,
    // 0.5 in the first row. A volume of 0 without mute shows the same slashed speaker, undimmed.
    const std::pair<T, S> sliders[] = {
        {T::volume(0.5f, true), S{0, true, {slash, 0.5, 1}}},
        {T::volume(0, false), S{0, false, {slash, 0.0, 1}}},
        {T::volume(0.75f, false), S{0.75f, false, {waves, 0.75, 1}}},
        {T::brightness(0), S{0, false, {"sun.max.fill", {}, 0.85}}},
        {T::brightness(1), S{1, false, {"sun.max.fill", {}, 1.05}}},
    };
    for (const auto& [activity, values] : sliders) {
        const auto got = EdgeHUDView::slider(activity);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->level, values.level);
        EXPECT_EQ(got->isDimmed, values.isDimmed);
        EXPECT_EQ(got->glyph.symbol, values.glyph.symbol);
        // Volume glyphs carry a variable value. The sun has none and shows the level by its scale
        // instead, from 0.85 at 0 to 1.05 at 1.
        EXPECT_EQ(got->glyph.variableValue.has_value(), values.glyph.variableValue.has_value());
        EXPECT_NEAR(got->glyph.scale, values.glyph.scale, 1e-6);
    }
    EXPECT_FALSE(EdgeHUDView::slider(T::silent(true)));

    // Play and pause each show the other's symbol, while the words say "Playing" and "Paused".
    // Next and previous show their own direction.
    EXPECT_EQ(EdgeHUDView::mediaSymbol(Action::play), "pause.fill");
    EXPECT_EQ(EdgeHUDView::mediaSymbol(Action::pause), "play.fill");
    EXPECT_EQ(EdgeHUDView::mediaSymbol(Action::next), "forward.fill");
    EXPECT_EQ(EdgeHUDView::mediaSymbol(Action::previous), "backward.fill");

    const auto on = EdgeHUDView::column(T::silent(true));
    ASSERT_TRUE(on);
    EXPECT_EQ(on->items.front().symbol, "bell.slash.fill");
    EXPECT_EQ(on->items.front().color, SilentColor::red());
    // The pair is the item to end on and the item to start from. Silent on moves from 1 to 0, and
    // off moves back.
    EXPECT_EQ(std::pair(on->selected, on->from), std::pair(0, 1));
    // The viewport equals the blob's height less a flare of 13 at each end: 138 - 26 = 112 here,
    // and 204 - 26 = 178 for focus below.
    EXPECT_EQ(on->geometry.viewport, 112);
    const auto off = EdgeHUDView::column(T::silent(false));
    EXPECT_EQ(std::pair(off->selected, off->from), std::pair(1, 0));
    const QString mode = "com.apple.focus.work";
    const auto focusOn = EdgeHUDView::column(T::focus(mode, true));
    const auto focusOff = EdgeHUDView::column(T::focus(mode, false));
    // The mode's place is looked up, not written down, so the list of modes may change. It must be
    // above 0, because item 0 is where the column rests when focus is off.
    const int i = SwitchColumn::focusItems(mode).index(mode);
    EXPECT_GT(i, 0);
    EXPECT_EQ(std::pair(focusOn->selected, focusOn->from), std::pair(i, 0));
    EXPECT_EQ(std::pair(focusOff->selected, focusOff->from), std::pair(0, i));
    EXPECT_EQ(focusOn->geometry.spacing, 40);
    EXPECT_EQ(focusOn->geometry.viewport, 178);
}

TEST(EdgeHUDTables, AttributesFollowPresence) {
    const QSizeF full(66, 204);
    const auto in = EdgeHUDView::attributes(full, 0, false, false);
    // At presence 0 the blob is a sliver half a point wide and 112.2 high, not an empty shape, and
    // has no flares yet.
    EXPECT_EQ(in.blob, QSizeF(0.5, 0.55 * 204));
    EXPECT_EQ(in.ear, 0);
    EXPECT_EQ(in.glyphOpacity, 0);
    EXPECT_DOUBLE_EQ(in.glyphScale, 0.94);
    EXPECT_EQ(in.captionOpacity, 0);
    EXPECT_EQ(in.captionOffset, -8);
    // The third argument flips the side the caption slides in from. The fourth takes the movement
    // away altogether: no offset, and the glyph at full scale from the start.
    EXPECT_EQ(EdgeHUDView::attributes(full, 0, true, false).captionOffset, 8);
    EXPECT_EQ(EdgeHUDView::attributes(full, 0, true, true).captionOffset, 0);
    EXPECT_EQ(EdgeHUDView::attributes(full, 0, false, true).glyphScale, 1);

    const auto out = EdgeHUDView::attributes(full, 1, false, false);
    EXPECT_EQ(out.blob, full);
    EXPECT_EQ(out.ear, 13);
    EXPECT_EQ(out.glyphOpacity, 1);
    EXPECT_EQ(out.glyphScale, 1);
    EXPECT_EQ(out.captionOpacity, 1);
    EXPECT_EQ(out.captionOffset, 0);

    // Half way the glyph is coming, the caption not yet; an overshoot caps the height.
    const auto half = EdgeHUDView::attributes(full, 0.5, false, false);
    // The glyph's opacity starts at presence 0.45 and runs over the remaining 0.55, so at 0.5 it
    // is 0.05 / 0.55, about 0.09. The caption starts later still.
    EXPECT_NEAR(half.glyphOpacity, 0.05 / 0.55, 1e-9);
    EXPECT_EQ(half.captionOpacity, 0);
    const auto over = EdgeHUDView::attributes(full, 1.05, false, false);
    EXPECT_EQ(over.blob.height(), 204);
    // The width follows the overshoot: 66 x 1.05 = 69.3. Interpolating from the 0.5 sliver would
    // give 69.275 and fail this tolerance. Height and flare stay at 204 and 13.
    EXPECT_NEAR(over.blob.width(), 69.3, 1e-9);
    EXPECT_EQ(over.ear, 13);
}

// --- the view on manual time -----------------------------------------------------------

class EdgeHUDViewTest : public ActivityViewTest {
protected:
    // The placement is set before any view exists, so each test starts with the HUD at the left
    // edge.
    EdgeHUDViewTest() { settings.setHudPlacement(HUDPlacement::leftEdge); }
    // Adding the view is a separate step so that a test can first set reduced motion or show an
    // activity, and then see how a new view takes it up.
    EdgeHUDView& addView() {
        view = new EdgeHUDView(activities, settings, env);
        scene.addItem(view);
        return *view;
    }
    // The blob as drawn now (lays the view out first).
    QRectF blob() {
        // The returned rectangles are dropped; the calls are made for the layout they bring about.
        // The second one takes in whatever settling changed, so that blobRect is up to date.
        view->boundingRect();
        settle();
        view->boundingRect();
        return view->blobRect();
    }
    EdgeLevelSlider* slider() {
        // Gives null when nothing is shown and also when the glyph is not a level bar. Look it up
        // again after each change of activity, since another kind replaces the glyph and its
        // children.
        auto* glyph = view->glyph();
        if (!glyph) return nullptr;
        for (QGraphicsItem* child : glyph->childItems())
            if (auto* s = dynamic_cast<EdgeLevelSlider*>(child)) return s;
        return nullptr;
    }

    // The settings hold on to the preferences, so the preferences must be declared first.
    PreferenceDomain preferences;
    AppSettings settings{preferences};
    ActivityCenter activities{time.scheduler};
    EdgeHUDView* view = nullptr;
};

TEST_F(EdgeHUDViewTest, VolumePressesGrowTheBlobMorphItAndRetractAfterTheActivity) {
    EdgeHUDView& v = addView();
    EXPECT_FALSE(v.shown());
    activities.show(T::volume(0.5f, false));
    settle();
    ASSERT_EQ(v.shown(), T::volume(0.5f, false));
    // presence() is the goal and jumps to 1 at once. drawnPresence() is the animated value that
    // follows it, which is why a tenth of a second later it is still below 1.
    EXPECT_EQ(v.presence(), 1);
    settle(0.1);
    const double early = v.drawnPresence();
    EXPECT_GT(early, 0.2);
    EXPECT_LT(early, 1);
    EXPECT_LT(blob().width(), 66);
    EXPECT_LT(v.glyph()->sceneTransform().m11(), 1) << "the glyph grows in";
    settle(1.0);
    EXPECT_NEAR(v.drawnPresence(), 1, 1e-3);
    // The scene is 300 high, so a blob of 204 starts at (300 - 204) / 2 = 48.
    EXPECT_EQ(blob(), QRectF(0, 48, 66, 204)) << "against the left edge, centred";
    ASSERT_TRUE(slider());
    EXPECT_DOUBLE_EQ(slider()->targetFillHeight(), 77);

    // The next press: the bar moves, the blob stays out.
    QGraphicsItem* glyph = v.glyph();
    // 0.5625 is one sixteenth above a half and exact in a float, so the level and the fill of
    // 86.625 can be compared without a tolerance.
    activities.show(T::volume(0.5625f, false));
    settle();
    EXPECT_EQ(v.shown(), T::volume(0.5625f, false));
    EXPECT_EQ(v.glyph(), glyph) << "updated in place";
    EXPECT_DOUBLE_EQ(slider()->targetFillHeight(), 154 * 0.5625);
    settle(0.05);
    EXPECT_NEAR(v.drawnPresence(), 1, 1e-3) << "no retraction between presses";

    // 1.6 s after the last press the activity is cleared and the blob pulls back.
    settle(1.6);
    EXPECT_FALSE(activities.current.get());
    // The goal drops to 0 as soon as the activity is cleared, but the shown activity has to
    // outlast it, or the blob would have nothing to draw on its way in. View and glyph let go of
    // it when the retraction ends.
    EXPECT_EQ(v.presence(), 0);
    EXPECT_TRUE(v.shown()) << "kept while retracting";
    settle(1.5);
    EXPECT_FALSE(v.shown());
    EXPECT_FALSE(v.glyph());
}

TEST_F(EdgeHUDViewTest, AnActivityDuringTheRetractionGrowsTheBlobAgain) {
    EdgeHUDView& v = addView();
    activities.show(T::volume(0.5f, false));
    settle(1);
    activities.hide();
    // Stops part way through the retraction, with the goal at 0 and the old volume not yet
    // dropped.
    settle(0.1);
    ASSERT_EQ(v.presence(), 0);
    activities.show(T::brightness(0.3f));
    settle();
    EXPECT_EQ(v.shown(), T::brightness(0.3f));
    EXPECT_EQ(v.presence(), 1);
    // The test above lets a retraction finish in the same 1.5 s. If the interrupted one still ran
    // its ending, it would have removed the brightness by now.
    settle(1.5);
    EXPECT_EQ(v.shown(), T::brightness(0.3f)) << "the interrupted retraction left it alone";
    EXPECT_NEAR(v.drawnPresence(), 1, 1e-3);
}

TEST_F(EdgeHUDViewTest, TheSameActivityComingBackKeepsItsGlyph) {
    EdgeHUDView& v = addView();
    activities.show(T::media(Action::play, "Song", "Band"));
    settle(1);
    QGraphicsItem* glyph = v.glyph();
    QGraphicsItem* caption = v.caption();
    ASSERT_TRUE(glyph && caption);
    activities.hide();
    settle(0.1);
    // An equal activity returns before the retraction has ended. The items are compared by
    // address, so building new ones that look the same would fail.
    activities.show(T::media(Action::play, "Song", "Band"));
    settle();
    EXPECT_EQ(v.glyph(), glyph);
    EXPECT_EQ(v.caption(), caption);
    EXPECT_EQ(v.presence(), 1);
}

TEST_F(EdgeHUDViewTest, AnotherKindWhileOutMorphsTheBlobAndOthersRetractIt) {
    EdgeHUDView& v = addView();
    activities.show(T::volume(0.5f, false));
    settle(1);
    QGraphicsItem* bar = v.glyph();
    // Volume and brightness have the same blob size but different identities, so the glyph is
    // exchanged while the blob keeps its shape.
    activities.show(T::brightness(0.8f));
    settle();
    EXPECT_NE(v.glyph(), bar) << "the glyph is replaced";
    EXPECT_FALSE(v.caption());
    settle(1);
    EXPECT_EQ(blob().size(), QSizeF(66, 204));

    // The blob morphs to the new kind's size on the across spring.
    activities.show(T::media(Action::next, "Song", ""));
    // Early enough that both measures are still between the two sizes, 66 by 204 and 58 by 86.
    settle(0.08);
    EXPECT_LT(blob().width(), 66);
    EXPECT_GT(blob().width(), 58);
    EXPECT_LT(blob().height(), 204);
    EXPECT_GT(blob().height(), 86);
    render(QRectF(0, 0, 440, 300), "edge-blob-morphing");
    settle(1);
    EXPECT_EQ(blob().size(), QSizeF(58, 86));
    ASSERT_TRUE(v.caption());
    EXPECT_EQ(v.presence(), 1);

    // There is a current activity, but it has no target at the edge, so the view retracts just as
    // it does when the activity is hidden.
    activities.show(T::power(40, {PowerState::OnBattery{}}));
    settle();
    EXPECT_EQ(v.presence(), 0);
    settle(1.5);
    EXPECT_FALSE(v.shown());
}

TEST_F(EdgeHUDViewTest, ReduceMotionUsesShortEasedAnimations) {
    accessibility.setReduceMotion(true);
    EdgeHUDView& v = addView();
    activities.show(T::silent(true));
    settle(0.1);
    EXPECT_GT(v.drawnPresence(), 0);
    EXPECT_LT(v.drawnPresence(), 1);
    // Called for its layout alone; the glyph's transform is read right after it.
    blob();
    EXPECT_EQ(v.glyph()->sceneTransform().m11(), 1) << "no scale effect";
    settle(0.15);
    // An eased animation arrives at exactly 1, here within 0.25 s, so no tolerance is needed as it
    // is for the springs.
    EXPECT_EQ(v.drawnPresence(), 1);
}

TEST_F(EdgeHUDViewTest, ComingOnScreenDuringAnActivityShowsIt) {
    // Shown before the view is built, and nothing settles afterwards: the view has to take up the
    // current activity while it is being constructed.
    activities.show(T::brightness(0.4f));
    EdgeHUDView& v = addView();
    EXPECT_EQ(v.shown(), T::brightness(0.4f));
    EXPECT_EQ(v.presence(), 1);
}

// --- renders ----------------------------------------------------------------------------------

class EdgeHUDRender : public EdgeHUDViewTest {
protected:
    QImage renderShown(const T& activity, const QString& name) {
        activities.show(activity);
        // Long enough for the blob to come to rest, yet short of the 1.6 s after which a volume
        // level is cleared.
        settle(1.2);
        blob();
        // The background is neither black, white nor the track's grey, so the probes can tell
        // blob, caption and bar from what lies behind them.
        const QImage image = snapshot(scene, QRectF(0, 0, 440, 300), scale, QColor(90, 110, 140));
        EXPECT_TRUE(savePng(image, snapshotPath(name)));
        return image;
    }
};

TEST_F(EdgeHUDRender, LevelsAtTheLeftEdge) {
    addView();
    // The bar stands centred in the blob (x 10 to 56, y 73 to 227); probes in its middle
    // 40 and 120 points above its foot, clear of the glyph.
    auto bright = [](const QImage& image, double y) {
        // x 33 is the middle of the 66 wide blob. Points are doubled because the picture has 2
        // pixels to the point.
        return image.pixelColor(33 * 2, int(y * 2)).red() > 200;
    };
    // The two flags say whether the probes 40 and 120 above the foot are lit. At 0.5 the fill is
    // 77 high, which covers the first and not the second.
    const std::tuple<float, const char*, bool, bool> levels[] = {{0, "volume0", false, false},
                                                                 {0.5f, "volume50", true, false},
                                                                 {1, "volume100", true, true}};
    for (const auto& [level, name, low, high] : levels) {
        const QImage image = renderShown(T::volume(level, false), name);
        EXPECT_EQ(image.pixelColor(2 * 2, 150 * 2), QColor(Qt::black)) << "the blob at the edge";
        EXPECT_EQ(bright(image, 227 - 40), low) << name;
        EXPECT_EQ(bright(image, 227 - 120), high) << name;
    }
    const QImage muted = renderShown(T::volume(0.7f, true), "volumeMuted");
    // A level of 0.7 would fill about 108 points and light this probe, so a dark one shows that
    // mute empties the bar.
    EXPECT_FALSE(bright(muted, 227 - 40)) << "muted shows an empty bar";
    renderShown(T::brightness(0.6f), "brightness60");
}

TEST_F(EdgeHUDRender, CaptionsBesideTheBlobOnBothEdges) {
    addView();
    const QImage left =
        renderShown(T::media(Action::play, "Blue in Green", "Miles Davis"), "mediaLeft");
    // The probe begins 16 beyond the 58 wide media blob and spans 20 either side of the middle, y
    // 150.
    EXPECT_GT(countNear(left, QRectF(58 + 16, 130, 200, 40), Qt::white), 200)
        << "the caption right of the blob";
    EXPECT_EQ(countNear(left, QRectF(0, 0, 58, 300), QColor::fromRgbF(0.2f, 0.2f, 0.2f), 20), 0)
        << "media has no bar";
    // The same view is used on: it has to follow the changed setting without being rebuilt.
    settings.setHudPlacement(HUDPlacement::rightEdge);
    settle(0.5);
    const QImage right = renderShown(T::silent(true), "silentRight");
    EXPECT_EQ(right.pixelColor((440 - 2) * 2, 150 * 2), QColor(Qt::black));
    // The mirror of the left side: the probe ends at 440 - 58 - 16 = 366 and reaches 120 to the
    // left of that.
    EXPECT_GT(countNear(right, QRectF(440 - 58 - 16 - 120, 130, 120, 40), Qt::white), 100)
        << "the caption left of the blob";
    renderShown(T::focus("com.apple.focus.work", true), "focusRight");
}

} // namespace
