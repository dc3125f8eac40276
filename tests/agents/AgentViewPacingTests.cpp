// Hook events change the store at once, and reach its views once a frame and only where
// they change what a view shows.
#include "AgentViewFixture.h"
#include "MonitorFixture.h"
#include "agents/AgentWorkingView.h"
#include "core/ObservationLoop.h"

#include <QGraphicsScene>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class PacedMonitor : public MonitorTest {
protected:
    AgentViewParts parts{time};

    PacedMonitor() { monitor.paceAnnouncements(&parts.animations); }
    ~PacedMonitor() override { monitor.paceAnnouncements(nullptr); }

    void frame() {
        time.advance(1.0 / 60);
        processPostedEvents();
    }
};

} // namespace

TEST_F(PacedMonitor, EventsOfOneFrameChangeTheStoreAtOnceAndTellItsReadersOnce) {
    int runs = 0;
    auto alive = std::make_shared<bool>(true);
    keepObserving([&, weak = std::weak_ptr(alive)] {
        if (weak.expired()) return;
        ++runs;
        (void)monitor.sessions.get();
    });
    for (int i = 0; i < 10; ++i)
        startTurn(in(QString("s%1").arg(i)));
    HookAnswers answers;
    stopTurn(&answers, std::nullopt, in("s3"));
    EXPECT_EQ(monitor.sessions.peek().size(), 10u);
    EXPECT_FALSE(session(claudeKey("s3")).workingSince);
    EXPECT_TRUE(answers.answeredWithNothing()) << "the hook is answered at once";
    processPostedEvents();
    EXPECT_EQ(runs, 1) << "the readers wait for the frame";

    frame();
    EXPECT_EQ(runs, 2);
    frame();
    EXPECT_EQ(runs, 2) << "a frame without events tells nobody";

    monitor.dismiss(session(claudeKey("s1")));
    EXPECT_FALSE(monitor.sessions.peek().contains(claudeKey("s1")));
    frame();
    EXPECT_EQ(runs, 3);
    alive.reset();
}

TEST_F(PacedMonitor, TheWorkingViewLaysOutOnlyForEventsThatChangeWhatItShows) {
    QGraphicsScene scene;
    auto* view = new AgentWorkingView([this] { return monitor.working(now()); }, parts.environment);
    scene.addItem(view);
    view->setWidth(300);
    view->setNotchHeight(32);
    startTurn();
    frame();
    (void)view->boundingRect();
    const quint64 layouts = view->layoutCount();

    // Prompts within the second restart the turn, but the clock still reads 0:00.
    for (int i = 0; i < 20; ++i) {
        time.advance(0.01);
        startTurn();
    }
    frame();
    (void)view->boundingRect();
    EXPECT_EQ(view->layoutCount(), layouts);
    EXPECT_EQ(view->accessibleValue(), "Thinking, 0:00");

    // A second later the clock moves on: one layout, however many events came.
    time.advance(1);
    startTurn(in("s2"));
    startTurn(in("s3"));
    frame();
    (void)view->boundingRect();
    EXPECT_EQ(view->layoutCount(), layouts + 1);
}

// The done sound starts with the frame that shows the done activity, once for each agent
// however many of its turns ended within the frame.
TEST_F(PacedMonitor, TheDoneSoundsWaitForTheFrameOncePerAgent) {
    HookAnswers first, second, third;
    stopTurn(&first, "One", in("s1"));
    stopTurn(&second, "Two", in("s2"));
    feed(AgentEvent::Finished{"Three"}, in("s3"), &third, CodingAgent::codex);
    EXPECT_TRUE(first.answeredWithNothing());
    EXPECT_TRUE(third.answeredWithNothing());
    ASSERT_TRUE(shownAgent());
    EXPECT_EQ(shownAgent()->agent, CodingAgent::codex) << "the activity shows at once";
    EXPECT_TRUE(done.empty());
    frame();
    EXPECT_EQ(done, (std::vector{CodingAgent::claude, CodingAgent::codex}));
    frame();
    EXPECT_EQ(done.size(), 2u) << "a frame without finished turns plays nothing";
    stopTurn(nullptr, std::nullopt, in("s1"));
    frame();
    EXPECT_EQ(done.size(), 3u);
}
