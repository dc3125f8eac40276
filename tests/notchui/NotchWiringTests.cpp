// The notch's root view with the real views of every subsystem, as the panels show it.
#include "calendar/MeetingViews.h"
#include "notch/PageSwipe.h"
#include "notchui/NotchContent.h"
#include "notchui/NotchViewFixture.h"
#include "notchui/TransientActivityView.h"
#include "player/OutputPickerView.h"
#include "timer/TimerCompactView.h"
#include "ui/TransitionHost.h"

#include <QMenu>

using namespace velmora;
using namespace velmora::test;
using Page = NotchViewModel::Page;

namespace {

// Each test sets up subsystem state, lets it through with turn() and settle(), and then checks
// either the live scene items or the pixels of a rendered shot.
class RealViewsTest : public NotchViewTest {
protected:
    // Runs before a test body makes its view, so an empty factory is already in place when the
    // first page is built.
    RealViewsTest() { NotchViews::setPageFactoryForTesting({}); }

    // Pixels clearly lighter than the black body inside `area` (notch space).
    static int lightPixels(const QImage& image, const QRectF& area) {
        int count = 0;
        // The image has two pixels per unit, and notch x = 0 lies 400 units from its left edge. An
        // area from x = -100 and y = 10 therefore starts at pixel column 600, row 20.
        for (int y = int(area.top() * 2); y < int(area.bottom() * 2); ++y)
            for (int x = int((400 + area.left()) * 2); x < int((400 + area.right()) * 2); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The alpha test drops the see-through surroundings, and the grey test drops the
                // black body, leaving drawn content.
                if (c.alpha() > 200 && qGray(c.rgb()) > 90) ++count;
            }
        return count;
    }
};

} // namespace

TEST_F(RealViewsTest, EachPageShowsItsOwnViewInsideTheOpenOutline) {
    struct Case {
        Page page;
        const char* name;
        std::function<void()> given;
    };
    const std::vector<Case> cases = {
        {Page::player, "player", [this] { play(); }},
        {Page::outputs, "outputs", [] {}},
        {Page::timer, "timer", [] {}},
        {Page::shelf, "shelf", [this] { shelve(3); }},
        {Page::calendar, "calendar", [] {}},
        {Page::agents, "agents", [this] { agentWorks("s1", 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing in the loop undoes an earlier case's setup, so the shelf page, for instance, is
        // checked with play() already called.
        c.given();
        NotchView& nv = view();
        vm().open();
        vm().setPage(c.page);
        turn();
        settle();
        ASSERT_EQ(vm().page(), c.page);
        NotchContent::Open* open = nv.content().open();
        ASSERT_NE(open, nullptr);
        ASSERT_NE(open->pages().current(), nullptr) << "the page's view was made";

        const QImage image = shot(QStringLiteral("wired-page-%1").arg(c.name));
        const QRectF body = nv.presentedFrame().rect();
        const double top = vm().geometry().notchSize.height + 4;
        // Leaves out the notch strip and the rounded edges. With a notch height of 32 and a body
        // from 0 to 200, the area runs from 36 to 184.
        const QRectF page(body.left() + 20, top, body.width() - 40, body.bottom() - top - 16);
        EXPECT_GT(lightPixels(image, page), 150) << "the page draws inside the outline";
        EXPECT_EQ(at(image, body.left() - 30, body.bottom() - 10).alpha(), 0)
            << "nothing beside the outline";
    }
}

TEST_F(RealViewsTest, TheTimerRulerKeepsSidewaysSwipesOnlyWhileALengthIsSet) {
    NotchView& nv = view();
    vm().open();
    vm().setPage(Page::timer);
    turn();
    settle();
    ASSERT_NE(nv.content().open(), nullptr);
    QGraphicsItem* page = nv.content().open()->pages().current();
    ASSERT_NE(page, nullptr);
    // Takes a turn first so the page can react to the timer call just made. Only direct children
    // of the page are searched, so a ruler nested deeper would not be found.
    const auto rulerMarked = [&] {
        turn();
        bool marked = false;
        for (QGraphicsItem* item : page->childItems())
            marked |= sidewaysSwipeName(*item) == QStringLiteral("timerRuler");
        return marked;
    };
    EXPECT_TRUE(rulerMarked()) << "setting";
    timer.start(5);
    EXPECT_FALSE(rulerMarked()) << "running";
    timer.pause();
    EXPECT_FALSE(rulerMarked()) << "paused";
    timer.resume();
    // Five minutes are 300 seconds; the extra one puts the clock clearly past the end.
    time.advance(5 * 60 + 1);
    EXPECT_FALSE(rulerMarked()) << "finished";
    timer.cancel();
    EXPECT_TRUE(rulerMarked()) << "setting again";
}

TEST_F(RealViewsTest, TheClosedNotchShowsAnActivityAndTheTimerReadout) {
    NotchView& nv = view(externalDisplay());
    activities.show(TransientActivity::brightness(0.6f));
    turn();
    settle(1);
    const QImage lit = shot("wired-closed-brightness");
    ASSERT_NE(dynamic_cast<TransientActivityView*>(nv.content().host().current()), nullptr);
    QRectF f = nv.presentedFrame().rect();
    EXPECT_GT(lightPixels(lit, f), 40) << "the symbol and the level inside the closed notch";

    // The activity has to go first, because the same host is checked for the timer's view next.
    activities.hide();
    settings.setTimerStyle(TimerStyle::bar);
    timer.start(5);
    turn();
    settle(1);
    const QImage running = shot("wired-closed-timer");
    ASSERT_NE(dynamic_cast<TimerCompactView*>(nv.content().host().current()), nullptr);
    // Read again, as the outline may differ from the one around the activity.
    f = nv.presentedFrame().rect();
    EXPECT_GT(lightPixels(running, f), 40) << "the readout inside the closed notch";
}

TEST_F(RealViewsTest, TheMeetingRowJoinsAndDismissesTheMeetingItShows) {
    const QDateTime t0 = time.clock.now();
    // Planning starts after 60 s and Review after 240 s. Once 180 s have passed, Planning is 120 s
    // in and Review is 60 s away, the same lead Planning had at first.
    auto first = storeItem("a", t0.addSecs(60), t0.addSecs(1800), "Planning");
    first.location = "https://zoom.us/j/1";
    auto second = storeItem("b", t0.addSecs(240), t0.addSecs(1800), "Review");
    second.location = "https://zoom.us/j/2";
    calendarStore.items = {first, second};
    calendar.refresh(t0);
    meetings.update(t0);
    NotchView& nv = view();
    turn();
    settle(1);
    auto* row = dynamic_cast<MeetingCompactView*>(nv.content().host().current());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->accessibleLabel().startsWith("Planning"));

    // The row is kept while the next meeting takes over.
    time.advance(180);
    turn();
    settle(1);
    // The same pointer means the view was reused, so its label and menu must follow the new
    // meeting rather than the one it was made with.
    ASSERT_EQ(dynamic_cast<MeetingCompactView*>(nv.content().host().current()), row);
    ASSERT_TRUE(row->accessibleLabel().startsWith("Review")) << row->accessibleLabel().toStdString();

    std::unique_ptr<QMenu> menu(row->menu());
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    // Dismissing comes before joining, so the join action below must still open Review's link
    // after that meeting has left the model.
    actions[2]->trigger();
    turn();
    // Having no meeting at all also passes, since a default Meeting stands in for it.
    EXPECT_NE(vm().meeting().value_or(Meeting{}).id, "b") << "the shown meeting is dismissed";
    actions[1]->trigger();
    ASSERT_FALSE(opener.opened.isEmpty());
    EXPECT_EQ(opener.opened.last(), QUrl("https://zoom.us/j/2"));
}

TEST_F(RealViewsTest, AnOutputChosenJustBeforeThePanelGoesClosesNothingAfterwards) {
    NotchView& nv = view();
    vm().open();
    vm().setPage(Page::outputs);
    turn();
    settle();
    ASSERT_NE(nv.content().open(), nullptr);
    auto* picker = dynamic_cast<OutputPickerView*>(nv.content().open()->pages().current());
    ASSERT_NE(picker, nullptr);
    AudioOutputDevice device;
    device.id = 1;
    device.uid = device.name = "Speakers";
    picker->choose(device);
    // The display goes away inside the close's delay: its panel and model with it.
    destroyView();
    destroyModel();
    // Goes 0.1 s beyond the delay so that a close still pending would fire now. There is no
    // expectation to check: the test passes if nothing crashes.
    time.advance(OutputPickerView::closeDelay + 0.1); // no use of the freed model
}
