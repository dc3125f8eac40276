// The notch's root view with the real views of every subsystem, as the panels show it.
#include "notch/PageSwipe.h"
#include "notchui/NotchContent.h"
#include "notchui/NotchViewFixture.h"
#include "notchui/TransientActivityView.h"
#include "timer/TimerCompactView.h"
#include "ui/TransitionHost.h"

using namespace velmora;
using namespace velmora::test;
using Page = NotchViewModel::Page;

namespace {

class RealViewsTest : public NotchViewTest {
protected:
    RealViewsTest() { NotchViews::setPageFactoryForTesting({}); }

    // Pixels clearly lighter than the black body inside `area` (notch space).
    static int lightPixels(const QImage& image, const QRectF& area) {
        int count = 0;
        for (int y = int(area.top() * 2); y < int(area.bottom() * 2); ++y)
            for (int x = int((400 + area.left()) * 2); x < int((400 + area.right()) * 2); ++x) {
                const QColor c = image.pixelColor(x, y);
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
        const QRectF page(body.left() + 20, top, body.width() - 40, body.bottom() - top - 16);
        EXPECT_GT(lightPixels(image, page), 150) << "the page draws inside the outline";
        EXPECT_EQ(at(image, body.left() - 30, body.bottom() - 10).alpha(), 0)
            << "nothing beside the outline";
    }
}

TEST_F(RealViewsTest, TheTimerPageKeepsSidewaysSwipesOnItsRuler) {
    NotchView& nv = view();
    vm().open();
    vm().setPage(Page::timer);
    turn();
    settle();
    ASSERT_NE(nv.content().open(), nullptr);
    QGraphicsItem* page = nv.content().open()->pages().current();
    ASSERT_NE(page, nullptr);
    bool marked = false;
    for (QGraphicsItem* item : page->childItems())
        marked |= sidewaysSwipeName(*item) == QStringLiteral("timerRuler");
    EXPECT_TRUE(marked);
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

    activities.hide();
    settings.setTimerStyle(TimerStyle::bar);
    timer.start(5);
    turn();
    settle(1);
    const QImage running = shot("wired-closed-timer");
    ASSERT_NE(dynamic_cast<TimerCompactView*>(nv.content().host().current()), nullptr);
    f = nv.presentedFrame().rect();
    EXPECT_GT(lightPixels(running, f), 40) << "the readout inside the closed notch";
}
