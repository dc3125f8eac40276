// A coordinator over fake platform pieces and the real services of the view model
// fixture, on the manual scheduler.
#pragma once

#include "fakes/FakePanelWindows.h"
#include "fakes/FakePointer.h"
#include "fakes/FakeSpaces.h"
#include "fakes/FakeWindowList.h"
#include "notchui/NotchCoordinator.h"
#include "notch/NotchEnvironmentFixture.h"
#include "notch/NotchViewModelFixture.h"

namespace velmora::test {

class NotchCoordinatorTest : public NotchViewModelTest {
protected:
    NotchCoordinatorTest() {
        screens.list = {FakeScreens::builtIn(1)};
        settings.setHoverDelay(0.2);
        // The frames come from the manual clock: a panel's window would pace them by its
        // frame callbacks, which follow real time.
        animations.setFrameSource(&manualFrames);
    }
    ~NotchCoordinatorTest() override { coordinator.reset(); }

    NotchCoordinator& start() {
        coordinator = std::make_unique<NotchCoordinator>(services, platform, env.environment);
        return *coordinator;
    }
    NotchWindowController& notch(std::uint32_t id) { return *coordinator->notches().at(id); }
    NotchViewModel& model(std::uint32_t id = 1) { return notch(id).model(); }

    // The pointer moves there and stays; `after` seconds pass.
    void pointerAt(Point p, double after = 0) {
        pointer.moveTo(p);
        coordinator->pollPointer();
        time.advance(after);
    }
    // The middle of the built-in display's notch, and a place far from it.
    static Point onNotch() { return {756, 970}; }
    static Point farAway() { return {200, 300}; }

    FakeScreens screens;
    FakeWindowList windows;
    FakeSpaces spaces;
    FakePointer pointer;
    SleepNotifications sleepNotifications;
    FakeSessionActivity session;
    FakePanelWindows panelWindows;
    // A frame source that never delivers: the clock keeps to its own interval.
    struct ManualFrames final : FrameSource {
        bool requestFrame(std::function<void()>) override { return false; }
        void cancelFrame() override {}
    } manualFrames;
    NotchPlatform platform{
        screens, windows,      spaces,         pointer,    pointer, pointer, sleepNotifications,
        session, panelWindows, time.scheduler, time.clock, haptics};
    AnimationClock animations{time.scheduler};
    TestNotchEnvironment env{accessibility, opener, icons, time.scheduler, time.clock, animations};
    std::unique_ptr<NotchCoordinator> coordinator;
};

} // namespace velmora::test
