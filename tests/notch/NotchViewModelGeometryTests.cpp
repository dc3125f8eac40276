/*
 * Pins the sizes and screen rectangles that NotchViewModel reports for given displays, settings
 * and activities. The tests take a model from the fixture, change the fixture's shared settings,
 * timer, activities, shelf or calendar, and read the model's geometry back, so the order of calls
 * within a test is part of the case. Coordinates grow upwards: on the design display the notch
 * hangs from y 982 and is centred on x 756. Where an area can only be asked about point by point,
 * probe() walks out to its edges and span() prints them.
 */
#include "NotchViewModelFixture.h"

using namespace velmora;
using namespace velmora::test;
using State = NotchViewModel::State;
using Page = NotchViewModel::Page;

namespace {

class NotchGeometryRulesTest : public NotchViewModelTest {};

// The rectangle's extent as "x0…x1, y0…y1" for readable failures.
std::string span(const Rect& r) {
    // The casts drop fractions, so an edge at 555.5 would print as 555. The second number of each
    // pair is the edge just past the last point inside.
    return std::to_string(int(r.minX())) + "…" + std::to_string(int(r.maxX())) + ", " +
           std::to_string(int(r.minY())) + "…" + std::to_string(int(r.maxY()));
}

// The smallest rectangle of integer edges whose every integer point `contains` holds,
// probed around `guess` (enough for the areas here, which have integer edges).
Rect probe(const std::function<bool(Point)>& contains, Point inside) {
    // Walks along one row and one column through `inside`, so the answer is right for a rectangle,
    // but for a union of areas it depends on the starting point. A start outside the area gives a
    // meaningless result, and an area without bounds keeps a loop running.
    double x0 = inside.x, x1 = inside.x, y0 = inside.y, y1 = inside.y;
    while (contains({x0 - 1, inside.y}))
        --x0;
    while (contains({x1 + 1, inside.y}))
        ++x1;
    while (contains({inside.x, y0 - 1}))
        --y0;
    while (contains({inside.x, y1 + 1}))
        ++y1;
    // x1 and y1 are the last points inside while the far edges of a Rect are exclusive, hence the
    // added 1: points 555 to 956 give a width of 402 and a maxX of 957.
    return Rect(x0, y0, x1 + 1 - x0, y1 + 1 - y0);
}

} // namespace

TEST_F(NotchGeometryRulesTest, AreasOfTheClosedNotchOnTheDesignDisplay) {
    NotchViewModel& m = model();
    EXPECT_EQ(m.bodySize(), (Size{190, 32}));
    // The hit frame is 6 wider than the body on either side: 190 + 12 = 202, from 655 to 857.
    EXPECT_EQ(m.hitFrame(), Rect(655, 950, 202, 32));
    EXPECT_EQ(m.interactiveRect(), Rect(655, 950, 202, 32));
    // The close watch reaches 100 past the hit frame sideways and 70 up and down: 655 - 100 = 555
    // and 950 - 70 = 880, with both low edges inside.
    EXPECT_TRUE(m.watchesClosely({555, 880}));
    EXPECT_FALSE(m.watchesClosely({554, 880}));
    EXPECT_EQ(span(probe([&](Point p) { return m.watchesClosely(p); }, {756, 970})),
              "555…957, 880…1052");
    EXPECT_FALSE(m.watchesClosely({441, 760}));
    // The pointer stays far from the notch here; the dragging flag alone brings in the larger
    // zone.
    m.pointerMoved({100, 100}, true, false);
    // The start lies outside the area watched at rest, on the zone's left edge and below y 880, so
    // the row and the column measure the catch zone alone.
    EXPECT_EQ(span(probe([&](Point p) { return m.watchesClosely(p); }, {441, 760})),
              "441…1071, 752…982")
        << "with files dragged the drag catch zone joins in";

    // Hover area x 645…867, y 948…984: resting just inside its corner opens.
    m.pointerMoved({100, 100}, false, false);
    m.pointerMoved({645, 948}, false, false);
    time.advance(0.12);
    EXPECT_EQ(m.state(), State::open);
    m.close();
    m.pointerMoved({867, 960}, false, false);
    time.advance(0.12);
    EXPECT_EQ(m.state(), State::closed) << "the right edge is outside";
}

TEST_F(NotchGeometryRulesTest, OpenPlayerWithLyricsPanelAndActivityStrip) {
    NotchViewModel& m = model();
    play();
    activities.show(TransientActivity::volume(0.5f, false));
    m.open();
    EXPECT_EQ(m.page(), Page::player);
    EXPECT_EQ(m.bodySize(), (Size{470, 322}));
    // The top stays at 982, so the frame starts at 982 - 322 = 660. The side margin is 14 when
    // open: 470 + 28 = 498.
    EXPECT_EQ(m.hitFrame(), Rect(507, 660, 498, 322));
    EXPECT_EQ(m.bottomCornerRadius(), 28);

    NotchGeometry wide = designDisplay();
    wide.notchSize = {400, 32};
    m.setGeometry(wide);
    // The open width is not fixed at 470: a notch 400 wide pushes the body out to 560.
    EXPECT_EQ(m.bodySize().width, 560);
}

TEST_F(NotchGeometryRulesTest, ClosedBodySizesByActivity) {
    struct Case {
        const char* name;
        TransientActivity activity;
        bool physical;
        Size expected;
    };
    Meeting meeting;
    meeting.id = "standup";
    const std::vector<Case> cases = {
        {"volume", TransientActivity::volume(0.5f, false), true, {258, 64}},
        {"meeting", TransientActivity::meeting(meeting), true, {380, 84}},
        {"silent", TransientActivity::silent(true), true, {362, 32}},
        {"agent", TransientActivity::agent(AgentActivity{}), true, {400, 64}},
        {"virtual volume", TransientActivity::volume(0.5f, false), false, {250, 36}},
        {"virtual power",
         TransientActivity::power(50, PowerState{PowerState::OnBattery{}}),
         false,
         {258, 36}},
    };
    // The loop never clears the previous activity, so every row relies on the newly shown one
    // deciding the size.
    for (const Case& c : cases) {
        NotchViewModel& m = model(c.physical ? designDisplay() : externalDisplay());
        activities.show(c.activity);
        EXPECT_EQ(m.bodySize(), c.expected) << c.name;
        EXPECT_TRUE(m.isVisible()) << c.name;
    }
}

TEST_F(NotchGeometryRulesTest, IdleGreetingAndIslandShapes) {
    NotchViewModel& m = model();
    settings.setNotchDesign(NotchDesign::island);
    EXPECT_FALSE(m.isIsland()) << "the bare island withdraws into the housing";
    EXPECT_EQ(m.lift(), 0);
    EXPECT_EQ(m.bottomCornerRadius(), 12);

    NotchViewModel& external = model(externalDisplay());
    // With only the general design set, the idle external display shows nothing and its
    // interactive area is empty. A design set for display 2 itself changes that.
    EXPECT_FALSE(external.isVisible());
    EXPECT_TRUE(external.interactiveRect().isEmpty());
    settings.setDisplayDesignOverride(NotchDesign::notch, 2);
    EXPECT_TRUE(external.isVisible());
    EXPECT_FALSE(external.isIsland());
    settings.setDisplayDesignOverride(NotchDesign::island, 2);
    EXPECT_TRUE(external.isIsland());
    EXPECT_EQ(external.lift(), 6);

    settings.setDisplayDesignOverride(std::nullopt, 2);
    // The general design still says island from the top of the test, so clearing the override
    // alone would not bring the notch shape back.
    settings.setNotchDesign(NotchDesign::notch);
    external.greet();
    EXPECT_EQ(external.bodySize(), (Size{258, 94}));
    EXPECT_EQ(external.bottomCornerRadius(), 24);
}

TEST_F(NotchGeometryRulesTest, TimerBodyByStyleAndFullScreen) {
    NotchViewModel& m = model();
    timer.start(25);
    settings.setTimerStyle(TimerStyle::bar);
    // The bar adds 16 below the 32 high notch and the outline further down adds 4. In full screen
    // with the `menuBar` behaviour the bar's 16 go again.
    EXPECT_EQ(m.bodySize(), (Size{306, 48}));
    settings.setFullScreenBehavior(FullScreenBehavior::menuBar);
    m.setIsInFullScreen(true);
    EXPECT_EQ(m.bodySize(), (Size{306, 32}));
    m.setIsInFullScreen(false);
    settings.setTimerStyle(TimerStyle::outline);
    EXPECT_EQ(m.bodySize(), (Size{306, 36}));
    settings.setNotchDesign(NotchDesign::island);
    EXPECT_EQ(m.bodySize(), (Size{306, 32}));
    EXPECT_TRUE(m.isIsland());
    EXPECT_EQ(m.lift(), 4);
    timer.cancel();
}

TEST_F(NotchGeometryRulesTest, OpenPageSizes) {
    NotchViewModel& m = model();
    settings.setLyricsEnabled(false);
    m.open();
    // Returns the height below the 32 high notch. The page stays changed afterwards.
    const auto openHeight = [&](Page page) {
        m.setPage(page);
        return m.bodySize().height - 32;
    };
    EXPECT_EQ(openHeight(Page::outputs), 128) << "no devices";
    for (quint32 id = 1; id <= 3; ++id) {
        auto device = FakeAudioHardware::stereoDevice(QStringLiteral("out%1").arg(id));
        device.name = QStringLiteral("Output %1").arg(id);
        hardware.devicesByID[id] = device;
    }
    // Announced only after the map is complete, so the controller finds all three devices at once.
    hardware.fireDevices();
    ASSERT_EQ(audioOutputs.devices().size(), 3u);
    EXPECT_EQ(openHeight(Page::outputs), 134);
    EXPECT_EQ(openHeight(Page::shelf), 128) << "empty shelf";
    shelve(1);
    EXPECT_EQ(openHeight(Page::shelf), 132);
    shelve(6);
    EXPECT_EQ(openHeight(Page::shelf), 216);
    EXPECT_EQ(openHeight(Page::timer), 156);
    EXPECT_EQ(openHeight(Page::agents), 100);
    calendar.setMode(CalendarController::Mode::day);
    m.setPage(Page::calendar);
    // Below the notch this is 236 - 32 = 204, the height the week page falls back to at the end
    // when access is denied.
    EXPECT_EQ(m.bodySize(), (Size{540, 236}));
    // Week mode takes the week view's height: an empty week holding today is 120 high,
    // one with three events on a day 158.
    calendar.setMode(CalendarController::Mode::week);
    EXPECT_EQ(m.bodySize(), (Size{680, 32 + 120 + 42 + 24}));
    const QDateTime now = time.clock.now();
    // Half-hour events starting an hour apart, so no two of them overlap.
    for (int i = 0; i < 3; ++i)
        calendarStore.items << storeItem(QStringLiteral("e%1").arg(i), now.addSecs(3600 * i),
                                         now.addSecs(3600 * i + 1800));
    calendar.refresh(now);
    EXPECT_EQ(openHeight(Page::calendar), 158 + 42 + 24);
    calendarStore.authorization = CalendarStore::Authorization::denied;
    calendar.refresh(now);
    EXPECT_EQ(openHeight(Page::calendar), 204) << "without access the page shows day mode";
}

TEST_F(NotchGeometryRulesTest, BubbleRectanglesBesideALiveActivity) {
    NotchViewModel& m = model();
    play();
    timer.start(45);
    EXPECT_EQ(m.bodySize(), (Size{258, 32}));
    ASSERT_EQ(m.bubbleActivities(), std::vector{NotchViewModel::SideActivity::timer});
    const auto rects = m.bubbleRects();
    // The hit frame is 258 + 12 = 270 wide, from 621 to 891. The first bubble starts 5 after it
    // and the second place ends 5 before it, at 616. Both are 26 high, with 3 left above and
    // below.
    EXPECT_EQ(rects[0], Rect(896, 953, 80, 26));
    EXPECT_EQ(rects[1], Rect(590, 953, 26, 26));
    // Only the bubble in use widens the area: 976 - 621 = 355. Counting the unused place on the
    // left would have moved the start to 590.
    EXPECT_EQ(m.interactiveRect(), Rect(621, 950, 355, 32)) << "hit frame united with the bubble";
    // The bubble still answers a little past its right edge at 976; the limit 4 further on is
    // itself outside.
    EXPECT_EQ(m.bubble({976 + 3, 953}), NotchViewModel::SideActivity::timer);
    EXPECT_EQ(m.bubble({976 + 4, 953}), std::nullopt);

    settings.setNotchDesign(NotchDesign::island);
    // On the island the bubble is as high as the body and hangs 4 below the top with it: 982 - 4 -
    // 32 = 946.
    EXPECT_EQ(m.bubbleRects()[0], Rect(896, 946, 80, 32));

    timer.cancel();
    timer.start(65);
    // The bubble's width follows the timer's length: 80 for 45, 98 for 65.
    EXPECT_EQ(m.bubbleSizes()[0].width, 98);
    timer.cancel();
}
