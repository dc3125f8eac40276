/*
 * Checks the music settings pane against a settings store and an audio visualizer that runs on
 * fake system audio and a manual scheduler. Controls are found by name, clicked, and compared with
 * the store and the raw preference domain; then the store is changed and the controls must follow
 * after settle(). The status row is tested in two parts: the mapping from state to text, symbol
 * and colour without a pane, and the live row as the visualizer is started, stopped and made to
 * fail.
 */
#include "fakes/FakeSystemAudio.h"
#include "platform/linux/UnavailableLockScreen.h"
#include "settings/PaneFixtures.h"
#include "settings/panes/MusicSettingsPane.h"
#include "settings/panes/PaneControls.h"
#include "support/ManualScheduler.h"
#include "ui/SystemColors.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using Status = AudioVisualizer::Status;

namespace {

// The visualizer holds on to audio and scheduler, so both are declared before it, and settings is
// a shorthand for the one inside store. Panes are locals of the tests and are gone before these
// members.
class MusicSettingsPaneTest : public testing::Test {
protected:
    FakeSystemAudio audio;
    ManualScheduler scheduler;
    AudioVisualizer visualizer{audio, scheduler};
    SettingsStore store;
    AppSettings& settings = store.settings;
};

} // namespace

// MusicSettingsPane::status() is called without a pane. The Failed text is the given message
// behind "Couldn't start: ".
TEST(MusicSettingsPaneStatus, EachTapStateHasItsTextSymbolAndColour) {
    struct Case {
        Status status;
        const char* text;
        const char* symbol;
        QColor color; // invalid: the secondary text colour
    };
    const Case cases[] = {
        {AudioVisualizer::Off{}, "Starts when music plays", "pause.circle", QColor()},
        {AudioVisualizer::Waiting{}, "Waiting for audio…", "hourglass", SystemColors::orange()},
        {AudioVisualizer::Receiving{}, "Receiving audio", "waveform", SystemColors::green()},
        {AudioVisualizer::Silent{}, "No sound arriving", "speaker.slash", SystemColors::orange()},
        {AudioVisualizer::Unsupported{}, "Needs a PulseAudio or PipeWire server", "xmark.circle",
         QColor()},
        {AudioVisualizer::Failed{"Connecting to the sound server failed (6)"},
         "Couldn't start: Connecting to the sound server failed (6)",
         "exclamationmark.triangle.fill", SystemColors::red()},
    };
    for (const Case& c : cases) {
        const auto shown = MusicSettingsPane::status(c.status);
        // The texts are decoded as UTF-8 because "Waiting for audio…" holds a character outside
        // ASCII. The symbol names are plain ASCII.
        EXPECT_EQ(shown.text, QString::fromUtf8(c.text));
        EXPECT_EQ(shown.systemImage, QString::fromLatin1(c.symbol));
        EXPECT_EQ(shown.color, c.color) << c.text;
    }
}

// A fresh store gives the starting values, clicks have to reach the store at once, and setters
// have to reach the controls after settle().
TEST_F(MusicSettingsPaneTest, ControlsShowTheStoreAndWriteIt) {
    MusicSettingsPane pane(settings, visualizer);
    settle();
    auto* pause = control<QComboBox>(pane, "pauseBehavior");
    EXPECT_EQ(pause->currentText(), "After 6 seconds");
    QStringList options;
    for (int i = 0; i < pause->count(); ++i)
        options << pause->itemText(i);
    EXPECT_EQ(options,
              (QStringList{"Immediately", "After 6 seconds", "After 30 seconds", "Never"}));
    // The name does double duty: it finds the checkbox in the pane and is also the key in the
    // preference domain. fresh is the value in a new store.
    struct Switch {
        const char* name;
        bool fresh;
        const bool& (AppSettings::*get)() const;
    };
    const Switch switches[] = {
        {"lyricsEnabled", true, &AppSettings::lyricsEnabled},
        {"lyricsVisible", true, &AppSettings::lyricsVisible},
        {"liveVisualizer", false, &AppSettings::liveVisualizer},
        {"lockScreenPlayer", true, &AppSettings::lockScreenPlayer},
        {"lockScreenLyrics", true, &AppSettings::lockScreenLyrics},
    };
    // Leave settle() out of this loop. lyricsEnabled is switched off first, and once the pane has
    // caught up, lyricsVisible and lockScreenLyrics are greyed out. click() on a disabled button
    // does nothing, so their rows would then fail.
    for (const Switch& sw : switches) {
        auto* box = control<QCheckBox>(pane, sw.name);
        EXPECT_EQ(box->isChecked(), sw.fresh) << sw.name;
        box->click(); // the user turns it
        EXPECT_EQ((settings.*sw.get)(), !sw.fresh) << sw.name;
        EXPECT_EQ(store.domain.boolean(sw.name), !sw.fresh) << sw.name;
    }
    // Put every switch back from the store: the pane follows.
    settings.setLyricsEnabled(true);
    settings.setLyricsVisible(true);
    settings.setLiveVisualizer(false);
    settings.setLockScreenPlayer(true);
    settings.setLockScreenLyrics(true);
    settings.setPauseBehavior(PauseBehavior::afterLongDelay);
    settle();
    for (const Switch& sw : switches)
        EXPECT_EQ(control<QCheckBox>(pane, sw.name)->isChecked(), sw.fresh) << sw.name;
    EXPECT_EQ(pause->currentText(), "After 30 seconds");

    // The stored number for a choice is checked too: -1 for "Never" and 0 for "Immediately".
    const std::pair<const char*, qint64> raw[] = {{"Never", -1}, {"Immediately", 0}};
    for (const auto& [text, value] : raw) {
        pause->setCurrentIndex(pause->findText(text));
        // A QComboBox emits activated when a user picks an item, not when setCurrentIndex() is
        // called, so the signal is sent by hand.
        Q_EMIT pause->activated(pause->currentIndex());
        EXPECT_EQ(store.domain.integer("pauseBehavior"), value) << text;
    }
}

// Two rules are at work. lyricsVisible needs lyricsEnabled, while lockScreenLyrics needs both
// lyricsEnabled and lockScreenPlayer. A greyed switch keeps its tick and its stored value, so it
// comes back as the user left it.
TEST_F(MusicSettingsPaneTest, LyricsAndLockScreenSwitchesGreyOutAndKeepTheirValues) {
    MusicSettingsPane pane(settings, visualizer);
    settle();
    auto* visible = control<QCheckBox>(pane, "lyricsVisible");
    auto* lockLyrics = control<QCheckBox>(pane, "lockScreenLyrics");

    control<QCheckBox>(pane, "lyricsEnabled")->click();
    settle();
    EXPECT_FALSE(visible->isEnabled());
    EXPECT_FALSE(lockLyrics->isEnabled());
    EXPECT_TRUE(visible->isChecked());
    EXPECT_TRUE(settings.lyricsVisible() && settings.lockScreenLyrics()) << "nothing switched off";

    control<QCheckBox>(pane, "lyricsEnabled")->click();
    settle();
    EXPECT_TRUE(visible->isEnabled());
    EXPECT_TRUE(lockLyrics->isEnabled());

    // Lyrics are on again here, so the lock screen player alone decides: its lyrics switch greys
    // out while lyricsVisible stays usable.
    control<QCheckBox>(pane, "lockScreenPlayer")->click();
    settle();
    EXPECT_TRUE(visible->isEnabled());
    EXPECT_FALSE(lockLyrics->isEnabled());
    EXPECT_TRUE(settings.lockScreenLyrics());
}

// The flag in the constructor leaves out the section's heading and its switches. The pane is shown
// first because the checks ask what is visible in it.
TEST_F(MusicSettingsPaneTest, NoLockScreenSectionWhereNothingCanShowThere) {
    MusicSettingsPane pane(settings, visualizer, /*lockScreenAvailable=*/false);
    pane.resize(520, 720);
    pane.show();
    settle();
    EXPECT_FALSE(shows(control(pane, "lockScreenPlayer"), pane));
    EXPECT_FALSE(shows(control(pane, "lockScreenLyrics"), pane));
    EXPECT_FALSE(visibleTexts(pane).contains("Lock screen"));
    EXPECT_TRUE(shows(control(pane, "liveVisualizer"), pane)) << "the rest stays";
    renderPane(pane, "music-no-lock-screen");
    // This desktop is such a place: the settings window's pane has no lock-screen section.
    EXPECT_FALSE(makeUnavailableLockScreenSpace()->isAvailable());
}

// Takes the row from hidden through idle, waiting and failed. The visualizer is driven directly,
// as playback would drive it, and the pane has to pick up each change.
TEST_F(MusicSettingsPaneTest, TheStatusRowFollowsTheTapWhileTheBarsAreOn) {
    MusicSettingsPane pane(settings, visualizer);
    pane.resize(520, 520);
    pane.show();
    settle();
    auto* status = control<SymbolLabel>(pane, "visualizerStatus");
    EXPECT_FALSE(shows(status, pane)) << "no status row while the bars are off";
    EXPECT_FALSE(visibleTexts(pane).contains("Status"));

    control<QCheckBox>(pane, "liveVisualizer")->click();
    settle();
    ASSERT_TRUE(shows(status, pane));
    EXPECT_EQ(status->text(), "Starts when music plays");
    // This is the other half of the status table: where the mapping gives an invalid colour, the
    // label uses the palette's secondary text colour.
    EXPECT_EQ(status->color(), secondaryTextColor(pane.palette()));

    // The fake delivers no sound, so the state stays at waiting.
    visualizer.setActive(true);
    settle();
    EXPECT_EQ(status->text(), "Waiting for audio…");
    EXPECT_EQ(status->color(), SystemColors::orange());
    // The sound server's monitor needs no permission: no privacy row, whatever the state.
    EXPECT_FALSE(visibleTexts(pane).contains("Open Privacy Settings"));
    renderPane(pane, "music-waiting");

    visualizer.setActive(false);
    // The failure is set while the visualizer is off, so that the next start runs into it.
    // waitForControl() comes before settle() so that the attempt has ended by the time the pane is
    // read.
    audio.openFailure = AudioCaptureError{"Connecting to the sound server", 6};
    visualizer.setActive(true);
    visualizer.waitForControl();
    settle();
    // The message is put together from the error's two parts: "Connecting to the sound server" and
    // 6 become "Connecting to the sound server failed (6)", behind the "Couldn't start: " prefix.
    EXPECT_EQ(status->text(), "Couldn't start: Connecting to the sound server failed (6)");
    EXPECT_EQ(status->symbol(), "exclamationmark.triangle.fill");
    visualizer.setActive(false);
}

// The bars are off in a fresh store, so "Status" is not among the expected texts. The pane is
// rendered before its visible texts are collected.
TEST_F(MusicSettingsPaneTest, RendersEverySection) {
    MusicSettingsPane pane(settings, visualizer);
    const QImage image = renderPane(pane, "music");
    EXPECT_FALSE(image.isNull());
    const QStringList texts = visibleTexts(pane);
    for (const char* text :
         {"Live activity", "Hide when playback pauses", "Lyrics", "Find lyrics for what's playing",
          "Show them in the notch", "Visualizer", "Bars follow the music", "Lock screen",
          "Show what's playing on the lock screen", "With lyrics"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
}
