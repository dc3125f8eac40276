/*
 * Tests the status settings pane with a fake for accessibility trust, a scheduler advanced by hand
 * and a fresh settings store. Values travel two ways: clicks go through the pane to the store, and
 * store changes come back after settle(). Trust has no such route here, as the tests just assign
 * the fake's fields, so the pane learns of it by polling through the scheduler. Pending scheduler
 * entries thus tell whether the pane is polling, which depends on it being visible and on the HUD
 * switch being on.
 */
#include "fakes/FakeAccessibility.h"
#include "settings/PaneFixtures.h"
#include "settings/panes/PaneControls.h"
#include "settings/panes/StatusSettingsPane.h"
#include "support/ManualScheduler.h"
#include "ui/SystemColors.h"

#include <QCheckBox>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class StatusSettingsPaneTest : public testing::Test {
protected:
    FakeAccessibility accessibility;
    ManualScheduler scheduler;
    SettingsStore store;
    // Bound to a member of store, so it must stay declared after it.
    AppSettings& settings = store.settings;
};

} // namespace

TEST_F(StatusSettingsPaneTest, SwitchesShowTheStoreAndWriteOnlyTheirOwnSetting) {
    // The reminder switch is on screen only while access is not trusted.
    accessibility.trusted = false;
    StatusSettingsPane pane(settings, accessibility, scheduler);
    pane.show();
    settle();
    struct Switch {
        const char* name;
        // A pointer to the getter, not a value, lets the same table entry be read from the second
        // AppSettings built inside the loop.
        const bool& (AppSettings::*get)() const;
    };
    const Switch switches[] = {
        {"chargingActivity", &AppSettings::chargingActivity},
        {"deviceActivity", &AppSettings::deviceActivity},
        {"remindsAboutAccess", &AppSettings::remindsAboutAccess},
        {"replaceSystemHUD", &AppSettings::replaceSystemHUD},
    };
    for (const Switch& sw : switches) {
        auto* box = control<QCheckBox>(pane, sw.name);
        EXPECT_TRUE(box->isChecked()) << sw.name << " is on in a fresh installation";
        box->click();
        EXPECT_EQ(store.domain.boolean(sw.name), false) << sw.name;
        // Exactly one setting changed.
        AppSettings reread(store.domain);
        int changed = 0;
        for (const Switch& other : switches)
            changed += (reread.*other.get)() ? 0 : 1;
        // Switches are not turned back on, so the number that are off grows by one each round:
        // after deviceActivity, at index 1, it must be 2. A click that also cleared another
        // setting would push the count too high.
        EXPECT_EQ(changed, int(&sw - switches) + 1) << sw.name;
    }
    // The battery and headphone switches stay whatever the HUD switch says.
    settle();
    EXPECT_TRUE(shows(control(pane, "chargingActivity"), pane));
    EXPECT_TRUE(shows(control(pane, "deviceActivity"), pane));

    settings.setChargingActivity(true);
    settings.setReplaceSystemHUD(true);
    settle();
    EXPECT_TRUE(control<QCheckBox>(pane, "chargingActivity")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(pane, "replaceSystemHUD")->isChecked());
    // Still off from the loop: turning two other settings on must not bring this one along.
    EXPECT_FALSE(control<QCheckBox>(pane, "remindsAboutAccess")->isChecked());
}

TEST_F(StatusSettingsPaneTest, TrustIsReadEverySecondWhileTheBlockIsOnScreen) {
    accessibility.trusted = false;
    StatusSettingsPane pane(settings, accessibility, scheduler);
    settle();
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "nothing polls before the pane is shown";
    pane.resize(520, 520);
    pane.show();
    settle();
    auto* allowed = control<SymbolLabel>(pane, "mediaKeysState");
    auto* remind = control(pane, "remindsAboutAccess");
    EXPECT_TRUE(visibleTexts(pane).contains("Media keys"));
    // The same state the notch's reminder tells of, never an empty row.
    EXPECT_TRUE(shows(allowed, pane));
    EXPECT_EQ(allowed->text(), "Held by another app");
    EXPECT_EQ(allowed->color(), SystemColors::orange());
    EXPECT_TRUE(shows(remind, pane));
    EXPECT_FALSE(visibleTexts(pane).contains("Allow…")) << "the desktop has no trust prompt";
    renderPane(pane, "status-not-trusted");

    accessibility.trusted = true;
    // Trust has already changed, but the last reading stands until a full second has passed: at
    // 0.9 s the old text remains, and the further 0.1 s triggers the next reading.
    scheduler.advance(0.9);
    EXPECT_EQ(allowed->text(), "Held by another app");
    scheduler.advance(0.1);
    EXPECT_EQ(allowed->text(), "Allowed");
    EXPECT_EQ(allowed->color(), SystemColors::green());
    EXPECT_FALSE(shows(remind, pane));

    accessibility.trusted = false;
    scheduler.advance(1.0);
    EXPECT_TRUE(shows(remind, pane));
    EXPECT_EQ(allowed->text(), "Held by another app");

    // Only mute is held: the row names it, so the volume keys do not read as lost.
    accessibility.held = {7};
    scheduler.advance(1.0);
    EXPECT_EQ(allowed->text(), "Held by another app: Mute");
    renderPane(pane, "status-mute-held");
    // With several keys held the row lists each name after the colon; with none listed, as
    // earlier, it stops at "Held by another app".
    accessibility.held = {0, 1, 7};
    scheduler.advance(1.0);
    EXPECT_EQ(allowed->text(), "Held by another app: Volume up, Volume down, Mute");
    accessibility.held = {};

    // Off: the block goes and the polling with it; both settings stay.
    settings.setHudPlacement(HUDPlacement::rightEdge);
    control<QCheckBox>(pane, "replaceSystemHUD")->click();
    settle();
    EXPECT_FALSE(visibleTexts(pane).contains("Media keys"));
    EXPECT_FALSE(shows(remind, pane));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_TRUE(settings.remindsAboutAccess());
    EXPECT_EQ(settings.hudPlacement(), HUDPlacement::rightEdge);

    // On again while trusted: read at once.
    accessibility.trusted = true;
    control<QCheckBox>(pane, "replaceSystemHUD")->click();
    settle();
    EXPECT_TRUE(shows(allowed, pane));
    EXPECT_FALSE(shows(remind, pane));
    // Exactly one entry: switching back on restarts a single poll and does not stack a second one.
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    pane.hide();
    // There is no settle() after hide(), so the poll has to be cancelled during the hide itself.
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "not polled while hidden";
}

TEST_F(StatusSettingsPaneTest, Renders) {
    StatusSettingsPane pane(settings, accessibility, scheduler);
    // Trust is left at the fake's default, which the expected "Allowed" and the absent reminder
    // show to be the trusted state.
    renderPane(pane, "status");
    const QStringList texts = visibleTexts(pane);
    for (const char* text :
         {"Volume, brightness and Focus", "Show with Velmora instead of the desktop", "Media keys",
          "Allowed", "Battery and headphones", "Charging, unplugging and low battery",
          "Headphones connecting, Bluetooth ones with their battery"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(texts.contains("Remind me in the notch")) << "trusted";
}
