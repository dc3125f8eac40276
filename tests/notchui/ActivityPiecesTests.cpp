/*
 * Builds the single pieces of the activity views in a graphics scene, steps a manual clock through
 * their animations and checks both the values they report and the pixels they draw. The usual path
 * is to create a piece, change it, call settle() to move time on, and then read it or render the
 * scene. render() runs pending events but does not move time, so a picture shows the moment last
 * settled to. Pieces added to the scene belong to it and go with it at the end of the test; the
 * others are deleted by hand.
 */
#include "ActivityViewFixture.h"
#include "support/AccessibleTree.h"

#include "notchui/ActivityBadge.h"
#include "notchui/ActivitySymbols.h"
#include "notchui/LevelBar.h"
#include "notchui/SwitchColumn.h"
#include "ui/SystemColors.h"

using namespace velmora;
using T = TransientActivity;

namespace {
using PiecesTest = test::ActivityViewTest;

// The order matters to the tests below: index 0 is the red slashed bell and index 1 the white one,
// so a roll from 1 to 0 turns red.
std::vector<SwitchColumn::Item> bells() {
    return {{"bell.slash.fill", SilentColor::red()}, {"bell.fill", Qt::white}};
}
} // namespace

TEST_F(PiecesTest, LevelBarFollowsTheLevelOnASpringOrAShortEaseUnderReduceMotion) {
    auto* bar = new LevelBar(env, 0.5, false);
    scene.addItem(bar);
    // The bar is 176 points wide, so half is 88. The starting level is shown without an animation.
    EXPECT_DOUBLE_EQ(bar->fillWidth(), 88);
    bar->setLevel(1);
    settle(0.1);
    const double moving = bar->fillWidth();
    // Strictly between start and end after 0.1 s shows that the width is animated and does not
    // jump.
    EXPECT_GT(moving, 88);
    EXPECT_LT(moving, 176);
    settle(1.5);
    EXPECT_NEAR(bar->fillWidth(), 176, 0.2);

    accessibility.setReduceMotion(true);
    bar->setLevel(std::numeric_limits<float>::quiet_NaN()); // drawn as empty
    settle(0.1);
    // The short ease is still on its way at 0.1 s and has ended by 0.16 s, far sooner than the
    // spring is given above.
    EXPECT_GT(bar->fillWidth(), 0);
    settle(0.06);
    EXPECT_NEAR(bar->fillWidth(), 0, 1e-6);
    EXPECT_EQ(bar->accessibilityValue(), "0 percent");
    EXPECT_EQ(test::accessibleLineOf(bar), "ProgressBar '' = 0 percent");

    // Both changes are given time to finish, since the colours below hold only at rest.
    bar->setLevel(0.5);
    bar->setDimmed(true);
    settle(1);
    const QImage image = render(bar->sceneBoundingRect(), "dimmed-half");
    // The fill is white at 45 % over the track, the rest the bare track.
    EXPECT_GT(
        countNear(image, {10, 1, 60, 4}, QColor::fromRgbF(1, 1, 1, 0.45f + 0.18f * 0.55f), 30),
        150);
    // The fill ends at 88 points, so the stretch from 100 to 160 is bare track. The patch is 120
    // by 8 pixels, or 960 in all, which makes 150 a loose lower bound.
    EXPECT_GT(countNear(image, {100, 1, 60, 4}, QColor::fromRgbF(1, 1, 1, 0.18f), 30), 150);
}

// A NaN volume must behave as zero, with the slashed glyph and an empty bar, and a brightness of 3
// as 1, with a full bar and the largest dot. This holds from construction on, before any time has
// passed.
TEST_F(PiecesTest, LevelsThatAreNotNumbersOrOutOfRangeDrawClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto* volume = new LevelRow(env, LevelRow::Glyph::volume, nan, false, nan, false, true);
    auto* brightness = new LevelRow(env, LevelRow::Glyph::brightness, 3, false, 3, false, true);
    scene.addItem(volume);
    scene.addItem(brightness);
    // Moves the second row below the first, so that one picture of 48 points in height holds both.
    brightness->setPos(0, 30);
    EXPECT_EQ(volume->glyph().symbol(), "speaker.slash.fill");
    EXPECT_EQ(volume->bar().fillWidth(), 0);
    EXPECT_DOUBLE_EQ(brightness->bar().fillWidth(), 176);
    EXPECT_DOUBLE_EQ(brightness->dotDiameter(), 1.15 * 5.5);
    const QImage image = render({0, 0, 214, 48}, "clamped");
    EXPECT_GT(ink(image, volume->glyph().sceneBoundingRect()), 10);
}

TEST_F(PiecesTest, BrightnessDotGrowsWithTheLevel) {
    auto* row = new LevelRow(env, LevelRow::Glyph::brightness, 0, false, 0, false, true);
    scene.addItem(row);
    EXPECT_DOUBLE_EQ(row->dotDiameter(), 0.8 * 5.5);
    // The change is animated, so the size is compared with a small tolerance after 2 s, whereas
    // the starting size above is exact.
    row->set(1, false, 1, false, true);
    settle(2);
    EXPECT_NEAR(row->dotDiameter(), 1.15 * 5.5, 1e-3);
    render(row->sceneBoundingRect(), "brightness-full");
}

TEST_F(PiecesTest, SwitchColumnShowsItsStartThenRollsToTheSelection) {
    // Silent turned on: the bell shows first, then the slashed bell rolls in from above.
    auto* column = new SwitchColumn(env, bells(), 0, 1, {22, 14, 22, false});
    scene.addItem(column);
    // position() counts in items and is fractional during a roll. The column was given selection 0
    // and start 1, so it begins at 1 and ends at 0.
    EXPECT_EQ(column->position(), 1.0);
    settle(0.15);
    // The first roll follows a pause: nothing has moved at 0.15 s, and by 0.25 s the column is
    // between the two items.
    EXPECT_EQ(column->position(), 1.0);
    const QImage before = render(column->sceneBoundingRect(), "bell");
    // No red pixel may show yet, which proves that the slashed bell is not drawn early.
    EXPECT_EQ(countNear(before, column->sceneBoundingRect(), SilentColor::red(), 40), 0);
    settle(0.1);
    EXPECT_LT(*column->position(), 1);
    EXPECT_GT(*column->position(), 0);
    settle(1.5);
    EXPECT_NEAR(*column->position(), 0, 1e-3);
    const QImage after = render(column->sceneBoundingRect(), "bell-slash");
    EXPECT_GT(countNear(after, column->sceneBoundingRect(), SilentColor::red(), 40), 20);

    // A new selection during the first pause cancels it and rolls at once.
    auto* second = new SwitchColumn(env, SwitchColumn::focusItems("work").items, 3, 0, {});
    scene.addItem(second);
    settle(0.05);
    // The selection changes at 0.05 s and the position is read at 0.1 s. The first pause would
    // still hold the column at 0 then, so any movement shows that it was cancelled.
    second->setSelected(5);
    settle(0.05);
    EXPECT_GT(*second->position(), 0);
    settle(1.5);
    EXPECT_NEAR(*second->position(), 5, 1e-3);

    // Under Reduce Motion the first roll starts at once and takes 0.2 s.
    accessibility.setReduceMotion(true);
    // This column is never added to the scene, so the test deletes it. Its animation runs all the
    // same, because the clock drives it and not the scene.
    auto* reduced = new SwitchColumn(env, bells(), 0, 1, {});
    settle(0.1);
    EXPECT_LT(*reduced->position(), 1);
    settle(0.11);
    EXPECT_NEAR(*reduced->position(), 0, 1e-6);
    delete reduced;
}

TEST_F(PiecesTest, SwitchColumnRowsFadeWithDistanceAndOutOfRangeSelectionsShowNothing) {
    // A row is fully opaque at distance 0, has 0.45 one row away and is exactly 0 two rows away,
    // so distant rows leave no trace.
    EXPECT_DOUBLE_EQ(SwitchColumn::rowOpacity(2, 2), 1);
    EXPECT_NEAR(SwitchColumn::rowOpacity(1, 2), 0.45, 1e-9);
    EXPECT_EQ(SwitchColumn::rowOpacity(0, 2), 0);
    // Index 7 does not exist in a list of two. The column must stay blank and not read past the
    // end.
    auto* column = new SwitchColumn(env, bells(), 7, 7, {});
    scene.addItem(column);
    settle(1);
    const QImage image = render(column->sceneBoundingRect(), "out-of-range");
    EXPECT_EQ(ink(image, column->sceneBoundingRect()), 0);
}

// The masks are lit when the two flags are equal: true with false is unlit and true with true is
// lit, while false with false is lit and false with true is unlit. Until the second flag is set
// they therefore show the opposite of the first, which is the old state.
TEST_F(PiecesTest, TheaterMasksShowTheOldStateUntilTheyMayAnimate) {
    auto* masks = new TheaterMasks(env, true, false);
    scene.addItem(masks);
    EXPECT_FALSE(masks->lit());
    EXPECT_EQ(masks->symbol().symbol(), "theatermasks");
    EXPECT_NEAR(masks->symbol().color().alphaF(), 0.7, 0.01);
    masks->set(true, true);
    // The symbol's name changes at once, but its colour follows only after the delay.
    EXPECT_TRUE(masks->lit());
    EXPECT_EQ(masks->symbol().symbol(), "theatermasks.fill");
    settle(0.1); // the change waits 0.18 s
    EXPECT_NEAR(masks->symbol().color().alphaF(), 0.7, 0.01);
    settle(2);
    EXPECT_EQ(masks->symbol().color(), TheaterStyle::color());
    EXPECT_TRUE(TheaterMasks::isLit(false, false));
    EXPECT_FALSE(TheaterMasks::isLit(false, true));
}

TEST_F(PiecesTest, SilentWordsRollOverEachOther) {
    auto* words = new SilentWords(env, false);
    scene.addItem(words);
    const QImage off = render(words->sceneBoundingRect(), "sound-on");
    EXPECT_EQ(countNear(off, words->sceneBoundingRect(), SilentColor::red(), 40), 0);
    words->setOn(true);
    settle(0.1);
    // Progress runs from 0 to 1, and a value strictly between proves that the words roll and are
    // not swapped.
    EXPECT_GT(words->progress(), 0);
    EXPECT_LT(words->progress(), 1);
    // The picture is taken 10 points taller above and below, to take in words that are drawn
    // outside the item's bounds while they roll.
    render(words->sceneBoundingRect().adjusted(0, -10, 0, 10), "rolling");
    settle(1.5);
    const QImage on = render(words->sceneBoundingRect(), "silent");
    EXPECT_GT(countNear(on, words->sceneBoundingRect(), SilentColor::red(), 40), 20);
}

TEST_F(PiecesTest, AgentSymbolWaitsWithARaisedHandAndHasNoneWhenDone) {
    AgentActivity activity{CodingAgent::claude, "app", AgentActivity::NeedsInput{}};
    auto* symbol = new AgentSymbol(env, activity, false);
    scene.addItem(symbol);
    EXPECT_TRUE(symbol->showsWaitingBadge());
    const QImage waiting = render(symbol->sceneBoundingRect().adjusted(-2, -2, 6, 6), "waiting");
    // The probe counts from the picture's corner, which lies 2 points up and left of the symbol.
    // Starting 8 points in on both axes, it covers the lower right, where the orange badge sits.
    EXPECT_GT(countNear(waiting, symbol->sceneBoundingRect().adjusted(8, 8, 6, 6),
                        SystemColors::orange()),
              20);
    activity.state = AgentActivity::Done{};
    symbol->set(activity, true);
    EXPECT_FALSE(symbol->showsWaitingBadge());
    EXPECT_EQ(symbol->idealSize(), QSizeF(16, 16));
}

TEST_F(PiecesTest, BadgeRowsPerCase) {
    struct Case {
        const char* name;
        T activity;
        QStringList texts;
    } cases[] = {
        {"media", T::media(T::MediaAction::pause, "", "Band"), {" \u00B7 Band"}},
        {"focus-off",
         T::focus("com.apple.donotdisturb.mode.default", false),
         {"Do Not Disturb", "OFF"}},
        {"silent", T::silent(true), {"Silent"}},
        {"power", T::power(5, PowerState::pluggedIn(true)), {"5%"}},
        {"device", T::deviceConnected("Buds", "headphones", HeadphoneBattery{}), {"Buds"}},
        {"theater", T::theater(false), {"Theater Mode", "OFF"}},
        {"agent", T::agent({CodingAgent::codex, "app", AgentActivity::Done{}}), {"Codex", "app"}},
        {"notice", T::notice("Update", "Restart", "info.circle"), {"Update", "Restart"}},
        {"timer", T::timerFinished(), {"Timer finished"}},
    };
    // Each badge is created, settled, read and deleted within its own pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* badge = new ActivityBadge(c.activity, {}, {}, env);
        scene.addItem(badge);
        settle(1);
        QStringList texts;
        // The pieces hold symbols and other items too; the cast keeps the texts, in their order in
        // the row.
        for (QGraphicsItem* piece : badge->pieces())
            if (auto* t = dynamic_cast<TextItem*>(piece)) texts << t->shownText();
        EXPECT_EQ(texts, c.texts);
        const QRectF capsule = badge->sceneBoundingRect();
        const QImage image = render(capsule, c.name);
        EXPECT_EQ(badge->boundingRect().height(), 32);
        // The capsule: black at 45 % over the (black) notch, its edge a faint white.
        EXPECT_GT(ink(image, QRectF(QPointF(), capsule.size())), 30);
        // Deleting the badge also takes it out of the scene; otherwise the next one would be drawn
        // on top of it at the same place.
        delete badge;
    }
}

TEST_F(PiecesTest, BadgeFocusOffUsesThePlainSymbolAndVolumeIsFilledAtOnce) {
    auto* focus =
        new ActivityBadge(T::focus("com.apple.donotdisturb.mode.default", false), {}, {}, env);
    auto* symbol = dynamic_cast<SymbolItem*>(focus->pieces().first());
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->symbol(), "moon");
    // The pieces are fetched again after this call, since a pointer from before may no longer be
    // valid when the row changes. The new mode's symbol has no fill ending, so it stays as it is
    // when off.
    focus->setActivity(T::focus("com.example.run.fitness", false));
    EXPECT_EQ(dynamic_cast<SymbolItem*>(focus->pieces().first())->symbol(), "figure.run");
    delete focus;

    // A new media key keeps the row and replaces the symbol.
    auto* media = new ActivityBadge(T::media(T::MediaAction::play, "Song", ""), {}, {}, env);
    QGraphicsItem* first = media->pieces().first();
    media->setActivity(T::media(T::MediaAction::pause, "Song", "Band"));
    // The same pointer means that the item was updated in place, which is what lets the symbol
    // animate from old to new.
    EXPECT_EQ(media->pieces().first(), first);
    EXPECT_EQ(dynamic_cast<SymbolItem*>(first)->symbol(), "play.fill");
    EXPECT_EQ(dynamic_cast<TextItem*>(media->pieces()[1])->text(), "Song \u00B7 Band");
    delete media;

    auto* volume = new ActivityBadge(T::volume(0.5f, true), {}, {}, env);
    scene.addItem(volume);
    auto* row = dynamic_cast<LevelRow*>(volume->pieces().first());
    ASSERT_NE(row, nullptr);
    // No time has passed since construction, so half of 176 must be there without an animation.
    EXPECT_DOUBLE_EQ(row->bar().fillWidth(), 88);
    EXPECT_TRUE(row->bar().isDimmed());
    render(volume->sceneBoundingRect(), "volume-muted");
}

// A new symbol replaces the old one with the shared replace effect: mid-way both are
// drawn shrunk (the old going, the new growing in); under Reduce Motion they cross-fade
// at full size. Without an animation the change is a cut.
TEST_F(PiecesTest, SymbolReplacesWithTheSharedEffectAndCrossFadesUnderReduceMotion) {
    auto* symbol = new SymbolItem(env, "play.fill", Qt::white, 20);
    scene.addItem(symbol);
    // Width in pixels of the lit columns.
    const auto inkWidth = [&](const QString& name) {
        const QImage image = render(symbol->sceneBoundingRect(), name);
        // These starting values make a blank picture give a width of zero or less, which the check
        // on the resting width then catches.
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 60) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left + 1;
    };
    const int play = inkWidth("symbol-rest");
    symbol->setSymbol("pause.fill");
    // The wider of the two symbols is the measure, because both are drawn during a replacement.
    const int rest = std::max(play, inkWidth("symbol-rest-pause"));
    ASSERT_GT(rest, 10);

    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        accessibility.setReduceMotion(reduce);
        // The first pass goes from pause to play and the second back again. Setting the start
        // without an animation gives both passes a known symbol at rest.
        symbol->setSymbol(reduce ? "play.fill" : "pause.fill", std::nullopt);
        EXPECT_FALSE(symbol->shownSymbol().isReplacing()) << "no animation: a cut";
        symbol->setSymbol(reduce ? "pause.fill" : "play.fill", Animation::linear(0.4));
        // Half of the 0.4 s linear animation, the point at which both symbols are drawn.
        settle(0.2);
        EXPECT_TRUE(symbol->shownSymbol().isReplacing());
        const int midway = inkWidth(reduce ? "symbol-replacing-reduced" : "symbol-replacing");
        // Both shrunk to 80 %, or both at full size.
        if (reduce)
            EXPECT_GE(midway, rest - 2);
        else
            EXPECT_LT(midway, rest - 3);
        settle(0.4);
        EXPECT_FALSE(symbol->shownSymbol().isReplacing());
        // Either symbol may be the narrower one, so its width is at most the resting measure.
        EXPECT_LE(inkWidth("symbol-replaced"), rest);
    }
}
