#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "ui/AnimatedValue.h"
#include "ui/WindowFrameSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A display that delivers the frames it was asked for when the test says so.
class FakeFrames final : public FrameSource {
public:
    bool exposed = true;
    int requests = 0;
    std::function<void()> pending;
    bool requestFrame(std::function<void()> frame) override {
        if (!exposed) return false;
        ++requests;
        pending = std::move(frame);
        return true;
    }
    void cancelFrame() override { pending = nullptr; }
    void deliver() { std::exchange(pending, nullptr)(); }
};

} // namespace

TEST(FrameSource, PacesTheClockAndFallsBackToItsIntervalWhenItCannot) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    FakeFrames display;
    clock.setFrameSource(&display);
    AnimatedValue<double> value(0, clock);

    value.set(1, Animation::linear(0.1));
    EXPECT_EQ(display.requests, 1);
    scheduler.advance(0.05);
    EXPECT_EQ(clock.framesDelivered(), 0u) << "no timer while the display paces";
    display.deliver();
    EXPECT_EQ(clock.framesDelivered(), 1u);
    EXPECT_NEAR(value.value(), 0.5, 1e-9) << "the frame reads the clock's time";
    EXPECT_EQ(display.requests, 2) << "the next frame is asked for";

    // A hidden window delivers nothing: the clock goes back to its interval.
    display.exposed = false;
    display.deliver();
    EXPECT_FALSE(display.pending);
    scheduler.advance(0.1);
    EXPECT_EQ(value.value(), 1);
    EXPECT_FALSE(clock.isRunning()) << "nothing moving, nothing scheduled";
    const int asked = display.requests;
    scheduler.advance(1);
    EXPECT_EQ(display.requests, asked);
    clock.setFrameSource(nullptr);
}

TEST(FrameSource, AWindowDeliversAtItsDisplaysPace) {
    QWindow window;
    WindowFrameSource source(&window);
    int frames = 0;
    EXPECT_FALSE(source.requestFrame([&] { ++frames; })) << "not exposed: no frame callbacks";

    window.resize(20, 20);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isExposed(); }));
    EXPECT_TRUE(source.requestFrame([&] { ++frames; }));
    ASSERT_TRUE(test::waitUntil([&] { return frames == 1; })) << "the window's frame callback";

    // A frame asked for by a window that is then hidden still comes, at once.
    EXPECT_TRUE(source.requestFrame([&] { ++frames; }));
    window.hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, 2);
}

namespace {

class PaintCounter final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

// Frames for a widget's window: they come a refresh interval apart (not at Qt's 5 ms
// update timer of X11), and asking for one repaints nothing of the widget (its own updates
// repaint what they dirty).
TEST(FrameSource, FramesOfAWidgetsWindowRepaintNothingAndKeepTheRefreshInterval) {
    PaintCounter widget;
    widget.resize(40, 40);
    widget.show();
    ASSERT_TRUE(test::waitUntil([&] { return widget.windowHandle()->isExposed(); }));
    ASSERT_TRUE(test::waitUntil([&] { return widget.paints > 0; }));
    widget.paints = 0;

    WindowFrameSource source(widget.windowHandle());
    EXPECT_FALSE(source.usesFrameCallbacks()) << "offscreen, like X11, has none";
    int frames = 0;
    QElapsedTimer since;
    std::function<void()> next = [&] {
        if (++frames == 1) since.start();
        if (frames < 4) source.requestFrame(next);
    };
    ASSERT_TRUE(source.requestFrame(next));
    ASSERT_TRUE(test::waitUntil([&] { return frames == 4; }));
    // Three intervals from the first frame to the fourth (timers round to milliseconds).
    EXPECT_GE(since.nsecsElapsed() / 1e9, 3 * source.refreshInterval() - 0.003);
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.paints, 0);
}
