/*
 * Covers the timer settings pane and the stepper used for its three favourite lengths. The
 * stepper's static functions are checked first on their own, one for moving between lengths and
 * one for wording them. The pane tests then click and step the controls, compare what reached the
 * preference domain, and change the settings from outside to see the controls follow. The end
 * sound also governs the ring control, which is usable only while a sound is chosen.
 */
#include "settings/PaneFixtures.h"
#include "settings/panes/SoundPicker.h"
#include "settings/panes/TimerSettingsPane.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;
using namespace velmora::test;

TEST(TimerPresetStepper, StepsAlongTheDialsStopsHeldAtBothEnds) {
    struct Case {
        qint64 minutes;
        int up, down;
    };
    // A length is first matched to the nearest stop, then moved one stop along. 23 counts as 25,
    // whose neighbours are 30 and 20, so up gives 30 and not 25. 1000 counts as 720, the last
    // stop, so up stays there and down gives 690. The qint64 limits are included because
    // subtracting a stop from the lowest one would overflow.
    const Case cases[] = {
        {5, 6, 4},
        {20, 25, 19},
        {23, 30, 20}, // 23 is nearest 25
        {65, 70, 55}, // a tie goes to 60
        {720, 720, 690},
        {1, 2, 1},
        {0, 2, 1},
        {-40, 2, 1},
        {1000, 720, 690},
        {std::numeric_limits<qint64>::max(), 720, 690},
        {std::numeric_limits<qint64>::min(), 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimerPresetStepper::stepped(c.minutes, +1), c.up) << c.minutes;
        EXPECT_EQ(TimerPresetStepper::stepped(c.minutes, -1), c.down) << c.minutes;
    }
}

TEST(TimerPresetStepper, WritesTheLengthInHoursAndMinutes) {
    // A zero part is left out, so 60 reads "1 hr" with no minutes, yet 0 itself still reads "0
    // min" and not an empty text.
    const std::pair<qint64, const char*> cases[] = {
        {5, "5 min"},
        {25, "25 min"},
        {60, "1 hr"},
        {90, "1 hr, 30 min"},
        {720, "12 hr"},
        {0, "0 min"},
        // Seconds that do not fit 64 bits: the plain number.
        {std::numeric_limits<qint64>::max(), "9223372036854775807 min"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(TimerPresetStepper::text(minutes), QString::fromLatin1(text)) << minutes;
}

namespace {

class TimerSettingsPaneTest : public testing::Test {
protected:
    FakeSounds fake;
    SettingsStore store;
    AppSettings& settings = store.settings;

    // The favourites as the preference domain holds them.
    TimerPresets storedPresets() {
        // A missing array counts as size 0 and fails here. The result is then read through a
        // second AppSettings over the same domain, so it reflects what was stored and not what the
        // pane's own settings object remembers.
        EXPECT_EQ(store.domain.array("timerPresets").value_or(QVariantList()).size(), 3);
        AppSettings reread(store.domain);
        return reread.timerPresets();
    }
};

} // namespace

TEST_F(TimerSettingsPaneTest, ControlsShowTheStoreAndWriteIt) {
    TimerSettingsPane pane(settings);
    settle();
    auto* first = control<TimerPresetStepper>(pane, "favourite1");
    auto* second = control<TimerPresetStepper>(pane, "favourite2");
    auto* third = control<TimerPresetStepper>(pane, "favourite3");
    EXPECT_EQ(first->title(), "Favourite 1");
    EXPECT_EQ(third->title(), "Favourite 3");
    EXPECT_EQ(first->valueText(), "5 min");
    EXPECT_EQ(second->valueText(), "25 min");
    EXPECT_EQ(third->valueText(), "1 hr");
    auto* clicks = control<QCheckBox>(pane, "timerClicks");
    auto* sound = control<SoundPicker>(pane, "timerSoundName");
    auto* ring = control<QComboBox>(pane, "timerRing");
    EXPECT_TRUE(clicks->isChecked());
    EXPECT_EQ(sound->chosenName(), "Glass");
    EXPECT_EQ(ring->currentText(), "Until you press Done");

    // One favourite stepped: the whole array is written, the others as they were.
    control<QWidget>(pane, "favourite2")->findChild<QAbstractButton*>("increment")->click();
    EXPECT_EQ(storedPresets(), (TimerPresets{5, 30, 60}));
    // The third favourite starts at 60, and one stop down is 55; the 30 written by the previous
    // step must survive.
    third->decrement();
    EXPECT_EQ(storedPresets(), (TimerPresets{5, 30, 55}));
    clicks->click();
    EXPECT_EQ(store.domain.boolean("timerClicks"), false);
    ring->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
    // user, so the test emits it to stand in for one.
    Q_EMIT ring->activated(1);
    EXPECT_EQ(store.domain.string("timerRing"), "thrice");

    // A reset made elsewhere shows at once.
    settings.resetToDefaults();
    settle();
    EXPECT_EQ(second->valueText(), "25 min");
    EXPECT_EQ(third->valueText(), "1 hr");
    EXPECT_TRUE(clicks->isChecked());
    EXPECT_EQ(ring->currentText(), "Until you press Done");
}

TEST_F(TimerSettingsPaneTest, NoEndSoundGreysOutRingAndKeepsItsMode) {
    // Differs from the default "Until you press Done", so a mode lost while the control is greyed
    // out would show.
    settings.setTimerRing(TimerAlarm::Ring::once);
    TimerSettingsPane pane(settings);
    settle();
    auto* ring = control<QComboBox>(pane, "timerRing");
    EXPECT_TRUE(ring->isEnabled());

    control<SoundPicker>(pane, "timerSoundName")->choose(QString());
    settle();
    EXPECT_FALSE(ring->isEnabled());
    EXPECT_EQ(ring->currentText(), "Once");
    EXPECT_EQ(settings.timerRing(), TimerAlarm::Ring::once);

    control<SoundPicker>(pane, "timerSoundName")->choose("Purr");
    settle();
    EXPECT_TRUE(ring->isEnabled());
    EXPECT_EQ(ring->currentText(), "Once");
    // One entry only: neither opening the pane nor choosing None made a sound.
    EXPECT_EQ(fake.sounds.plays(), QStringList{"play Purr"});
}

TEST_F(TimerSettingsPaneTest, Renders) {
    // 1 and 720 are the two ends at which stepping holds, and 90 needs both hours and minutes in
    // its text.
    settings.setTimerPresets({1, 90, 720});
    TimerSettingsPane pane(settings);
    renderPane(pane, "timer");
    const QStringList texts = visibleTexts(pane);
    for (const char* text :
         {"Favourites", "Page in the open notch", "Favourite 2", "1 min", "1 hr, 30 min", "12 hr",
          "Sounds", "Dial clicks when setting a timer", "Sound when a timer ends", "Ring"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
}
