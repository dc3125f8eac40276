/*
 * Checks the timer page from setting a length to the end of a run: turning the dial, pressing each
 * phase's buttons, reading the time left and drawing the result. A test typically drives the page
 * by gestures, button triggers or direct calls on the shared timer, then compares texts, sounds,
 * haptics or pixels. Nothing moves by itself: wall clock and scheduler are both manual, so a test
 * has to advance them, process posted events and ask for boundingRect() before it reads what
 * changed. The last test moves clock and scheduler separately to imitate beats that fire late.
 */
#include "TimerViewFixture.h"

#include "support/AccessibleTree.h"

#include "timer/DialInput.h"
#include "timer/TimerButton.h"
#include "timer/TimerCompactView.h"
#include "timer/TimerPageView.h"
#include "timer/TimerRuler.h"
#include "ui/RollingText.h"

#include <QGraphicsView>

using namespace velmora;
using PagePhase = TimerPageView::Phase;

namespace {

class TimerPageTest : public test::TimerViewTest {
protected:
    // The scene takes ownership in addItem(), so tests use the raw pointer and never delete it.
    // Posted events run first and boundingRect() then brings the lazy layout up to date, so the
    // page can be read as soon as it is returned.
    TimerPageView* makePage() {
        auto* page = new TimerPageView(
            timer, settings, [this] { ++silenced; }, false, nullptr, time.clock, time.scheduler,
            feedback, animations);
        page->setWidth(420);
        scene.addItem(page);
        test::processPostedEvents();
        page->boundingRect();
        return page;
    }
    // Compares by accessibility label, so one list checks which buttons a phase offers and in what
    // order.
    QStringList titles(TimerPageView& page) {
        QStringList out;
        for (auto* b : page.buttons())
            out << b->accessibilityLabel();
        return out;
    }
    // The row changes with the phase, so tests look a button up again for each press instead of
    // keeping the pointer. An index past the end of the row gives null.
    TimerButton* button(TimerPageView& page, int i) {
        page.boundingRect();
        return page.buttons().value(i);
    }
    // Drags the dial steadily by `stops` stops (positive raises the length).
    void drag(TimerPageView& page, int stops) {
        // One stop is 13 points wide and a drag to negative x raises the value: 12 stops end at x
        // = -156, 0.36 s after the press.
        DialInput& input = page.input();
        input.press(0, 0);
        for (int i = 1; i <= stops; ++i) {
            input.dragTo(-13.0 * i, 0.03 * i);
            time.scheduler.advance(0.03);
        }
        // Holding still for the last samples leaves no speed at the release, so the dial comes to
        // rest on the stop it was dragged to instead of gliding on.
        for (int i = 0; i < 8; ++i)
            input.dragTo(-13.0 * stops, 0.03 * stops + 0.01 * i);
        input.release(-13.0 * stops, 0.03 * stops + 0.1, {});
        // Steps the settle by 8 ms at a time; the cap of 300 steps (2.4 s) keeps a dial that never
        // rests from hanging the test.
        for (int i = 0; i < 300 && page.dial().isSettling(); ++i)
            time.scheduler.advance(0.008);
    }
    // Counts calls of the callback that makePage() hands to the page.
    int silenced = 0;
};

} // namespace

TEST_F(TimerPageTest, PlacesTheDialOnTheStopNearestTheRememberedLength) {
    struct Case {
        int remembered, shown;
    } cases[] = {{25, 25}, {0, 1}, {-5, 1}, {1000, 720}, {22, 20}};
    // Lengths off the scale are held at its ends (-5 gives 1, 1000 gives 720), and 22 goes to 20,
    // which is 2 minutes away, rather than to 25, which is 3 away. The value is stored before each
    // page is built, because the page takes its starting length from it.
    for (const auto& c : cases) {
        defaults.set(c.remembered, QStringLiteral("timerLastMinutes"));
        TimerPageView page(timer, settings, {}, false, nullptr, time.clock, time.scheduler,
                           feedback, animations);
        EXPECT_EQ(page.minutes(), c.shown) << c.remembered;
        EXPECT_EQ(page.dial().value(), TimerScale::index(c.shown));
        EXPECT_EQ(page.readoutText(), TimerController::format(c.shown * 60));
    }
}

TEST_F(TimerPageTest, DraggingFrom10To30ClicksEverySecondStopWithMajorsAndStartsOnButton) {
    auto* page = makePage();
    ASSERT_EQ(page->minutes(), 10);
    // 10 minutes is stop 9, so twelve stops on is stop 21. That is 30 minutes, because the scale
    // goes in fives after 20.
    drag(*page, 12);
    EXPECT_EQ(page->minutes(), 30);
    // 12, 14, 16, 18 minor; 20 and 30 major; no click on coming to rest at 30.
    EXPECT_EQ(played(), (std::vector<std::size_t>{3840, 3840, 3840, 3840, 4320, 4320}));
    EXPECT_EQ(haptics.played.size(), 6u);
    EXPECT_EQ(haptics.played.back(), HapticPattern::levelChange);
    // Turning the dial only chooses a length; the run begins with the button below.
    EXPECT_TRUE(std::holds_alternative<TimerController::Idle>(timer.state()));

    button(*page, 0)->trigger();
    ASSERT_TRUE(std::holds_alternative<TimerController::Running>(timer.state()));
    // A started length becomes the remembered one, which a later page would open on.
    EXPECT_EQ(timer.lastMinutes(), 30);
    EXPECT_EQ(played().back(), 9600u); // the latch
}

TEST_F(TimerPageTest, WithClicksOffTheDialIsSilentButStartStillHasItsHaptic) {
    settings.setTimerClicks(false);
    auto* page = makePage();
    // Four stops take the dial from stop 9 to stop 13, passing 12 and 14 minutes. Both would click
    // with the setting on, so the empty logs below mean something.
    drag(*page, 4);
    EXPECT_EQ(page->minutes(), 14);
    EXPECT_TRUE(soundLog->plays.empty());
    EXPECT_TRUE(haptics.played.empty());
    button(*page, 0)->trigger();
    EXPECT_TRUE(soundLog->plays.empty());
    // The setting mutes the latch sound of the start too, but leaves its single haptic.
    EXPECT_EQ(haptics.played, std::vector<HapticPattern>{HapticPattern::levelChange});
}

TEST_F(TimerPageTest, AClickWithoutTravelMakesNoClickAndAdjustStopsAtTheEnds) {
    auto* page = makePage();
    // With zero stops the drag loop is skipped: the dial is pressed, held and released at the same
    // place.
    drag(*page, 0);
    EXPECT_TRUE(soundLog->plays.empty());
    EXPECT_EQ(page->minutes(), 10);

    defaults.set(720, QStringLiteral("timerLastMinutes"));
    TimerPageView top(timer, settings, {}, true, nullptr, time.clock, time.scheduler, feedback,
                      animations);
    // 720 is the last stop, so a step up has nowhere to go. The step down lands on 690, the next
    // stop, and is visible at once without advancing the scheduler.
    top.adjust(+1);
    EXPECT_EQ(top.minutes(), 720);
    top.adjust(-1);
    EXPECT_EQ(top.minutes(), 690);
}

TEST_F(TimerPageTest, AScreenReaderSetsTheLengthAndReadsTheTimeLeftInEachPhase) {
    auto* page = makePage();
    // The accessible tree is read through a view, so the scene needs one even though it is not
    // shown.
    QGraphicsView view(&scene);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view);
    // Each call also moves time on by a second, which the expected times below depend on.
    auto tree = [&] {
        time.advance(1); // the button rows' transitions end
        test::processPostedEvents();
        page->boundingRect();
        return test::accessibleTree(root).join('\n').toStdString();
    };
    EXPECT_EQ(tree(), "Slider 'Timer length' = 10 min [Increase,Decrease]\n"
                      "Button 'Start Timer' [Press]");
    QAccessibleInterface* dial = test::findAccessible(root, "Timer length");
    ASSERT_NE(dial->valueInterface(), nullptr);
    EXPECT_EQ(dial->valueInterface()->currentValue().toInt(), 10);
    EXPECT_EQ(dial->valueInterface()->maximumValue().toInt(), 720);
    // Increase goes one stop up through the dial's settle, as a turn of the hand would.
    test::accessiblePress(dial, QAccessibleActionInterface::increaseAction());
    // The action only starts the settle, so the new length can be read once the dial has come to
    // rest.
    for (int i = 0; i < 300 && page->dial().isSettling(); ++i)
        time.scheduler.advance(0.008);
    EXPECT_GT(page->minutes(), 10);
    EXPECT_EQ(dial->text(QAccessible::Value), TimerPageView::lengthText(page->minutes()));
    test::accessiblePress(dial, QAccessibleActionInterface::decreaseAction());
    for (int i = 0; i < 300 && page->dial().isSettling(); ++i)
        time.scheduler.advance(0.008);
    EXPECT_EQ(page->minutes(), 10);

    test::accessiblePress(test::findAccessible(root, "Start Timer"),
                          QAccessibleActionInterface::pressAction());
    EXPECT_EQ(page->phase(), PagePhase::running);
    // The second spent inside tree() is the first of the run: 10:00 has become 9:59.
    EXPECT_EQ(tree(), "StaticText 'Time left' = 9:59\n"
                      "Button 'Pause' [Press]\n"
                      "Button 'Add a minute' [Press]\n"
                      "Button 'Cancel the timer' [Press]");
    test::accessiblePress(test::findAccessible(root, "Pause"),
                          QAccessibleActionInterface::pressAction());
    // tree() has let another second pass, yet the time still reads 9:59 because the run is paused.
    EXPECT_EQ(tree(), "StaticText 'Time left' = 9:59\n"
                      "Button 'Resume' [Press]\n"
                      "Button 'Add a minute' [Press]\n"
                      "Button 'Cancel the timer' [Press]");
}

TEST(TimerPageLength, SpokenAsHoursAndMinutes) {
    // A zero part is left out: 60 gives \"1 hr\" and not \"1 hr, 0 min\", while 90 splits into 1
    // hr and 30 min.
    const std::pair<int, QString> cases[] = {
        {1, "1 min"}, {10, "10 min"}, {60, "1 hr"}, {90, "1 hr, 30 min"}, {720, "12 hr"}};
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(TimerPageView::lengthText(minutes), text) << minutes;
}

TEST_F(TimerPageTest, ButtonsPerPhaseAndRestartRunsTheExtendedTotal) {
    auto* page = makePage();
    EXPECT_EQ(titles(*page), QStringList{"Start Timer"});
    // The run is started on the timer itself, so this also checks that the page follows the
    // timer's state and not just its own button.
    timer.start(5);
    test::processPostedEvents();
    EXPECT_EQ(page->phase(), PagePhase::running);
    EXPECT_EQ(titles(*page), (QStringList{"Pause", "Add a minute", "Cancel the timer"}));
    button(*page, 1)->trigger(); // +1
    button(*page, 0)->trigger(); // Pause
    test::processPostedEvents();
    EXPECT_EQ(titles(*page), (QStringList{"Resume", "Add a minute", "Cancel the timer"}));
    EXPECT_EQ(page->readoutOpacity(), 0.55);
    button(*page, 0)->trigger(); // Resume
    // Five minutes plus the added one is 360 s, so 361 s takes the run past its end.
    time.advance(6 * 60 + 1);
    test::processPostedEvents();
    EXPECT_EQ(page->phase(), PagePhase::finished);
    EXPECT_EQ(titles(*page), (QStringList{"Restart", "Done"}));
    EXPECT_EQ(page->readoutText(), "0:00");
    button(*page, 0)->trigger(); // Restart
    // Pressing Restart has to silence the finished timer through the page's callback before the
    // new run goes on.
    EXPECT_EQ(silenced, 1);
    const auto* running = std::get_if<TimerController::Running>(&timer.state());
    ASSERT_TRUE(running);
    // Restart uses the extended total, 6 minutes, and not the 5 the run began with.
    EXPECT_EQ(running->total, 360);
    // release (pause), tick (+1), latch (resume), latch (restart)
    EXPECT_EQ(played(), (std::vector<std::size_t>{3840, 7200, 9600, 9600}));
}

TEST_F(TimerPageTest, TheRulerKeepsSidewaysSwipesOnlyWhileSetting) {
    auto* page = makePage();
    std::vector<std::optional<QRectF>> exclusions;
    page->keepsSidewaysSwipes = [&](std::optional<QRectF> r) { exclusions.push_back(r); };
    // The page was laid out in makePage(), before the callback was set, so the layout has to be
    // invalidated for the area to be reported again.
    page->invalidateLayout();
    page->boundingRect();
    ASSERT_FALSE(exclusions.empty());
    // While setting, the reserved area is the ruler: the full page width and 76 points high.
    EXPECT_EQ(exclusions.back(), QRectF(0, 0, 420, 76));
    timer.start(5);
    test::processPostedEvents();
    page->boundingRect();
    // An empty optional withdraws the area, so sideways swipes over a running timer are no longer
    // kept by the ruler.
    EXPECT_EQ(exclusions.back(), std::nullopt);
    EXPECT_FALSE(page->input().isVisible());
}

TEST_F(TimerPageTest, RendersEachPhase) {
    auto* page = makePage();
    const QRectF area(0, 0, 420, TimerPageView::height);
    // The shots run in order and each continues from the state the one before left, so they cannot
    // be reordered or run alone.
    struct Shot {
        QString name;
        std::function<void()> enter;
        bool dimmed;
    } shots[] = {
        {"setting", [] {}, false},
        {"running", [&] { timer.start(25); }, false},
        {"paused",
         [&] {
             advance(2);
             timer.pause();
         },
         true},
        {"finished",
         [&] {
             timer.resume();
             // The run has used 3.2 s by now (1.2 s after the start and 2 s before the pause), so
             // 1500 s more is enough to pass the end.
             time.advance(25 * 60);
         },
         true},
    };
    for (auto& shot : shots) {
        shot.enter();
        // Gives the phase's transitions time to end, so the picture shows the phase at rest.
        advance(1.2);
        const QImage image = render(area, shot.name);
        EXPECT_EQ(page->ruler().isDimmed(), shot.dimmed) << shot.name.toStdString();
        // The pointer under the middle of the scale, in full or dimmed amber.
        const QColor pointer = test::pixel(image, {210, 76 - 4});
        EXPECT_TRUE(test::isOrange(pointer)) << shot.name.toStdString();
        // The last lit tick is at or left of the pointer; the first button's capsule sits
        // bottom left.
        const double value = page->ruler().value();
        // Finds the last lit tick from the ruler's value. At 9.5 the last lit stop is 9, half a
        // stop left of the middle: 210 - 0.5 * 13 = 203.5. The added 0.001 keeps a value such as
        // 8.9999, a hair below a whole stop, on stop 9.
        const double litX = 210 + (std::floor(value + 0.001) - value) * 13;
        const QColor lit = test::pixel(image, {litX, 50});
        EXPECT_TRUE(test::isOrange(lit)) << shot.name.toStdString();
        // The next tick, one stop to the right, is unlit and must be clearly darker, also when the
        // ruler is dimmed.
        EXPECT_GT(lit.red(), test::pixel(image, {litX + 13, 50}).red() + 40)
            << shot.name.toStdString();
        // The background is black, so some red here shows that the button's capsule was drawn.
        EXPECT_GT(test::pixel(image, {6, 86 + 23}).red(), 5) << shot.name.toStdString();
    }
    EXPECT_EQ(page->ruler().value(), -1); // the 0 mark at the pointer
}

// Pausing dims the ruler and the readout with the phase's spring, and resuming brings
// them back the same way.
TEST_F(TimerPageTest, PausingAndResumingDimWithThePhaseSpring) {
    auto* page = makePage();
    const QRectF area(0, 0, 420, TimerPageView::height);
    timer.start(10);
    advance(1.2);
    EXPECT_EQ(page->ruler().dimming(), 0);
    EXPECT_EQ(page->readout().opacity(), 1);

    // The order matters: the second pass resumes the run that the first one paused.
    for (bool pausing : {true, false}) {
        const QString name = pausing ? "pausing" : "resuming";
        const QString shown = page->readout().text();
        pausing ? timer.pause() : timer.resume();
        // Lays out without moving time, so the text is compared at the very moment of the change.
        layOut();
        // Resuming between two beats reads the time left as it was at the resume: the
        // readout does not roll back a second.
        EXPECT_EQ(page->readout().text(), shown) << name.toStdString();
        // Three steps of 20 ms: far enough for the change to have begun, too early for it to have
        // ended. The bounds below therefore fail for a jump as well as for a change that has not
        // started.
        advance(0.06);
        render(area, name + "-early");
        const double dimming = page->ruler().dimming();
        EXPECT_GT(dimming, 0.05) << name.toStdString();
        EXPECT_LT(dimming, 0.95) << name.toStdString();
        EXPECT_GT(page->readout().opacity(), 0.56) << name.toStdString();
        EXPECT_LT(page->readout().opacity(), 0.99) << name.toStdString();
        advance(0.1);
        render(area, name + "-middle");
        // While pausing the dimming must have grown since the early picture; while resuming it
        // must not have.
        EXPECT_EQ(page->ruler().dimming() > dimming, pausing) << "on its way";
        advance(1);
        render(area, name + "-end");
        EXPECT_EQ(page->ruler().dimming(), pausing ? 1 : 0);
        EXPECT_NEAR(page->readout().opacity(), pausing ? 0.55 : 1, 1e-3);
    }
}

// The readout rolls its digits: a new length with a firm spring, each second of a run
// linearly over 0.3 s, and it keeps its right edge as the text grows or shrinks.
TEST_F(TimerPageTest, TheReadoutRollsItsDigits) {
    auto* page = makePage();
    RollingText& readout = page->readout();
    EXPECT_EQ(readout.text(), "10:00");
    // Character 4 is the last digit of \"10:00\". Its right edge is taken in page coordinates, so
    // it can be compared after the text has become shorter.
    const double right = readout.mapToItem(page, readout.frameAt(4).topRight()).x();
    const QRectF area(0, 0, 420, TimerPageView::height);

    // Stop 9 less one is stop 8, or 9 minutes, so the text shrinks from five characters to four.
    page->dial().settle(int(std::lround(page->dial().value())) - 1, 0); // the stop below 10
    for (int i = 0; i < 300 && page->dial().isSettling(); ++i)
        time.scheduler.advance(0.008);
    layOut();
    ASSERT_NE(readout.text(), "10:00");
    render(area, "length-rolling");
    EXPECT_EQ(
        readout.mapToItem(page, readout.frameAt(int(readout.text().size()) - 1).topRight()).x(),
        right)
        << "the last digit keeps its place";
    advance(0.6);
    // Digits that have rolled out must be dropped, not merely drawn out of sight.
    EXPECT_EQ(readout.leavingCount(), 0);

    timer.start(10);
    advance(1.2);
    time.advance(0.8);
    const QString before = readout.text();
    advance(0.2); // the next whole second
    ASSERT_NE(readout.text(), before);
    EXPECT_GT(readout.leavingCount(), 0) << "the old second rolls out";
    render(area, "second-rolling");
    advance(0.1);
    EXPECT_GT(readout.leavingCount(), 0) << "still rolling, 0.28 s into the 0.3 s roll";
    advance(0.1);
    // The extra 0.1 s takes the roll past its 0.3 s, so the old digit is gone.
    EXPECT_EQ(readout.leavingCount(), 0);
}

// The readouts tick once a second on beats counted from the view's creation. A run whose
// seconds end just after the beats, read by beats that fire a few milliseconds late (or
// redraws between beats), must still step by exactly one second per beat: no second
// skipped, none shown twice, and the ruler gliding to each one in turn.
TEST_F(TimerPageTest, RunningReadoutsStepOneSecondPerBeatWhenBeatsFireLate) {
    auto* page = makePage();
    // Both views share the timer, clock and scheduler, so they must show the same second on each
    // beat.
    auto* compact = new TimerCompactView(timer, TimerStyle::ring, 32, nullptr, time.clock,
                                         time.scheduler, animations);
    compact->setWidth(260);
    scene.addItem(compact);
    layOut();
    const QDateTime start = time.clock.now();
    time.clock.set(start.addMSecs(2));
    timer.start(10); // its seconds end 2 ms after each beat
    layOut();
    EXPECT_EQ(page->readout().text(), "10:00");

    // Reads \"m:ss\" as seconds, which is enough for a run shorter than an hour.
    auto seconds = [](const QString& text) {
        const QStringList parts = text.split(':');
        return parts.value(0).toInt() * 60 + parts.value(1).toInt();
    };
    // Milliseconds by which the wall clock is late at each beat, taken by beat % 7; 14 beats use
    // each value twice.
    const int lateness[] = {1, 4, 0, 3, 1, 5, 2};
    int shown = seconds(page->readout().text());
    double rulerValue = page->ruler().value();
    for (int beat = 1; beat <= 14; ++beat) {
        // A redraw in the middle of the second changes nothing.
        time.clock.set(start.addMSecs(beat * 1000 - 500));
        time.scheduler.advance(0.5);
        // Changing the width by a point forces a new layout, and with it a redraw between beats.
        page->setWidth(beat % 2 ? 421 : 420);
        layOut();
        ASSERT_EQ(seconds(page->readout().text()), shown) << "beat " << beat;

        // The beat fires, its wall clock a few milliseconds past the whole second.
        time.clock.set(start.addMSecs(beat * 1000 + lateness[beat % 7]));
        time.scheduler.advance(0.5);
        layOut();
        const int now = seconds(page->readout().text());
        // The time is read as of the beat's nominal moment, not the late wall clock. Beat 1 leaves
        // 599.002 s, rounded up to 600. Its clock is 4 ms late, and 598.998 s would give 599
        // instead; beat 2, on time, would then show 599 again and beat 3, 3 ms late, would skip to
        // 597.
        ASSERT_EQ(now, shown - (beat == 1 ? 0 : 1)) << "beat " << beat;
        EXPECT_EQ(seconds(compact->readout().text()), now) << "beat " << beat;
        shown = now;
        // One animation step lets the ruler start towards the new second before its value is
        // compared.
        advance(0.02);
        if (beat > 1) { // the first beat still reads 599.002 s: the same whole second
            EXPECT_LT(page->ruler().value(), rulerValue) << "the ruler glides on, beat " << beat;
        }
        rulerValue = page->ruler().value();
    }
}
