/*
 * Exercises PageSwipe, which adds up the scroll events of one gesture and turns a page once the
 * sideways travel is far enough and clearly sideways. uses() takes an event, calls back with +1 or
 * -1 when a page should turn, and returns whether the event was consumed; Recorder keeps both
 * results for the tests to compare. A gesture runs from its began event to its ended event, or to
 * a pause when the events carry no phases. The last two tests cover the Qt side: reading wheel
 * events, and scene items that keep sideways swipes for themselves.
 */
#include "notch/PageSwipe.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Phase = PageSwipe::Phase;
using Event = PageSwipe::Event;

// The defaults describe the common case, a trackpad step in mid-gesture with natural scrolling on.
Event scroll(double dx, double dy, Phase phase = Phase::changed, bool inverted = true) {
    Event e;
    e.kind = Event::Kind::scroll;
    e.hasPreciseDeltas = true;
    e.delta = QPointF(dx, dy);
    e.phase = phase;
    e.isDirectionInverted = inverted;
    return e;
}

Event momentum(double dx, Phase phase = Phase::changed) {
    // Momentum carries no gesture phase of its own; only momentumPhase tells it from a scroll
    // without phases.
    Event e = scroll(dx, 0, Phase::none);
    e.momentumPhase = phase;
    return e;
}

struct Recorder {
    // `turns` grows only when a page turns, while `used` gets one entry for every event fed, so
    // its length matches the number of events.
    std::vector<int> turns;
    std::vector<bool> used;
    PageSwipe swipe;
    void feed(const Event& e) {
        used.push_back(swipe.uses(e, [this](int offset) { turns.push_back(offset); }));
    }
    // A gesture: began, the given steps, ended.
    void gesture(const std::vector<QPointF>& steps, QPointF at = {}) {
        Event begin = scroll(0, 0, Phase::began);
        // Only the began event carries the position. The later ones keep the default, so a test
        // with an excluded area shows that the start alone decides.
        begin.position = at;
        feed(begin);
        for (QPointF step : steps)
            feed(scroll(step.x(), step.y()));
        feed(scroll(0, 0, Phase::ended));
    }
};

} // namespace

TEST(PageSwipe, TurnsOncePerGestureOnTheCrossingEventAndSwallowsTheRest) {
    struct Case {
        const char* name;
        std::vector<QPointF> steps;
        std::vector<int> turns;
        std::vector<bool> used; // begin, steps..., end
        PageSwipe::State after = PageSwipe::State::idle;
    };
    // In the first row the steps add up to -50, 10 on the second one, which turns and is used; the
    // third step and the end are then swallowed without turning again. A travel of exactly 50 is
    // enough. An unfinished gesture leaves every event unused, so the views can still scroll with
    // it.
    const std::vector<Case> cases = {
        {"onward to -50, 10",
         {{-20, 5}, {-30, 5}, {-10, 0}},
         {+1},
         {false, false, true, true, true}},
        {"back to +50", {{25, 0}, {25, 0}}, {-1}, {false, false, true, true}},
        {"40 is not far enough", {{20, 0}, {20, 0}}, {}, {false, false, false, false}},
        {"50 against 40 is not sideways enough",
         {{25, 20}, {25, 20}},
         {},
         {false, false, false, false}},
        // A gesture given up stays so until the next one begins.
        {"vertical first gives up",
         {{0, 47}, {-100, 0}},
         {},
         {false, false, false, false},
         PageSwipe::State::ignoring},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.gesture(c.steps);
        EXPECT_EQ(r.turns, c.turns) << c.name;
        EXPECT_EQ(r.used, c.used) << c.name;
        // A gesture that gave up stays in `ignoring` even after its ended event, unlike one that
        // turned or fell short.
        EXPECT_EQ(r.swipe.state(), c.after) << c.name;
    }
}

TEST(PageSwipe, DirectionFollowsTheFingersWithOrWithoutNaturalScrolling) {
    // Without natural scrolling the deltas run with the fingers the other way round.
    Recorder natural;
    natural.feed(scroll(0, 0, Phase::began, true));
    // One event may cover the whole distance. Inverted -50 and plain +50 are the same finger
    // movement, so both turn onward.
    natural.feed(scroll(-50, 0, Phase::changed, true));
    Recorder classic;
    classic.feed(scroll(0, 0, Phase::began, false));
    classic.feed(scroll(50, 0, Phase::changed, false));
    EXPECT_EQ(natural.turns, std::vector<int>{+1});
    EXPECT_EQ(classic.turns, std::vector<int>{+1});
}

TEST(PageSwipe, MomentumAfterATurnIsSwallowedAndNeverTurnsOnItsOwn) {
    Recorder turned;
    turned.feed(scroll(0, 0, Phase::began));
    // Past the limit of 50 in a single step, so the turn happens here and not at the end.
    turned.feed(scroll(-60, 0));
    turned.feed(scroll(0, 0, Phase::ended));
    EXPECT_EQ(turned.swipe.state(), PageSwipe::State::idle);
    // Momentum that follows the end of the gesture is no new gesture.
    turned.feed(momentum(-80));
    EXPECT_EQ(turned.turns, std::vector<int>{+1});

    Recorder unturned;
    unturned.feed(scroll(0, 0, Phase::began));
    unturned.feed(scroll(-20, 0));
    // Together the two momentum events travel -160, far beyond the limit, yet they are not added
    // to the -20 made by the fingers.
    unturned.feed(momentum(-80));
    unturned.feed(momentum(-80));
    EXPECT_TRUE(unturned.turns.empty());
    EXPECT_EQ(unturned.swipe.state(), PageSwipe::State::idle);
}

TEST(PageSwipe, MouseWheelsOtherEventsAndExcludedAreasAreLeftToTheViews) {
    Recorder r;
    Event wheel = scroll(-200, 0, Phase::began);
    // Without precise deltas even a travel of -200 under a began phase is no swipe.
    wheel.hasPreciseDeltas = false;
    r.feed(wheel);
    r.feed(Event{});

    r.swipe.isExcluded = [](QPointF p) { return p.x() > 100; };
    // The began event lies at x 150, inside the excluded area, so the whole gesture is ignored
    // although its steps travel -120.
    r.gesture({{-60, 0}, {-60, 0}}, QPointF(150, 10));
    EXPECT_TRUE(r.turns.empty());
    // The same swipe begun at x 50 turns, which also shows that the ignored gesture does not hold
    // back the next one.
    r.gesture({{-60, 0}}, QPointF(50, 10));
    EXPECT_EQ(r.turns, std::vector<int>{+1});
}

TEST(PageSwipe, SwipeEventsTurnByTheirSignAndAZeroSwipeIsNotUsed) {
    Recorder r;
    Event swipe;
    swipe.kind = Event::Kind::swipe;
    // A swipe event is complete in itself: no distance is needed and no gesture is opened. Its
    // sign runs against the page offset, so +1 goes back and -1 goes onward.
    for (double dx : {1.0, -1.0, 0.0}) {
        swipe.delta = QPointF(dx, 0);
        r.feed(swipe);
    }
    EXPECT_EQ(r.turns, (std::vector<int>{-1, +1}));
    EXPECT_EQ(r.used, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(r.swipe.state(), PageSwipe::State::idle);
}

TEST(PageSwipe, WithoutPhasesAPauseEndsTheGesture) {
    Recorder r;
    // Without phases the timestamps, in milliseconds, are all that separates one gesture from the
    // next.
    auto at = [](double dx, quint64 ms) {
        Event e = scroll(dx, 0, Phase::none);
        e.timestamp = ms;
        return e;
    };
    r.feed(at(-30, 1000));
    r.feed(at(-30, 1016)); // turns
    // 84 after the previous event, so still the same gesture. The gap of 300 before the next event
    // is long enough to end it.
    r.feed(at(-30, 1100)); // same gesture: swallowed, no second turn
    r.feed(at(-30, 1400)); // a new gesture after the pause
    // The new gesture starts from zero: -30 alone was not used, and -60 turns.
    r.feed(at(-30, 1410));
    EXPECT_EQ(r.turns, (std::vector<int>{+1, +1}));
    EXPECT_EQ(r.used, (std::vector<bool>{false, true, true, false, true}));
}

TEST(PageSwipe, ReadsQtWheelEvents) {
    const QPointingDevice* mouse = QPointingDevice::primaryPointingDevice();
    // Carries both a pixel delta and an angle delta; the pixel delta is the one that must come
    // through.
    QWheelEvent trackpad(QPointF(12, 4), QPointF(12, 4), QPoint(-7, 2), QPoint(-56, 16),
                         Qt::NoButton, Qt::NoModifier, Qt::ScrollBegin, true,
                         Qt::MouseEventSynthesizedBySystem, mouse);
    const auto e = PageSwipe::from(trackpad);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Event::Kind::scroll);
    EXPECT_TRUE(e->hasPreciseDeltas);
    EXPECT_EQ(e->delta, QPointF(-7, 2));
    EXPECT_EQ(e->phase, Phase::began);
    EXPECT_TRUE(e->isDirectionInverted);
    EXPECT_EQ(e->position, QPointF(12, 4));

    // A notched wheel gives only an angle delta, and the null pixel delta is what marks it as not
    // precise.
    QWheelEvent wheel(QPointF(), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized, mouse);
    EXPECT_FALSE(PageSwipe::from(wheel)->hasPreciseDeltas);
    // Qt reports momentum as a scroll phase of its own; here it has to land in momentumPhase.
    QWheelEvent drift(QPointF(), QPointF(), QPoint(-3, 0), QPoint(), Qt::NoButton, Qt::NoModifier,
                      Qt::ScrollMomentum, false, Qt::MouseEventNotSynthesized, mouse);
    EXPECT_EQ(PageSwipe::from(drift)->momentumPhase, Phase::changed);
    EXPECT_FALSE(PageSwipe::from(QEvent(QEvent::MouseMove)));
}

TEST(PageSwipe, MarkedItemsExcludeWhileShownAndOnlyTheirOwnArea) {
    QGraphicsScene scene(0, 0, 400, 200);
    QGraphicsView view(&scene);
    // With no frame, a top left alignment and a view as large as the scene, view and scene
    // coordinates agree, so the points below can be read straight off the items.
    view.setFrameShape(QFrame::NoFrame);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.resize(400, 200);
    auto* ruler = scene.addRect(0, 0, 100, 40);
    // The ruler covers x 20 to 120 and y 100 to 140, the dial x 80 to 180 and y 110 to 150, so
    // they overlap around (90, 120).
    ruler->setPos(20, 100);
    auto* dial = scene.addRect(0, 0, 100, 40);
    dial->setPos(80, 110);
    keepsSidewaysSwipes(*ruler, "timerRuler");
    keepsSidewaysSwipes(*dial, "dial");
    EXPECT_EQ(sidewaysSwipeName(*ruler), QString("timerRuler"));

    EXPECT_TRUE(PageSwipe::startsOverExclusion(view, QPointF(30, 110)));
    EXPECT_TRUE(PageSwipe::startsOverExclusion(view, QPointF(90, 120))); // both
    EXPECT_FALSE(PageSwipe::startsOverExclusion(view, QPointF(300, 20)));
    // Deleting an item takes it out of its scene, and its mark must go with it. The shared point
    // stays excluded through the ruler, while (170, 145) lay in the dial alone and becomes free.
    delete dial;
    EXPECT_TRUE(PageSwipe::startsOverExclusion(view, QPointF(90, 120)));
    EXPECT_FALSE(PageSwipe::startsOverExclusion(view, QPointF(170, 145)));
    // Hiding is enough to lift the exclusion; the item stays in the scene and keeps its mark.
    ruler->hide();
    EXPECT_FALSE(PageSwipe::startsOverExclusion(view, QPointF(30, 110)));
}
