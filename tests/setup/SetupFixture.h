/*
 * Builds the settings, calendar controller and login item on top of fakes, for setup tests to
 * inherit. Members are built in the order written and destroyed in reverse, so whatever a later
 * one is given, such as the defaults, the store or the manual time, must stay declared above it.
 */
#pragma once

#include "calendar/CalendarController.h"
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeBluetoothAuthorization.h"
#include "fakes/FakeCalendarStore.h"
#include "platform/LaunchAtLogin.h"
#include "fakes/FakeLoginItems.h"
#include "fakes/FakeUrlOpener.h"
#include "notch/SetupAccess.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

namespace velmora::test {

// The services behind a setup, with the system's answers faked.
class SetupServices : public testing::Test {
protected:
    PreferenceDomain defaults;
    AppSettings settings{defaults};
    ManualTime time;
    FakeCalendarStore calendarStore;
    CalendarController calendar{calendarStore, defaults, time.scheduler, time.clock};
    FakeAccessibility accessibility;
    FakeBluetoothAuthorization bluetooth;
    FakeUrlOpener urlOpener;
    FakeLoginItems loginItems;
    LaunchAtLogin launchAtLogin{loginItems};
};

} // namespace velmora::test
