/*
 * Drives the lock screen's expand, collapse and lyrics state on hand-advanced time and checks what
 * it tells the outside. The fixture records the three controller hooks in `calls`, so a test can
 * compare their exact order. `isExpanded` changes at once, while `didCollapse` waits for the
 * collapse animation, so tests must advance the clock before expecting it. Observers are checked
 * separately, through a tracked read followed by a change.
 */
#include "agents/LogCapture.h"
#include "core/Observable.h"
#include "fakes/FakeAccessibility.h"
#include "lockscreen/LockScreenState.h"
#include "support/ManualScheduler.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class LockScreenStateTest : public testing::Test {
protected:
    LockScreenStateTest() {
        state.willExpand = [this] { calls.push_back("willExpand"); };
        state.willCollapse = [this] { calls.push_back("willCollapse"); };
        state.didCollapse = [this] { calls.push_back("didCollapse"); };
    }
    // Moves time in frames of 1/60 s, the count cut to a whole number: 0.1 s is 6 steps, 2 s is
    // 120.
    void advance(double seconds) {
        for (int i = 0; i < int(seconds * 60); ++i)
            time.advance(1.0 / 60);
    }
    // Whether `change` notifies a reader of `read`.
    bool notifies(const std::function<void()>& read, const std::function<void()>& change) {
        // `fired` is returned straight after the change, so only a notification sent during
        // `change` counts.
        bool fired = false;
        withObservationTracking(read, [&] { fired = true; });
        change();
        return fired;
    }

    // Declaration order matters: the clock is built from `time`, and the state from the clock and
    // `accessibility`, so each must come after what it uses.
    ManualTime time;
    AnimationClock clock{time.scheduler};
    FakeAccessibility accessibility;
    LockScreenState state{&accessibility, clock};
    std::vector<std::string> calls;
};

} // namespace

TEST_F(LockScreenStateTest, ExpandAndCollapseCallTheControllerAroundTheChange) {
    state.expand(true);
    EXPECT_TRUE(state.isExpanded());
    EXPECT_TRUE(state.showsLyrics());
    // Already expanded: only the lyrics change.
    state.expand(false);
    EXPECT_FALSE(state.showsLyrics());
    // A second `willExpand` here would mean the controller was asked to prepare a panel that is
    // already big.
    EXPECT_EQ(calls, (std::vector<std::string>{"willExpand"}));

    state.collapse();
    EXPECT_FALSE(state.isExpanded());
    EXPECT_EQ(calls.back(), "willCollapse");
    advance(0.1);
    EXPECT_EQ(calls.back(), "willCollapse") << "the collapse is still moving";
    advance(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"willExpand", "willCollapse", "didCollapse"}));

    // Collapsed already: nothing at all.
    EXPECT_FALSE(notifies([&] { state.isExpanded(); }, [&] { state.collapse(); }));
    advance(2);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(LockScreenStateTest, ExpandingDuringACollapseKeepsTheBigPanel) {
    state.expand(false);
    state.collapse();
    advance(0.1);
    // `isExpanded` is already false at this point, so this counts as a new expansion and calls
    // `willExpand` again. The interrupted collapse must not report `didCollapse` later, which the
    // 2 s wait would reveal.
    state.expand(true);
    advance(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"willExpand", "willCollapse", "willExpand"}));
    EXPECT_TRUE(state.isExpanded());
}

TEST_F(LockScreenStateTest, ResetIsSilentAndKeepsTheLyricsChoice) {
    state.expand(true);
    state.reset();
    EXPECT_FALSE(state.isExpanded());
    EXPECT_TRUE(state.showsLyrics());
    EXPECT_FALSE(state.transaction().has_value());
    // A collapse under way is cut short without its completion.
    state.expand(true);
    state.collapse();
    state.reset();
    advance(2);
    // Both `willExpand` entries come from the explicit `expand` calls; neither `reset` adds one.
    EXPECT_EQ(calls, (std::vector<std::string>{"willExpand", "willExpand", "willCollapse"}));
}

TEST_F(LockScreenStateTest, ToggleLyricsFlipsAndLogsInEitherLook) {
    LogCapture log;
    state.toggleLyrics();
    EXPECT_TRUE(state.showsLyrics());
    EXPECT_FALSE(state.isExpanded());
    state.toggleLyrics();
    EXPECT_FALSE(state.showsLyrics());
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[0], "Lock screen lyrics on");
    EXPECT_EQ(log.lines[1], "Lock screen lyrics off");
    EXPECT_TRUE(calls.empty());
}

TEST_F(LockScreenStateTest, EqualValuesNotifyNobody) {
    const auto image = std::make_shared<const QImage>(4, 4, QImage::Format_RGB32);
    state.setCanvasSize(QSizeF(800, 600));
    state.setDrawsClock(true);
    state.setWallpaper(image);
    // Reads all three values, so a notification from any one of the setters would be caught.
    auto read = [&] {
        state.canvasSize();
        state.drawsClock();
        state.wallpaper();
    };
    EXPECT_FALSE(notifies(read, [&] {
        state.setCanvasSize(QSizeF(800, 600));
        state.setDrawsClock(true);
        state.setWallpaper(image);
    }));
    // Another image object of the same content is a change.
    EXPECT_TRUE(notifies(read, [&] {
        state.setWallpaper(std::make_shared<const QImage>(4, 4, QImage::Format_RGB32));
    }));
    EXPECT_TRUE(notifies(read, [&] { state.setCanvasSize(QSizeF(800, 601)); }));
}

TEST_F(LockScreenStateTest, ReduceMotionTurnsEveryChangeIntoAShortEase) {
    state.expand(false);
    EXPECT_EQ(state.transaction(), Animation::spring(0.5, 0.86));
    // Set after the state was built and used once, which shows that the setting is looked up at
    // each change and not just at construction.
    accessibility.setReduceMotion(true);
    state.toggleLyrics();
    EXPECT_EQ(state.transaction(), Animation::easeInOut(0.15));
    state.collapse();
    EXPECT_EQ(state.transaction(), Animation::easeInOut(0.15));
    state.expand(true);
    EXPECT_EQ(state.transaction(), Animation::easeInOut(0.15));
}
