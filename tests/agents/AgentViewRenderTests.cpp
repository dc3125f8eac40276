// The small agent views drawn offscreen on the manual animation clock.
#include "AgentViewFixture.h"
#include "support/AccessibleTree.h"
#include "agents/AgentDoneLine.h"
#include "agents/AgentDoneMark.h"
#include "agents/AgentIcon.h"
#include "agents/AgentSpinner.h"
#include "agents/AgentWorkingView.h"
#include "agents/ShimmerText.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Tests that build one small agent view at a time and place it in an offscreen scene. They step a
// manual clock and then check both the values the view reports and the pixels it draws. Nothing
// moves between two advances, so each picture belongs to an exact moment. Colour counts inside
// fixed rectangles stand in for stored reference pictures: warm pixels mark Claude, bright ones
// Codex or lit text. After a setting changes, the posted events must run and the view must be
// asked for its bounds before its state is read.
class AgentViewRender : public testing::Test {
protected:
    // The order of these members matters. They are destroyed in reverse, so the scene and the
    // items it owns go before the parts and the clock those items were built with.
    ManualTime time;
    AgentViewParts parts{time};
    QGraphicsScene scene{0, 0, 400, 60};

    // The scene takes ownership of the item, so a test needs no delete of its own. The same
    // pointer comes back, which lets a view be created and placed in one expression.
    template <class Item>
    Item* place(Item* item, QPointF at = {10, 10}) {
        scene.addItem(item);
        item->setPos(at);
        return item;
    }
    // The default rectangle is the whole scene. Tests that pass a smaller one starting at 0, 0 can
    // still count pixels in scene coordinates.
    QImage shot(const QString& name, QRectF rect = {0, 0, 400, 60}) {
        return render(scene, rect, name);
    }
    AgentMonitor::Session working(double seconds, CodingAgent agent = CodingAgent::claude,
                                  const QString& session = "s1") {
        AgentMonitor::Session s;
        s.agent = agent;
        s.id = AgentMonitor::key(agent, session);
        s.project = "app";
        // The start is set back from the manual clock: working(65) began 65,000 ms ago and so
        // reads 1:05 until the clock is advanced.
        s.workingSince = time.clock.now().addMSecs(qint64(-seconds * 1000));
        s.updated = s.lastActivity = time.clock.now();
        return s;
    }
};

} // namespace

TEST_F(AgentViewRender, TheClaudeSpinnerCyclesItsSparksAndStandsStillWithReduceMotion) {
    // Created without place(), so that its state outside a scene can be checked first.
    auto* spinner =
        new AgentSpinner(CodingAgent::claude, 20, parts.accessibility, parts.animations);
    EXPECT_FALSE(spinner->isAnimating()); // not yet in a scene
    place(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    const QStringList& sparks = AgentSpinner::sparkFrames();
    // The advances add up: 0.05, 0.17, 0.53 and 1.13 s. At 0.12 s a spark, these fall into frames
    // 0, 1, 4 and 9.
    const std::vector<std::pair<double, int>> steps{{0.05, 0}, {0.12, 1}, {0.36, 4}, {0.6, 9}};
    for (auto [advance, frame] : steps) {
        time.advance(advance);
        EXPECT_EQ(spinner->shownGlyph(), sparks.at(frame));
        const QImage image = shot(QStringLiteral("claude-%1").arg(frame), {0, 0, 40, 40});
        EXPECT_GT(countPixels(image, {10, 10, 20, 20}, warm()), 0) << frame;
    }
    parts.accessibility.setReduceMotion(true);
    processPostedEvents();
    // Called for its effect, not its result: a view brings its layout up to date when asked for
    // its bounds.
    spinner->boundingRect();
    EXPECT_FALSE(spinner->isAnimating());
    // Half a second would pass four sparks if the spinner still ran, so an unchanged glyph shows
    // that it stands still.
    time.advance(0.5);
    EXPECT_EQ(spinner->shownGlyph(), QStringLiteral("\u2733"));
    EXPECT_GT(countPixels(shot("claude-still", {0, 0, 40, 40}), {10, 10, 20, 20}, warm()), 10);
}

TEST_F(AgentViewRender, TheCodexDotBreathesFromSixTenthsToMoreThanItsSize) {
    auto* spinner =
        place(new AgentSpinner(CodingAgent::codex, 20, parts.accessibility, parts.animations));
    // The dot's full diameter is half the size given, 10 for 20, and a breath starts at 0.6 of it.
    EXPECT_DOUBLE_EQ(spinner->shownDotDiameter(), 6);
    const int small =
        countPixels(shot("codex-small", {0, 0, 40, 40}), {10, 10, 20, 20}, brighterThan(200));
    // Half a breath: the dot is at its largest, 1.15 times 10.
    time.advance(0.7);
    EXPECT_NEAR(spinner->shownDotDiameter(), 11.5, 1e-6);
    const int large =
        countPixels(shot("codex-large", {0, 0, 40, 40}), {10, 10, 20, 20}, brighterThan(200));
    // The area grows with the square of the diameter: (11.5 / 6)² is about 3.7, so a factor of 3
    // leaves room for soft edges.
    EXPECT_GT(large, small * 3);
    parts.accessibility.setReduceMotion(true);
    processPostedEvents();
    spinner->boundingRect();
    EXPECT_DOUBLE_EQ(spinner->shownDotDiameter(), 10);
    EXPECT_FALSE(spinner->isAnimating());
}

TEST_F(AgentViewRender, TheShimmerLightsABandThatSweepsAndOnlyDimsWithReduceMotion) {
    auto* shimmer =
        place(new ShimmerText("Reading main.cpp", 13, parts.accessibility, parts.animations));
    // The text's place in the scene: its natural size, moved by the 10, 10 that place() uses.
    const QRectF text(10, 10, shimmer->naturalSize().width(), shimmer->naturalSize().height());
    EXPECT_TRUE(shimmer->isSweeping());
    EXPECT_EQ(shimmer->sweptWidth(), shimmer->naturalSize().width());
    time.advance(0.825); // the band's centre over the middle of the text
    const QImage lit = shot("shimmer-middle");
    EXPECT_GT(countPixels(lit, text, brighterThan(220)), 0);
    // 0.825 + 1.0 = 1.825 s, after the pass ends at 1.65 s and before the next one starts at 2.2
    // s.
    time.advance(1.0); // resting out of sight
    EXPECT_EQ(countPixels(shot("shimmer-resting"), text, brighterThan(170)), 0);

    parts.accessibility.setReduceMotion(true);
    processPostedEvents();
    shimmer->boundingRect();
    EXPECT_FALSE(shimmer->isSweeping());
    time.advance(0.825);
    const QImage still = shot("shimmer-still");
    // Two limits are needed here: nothing above 170 means no band, while pixels above 90 prove
    // that the text is dimmed and not missing.
    EXPECT_EQ(countPixels(still, text, brighterThan(170)), 0);
    EXPECT_GT(countPixels(still, text, brighterThan(90)), 0);
}

TEST_F(AgentViewRender, TheShimmerCutsToItsRoomAndSweepsForEachNewWidth) {
    auto* shimmer = place(new ShimmerText("A long status line for a narrow notch", 13,
                                          parts.accessibility, parts.animations));
    const double natural = shimmer->naturalSize().width();
    // No room at all is a valid proposal: the width becomes 0 and the sweep stops, then starts
    // again once there is room.
    shimmer->setProposedWidth(0);
    EXPECT_EQ(shimmer->boundingRect().width(), 0);
    EXPECT_FALSE(shimmer->isSweeping());
    shimmer->setProposedWidth(80);
    EXPECT_EQ(shimmer->boundingRect().width(), 80);
    EXPECT_TRUE(shimmer->isSweeping());
    EXPECT_EQ(shimmer->sweptWidth(), 80);
    EXPECT_TRUE(shimmer->shownText().endsWith(QStringLiteral("\u2026")));
    shot("shimmer-cut");
    // A proposal is only an upper limit. With more room than the text needs, the view keeps its
    // natural width and the full text returns.
    shimmer->setProposedWidth(1000);
    EXPECT_EQ(shimmer->boundingRect().width(), natural);
    EXPECT_EQ(shimmer->sweptWidth(), natural);
    EXPECT_EQ(shimmer->shownText(), "A long status line for a narrow notch");
}

TEST_F(AgentViewRender, TheWorkingViewShowsTheSpinnerCountAndTheFirstTurnsClock) {
    // The view is given a function that reads this list, not the list itself, so the set() below
    // reaches it without a call on the view.
    Observable<QList<AgentMonitor::Session>> sessions{{working(65)}};
    auto* view =
        place(new AgentWorkingView([&] { return sessions.get(); }, parts.environment), {0, 0});
    view->setWidth(300);
    view->setNotchHeight(32);
    const QImage one = shot("working-one", {0, 0, 300, 32});
    // The rectangles follow the bar from left to right: the spinner from x = 18 to 44, the place
    // of a count after it, and the clock up to 282, which is 300 less the margin of 18.
    EXPECT_GT(countPixels(one, {18, 0, 26, 32}, warm()), 0);             // the spinner
    EXPECT_EQ(countPixels(one, {44, 0, 40, 32}, brighterThan(120)), 0);  // no count
    EXPECT_GT(countPixels(one, {240, 0, 42, 32}, brighterThan(180)), 0); // the clock
    EXPECT_EQ(countPixels(one, {283, 0, 17, 32}, brighterThan(60)), 0);  // 18 points clear
    EXPECT_EQ(view->accessibleValue(), "Thinking, 1:05");
    EXPECT_EQ(test::accessibleLineOf(view), "StaticText 'Coding agents at work' = Thinking, 1:05");

    // The first session decides the spinner and the clock. Codex stands first here, so no warm
    // pixel may show although a Claude session works too.
    sessions.set({working(65, CodingAgent::codex), working(10, CodingAgent::claude, "s2")});
    const QImage two = shot("working-two", {0, 0, 300, 32});
    EXPECT_GT(countPixels(two, {36, 0, 10, 32}, brighterThan(100)), 0); // "2"
    EXPECT_EQ(countPixels(two, {18, 0, 26, 32}, warm()), 0);            // the Codex dot

    // The clock moves on once a second by itself, its digits rolling to the next value.
    const QImage before = shot("working-before", {230, 0, 70, 32});
    // One second brings the next beat, the posted events hand the new value to the view, and 0.6 s
    // more let the digits roll. The pictures hold only the right end of the bar, so the breathing
    // dot cannot be what makes them differ.
    time.advance(1);
    processPostedEvents();
    time.advance(0.6);
    EXPECT_NE(shot("working-after", {230, 0, 70, 32}), before);
}

TEST_F(AgentViewRender, TheReadoutShowsTheGlyphAndAClockThatMovesOn) {
    auto* readout = place(new AgentWorkingReadout({working(125)}, parts.environment));
    const double width = readout->boundingRect().width();
    // The 21 points are what stands before the clock; the pixel check below skips the same
    // distance.
    EXPECT_GT(width, 15 + 6);
    EXPECT_EQ(readout->clockText(), QStringLiteral("2:05"));
    const QImage image = shot("readout");
    EXPECT_GT(countPixels(image, {10 + 21, 10, width - 21, 16}, brighterThan(180)), 0);
    // 125 s and 3600 s make 3725 s: one hour, two minutes and five seconds.
    time.advance(3600);
    processPostedEvents();
    EXPECT_GT(readout->boundingRect().width(), width); // "1:02:05" is wider than "2:05"
    EXPECT_EQ(readout->clockText(), QStringLiteral("1:02:05"));
}

TEST_F(AgentViewRender, AgentIconsShowTheAppOrTheirFallbackSymbolUntilRestart) {
    auto* claude = place(new AgentIcon(CodingAgent::claude, 20, parts.appIcons), {10, 10});
    auto* codex = place(new AgentIcon(CodingAgent::codex, 20, parts.appIcons), {40, 10});
    // The symbol is set at 0.78 of the icon's size: 20 * 0.78 = 15.6.
    EXPECT_DOUBLE_EQ(AgentIcon::fallbackPointSize(20), 15.6);
    QImage image = shot("icons-fallback", {0, 0, 80, 40});
    EXPECT_GT(countPixels(image, {10, 10, 20, 20}, warm()), 10);
    EXPECT_GT(countPixels(image, {40, 10, 20, 20}, brighterThan(200)), 10);
    EXPECT_EQ(countPixels(image, {40, 10, 20, 20}, warm()), 0);

    // Installed later: the cache remembers that it was missing.
    parts.install("com.openai.codex", Qt::blue);
    // Forces a new paint, so the missing blue comes from the cache's answer and not from a picture
    // drawn earlier.
    codex->update();
    image = shot("icons-cached", {0, 0, 80, 40});
    EXPECT_EQ(countPixels(image, {40, 10, 20, 20}, near(Qt::blue)), 0);
    // A second cache that has looked nothing up yet plays the part of the restarted app.
    AgentAppIcon fresh(parts.locator, parts.icons);
    auto* restarted = place(new AgentIcon(CodingAgent::codex, 20, fresh), {40, 10});
    // Both icons stand at 40, 10, so the old one must not draw into the square being counted.
    codex->hide();
    image = shot("icons-installed", {0, 0, 80, 40});
    EXPECT_GT(countPixels(image, {40, 10, 20, 20}, near(Qt::blue)), 300);
    // The scene outlives this function but the local cache does not, so the icon that uses it has
    // to go first.
    delete restarted;
    (void)claude;
}

TEST_F(AgentViewRender, TheClaudeMarkBloomsIntoTheWarmCheck) {
    // With false the mark waits in its starting look until setAnimates; true would show the
    // finished check at once.
    auto* mark = place(
        new AgentDoneMark(CodingAgent::claude, false, 32, parts.accessibility, parts.animations));
    const QRectF square(10, 10, 32, 32);
    const QImage start = shot("bloom-start", {0, 0, 52, 52});
    EXPECT_GT(countPixels(start, square, warm()), 20); // the asterisk
    EXPECT_EQ(mark->checkTrim(), 0);
    mark->setAnimates(true);
    time.advance(0.3);
    // The rays belong to the middle of the bloom only: visible at 0.3 s, and back to exactly 0 at
    // the end.
    EXPECT_GT(mark->rayOpacity(), 0.1);
    shot("bloom-0.3s", {0, 0, 52, 52});
    time.advance(0.3);
    EXPECT_LT(mark->glyphOpacity(), 0.5);
    shot("bloom-0.6s", {0, 0, 52, 52});
    time.advance(1.5);
    EXPECT_EQ(mark->glyphOpacity(), 0);
    EXPECT_EQ(mark->checkTrim(), 1);
    // By now 0.3 + 0.3 + 1.5 = 2.1 s have passed. The scale gets a tolerance, while the trim and
    // the opacities must have reached their end values exactly.
    EXPECT_NEAR(mark->checkScale(), 1, 1e-3);
    EXPECT_EQ(mark->rayOpacity(), 0);
    const QImage done = shot("bloom-done", {0, 0, 52, 52});
    EXPECT_GT(countPixels(done, square, near(AgentDoneMark::claudeCheck(), 30)), 20);
}

TEST_F(AgentViewRender, TheCodexMarkPopsFromAHalfDotToADiscWithABlackCheck) {
    auto* mark = place(
        new AgentDoneMark(CodingAgent::codex, false, 32, parts.accessibility, parts.animations));
    const QRectF square(10, 10, 32, 32);
    const int half = countPixels(shot("pop-start", {0, 0, 52, 52}), square, brighterThan(200));
    mark->setAnimates(true);
    time.advance(0.5);
    shot("pop-0.5s", {0, 0, 52, 52});
    time.advance(1.5);
    const QImage done = shot("pop-done", {0, 0, 52, 52});
    const int full = countPixels(done, square, brighterThan(200));
    // A disc of twice the diameter covers four times the area; asking for three leaves room for
    // the black check cut out of it.
    EXPECT_GT(full, half * 3);
    // The check is black inside the white disc.
    EXPECT_GT(
        countPixels(done, {10 + 10, 10 + 10, 12, 12}, [](QColor c) { return c.value() < 60; }), 5);
}

TEST_F(AgentViewRender, MarksShownDoneAtOnceOrWithReduceMotionSkipTheBurst) {
    auto* claude = place(
        new AgentDoneMark(CodingAgent::claude, true, 32, parts.accessibility, parts.animations));
    EXPECT_EQ(claude->glyphOpacity(), 0);
    EXPECT_EQ(claude->checkTrim(), 1);
    EXPECT_EQ(claude->checkScale(), 1);
    // The finished look needs no time to pass, so the mark must not leave an animation running
    // either.
    EXPECT_FALSE(parts.animations.isRunning());

    // Set before the next two marks are created, so they start with reduced motion instead of
    // switching to it.
    parts.accessibility.setReduceMotion(true);
    auto* still = place(
        new AgentDoneMark(CodingAgent::claude, false, 32, parts.accessibility, parts.animations),
        {60, 10});
    auto* codex = place(
        new AgentDoneMark(CodingAgent::codex, false, 32, parts.accessibility, parts.animations),
        {110, 10});
    // Even before setAnimates no asterisk is drawn, and the Codex disc already has its full size.
    EXPECT_EQ(countPixels(shot("reduced-start", {0, 0, 160, 52}), {60, 10, 32, 32}, warm()), 0);
    EXPECT_EQ(codex->discScale(), 1);
    still->setAnimates(true);
    codex->setAnimates(true);
    time.advance(0.06);
    EXPECT_LT(codex->discScale(), 1); // the squash still plays
    EXPECT_EQ(still->checkScale(), 1);
    // 0.06 + 0.2 = 0.26 s, just past the 0.2 s that the check takes to draw.
    time.advance(0.2);
    EXPECT_EQ(still->checkTrim(), 1); // 0.2 s, no delay
    shot("reduced-done", {0, 0, 160, 52});
}

TEST_F(AgentViewRender, DoneLinesHideUntilTheyRevealTheirText) {
    auto* warmLine = place(new AgentDoneLine(CodingAgent::claude, "app · Fixed the build", false,
                                             parts.accessibility, parts.animations));
    auto* streamed = place(new AgentDoneLine(CodingAgent::codex, "app · Tests pass now", false,
                                             parts.accessibility, parts.animations),
                           {10, 35});
    EXPECT_GT(warmLine->boundingRect().width(), 50); // it keeps its space
    // Hidden means not drawn: the lines already take up their width, so nothing around them has to
    // move when they appear.
    EXPECT_EQ(countPixels(shot("lines-hidden"), {0, 0, 400, 60}, brighterThan(60)), 0);
    warmLine->setAnimates(true);
    streamed->setAnimates(true);
    // Midway the two kinds differ: the Codex line fades in piece by piece, the first ahead of the
    // fourth, while the Claude line slides in as a whole.
    time.advance(0.45);
    EXPECT_GT(streamed->pieceOpacity(0), streamed->pieceOpacity(3));
    EXPECT_GT(warmLine->lineShift(), 0);
    time.advance(0.55);
    const QImage sweeping = shot("lines-sweeping");
    // At 1 s the check's colour passes over the Claude line; at 3 s, below, none of it may be left
    // in the text.
    EXPECT_GT(countPixels(sweeping, {10, 7, 200, 20}, near(AgentDoneMark::claudeCheck(), 50)), 0);
    time.advance(2);
    EXPECT_NEAR(warmLine->lineOpacity(), 1, 1e-3);
    EXPECT_NEAR(warmLine->lineShift(), 0, 1e-2);
    EXPECT_EQ(streamed->pieceOpacity(3), 1);
    const QImage shown = shot("lines-shown");
    EXPECT_GT(countPixels(shown, {10, 7, 200, 20}, brighterThan(180)), 20);
    EXPECT_GT(countPixels(shown, {10, 32, 200, 20}, brighterThan(180)), 20);
    EXPECT_EQ(countPixels(shown, {10, 7, 200, 20}, near(AgentDoneMark::claudeCheck(), 30)), 0);
}
