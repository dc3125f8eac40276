// A notch environment of fakes (calendar app, app locator, launcher, file viewer) around
// the accessibility, URL opener, icons and time a test already has.
#pragma once

#include "agents/AgentAppIcon.h"
#include "fakes/FakeAppLocator.h"
#include "fakes/FakeApplicationLauncher.h"
#include "fakes/FakeCalendarAppOpener.h"
#include "fakes/FakeFileViewer.h"
#include "notchui/NotchEnvironment.h"
#include "platform/TrayHost.h"

namespace velmora::test {

struct TestNotchEnvironment {
    TestNotchEnvironment(const Accessibility& accessibility, UrlOpener& urls,
                         ApplicationIcons& icons, Scheduler& scheduler, Clock& clock,
                         AnimationClock& animations)
        : agentIcons(locator, icons)
        , environment({accessibility, urls, calendarApp, locator, launcher, fileViewer, agentIcons,
                       scheduler, clock, animations, trayHost}) {}

    FakeCalendarAppOpener calendarApp;
    FakeAppLocator locator;
    FakeApplicationLauncher launcher;
    FakeFileViewer fileViewer;
    AgentAppIcon agentIcons;
    // A desktop without a tray.
    TrayHost trayHost;
    NotchEnvironment environment;
};

} // namespace velmora::test
