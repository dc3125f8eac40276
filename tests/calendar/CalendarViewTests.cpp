// Offscreen renders of the calendar page, the column beside the player and the meeting
// views, probed at points that show the behaviour; every render is saved.
#include "CalendarPageFixture.h"
#include "calendar/CalendarApp.h"
#include "calendar/CalendarColumnView.h"
#include "calendar/CalendarLayout.h"
#include "calendar/CalendarPageView.h"
#include "calendar/MeetingStyle.h"
#include "calendar/MeetingViews.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeCalendarAppOpener.h"
#include "fakes/FakeUrlOpener.h"
#include "support/AccessibleTree.h"
#include "support/TestEnvironment.h"
#include "ui/AnimationClock.h"
#include "ui/ColorMix.h"
#include "ui/RollingText.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMenu>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The two colours differ by 199 in red (43 against 242) and by 128 in blue (168 against 40), so a
// probe that expects one of them cannot pass on the other, even at the widest tolerance used here,
// 80.
const QColor teal("#2bb3a8");
const QColor orange("#f28c28");

// Colours within a small distance, ignoring alpha.
bool near(QColor a, QColor b, int tolerance = 16) {
    // Each channel is compared on its own and the limit is inclusive: with the default of 16, a
    // red of 59 still matches teal's 43 and 60 does not. Probes on text, thin lines or
    // half-blended edges pass a larger tolerance, because antialiasing mixes the colour with what
    // lies behind it.
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The base of the fixtures here: a scene plus an animation clock that moves when a test advances
// it. A fade or roll can therefore be stopped at a chosen moment, rendered, and carried on. The
// time of day is a separate clock in the calendar page; advancing one leaves the other where it
// was.
class Stage : public testing::Test {
protected:
    // The members are built before this body runs, so the shared clock points at a finished object
    // by the time a test creates its first view.
    Stage() { AnimationClock::setShared(&animations); }
    ~Stage() override {
        // The items are deleted while the shared animation clock is still set, since the scene
        // member itself would otherwise delete them after the clock had been taken away.
        scene.clear();
        AnimationClock::setShared(nullptr);
    }
    // Renders `item` over black at 2 pixels per point and saves it.
    QImage render(const QGraphicsItem& item, const QString& name) {
        // Posted events are delivered first so that a change made just before the call, such as a
        // new phase or an added event, has reached the views when the picture is taken. No
        // animation time passes here, so rendering twice in a row shows the same moment.
        test::processPostedEvents();
        const QImage image = snapshot(item, 2, Qt::black);
        // A failed save is reported as a test failure but does not stop the test; the image is
        // still returned for the probes.
        EXPECT_TRUE(savePng(image, test::snapshotPath(name)));
        return image;
    }
    // The colour at a point given in item points.
    static QColor at(const QImage& image, double x, double y) {
        // The factor 2 must match the scale in render, so images taken at another scale cannot be
        // read with this. The product is cut down to a whole pixel: x = 26.3 reads column 52.
        // Half-point steps therefore visit each pixel once.
        return QColor(image.pixel(int(x * 2), int(y * 2)));
    }
    // Runs two seconds of animation as 120 frames of 1/60 s. Small steps let springs, and
    // animations that start when another ends, develop as they would on screen. The time of day
    // does not move, so a countdown keeps its text and a wait on the page's scheduler is not over.
    void settle() {
        for (int i = 0; i < 120; ++i)
            animationTime.advance(1.0 / 60);
        test::processPostedEvents();
    }

    // The order of these three matters: the clock takes a reference to the scheduler, so the
    // scheduler comes first, and the scene comes last so that it is destroyed before both.
    test::ManualScheduler animationTime;
    AnimationClock animations{animationTime};
    QGraphicsScene scene;
};

// Tests of the calendar page in the scene, run once for each locale name given at the
// instantiation below. Expectations must hold in both locales, so whatever depends on the locale,
// such as the column a weekday falls in, is worked out from the page's settings.
class PageTest : public Stage, public testing::WithParamInterface<const char*> {
protected:
    // Builds the page over the fixture's fakes and hands it to the scene, which owns it from then
    // on. The width is set before the scene gets the view, and the posted events are run so that
    // the content exists when the test asks for it. Without an accessibility object the view gets
    // null.
    CalendarPageView* makePage(double width, const Accessibility* accessibility = nullptr) {
        // The services are kept in the fixture so that they outlive this function. A second call
        // in the same test would replace them under the first page.
        services.emplace(CalendarViewServices{*page.controller, urls, calendarApp,
                                              page.time.scheduler, page.time.clock, accessibility});
        auto* view = new CalendarPageView(*services);
        view->setWidth(width);
        scene.addItem(view);
        test::processPostedEvents();
        return view;
    }
    // The day most page tests start from. At 10:15 on Tuesday 7 April "early" is over, "standup"
    // is running, "design" and "lunch" are to come and "review" is tomorrow. Only "standup" and
    // "review" carry a link.
    void busyDay() {
        page.add("standup", page.wall(2026, 4, 7, 10), page.wall(2026, 4, 7, 11), false,
                 test::zoomMeeting, teal);
        page.add("design", page.wall(2026, 4, 7, 12), page.wall(2026, 4, 7, 13), false,
                 std::nullopt, orange);
        page.add("lunch", page.wall(2026, 4, 7, 13), page.wall(2026, 4, 7, 14));
        page.add("early", page.wall(2026, 4, 7, 8), page.wall(2026, 4, 7, 9));
        page.add("review", page.wall(2026, 4, 8, 9), page.wall(2026, 4, 8, 10), false,
                 test::zoomMeeting);
        // An all-day end is exclusive: from the 6th to the 9th covers Monday, Tuesday and
        // Wednesday. The trip has to stay the last one added, because the busy-day test renames
        // the store's last item as the trip.
        page.add("trip", page.wall(2026, 4, 6), page.wall(2026, 4, 9), true, std::nullopt, orange);
    }

    test::CalendarPage page{GetParam(), test::berlin};
    test::FakeUrlOpener urls;
    test::FakeCalendarAppOpener calendarApp;
    // Optional because it is filled in by makePage, when the width and the accessibility object of
    // the test are known.
    std::optional<CalendarViewServices> services;
};

} // namespace

// Zone rectangles and click points are in the content's own points, while the image shows the
// whole page. The content begins 42 points down, below the header, which is why 42 is added to
// each y that is probed in the image but not to those passed to the day itself.
TEST_P(PageTest, DayPageOnABusyDay) {
    page.start(2026, 4, 7, 10, 15);
    busyDay();
    CalendarPageView* view = makePage(540);
    EXPECT_EQ(view->contentIdentity(), "day");
    EXPECT_EQ(view->presentedHeight(), 180);
    QImage image = render(*view, "busy");

    // The up-next card is the running meeting, tinted with its colour; the Join button
    // and the progress bar are filled with it.
    EXPECT_GT(at(image, 8, 42 + 50).green(), at(image, 8, 42 + 50).red());
    // The cast gives access to the zones, the pressable areas of the content. The Join button is
    // drawn rather than being an item of its own, so it is found through its zone, whose tooltip
    // is the link.
    auto* day = static_cast<CalendarItem*>(view->content());
    std::optional<CalendarItem::Zone> join;
    for (const auto& zone : day->zones())
        if (zone.tooltip == test::zoomMeeting.toString()) join = zone;
    ASSERT_TRUE(join);
    EXPECT_EQ(join->rect.height(), 22);
    EXPECT_TRUE(near(at(image, join->rect.left() + 4, 42 + join->rect.center().y()), teal));
    // The progress line fills a quarter of its track after the Join button.
    const double trackLeft = join->rect.right() + 10, trackRight = 236 - 12;
    // At 10:15 the meeting from 10:00 to 11:00 has run 15 of its 60 minutes, hence 0.25. The track
    // goes from 10 points after the button to x = 224.
    const double barEnd = trackLeft + (trackRight - trackLeft) * 0.25;
    const double lineY = 42 + join->rect.center().y();
    // One probe just before the end and one just after it pin the length of the bar: a bar that is
    // full, empty or a few points off fails one of the two.
    EXPECT_TRUE(near(at(image, barEnd - 2, lineY), teal, 40));
    EXPECT_FALSE(near(at(image, barEnd + 4, lineY), teal, 40));

    // Clicking the Join button opens the link; clicking the card opens the calendar app.
    EXPECT_TRUE(day->clickAt(join->rect.center()));
    // The Join zone lies on the card, so a press there could also count as a press on the card.
    // The launch count below is checked after both clicks and must be 1, which means that this one
    // opened the link alone.
    EXPECT_EQ(urls.opened, QList<QUrl>{test::zoomMeeting});
    EXPECT_TRUE(day->clickAt({20, 20}));
    EXPECT_EQ(calendarApp.launches, 1);

    // The now dot sits on the ribbon at 10:15 of the 8...18 range.
    const double ribbonY = 42 + DayView::ribbonTop + 3;
    // The range starts at 8 because "early" does. 10:15 is 2.25 hours into 10 hours, so the dot is
    // expected at 540 * 0.225 = 121.5 points.
    const double nowX = 540 * (10.25 - 8) / 10;
    EXPECT_TRUE(near(at(image, nowX, ribbonY), CalendarApp::red(), 30));

    // Hovering the agenda's first row (the all-day trip) puts its detail in the header.
    const auto row = day->zoneAt({250 + 20, 13});
    ASSERT_TRUE(row && row->event);
    EXPECT_EQ(row->event->id, "trip");
    // The pointer is at x = 270, in the row found above, and the event becomes the page's hovered
    // value, from which the header takes its second line.
    day->pointerMoved({270, 13});
    EXPECT_EQ(view->hovered().peek()->id, "trip");
    test::processPostedEvents();
    // The time passed is longer than the 0.15 s of the fade, so the dot has its full colour in the
    // next render.
    animationTime.advance(0.2); // the second line's cross-fade
    image = render(*view, "hovered");
    EXPECT_TRUE(near(at(image, 3, 26), orange, 30)) << "the colour dot replaces the subtitle";
    // A refresh that rebuilds the record does not leave the hover stuck.
    page.store.items.last().title = QStringLiteral("Trip (moved)");
    page.controller->refresh(page.now());
    // The hover is given a record made after the refresh, not the one stored when the pointer came
    // in. Leaving must clear it all the same, so the hover may not depend on finding the very
    // record it started with.
    view->hovered().set(page.controller->events(page.now()).first());
    day->pointerLeft();
    EXPECT_EQ(view->hovered().peek(), std::nullopt);
}

// Hovering an agenda row eases its highlight in over 0.12 s, and the header's second
// line cross-fades from the subtitle to the event's detail over 0.15 s.
TEST_P(PageTest, HoverLooksEaseInAndTheHeaderCrossFades) {
    page.start(2026, 4, 7, 10, 15);
    busyDay();
    CalendarPageView* view = makePage(540);
    render(*view, "hover-before");
    auto* day = static_cast<CalendarItem*>(view->content());
    // The first point is near the left edge of the agenda row, where the highlight shows without
    // the row's text. The second is in the header, where the event's colour dot comes in.
    const QPointF rowBackground(252, 42 + 13), dot(3, 26);
    day->pointerMoved({270, 13});
    test::processPostedEvents();
    QImage image = render(*view, "hover-start");
    // The row is already hovered here, but no animation time has passed, so this still reads the
    // resting brightness. It is the baseline for the later comparisons.
    const int restingRow = at(image, rowBackground.x(), rowBackground.y()).lightness();
    EXPECT_LT(at(image, dot.x(), dot.y()).red(), 40) << "the dot has not begun to show";

    // Half of the highlight's 0.12 s and two fifths of the header's 0.15 s: both are under way and
    // neither is finished, which is what the comparisons with the end state need.
    animationTime.advance(0.06);
    image = render(*view, "hover-mid");
    const int midRow = at(image, rowBackground.x(), rowBackground.y()).lightness();
    const QColor midDot = at(image, dot.x(), dot.y());

    // 0.26 s have now passed since the pointer came in, longer than both fades.
    animationTime.advance(0.2);
    image = render(*view, "hover-end");
    const int litRow = at(image, rowBackground.x(), rowBackground.y()).lightness();
    EXPECT_TRUE(near(at(image, dot.x(), dot.y()), orange, 30));
    EXPECT_GT(litRow, restingRow + 10);
    EXPECT_GT(midRow, restingRow) << "the highlight is on its way";
    EXPECT_LT(midRow, litRow);
    // The dot must be some way from both ends, with a margin of 30 each. A dot that switches at
    // once, or that waits and then jumps, fails one of these two lines.
    EXPECT_GT(midDot.red(), 30);
    EXPECT_LT(midDot.red(), at(image, dot.x(), dot.y()).red() - 30) << "the dot fades in";

    day->pointerLeft();
    test::processPostedEvents();
    animationTime.advance(0.06);
    image = render(*view, "unhover-mid");
    EXPECT_GT(at(image, rowBackground.x(), rowBackground.y()).lightness(), restingRow)
        << "the highlight fades out";
    settle();
    image = render(*view, "unhover-end");
    // The brightness must return to exactly the resting value, so no trace of the highlight may
    // remain.
    EXPECT_EQ(at(image, rowBackground.x(), rowBackground.y()).lightness(), restingRow);
    EXPECT_LT(at(image, dot.x(), dot.y()).red(), 40);
}

// The up-next card's timing line rolls upwards as the minutes pass: the old characters
// leave upwards while the new ones rise into place; with reduce motion they only fade.
TEST_P(PageTest, TheUpNextTimingRollsUpwardsEachMinute) {
    page.start(2026, 4, 7, 10, 15);
    busyDay();
    test::FakeAccessibility accessibility;
    CalendarPageView* view = makePage(540, &accessibility);
    // Cast to DayView, not just to CalendarItem, because the rolling text is reached through it.
    auto* day = static_cast<DayView*>(view->content());
    const RollingText& timing = day->timing();
    EXPECT_EQ(timing.text(), "Now · 45 min left");
    EXPECT_EQ(timing.leavingCount(), 0) << "the first text shows at once";

    // A minute passes on the page's clock but not on the animation clock. The text has therefore
    // changed to 44 while its roll is still at the very beginning.
    page.time.advance(60);
    test::processPostedEvents();
    // Views lay out when their bounds are asked for. Asking the page and then the day brings the
    // new text into the card without drawing a picture first.
    view->boundingRect();
    day->boundingRect();
    EXPECT_EQ(timing.text(), "Now · 44 min left");
    // From "45" to "44" the second digit changes, so one character is on its way out and the rest
    // of the line stays.
    ASSERT_EQ(timing.leavingCount(), 1) << "only the changed digit rolls";
    render(*view, "timing-roll-0");
    animationTime.advance(0.05);
    render(*view, "timing-roll-1");
    ASSERT_EQ(timing.leavingShifts().size(), 1u);
    // Shifts are vertical and y grows downwards, so a negative one means that the old digit is
    // moving up.
    EXPECT_LT(timing.leavingShifts().front(), -0.5) << "the old digit leaves upwards";
    animationTime.advance(0.07);
    render(*view, "timing-roll-2");
    settle();
    render(*view, "timing-roll-3");
    EXPECT_EQ(timing.leavingCount(), 0);

    // The setting is switched on while the view lives, so the view must follow the accessibility
    // object as it is now and not as it was when the page was made.
    accessibility.setReduceMotion(true);
    page.time.advance(60);
    test::processPostedEvents();
    day->boundingRect();
    EXPECT_EQ(timing.text(), "Now · 43 min left");
    animationTime.advance(0.05);
    // One digit still leaves, as with motion, which shows that the change is animated and not
    // simply cut. Its shift of exactly 0 shows that the animation is a fade in place.
    ASSERT_EQ(timing.leavingShifts().size(), 1u);
    EXPECT_EQ(timing.leavingShifts().front(), 0) << "reduce motion only fades";
}

TEST_P(PageTest, DayPageWithoutEventsAndWithoutAccess) {
    page.start(2026, 4, 7, 10, 15);
    CalendarPageView* view = makePage(540);
    QImage image = render(*view, "empty");
    EXPECT_EQ(view->contentIdentity(), "day");
    // Without events the ribbon covers the nine hours from 9 to 18. 10:15 is 1.25 hours in, so the
    // dot is at 540 * 1.25 / 9 = 75 points.
    EXPECT_TRUE(near(at(image, 540 * (10.25 - 9) / 9, 42 + DayView::ribbonTop + 3),
                     CalendarApp::red(), 30));

    // One meeting and nothing else: the agenda says when the day is free again.
    page.add("focus", page.wall(2026, 4, 7, 11), page.wall(2026, 4, 7, 12, 30), false, std::nullopt,
             teal);
    image = render(*view, "free-line");
    auto* day = static_cast<CalendarItem*>(view->content());
    // The meeting has no link, so the card adds no Join zone of its own, and the agenda does not
    // repeat the meeting that the card shows.
    EXPECT_EQ(day->zones().size(), 2u) << "the card and the ribbon bar, no agenda rows";
    bool drawn = false;
    // The line is looked for over the whole width of the agenda instead of at one point, because
    // where its letters fall depends on the wording and the font.
    for (double x = 250; x < 540; x += 1)
        drawn = drawn || at(image, x, 42 + 13).lightness() > 60;
    EXPECT_TRUE(drawn) << "the free line under the agenda's top";

    // The mode is changed before access is withdrawn, so the page has a week to show but may not
    // show it. The prompt takes precedence over the mode.
    page.controller->setMode(CalendarController::Mode::week);
    page.store.authorization = CalendarStore::Authorization::notDetermined;
    page.controller->refresh(page.now());
    test::processPostedEvents();
    settle();
    EXPECT_EQ(view->contentIdentity(), "access") << "the stored week mode waits for access";
    EXPECT_EQ(view->presentedHeight(), 180);
    EXPECT_FALSE(view->segmentRect(CalendarController::Mode::day).isEmpty());
    image = render(*view, "not-asked");
    auto* prompt = static_cast<CalendarItem*>(view->content());
    ASSERT_EQ(prompt->zones().size(), 1u);
    EXPECT_TRUE(prompt->clickAt(prompt->zones()[0].rect.center()));
    // The fake store keeps the request until the test answers it, so the moment between the press
    // and the answer can be looked at.
    EXPECT_EQ(page.store.pendingRequests.size(), 1);
    // The segments still have their rectangles, as checked above, but the page offers no zone for
    // them, so there is nothing to press.
    EXPECT_TRUE(view->zones().empty()) << "no Day/Week switch without access";

    // Set before the answer is given, so that the refusal reads as a server that cannot be
    // reached.
    page.store.unreachable = true;
    page.store.answer(CalendarStore::Authorization::denied);
    // An answer is held back until the checking text has stood for its shortest time. Without this
    // step the prompt would still say that it is checking and would have no button to press.
    page.time.advance(CalendarController::leastChecking);
    test::processPostedEvents();
    settle();
    image = render(*view, "denied");
    EXPECT_TRUE(page.controller->isUnreachable());
    // Refused: asking again is offered, and it asks the store again.
    auto* refused = static_cast<CalendarItem*>(view->content());
    ASSERT_EQ(refused->zones().size(), 1u) << "Try Again";
    EXPECT_TRUE(refused->clickAt(refused->zones()[0].rect.center()));
    // The first request was answered above and is no longer pending, so this one is the request
    // from Try Again.
    EXPECT_EQ(page.store.pendingRequests.size(), 1);
    page.store.answer(CalendarStore::Authorization::fullAccess);
    test::processPostedEvents();
    settle();
    EXPECT_NE(view->contentIdentity(), "access") << "allowed on the second ask";
}

// The calendar server goes while the day shows its events: the day leaves (blurring out
// under the prompt) with its events gone, and says nothing of the calendar as it goes,
// neither that it is empty nor anything else.
TEST_P(PageTest, TheDayLeavingWithTheServerSaysNothingOfTheCalendar) {
    page.start(2026, 4, 7, 10, 15);
    busyDay();
    CalendarPageView* view = makePage(540);
    // The day is remembered before the change, because content() gives the prompt once the page
    // has switched.
    auto* day = view->content();
    ASSERT_EQ(view->contentIdentity(), "day");
    page.store.authorization = CalendarStore::Authorization::denied;
    page.store.unreachable = true;
    page.controller->refresh(page.now());
    test::processPostedEvents();
    ASSERT_EQ(view->contentIdentity(), "access");
    // A short way into the transition the old day must still be on screen. Were it already gone,
    // the check for a bare picture would prove nothing.
    animationTime.advance(0.05);
    ASSERT_TRUE(day->isVisible()) << "still leaving";
    // The day is rendered by itself and not as part of the page, so the prompt coming in over it
    // does not light any of the pixels counted below.
    const QImage leaving = render(*day, "leaving-day");
    int lit = 0;
    for (double y = 0; y < DayView::upperHeight; y += 0.5)
        for (double x = 0; x < 540; x += 0.5)
            lit += at(leaving, x, y).lightness() > 60;
    EXPECT_EQ(lit, 0) << "the upper part of the leaving day is bare";
    settle();
}

namespace {

// The lit rows of the access prompt's symbol, in pixels of `image` drawn at `scale`: the
// first run of rows lit in the middle of the page, below its header.
std::pair<int, int> symbolRows(const QImage& image, double scale) {
    // A strip of 24 points around the middle, a little wider than the symbol's 22. For a page 540
    // points wide that is 258 to 282; at scale 1.25 the columns are 322 to 352.
    const int left = int((image.width() / scale / 2 - 12) * scale);
    const int right = int((image.width() / scale / 2 + 12) * scale);
    const auto lit = [&](int y) {
        for (int x = left; x <= right; ++x)
            if (qGray(image.pixel(x, y)) > 30) return true;
        return false;
    };
    // The search starts 2 points below the 42-point header, so the header's text is not taken for
    // the symbol.
    int top = int(44 * scale);
    while (top < image.height() && !lit(top))
        ++top;
    // The run ends at the first dark row. The gap between the symbol and the text or button below
    // it is what keeps them out of the result.
    int bottom = top;
    while (bottom + 1 < image.height() && lit(bottom + 1))
        ++bottom;
    return {top, bottom};
}

} // namespace

// The prompt's calendar symbol stays where it is while the prompt says "Checking…" in place
// of its button (and of the sentence of a refusal), and when the first answer brings its
// sentence, at every scale.
TEST_P(PageTest, ThePromptsSymbolKeepsItsPlaceWhileChecking) {
    page.start(2026, 4, 7, 10, 15);
    page.store.authorization = CalendarStore::Authorization::notDetermined;
    page.controller->refresh(page.now());
    CalendarPageView* view = makePage(540);
    ASSERT_EQ(view->contentIdentity(), "access");
    // The same item serves as the prompt in each state of this test: not asked, checking and
    // refused. It is therefore fetched once, and its zones are read again after each change.
    auto* prompt = static_cast<CalendarItem*>(view->content());
    // Takes the page at four scales with snapshot directly, since render is fixed at 2. Fractional
    // scales are included because rounding to pixels could move the symbol by a row there and not
    // at whole scales.
    const auto shots = [&](const QString& name) {
        std::vector<QImage> images;
        for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
            test::processPostedEvents();
            images.push_back(snapshot(*view, scale, Qt::black));
            EXPECT_TRUE(savePng(images.back(),
                                test::snapshotPath(QStringLiteral("prompt-%1-%2x").arg(name).arg(scale))));
        }
        return images;
    };
    // Compares two sets of shots scale by scale, so both must come from the function above, which
    // keeps the order of the scales.
    const auto samePlace = [&](const std::vector<QImage>& before, const std::vector<QImage>& now) {
        const double scales[] = {1.0, 1.25, 1.5, 2.0};
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(scales[i]);
            const auto was = symbolRows(before[i], scales[i]);
            // Without this check two empty pictures would count as the same place. At scale 1.5
            // the symbol's last row must be more than 15 pixels below its first.
            EXPECT_GT(was.second - was.first, 10 * scales[i]) << "the symbol is drawn";
            // The rows must be identical, with no tolerance: a shift of a single pixel would be
            // visible as a jump when the text changes.
            EXPECT_EQ(symbolRows(now[i], scales[i]), was);
        }
    };
    // Not asked: the symbol and "Show your calendar" stand centred in the prompt's room, as
    // much of it above the symbol as below the button, and the button is pressed.
    const std::vector<QImage> notAsked = shots("not-asked");
    ASSERT_EQ(prompt->zones().size(), 1u);
    {
        // Both rectangles are taken from the prompt's own points to the page's, because the
        // symbol's rows were measured in a picture of the page.
        const QRectF room = prompt->mapRectToItem(view, prompt->boundingRect());
        const QRectF button = prompt->mapRectToItem(view, prompt->zones()[0].rect);
        const double scales[] = {1.0, 1.25, 1.5, 2.0};
        for (std::size_t i = 0; i < notAsked.size(); ++i) {
            SCOPED_TRACE(scales[i]);
            const double symbolTop = symbolRows(notAsked[i], scales[i]).first / scales[i];
            // The symbol's glyph lies a little inside its 22 points.
            EXPECT_NEAR(symbolTop - room.top(), room.bottom() - button.bottom(), 4);
        }
    }
    EXPECT_TRUE(prompt->clickAt(prompt->zones()[0].rect.center()));
    ASSERT_TRUE(page.controller->isChecking());
    samePlace(notAsked, shots("not-asked-checking"));
    // Refused, the server away: the sentence above Try Again, which is pressed.
    page.store.unreachable = true;
    page.store.answer(CalendarStore::Authorization::denied);
    // The answer has arrived, but the checking text stays up for its shortest time; the page's
    // clock has to pass it before the sentence and Try Again appear.
    page.time.advance(CalendarController::leastChecking);
    ASSERT_FALSE(page.controller->isChecking());
    const std::vector<QImage> refused = shots("refused");
    // Compared with the pictures from before the first press, so the sentence that has come in
    // above the button may not push the symbol either.
    samePlace(notAsked, refused);
    ASSERT_EQ(prompt->zones().size(), 1u);
    EXPECT_TRUE(prompt->clickAt(prompt->zones()[0].rect.center()));
    ASSERT_TRUE(page.controller->isChecking());
    samePlace(refused, shots("refused-checking"));
}

// This test checks the week's geometry with numbers of its own, worked out from the column pitch
// and the rows, and then its entrance, its hover and the way back to the day.
TEST_P(PageTest, WeekPageWithSpansOverlapsAndOverflow) {
    page.start(2026, 4, 7, 10, 30);
    busyDay();
    for (int i = 0; i < 6; ++i) // an overflowing Thursday
        page.add(QStringLiteral("thu%1").arg(i), page.wall(2026, 4, 9, 8 + i),
                 page.wall(2026, 4, 9, 9 + i));
    // Runs beside "standup" and brings Tuesday to five timed events: early, standup, overlap,
    // design and lunch. Thursday has six, which is more than a column shows.
    page.add("overlap", page.wall(2026, 4, 7, 10), page.wall(2026, 4, 7, 12));
    page.add("fri", page.wall(2026, 4, 10), page.wall(2026, 4, 11), true, std::nullopt, teal);
    // Falls on Wednesday, the last day of the trip, so the two cannot share a row and a second
    // all-day row is needed. "fri" lies after the trip and can stand in the first.
    page.add("conference", page.wall(2026, 4, 8), page.wall(2026, 4, 9), true);
    CalendarPageView* view = makePage(680);
    // Drawing the page once lays it out, so the segment's rectangle is the final one when it is
    // clicked.
    render(*view, "before-switch");
    const QRectF weekSegment = view->segmentRect(CalendarController::Mode::week);
    EXPECT_TRUE(view->clickAt(weekSegment.center()));
    EXPECT_EQ(page.controller->mode(), CalendarController::Mode::week);
    test::processPostedEvents();
    // The days rise in from left to right: early on Monday is on its way, Sunday not yet.
    animationTime.advance(0.1);
    // Two pictures are taken on the way in, at 0.1 s and at 0.2 s. They are compared with the
    // settled week further down, once its columns are known.
    const QImage rising = render(*view, "rising");
    animationTime.advance(0.1);
    const QImage blurred = render(*view, "rising-blurred");
    settle();
    EXPECT_EQ(view->contentIdentity(), "week");
    const double height = weekHeight(*page.controller, page.now());
    // Five lines at a pitch of 38 less the last gap of 4 make 186, and the sum is 272. The page
    // adds its 42-point header, so it presents 314.
    EXPECT_EQ(height, 32 + 32 + 6 + 5 * 38 - 4 + 16) << "two all-day rows, five cards, today";
    EXPECT_EQ(view->presentedHeight(), height + 42);
    QImage image = render(*view, "week");

    auto* week = static_cast<CalendarItem*>(view->content());
    // Neighbouring columns stand 4 points apart, so column n begins at n times the pitch.
    const double column = WeekView::columnWidth(680), pitch = column + 4;
    const QList<QDateTime> days = page.controller->week();
    // With Monday as the first day the trip starts in column 0, with Sunday in column 1. The other
    // columns below are counted from this one, so they hold in both locales.
    const int trip = page.local.firstWeekday == Qt::Monday ? 0 : 1; // Monday's column
    // The trip is one bar across Monday to Wednesday in row 0.
    const auto bar = week->zoneAt({trip * pitch + 10, 32 + 7});
    ASSERT_TRUE(bar && bar->event);
    EXPECT_EQ(bar->event->id, "trip");
    // Three columns and the two gaps between them: three pitches without the gap after the last
    // column.
    EXPECT_NEAR(bar->rect.width(), 3 * pitch - 4, 1e-9);
    // Thursday shows four cards and "+2 more".
    const int thursday = trip + 3;
    int cards = 0;
    for (const auto& zone : week->zones())
        if (zone.event && zone.event->id.startsWith("thu")) {
            ++cards;
            EXPECT_NEAR(zone.rect.left(), thursday * pitch, 1e-9);
        }
    EXPECT_EQ(cards, 4);
    // Today's column is highlighted and its running card says "Now" in the lighter colour.
    const int today = trip + 1;
    const QPointF todayColumn(today * pitch + 1, 42 + 80 + 34 * 3);
    EXPECT_GT(at(image, todayColumn.x(), todayColumn.y()).red(), 8);
    // The same point must be darker in the picture taken at 0.1 s, which shows that the column
    // fades in and is not simply there from the start.
    EXPECT_LT(at(rising, todayColumn.x(), todayColumn.y()).red(),
              at(image, todayColumn.x(), todayColumn.y()).red())
        << "the week was still coming in";
    // Checks the column arithmetic itself: if the index did not lead to 7 April, the colour probes
    // above would have looked at another day.
    ASSERT_EQ(days[today].toTimeZone(test::berlin).date(), QDate(2026, 4, 7));

    // Mid-entrance the days are blurred: in the header of the day after today (still
    // coming in 0.2 s after the switch) soft edges outnumber the solid ink, unlike once
    // it has settled.
    const auto softness = [&](const QImage& shot) {
        int brightest = 0;
        QList<int> levels;
        for (double x = (today + 1) * pitch; x < (today + 2) * pitch - 4; x += 0.5)
            for (double y = 42; y < 42 + 31; y += 0.5) { // above the all-day bars
                levels << at(shot, x, y).lightness();
                // The limits depend on the brightest pixel of the same picture, so a header that
                // is still faint from fading in is judged by its sharpness and not by its
                // strength.
                brightest = std::max(brightest, levels.back());
            }
        int soft = 0, solid = 0;
        for (int level : levels) {
            // With a brightest level of 200, levels from 3 to 59 are soft and those from 120 are
            // solid; what lies between counts as neither. Levels up to 2 are the near-black
            // background.
            soft += level > 2 && level < brightest * 0.3;
            solid += level >= brightest * 0.6;
        }
        // If no pixel is solid the divisor is 1, so the division stays defined.
        return double(soft) / std::max(1, solid);
    };
    EXPECT_GT(softness(blurred), 2 * softness(image));

    // Hovering a card eases its fill from 0.3 to 0.5 of its colour.
    QPointF card;
    for (const auto& zone : week->zones())
        if (zone.event && zone.event->id == "thu0") card = zone.rect.topLeft() + QPointF(7, 2);
    // Taken from the picture made before the pointer came, so it is the brightness without any
    // hover.
    const int resting = at(image, card.x(), 42 + card.y()).lightness();
    week->pointerMoved(card);
    render(*view, "card-hover-start"); // the fade starts as the card is drawn hovered
    animationTime.advance(0.05);
    // Partway through the fade the card must lie strictly between resting and lit, so a fill that
    // jumps to its end value fails.
    const int midway = at(render(*view, "card-hover-mid"), card.x(), 42 + card.y()).lightness();
    settle();
    const int lit = at(render(*view, "card-hover"), card.x(), 42 + card.y()).lightness();
    EXPECT_GT(midway, resting);
    EXPECT_LT(midway, lit);

    // The way back is pressed on the page's switch as well, and the page must return to the day's
    // height of 180 rather than keep that of the week.
    EXPECT_TRUE(view->clickAt(view->segmentRect(CalendarController::Mode::day).center()));
    render(*view, "back-to-day");
    test::processPostedEvents();
    settle();
    EXPECT_EQ(view->contentIdentity(), "day");
    EXPECT_EQ(view->presentedHeight(), 180);
}

// Starts a minute before midnight, so the next minute also brings a new date. After 30 seconds
// nothing may have changed; after 60 the page must be at 0:00 on the 8th.
TEST_P(PageTest, RedrawsOnEachMinute) {
    page.start(2026, 4, 7, 23, 59);
    CalendarPageView* view = makePage(540);
    const QDateTime first = view->now();
    page.time.advance(30);
    EXPECT_EQ(view->now(), first);
    page.time.advance(30);
    EXPECT_EQ(view->now(), page.wall(2026, 4, 8, 0));
    render(*view, "midnight");
}

// The two locales begin the week on different days, Sunday and Monday, which moves the columns of
// the week view.
INSTANTIATE_TEST_SUITE_P(Locales, PageTest, testing::Values("en_US", "de_DE"));

using MeetingViewTest = Stage;

// Follows one row through three states by giving it a new meeting and phase: counting down,
// started with a link, and started without one. The phase is passed in directly, so no clock has
// to run.
TEST_F(MeetingViewTest, RowCountsDownAndTurnsIntoJoin) {
    Meeting meeting{
        "m",  "Standup",        test::utc(2026, 4, 7, 10), test::utc(2026, 4, 7, 10, 30),
        teal, test::zoomMeeting};
    // The counters tell the two callbacks apart, so a press that reaches the wrong one shows up.
    int joins = 0, dismissals = 0;
    auto* row = new MeetingCompactView(
        meeting, MeetingAlerts::Phase::upcoming(3), 32, [&](const Meeting&) { ++joins; },
        [&](const Meeting&) { ++dismissals; });
    row->setWidth(300);
    scene.addItem(row);
    QImage image = render(*row, "countdown");
    EXPECT_EQ(row->boundingRect().height(), 32);
    EXPECT_EQ(row->accessibleLabel(), "Standup, in 3 min");
    EXPECT_EQ(test::accessibleLineOf(row), "Grouping 'Standup, in 3 min' [ShowMenu]");
    EXPECT_EQ(row->joinButton(), nullptr);
    // The probe is 11 points into the glyph, which starts at 18, and at half of the row's 32
    // points. Antialiasing and the shape of the glyph call for the wide tolerance.
    EXPECT_TRUE(near(at(image, 18 + 11, 16), teal, 60)) << "the glyph in the meeting colour";

    row->setMeeting(meeting, MeetingAlerts::Phase::started());
    // The button comes in with an animation, so its colour is read after that has ended.
    settle();
    image = render(*row, "join");
    MeetingJoinButton* button = row->joinButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->boundingRect().height(), 18);
    // Three points from the capsule's left end and half way down its 18 points: inside the fill
    // but before the word.
    const QPointF inButton = button->mapToItem(row, QPointF(3, 9));
    EXPECT_TRUE(near(at(image, inButton.x(), inButton.y()), MeetingStyle::join()));
    // The button ends 18 points before the row's right edge, at 282, the same inset as the glyph
    // has on the left.
    EXPECT_NEAR(button->mapToItem(row, button->boundingRect().topRight()).x(), 300 - 18, 1e-9);
    EXPECT_TRUE(button->clickAt({2, 2})) << "the whole capsule takes the click";
    EXPECT_EQ(joins, 1);

    // The menu is handed to the caller, so the test deletes it.
    std::unique_ptr<QMenu> menu(row->menu());
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Standup");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), "Join");
    // The last entry dismisses the meeting. The join count is checked again afterwards, since the
    // same menu also holds Join.
    actions[2]->trigger();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(joins, 1);

    // This changes the test's own record; the row is told through setMeeting on the next line.
    meeting.joinURL.reset();
    row->setMeeting(meeting, MeetingAlerts::Phase::started());
    settle();
    image = render(*row, "now");
    EXPECT_EQ(row->joinButton(), nullptr);
    std::unique_ptr<QMenu> plain(row->menu());
    // What remains is the disabled title and the entry that dismisses.
    EXPECT_EQ(plain->actions().size(), 2) << "no Join without a link";
}

// The minutes roll as they fall, with the phase's spring; the unit stays put while the
// number's width changes, and the number leaves as the Join capsule arrives.
TEST_F(MeetingViewTest, MinutesRollWithThePhaseSpring) {
    Meeting meeting{
        "m",  "Standup",        test::utc(2026, 4, 7, 10), test::utc(2026, 4, 7, 10, 30),
        teal, test::zoomMeeting};
    test::FakeAccessibility accessibility;
    // The callbacks are empty because nothing is pressed in this test. The accessibility object is
    // passed in so that reduced motion can be switched on near the end.
    auto* row = new MeetingCompactView(meeting, MeetingAlerts::Phase::upcoming(10), 32, {}, {},
                                       nullptr, &accessibility);
    row->setWidth(300);
    scene.addItem(row);
    render(*row, "roll-10");
    RollingText& countdown = row->countdown();
    EXPECT_EQ(countdown.text(), "10 min");
    const auto before = countdown.glyphPositions();
    // The last glyph belongs to the unit. Its place is kept in the row's points, because the
    // countdown item itself can move or change its width when the number gets shorter.
    const QPointF unit = countdown.mapToItem(row, before.back());

    row->setMeeting(meeting, MeetingAlerts::Phase::upcoming(9));
    render(*row, "roll-9-start");
    EXPECT_EQ(countdown.text(), "9 min");
    // "10" becomes "9", so the 1 and the 0 leave while the unit is carried over.
    EXPECT_EQ(countdown.leavingCount(), 2) << "both old digits roll out";
    EXPECT_EQ(countdown.mapToItem(row, countdown.glyphPositions().back()), unit)
        << "the unit keeps its place at the right end";
    // The phase's spring (0.36 s response) is still moving where the readout's own
    // short roll would long be over.
    for (int frame = 0; frame < 24; ++frame) {
        // 24 frames of 1/60 s make 0.4 s. Two of them are saved so that the roll can be looked at
        // halfway.
        animationTime.advance(1.0 / 60);
        if (frame == 5 || frame == 12) render(*row, QStringLiteral("roll-9-frame%1").arg(frame));
    }
    EXPECT_EQ(countdown.leavingCount(), 2) << "0.4 s in";
    settle();
    EXPECT_EQ(countdown.leavingCount(), 0);
    const QImage settled = render(*row, "roll-9");
    EXPECT_TRUE(near(at(settled, unit.x() + 6, 16), Qt::white, 80)) << "the unit is drawn";

    row->setMeeting(meeting, MeetingAlerts::Phase::started());
    animationTime.advance(0.1);
    render(*row, "roll-join-mid");
    EXPECT_EQ(countdown.text(), "");
    // The five characters of "9 min", the space included: the whole text leaves, unlike the change
    // from 10 to 9, where the unit stayed.
    EXPECT_EQ(countdown.leavingCount(), 5);
    ASSERT_NE(row->joinButton(), nullptr);
    // The scale sits on the button's parent item, and m11 is its horizontal factor. At 0.1 s it
    // must still be below 1.
    EXPECT_LT(row->joinButton()->parentItem()->transform().m11(), 1) << "the capsule scales in";
    settle();
    render(*row, "roll-join");
    EXPECT_EQ(countdown.leavingCount(), 0);

    // Without a link the slot rolls to "Now" in the meeting's colour.
    meeting.joinURL.reset();
    accessibility.setReduceMotion(true);
    row->setMeeting(meeting, MeetingAlerts::Phase::started());
    settle();
    const QImage now = render(*row, "roll-now");
    EXPECT_EQ(countdown.text(), "Now");
    bool coloured = false;
    // Looks through the last 30 points before the row's right inset, x from 252 to 282, because
    // the exact place of the letters depends on the font.
    for (double x = 300 - 18 - 30; x < 300 - 18; x += 0.5)
        coloured = coloured || near(at(now, x, 16), teal, 60);
    EXPECT_TRUE(coloured) << "\"Now\" in the meeting colour";
}

// The bubble's readout rolls its minutes like the row does, but "Join" is drawn apart from the
// rolling text and has its own opacity, which is followed here from 0 to 1.
TEST_F(MeetingViewTest, BubbleMinutesRollAndJoinIsPlain) {
    Meeting meeting{
        "m",  "Standup",        test::utc(2026, 4, 7, 10), test::utc(2026, 4, 7, 10, 30),
        teal, test::zoomMeeting};
    auto* readout = new MeetingBubbleReadout(meeting, MeetingAlerts::Phase::upcoming(2));
    scene.addItem(readout);
    render(*readout, "bubble-roll-2");
    EXPECT_EQ(readout->readout().text(), "2 min");
    readout->setMeeting(meeting, MeetingAlerts::Phase::upcoming(1));
    render(*readout, "bubble-roll-1-start");
    // "2" gives way to "1" and the unit stays, so one character leaves.
    EXPECT_EQ(readout->readout().leavingCount(), 1);
    settle();
    readout->setMeeting(meeting, MeetingAlerts::Phase::started());
    render(*readout, "bubble-join-start");
    EXPECT_EQ(readout->readout().text(), "") << "\"Join\" has no numeric roll";
    EXPECT_EQ(readout->joinOpacity(), 0);
    animationTime.advance(0.1);
    render(*readout, "bubble-join-fading-in");
    // At 0.1 s the opacity must be clearly away from both ends, which rules out a word that
    // appears at once as well as one that waits for the roll to finish.
    EXPECT_GT(readout->joinOpacity(), 0.1) << "it fades in with the phase's spring";
    EXPECT_LT(readout->joinOpacity(), 0.95);
    settle();
    EXPECT_NEAR(readout->joinOpacity(), 1, 1e-3);
    // The width follows the new word: 17 points before the text, then "Join" in the readout's own
    // style.
    EXPECT_EQ(readout->boundingRect().width(),
              17 + TextStyle(12.5, QFont::DemiBold, true).width("Join"));
}

TEST_F(MeetingViewTest, CardDetailAndBubbleReadout) {
    Meeting meeting{"m",
                    "Quarterly planning with the whole product team",
                    test::utc(2026, 4, 7, 10),
                    test::utc(2026, 4, 7, 11),
                    orange,
                    test::zoomMeeting};
    int joins = 0;
    // Both callbacks read this variable when they are called, so changing it later changes the
    // outcome of a press on cards that already exist.
    bool opens = true;
    // The comma counts the press first and then returns whether the link could be opened, so an
    // attempt that fails is counted too.
    auto* centred = new MeetingCardDetail(meeting, true, [&] { return ++joins, opens; });
    centred->setWidth(340);
    auto* twoLine = new MeetingCardDetail(meeting, false, [&] { return ++joins, opens; });
    twoLine->setWidth(340);
    scene.addItem(centred);
    scene.addItem(twoLine);
    twoLine->setPos(0, 40);
    render(*centred, "centred");
    const QImage image = render(*twoLine, "two-line");
    ASSERT_TRUE(centred->joinButton() && twoLine->joinButton());
    EXPECT_EQ(centred->joinButton()->boundingRect().height(), 18);
    EXPECT_EQ(twoLine->joinButton()->boundingRect().height(), 22);
    // Despite the long title the button keeps its full width and ends at the card's right edge.
    EXPECT_NEAR(twoLine->joinButton()->pos().x() + twoLine->joinButton()->boundingRect().width(),
                340, 1e-9);
    // Three points from the right edge and half way down the 22 points of the button: fill without
    // letters. The same point is probed again after the failed press.
    EXPECT_TRUE(near(at(image, 337, 11), MeetingStyle::join()));
    const QString word = QStringLiteral("Join");
    const TextStyle compactStyle{11, QFont::DemiBold}, fullStyle{12, QFont::DemiBold};
    // The capsule is as wide as its word plus a fixed padding, 18 points for the small one and 24
    // for the large one.
    EXPECT_DOUBLE_EQ(MeetingJoinButton::size(true).width(), compactStyle.width(word) + 18);
    EXPECT_DOUBLE_EQ(MeetingJoinButton::size(false).width(), fullStyle.width(word) + 24);

    // Nothing can open the link: the card says so where the button was, and stays.
    opens = false;
    // The pointer is taken before the press, because joinButton() gives null afterwards while the
    // test still wants to know that the button is hidden.
    MeetingJoinButton* button = twoLine->joinButton();
    EXPECT_TRUE(button->clickAt(button->boundingRect().center()));
    EXPECT_EQ(joins, 1);
    EXPECT_EQ(twoLine->joinButton(), nullptr);
    EXPECT_NE(centred->joinButton(), nullptr) << "only the card that was clicked";
    const QImage unopened = render(*twoLine, "two-line-unopened");
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(near(at(unopened, 337, 11), MeetingStyle::join())) << "no green button";
    bool message = false;
    // The message is aligned to the right edge, so the search begins its own width before 340 and
    // looks for a single bright point on the button's middle line.
    for (double x = 340 - TextStyle{11, QFont::Medium}.width(MeetingCardDetail::unopenedText());
         x < 340; x += 1)
        message = message || at(unopened, x, 11).lightness() > 120;
    EXPECT_TRUE(message) << "the message is drawn in the button's place";

    meeting.joinURL.reset();
    // Built on the stack and not given to the scene, which would otherwise delete it as well.
    MeetingCardDetail plain(meeting, false, [] { return true; });
    EXPECT_EQ(plain.joinButton(), nullptr);

    auto* readout = new MeetingBubbleReadout(meeting, MeetingAlerts::Phase::upcoming(12));
    scene.addItem(readout);
    readout->setPos(0, 100);
    render(*readout, "bubble-minutes");
    meeting.joinURL = test::zoomMeeting;
    readout->setMeeting(meeting, MeetingAlerts::Phase::started());
    render(*readout, "bubble-join-start");
    settle(); // "Join" fades in
    const QImage join = render(*readout, "bubble-join");
    bool green = false;
    // Reads the pixels of the middle row directly, starting at 17 points, or pixel 34, where the
    // text begins.
    for (int x = 17 * 2; x < join.width(); ++x)
        green = green || near(QColor(join.pixel(x, join.height() / 2)), MeetingStyle::join(), 40);
    EXPECT_TRUE(green) << "started with a link: the green Join text";
}

// Checks the column's summary both as data, through the static functions, and as drawing and
// clicks. It makes its own calendar page because Stage has none.
TEST_F(MeetingViewTest, ColumnBesidePlayer) {
    test::CalendarPage page{"en_US", test::berlin};
    page.start(2026, 4, 7, 10, 15);
    page.add("standup", page.wall(2026, 4, 7, 10), page.wall(2026, 4, 7, 11), false,
             test::zoomMeeting, teal);
    page.add("design", page.wall(2026, 4, 7, 12), page.wall(2026, 4, 7, 13));
    page.add("lunch", page.wall(2026, 4, 7, 13), page.wall(2026, 4, 7, 14));
    int opens = 0;
    auto* column = new CalendarColumnView(*page.controller, [&] { ++opens; });
    scene.addItem(column);
    const QImage image = render(*column, "granted");
    const auto line = CalendarColumnView::summary(*page.controller);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->event.id, "standup");
    EXPECT_EQ(line->context, "Now · 45 min left");
    // The meeting shown is not counted, which leaves "design" and "lunch".
    EXPECT_EQ(line->remaining, 2);
    EXPECT_EQ(CalendarColumnView::remainingText(2), "· +2 more");
    EXPECT_EQ(CalendarColumnView::remainingText(0), "");
    // Five day cells share the 142 points from 34 to 176, 28.4 each. The third begins at 34 + 56.8
    // = 90.8 and its middle is 14.2 further on, at 105.
    EXPECT_TRUE(near(at(image, 34 + 2 * (176 - 34) / 5.0 + 14.2, 16.5), CalendarApp::red(), 30))
        << "today's red disc in the middle cell";
    EXPECT_TRUE(column->clickAt({100, 80}));
    EXPECT_EQ(opens, 1);

    page.store.items.clear();
    page.add("tomorrow", page.wall(2026, 4, 8, 9), page.wall(2026, 4, 8, 10));
    EXPECT_EQ(CalendarColumnView::summary(*page.controller)->context, "No more today · Tomorrow");
    page.store.items.clear();
    // Emptying the store's list directly tells nobody, so the controller is asked to read it again
    // before the summary is checked.
    page.controller->refresh(page.now());
    EXPECT_FALSE(CalendarColumnView::summary(*page.controller));
    render(*column, "nothing");

    page.store.authorization = CalendarStore::Authorization::notDetermined;
    page.controller->refresh(page.now());
    render(*column, "not-asked");
    EXPECT_TRUE(column->clickAt({20, 64}));
    EXPECT_EQ(page.store.pendingRequests.size(), 1);
    // The count is still the 1 from the earlier click, so the press on the button did not also
    // reach the column behind it.
    EXPECT_EQ(opens, 1) << "the button asks for access instead of opening the page";
    EXPECT_EQ(CalendarColumnView::dayValue(0), "No events");
    EXPECT_EQ(CalendarColumnView::dayValue(3), "3 events");
}

namespace {

// Checks the views through what accessibility reports about them, as text with one line for each
// element and children indented. It uses one fixed locale, because the expected lines contain
// dates and times in their written form.
class ScreenReaderTest : public Stage {
protected:
    // As in the notch: views lay out while the scene asks for their bounds.
    ScreenReaderTest() { scene.setItemIndexMethod(QGraphicsScene::NoIndex); }
    // What a screen reader finds in the scene once it is drawn.
    std::string tree() {
        // Twice: a part laid out during the first drawing is drawn by the second.
        for (int pass = 0; pass < 2; ++pass) {
            test::processPostedEvents();
            // Rendering the items without a parent is enough, since their children are drawn with
            // them.
            for (QGraphicsItem* item : scene.items())
                if (!item->parentItem()) render(*item, "spoken");
        }
        test::processPostedEvents();
        // The view is the root because a scene has no accessible interface of its own. The result
        // is a std::string so that a failed comparison prints readable lines.
        return test::accessibleTree(QAccessible::queryAccessibleInterface(&view))
            .join('\n')
            .toStdString();
    }
    // Names are those shown between quotes in the tree, and they change with the state, so an
    // element is looked up again for each press instead of being kept.
    QAccessibleInterface* find(const QString& name) {
        return test::findAccessible(QAccessible::queryAccessibleInterface(&view), name);
    }

    test::CalendarPage page{"en_US", test::berlin};
    test::FakeUrlOpener urls;
    test::FakeCalendarAppOpener calendarApp;
    // Belongs to the derived fixture, so it is destroyed before the scene it looks at.
    QGraphicsView view{&scene};
};

} // namespace

TEST_F(ScreenReaderTest, TheDayAndWeekPagesReadAsTheirTextsAndPress) {
    page.start(2026, 4, 7, 10, 15);
    page.add("standup", page.wall(2026, 4, 7, 10), page.wall(2026, 4, 7, 11), false,
             test::zoomMeeting, teal);
    page.add("design", page.wall(2026, 4, 7, 12), page.wall(2026, 4, 7, 13));
    page.add("trip", page.wall(2026, 4, 6), page.wall(2026, 4, 9), true, std::nullopt, orange);
    const CalendarViewServices services{*page.controller, urls, calendarApp, page.time.scheduler,
                                        page.time.clock};
    auto* calendar = new CalendarPageView(services);
    calendar->setWidth(540);
    scene.addItem(calendar);
    // The order of the lines is the reading order and is part of the check. The trip is listed
    // twice, under today and under tomorrow, because it lasts until the end of the 8th; Join is a
    // child of the card it belongs to.
    EXPECT_EQ(tree(), "Heading 'Tuesday' = April 7\n"
                      "PageTab 'Day' [Press] {selected}\n"
                      "PageTab 'Week' [Press]\n"
                      "Button 'Now · 45 min left, standup, 10:00 AM – 11:00 AM' [Press]\n"
                      "  Button 'Join Zoom' [Press]\n"
                      "Button 'All day, trip' [Press]\n"
                      "Button '12:00 PM, design' [Press]\n"
                      "Heading 'Tomorrow'\n"
                      "Button 'All day, trip' [Press]\n"
                      "Graphic 'Today's hours'");
    EXPECT_EQ(find("Now · 45 min left, standup, 10:00 AM – 11:00 AM")
                  ->text(QAccessible::Description),
              "Open in Calendar");
    test::accessiblePress(find("Join Zoom"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(urls.opened, QList<QUrl>{test::zoomMeeting});
    // Nothing can open the link: the card says so where the button was, for a moment.
    urls.opens = false;
    test::accessiblePress(find("Join Zoom"), QAccessibleActionInterface::pressAction());
    std::string said = tree();
    EXPECT_NE(said.find("  StaticText 'Nothing can open this link'"), std::string::npos) << said;
    // The button must be gone while the message stands, so that a reader does not offer a press
    // that has just failed.
    EXPECT_EQ(said.find("Join Zoom"), std::string::npos) << said;
    render(*calendar, "join-unopened");
    // The message is timed by the page's scheduler and not by the animation clock, so settling
    // would not bring the button back.
    page.time.advance(DayView::unopenedSeconds);
    said = tree();
    EXPECT_NE(said.find("  Button 'Join Zoom' [Press]"), std::string::npos) << said;
    urls.opens = true;
    test::accessiblePress(find("12:00 PM, design"), QAccessibleActionInterface::pressAction());
    // One launch after all presses so far, so neither the Join that worked nor the one that failed
    // opened the calendar app.
    EXPECT_EQ(calendarApp.launches, 1);

    // The switch's segments are chosen by a press; the week reads day by day.
    test::accessiblePress(find("Week"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(page.controller->mode(), CalendarController::Mode::week);
    test::processPostedEvents();
    animationTime.advance(0.1); // the week comes in, drawn as it comes
    render(*calendar, "week-coming");
    settle();
    // The trip is read once, as a bar above the days, and does not keep Wednesday from being
    // called free. Sunday and Monday have passed and have no events of their own; they say nothing
    // at all.
    EXPECT_EQ(tree(), "Heading 'Week 15' = Apr 5 – Apr 11\n"
                      "PageTab 'Day' [Press]\n"
                      "PageTab 'Week' [Press] {selected}\n"
                      "StaticText 'Sun 5'\n"
                      "StaticText 'Mon 6'\n"
                      "StaticText 'Tue 7'\n"
                      "StaticText 'Wed 8'\n"
                      "StaticText 'Thu 9'\n"
                      "StaticText 'Fri 10'\n"
                      "StaticText 'Sat 11'\n"
                      "Button 'trip' [Press]\n"
                      "Grouping 'Sunday, April 5'\n"
                      "Grouping 'Monday, April 6'\n"
                      "Grouping 'Tuesday, April 7'\n"
                      "  Button 'standup · 10:00 AM – 11:00 AM' [Press]\n"
                      "  Button 'design · 12:00 PM – 1:00 PM' [Press]\n"
                      "Grouping 'Wednesday, April 8'\n"
                      "  StaticText 'Free'\n"
                      "Grouping 'Thursday, April 9'\n"
                      "  StaticText 'Free'\n"
                      "Grouping 'Friday, April 10'\n"
                      "  StaticText 'Free'\n"
                      "Grouping 'Saturday, April 11'\n"
                      "  StaticText 'Free'");
    test::accessiblePress(find("trip"), QAccessibleActionInterface::pressAction());
    // The second launch: an all-day bar of the week opens the calendar app just as the agenda row
    // did.
    EXPECT_EQ(calendarApp.launches, 2);
}

// Allowed, but the calendar server is away: the prompt says why above its Try Again, and a
// press shows that the server is being asked until its answer has come and stood for a
// moment (a server that is not there answers at once).
TEST_F(ScreenReaderTest, ThePagesTryAgainSaysItIsCheckingUntilTheAnswer) {
    page.start(2026, 4, 7, 10, 15);
    page.add("standup", page.wall(2026, 4, 7, 10), page.wall(2026, 4, 7, 11));
    // The controller tells the two cases apart by the unreachable flag: a refusal together with it
    // means that the server is away, and without it that access is off.
    page.store.authorization = CalendarStore::Authorization::denied;
    page.store.unreachable = true;
    page.controller->refresh(page.now());
    const CalendarViewServices services{*page.controller, urls, calendarApp, page.time.scheduler,
                                        page.time.clock};
    auto* calendar = new CalendarPageView(services);
    calendar->setWidth(540);
    scene.addItem(calendar);
    // The heading is followed directly by the prompt. The Day and Week tabs are missing, since
    // without access there is nothing to switch.
    const std::string unreachable = "Heading 'Tuesday' = April 7\n"
                                    "StaticText 'The calendar server can't be reached.'\n"
                                    "Button 'Try Again' [Press]";
    EXPECT_EQ(tree(), unreachable);
    render(*calendar, "try-again");

    const std::string checking = "Heading 'Tuesday' = April 7\n"
                                 "StaticText 'Checking…'";
    test::accessiblePress(find("Try Again"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tree(), checking);
    render(*calendar, "try-again-checking");
    // No time has passed since the press, which is the case the shortest checking time exists for:
    // without it the text would flash and vanish.
    page.store.answer(CalendarStore::Authorization::denied);
    EXPECT_EQ(tree(), checking) << "the answer came at once: it waits out the moment";
    page.time.advance(CalendarController::leastChecking);
    EXPECT_EQ(tree(), unreachable);

    // Asked again, and the server answers this time: the day comes, nothing says checking.
    test::accessiblePress(find("Try Again"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tree(), checking);
    page.store.unreachable = false;
    // This time the shortest time passes before the answer comes, so the answer takes effect at
    // once and no further wait is needed.
    page.time.advance(CalendarController::leastChecking);
    page.store.answer(CalendarStore::Authorization::fullAccess);
    // The first pass only lets the day start coming in. After the settling, a second reading shows
    // the page without the parts that were leaving.
    tree(); // the day comes in
    settle();
    const std::string allowed = tree();
    EXPECT_EQ(allowed.find("Checking"), std::string::npos) << allowed;
    EXPECT_NE(allowed.find("Button 'Now · 45 min left, standup"), std::string::npos) << allowed;
}

// The server answers, but its events have not been read yet: no view says that the day or
// the week is free until they have been. Once read, they show; a calendar read as empty
// says so.
TEST_F(ScreenReaderTest, NothingSaysTheCalendarIsEmptyBeforeItHasBeenRead) {
    page.start(2026, 4, 7, 10, 15);
    page.store.reading = true;
    page.controller->refresh(page.now());
    // Asserted first, because without the reading state the checks below would look at an ordinary
    // empty day.
    ASSERT_TRUE(page.controller->isReading());
    const CalendarViewServices services{*page.controller, urls, calendarApp, page.time.scheduler,
                                        page.time.clock};
    auto* calendar = new CalendarPageView(services);
    calendar->setWidth(540);
    scene.addItem(calendar);
    auto* column = new CalendarColumnView(*page.controller, {});
    // Placed below the page, so the two do not overlap, and read in the same tree: one search
    // covers the claims of both views.
    column->setPos(0, 400);
    scene.addItem(column);
    std::string said = tree();
    render(*calendar, "reading-day");
    EXPECT_NE(said.find("StaticText 'Checking…'"), std::string::npos) << said;
    // The phrases come from different places: the agenda, the up-next card and the column's days.
    // Each is looked for by itself so that a failure names the one that slipped through.
    for (const char* claim : {"Nothing on your calendar", "No more events today", "No events"})
        EXPECT_EQ(said.find(claim), std::string::npos) << claim << " in\n" << said;
    page.controller->setMode(CalendarController::Mode::week);
    tree(); // the week comes in
    settle();
    said = tree();
    render(*calendar, "reading-week");
    EXPECT_EQ(said.find("'Free'"), std::string::npos) << said;

    // Read: the events show, and nothing says it is reading.
    page.store.reading = false;
    page.add("standup", page.wall(2026, 4, 7, 10), page.wall(2026, 4, 7, 11));
    settle();
    said = tree();
    EXPECT_EQ(said.find("Checking"), std::string::npos) << said;
    EXPECT_NE(said.find("Button 'standup · 10:00 AM – 11:00 AM'"), std::string::npos) << said;
    // "Free" is allowed again once the events are known: the days after today are empty.
    EXPECT_NE(said.find("'Free'"), std::string::npos) << said;
    // Read as empty: now the day says so.
    page.controller->setMode(CalendarController::Mode::day);
    page.store.items.clear();
    // Tells the controller about the list that was emptied directly on the line before.
    page.store.change();
    tree(); // the day comes in
    settle();
    said = tree();
    EXPECT_NE(said.find("StaticText 'Nothing on your calendar today or tomorrow'"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("StaticText 'No more events today'"), std::string::npos) << said;
}

// The pointer rests on an agenda row while the row goes: the header's second line no longer
// holds that event's detail, whether the calendar went with it or only the event did.
TEST_F(ScreenReaderTest, TheHoveredDetailGoesWithItsRow) {
    enum class Going { theServer, theEvent };
    for (const auto& [going, name] : {std::pair{Going::theServer, "the server goes"},
                                      std::pair{Going::theEvent, "the event goes"}}) {
        SCOPED_TRACE(name);
        // Hides the fixture's page on purpose: each pass gets a fresh store and controller, so the
        // first way of going does not affect the second.
        test::CalendarPage page{"en_US", test::berlin};
        page.start(2026, 4, 7, 10, 15);
        page.add("standup", page.wall(2026, 4, 7, 10), page.wall(2026, 4, 7, 11));
        page.add("design", page.wall(2026, 4, 7, 12), page.wall(2026, 4, 7, 13));
        page.add("review", page.wall(2026, 4, 7, 14), page.wall(2026, 4, 7, 15));
        const CalendarViewServices services{*page.controller, urls, calendarApp,
                                            page.time.scheduler, page.time.clock};
        auto* calendar = new CalendarPageView(services);
        calendar->setWidth(540);
        scene.addItem(calendar);
        tree();
        auto* day = static_cast<CalendarItem*>(calendar->content());
        std::optional<QRectF> row;
        // The event can have a bar on the ribbon as well as its row. The agenda lies to the right
        // of the card, so the position picks the row.
        for (const auto& zone : day->zones())
            if (zone.event && zone.event->id == "design" && zone.rect.left() > DayView::cardWidth)
                row = zone.rect;
        ASSERT_TRUE(row) << "the agenda's row of design";
        day->pointerMoved(row->center());
        const std::string hovered = tree();
        const std::string heading = hovered.substr(0, hovered.find('\n'));
        // The later checks only look for the name's absence. This one makes sure that it was in
        // the heading to begin with.
        ASSERT_NE(heading.find("design"), std::string::npos) << heading;

        if (going == Going::theServer) {
            page.store.authorization = CalendarStore::Authorization::denied;
            page.store.unreachable = true;
            page.controller->refresh(page.now());
        } else {
            // Removes the item from the list directly; change() then announces it, as a calendar
            // edited elsewhere would.
            page.store.items.removeIf([](const CalendarStore::Item& item) {
                return item.title == QStringLiteral("design");
            });
            page.store.change();
        }
        // Looks once right after the change and once after the animations have ended, so the
        // detail may neither linger during the transition nor come back afterwards.
        for (int frame = 0; frame < 2; ++frame) {
            const std::string said = tree();
            EXPECT_EQ(said.substr(0, said.find('\n')).find("design"), std::string::npos) << said;
            settle();
        }
        render(*calendar, QStringLiteral("row-gone-%1").arg(int(going)));
        scene.clear(); // before the calendar it shows
    }
}

TEST_F(ScreenReaderTest, TheColumnBesideThePlayerReadsItsDaysAndSummary) {
    page.start(2026, 4, 7, 10, 15);
    page.add("standup", page.wall(2026, 4, 7, 10), page.wall(2026, 4, 7, 11), false,
             test::zoomMeeting, teal);
    page.add("design", page.wall(2026, 4, 7, 12), page.wall(2026, 4, 7, 13));
    int opens = 0;
    scene.addItem(new CalendarColumnView(*page.controller, [&] { ++opens; }));
    // Five days with today in the middle. The count for Tuesday includes the running meeting,
    // while "+1 more" leaves out the one named in the line, so 2 events and 1 more agree.
    EXPECT_EQ(tree(), "Button 'Week and upcoming events' [Press]\n"
                      "  Grouping ''\n"
                      "    StaticText 'April'\n"
                      "    StaticText 'Sunday, April 5' = No events\n"
                      "    StaticText 'Monday, April 6' = No events\n"
                      "    StaticText 'Tuesday, April 7' = 2 events\n"
                      "    StaticText 'Wednesday, April 8' = No events\n"
                      "    StaticText 'Thursday, April 9' = No events\n"
                      "  StaticText 'standup, Now · 45 min left · +1 more'");
    test::accessiblePress(find("Week and upcoming events"),
                          QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opens, 1);

    // Before access is granted the button asks for it; nothing else is pressed.
    page.store.authorization = CalendarStore::Authorization::notDetermined;
    page.controller->refresh(page.now());
    const std::string asking = tree();
    EXPECT_NE(asking.find("  Button 'Show your calendar' [Press]"), std::string::npos) << asking;
    test::accessiblePress(find("Show your calendar"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(page.store.pendingRequests.size(), 1);
    // Still the 1 from the press on the column itself, so asking for access does not open the page
    // too.
    EXPECT_EQ(opens, 1);

    // Allowed, but the calendar server is away: that is what the column says, not that
    // access is off; access taken back reads as off.
    page.store.authorization = CalendarStore::Authorization::denied;
    page.store.unreachable = true;
    page.controller->refresh(page.now());
    std::string away = tree();
    EXPECT_NE(away.find("  StaticText 'Calendar unreachable'"), std::string::npos) << away;
    // The column is the one top-level item in this scene, so whichever item comes last leads back
    // to it.
    render(*scene.items().back()->topLevelItem(), "unreachable");
    page.store.unreachable = false;
    // Only the unreachable flag has changed and the authorization is still denied, so the
    // different wording comes from that flag alone.
    page.controller->refresh(page.now());
    away = tree();
    EXPECT_NE(away.find("  StaticText 'Calendar access is off'"), std::string::npos) << away;
}
