/*
 * Runs a launched delegate without a display and calls the media key controller's callbacks
 * directly, as no real key can be caught. What comes out is read from the activity center: the
 * access reminder, or the track with the action a key takes. Settings and track changes reach
 * their followers through the event loop, so tests run posted events before checking them. The
 * activities' display times pass only when a test advances the scheduler.
 */
#include "app/AppDelegate.h"
#include "nowplaying/NowPlayingController.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "status/MediaKeyController.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using MediaKey = MediaKeyController::MediaKey;

class AppDelegateMediaKeysTest : public testing::Test {
protected:
    void SetUp() override {
        // No display: the tap stays inert instead of grabbing keys of a real session.
        m_display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        // The activities' display times run on the test's own scheduler.
        delegate = std::make_unique<AppDelegate>(std::make_unique<PreferenceDomain>(), nullptr,
                                                 &scheduler);
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override {
        // The delegate goes while DISPLAY is still unset, so that nothing in it can reach the real
        // display on its way out.
        delegate.reset();
        if (!m_display.isEmpty()) qputenv("DISPLAY", m_display);
    }

    // Returns a copy, so a result can be compared after the center has changed.
    std::optional<TransientActivity> shown() const { return delegate->activities().current.peek(); }

    // The delegate keeps a pointer to it, so it is declared first and outlives the delegate.
    test::ManualScheduler scheduler;
    std::unique_ptr<AppDelegate> delegate;

private:
    QByteArray m_display;
};

} // namespace

TEST_F(AppDelegateMediaKeysTest, TheStatusPaneTellsWhatTheReminderTells) {
    // No display to grab on: the keys are not caught, as when another program holds them.
    ASSERT_FALSE(delegate->mediaKeys().isCatching());
    delegate->settingsWindow().show();
    // The pane is shown on its own and owned by the test, not by the settings window.
    std::unique_ptr<QWidget> pane(delegate->settingsWindow().view()->detail(SettingsPane::status));
    pane->show();
    test::processPostedEvents();
    auto* state = pane->findChild<SymbolLabel*>("mediaKeysState");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), "Held by another app");
}

TEST_F(AppDelegateMediaKeysTest, TheSystemHUDSettingTurnsTheMediaKeysOnAndOff) {
    MediaKeyController& keys = delegate->mediaKeys();
    EXPECT_TRUE(keys.isEnabled()) << "replaceSystemHUD is on by default";
    delegate->settings().setReplaceSystemHUD(false);
    // Without this pass the controller would still hold its old state, since it follows the
    // setting through the event loop.
    test::processPostedEvents();
    EXPECT_FALSE(keys.isEnabled());
    delegate->settings().setReplaceSystemHUD(true);
    test::processPostedEvents();
    EXPECT_TRUE(keys.isEnabled());
    delegate->applicationWillTerminate();
    EXPECT_FALSE(keys.isEnabled());
}

TEST_F(AppDelegateMediaKeysTest, TheAccessReminderShowsAtMostOnceAWeek) {
    ASSERT_TRUE(delegate->mediaKeys().onStillWaiting);
    delegate->mediaKeys().onStillWaiting();
    EXPECT_EQ(shown(), TransientActivity::notice("Volume", "Free the keys another app holds",
                                                 "exclamationmark.triangle.fill"));
    // The time of the reminder is stored in the settings, and this is what holds back the next
    // one.
    EXPECT_TRUE(delegate->settings().accessRemindedAt());
    // Hidden first, so that the empty center after the second call proves no new reminder came,
    // rather than finding the old one.
    delegate->activities().hide();
    delegate->mediaKeys().onStillWaiting();
    EXPECT_EQ(shown(), std::nullopt);
}

TEST_F(AppDelegateMediaKeysTest, TheAccessReminderWaitsWhileTheFirstRunSetupRuns) {
    delegate->showSetup(SetupModel::Step::keys);
    ASSERT_NE(delegate->setup(), nullptr);
    delegate->mediaKeys().onStillWaiting();
    EXPECT_EQ(shown(), std::nullopt) << "nothing over the setup";
    // Had the time been stored here, the user would miss the reminder for a week without having
    // seen it.
    EXPECT_FALSE(delegate->settings().accessRemindedAt()) << "the week has not begun";
}

TEST_F(AppDelegateMediaKeysTest, MediaKeysShowTheTrackWithTheActionTheyTake) {
    // A reference to the controller's own callback, so each press takes the path of a real key.
    auto& press = delegate->mediaKeys().onMediaKey;
    ASSERT_TRUE(press);
    press(MediaKey::playPause);
    EXPECT_EQ(shown(), std::nullopt) << "nothing plays";

    delegate->nowPlaying().apply(
        QJsonObject{{"title", "Song"}, {"artist", "Band"}, {"playing", true}}, false);
    using Action = TransientActivity::MediaAction;
    // The track is playing, so the play/pause key is shown as the action it causes, pause.
    const std::pair<MediaKey, Action> cases[] = {{MediaKey::playPause, Action::pause},
                                                 {MediaKey::next, Action::next},
                                                 {MediaKey::previous, Action::previous}};
    for (const auto& [key, action] : cases) {
        press(key);
        EXPECT_EQ(shown(), TransientActivity::media(action, "Song", "Band"));
    }

    delegate->activities().hide();
    delegate->settings().setReplaceSystemHUD(false);
    // No events are processed after the setting changed: the press itself has to respect the new
    // value, even before the controller has been turned off.
    press(MediaKey::next);
    EXPECT_EQ(shown(), std::nullopt);
}

// A key press shows the track as it is known then; when the next track's details arrive,
// the media activity takes them in place (ActivityCenter::update keeps its display time).
TEST_F(AppDelegateMediaKeysTest, TheMediaActivityTakesTheNewTrackInPlace) {
    auto& nowPlaying = delegate->nowPlaying();
    nowPlaying.apply(QJsonObject{{"title", "One"}, {"artist", "Band"}, {"playing", true}}, false);
    delegate->mediaKeys().onMediaKey(MediaKey::next);
    using Action = TransientActivity::MediaAction;
    ASSERT_EQ(shown(), TransientActivity::media(Action::next, "One", "Band"));

    // Late in its 2.2 s, the next track's details arrive: taken in, with the time left.
    scheduler.advance(2.0);
    // 2.0 s of the 2.2 s are gone. If taking in the new track started the time afresh, the
    // activity would still be there after the next 0.2 s.
    nowPlaying.apply(QJsonObject{{"title", "Two"}, {"artist", "Other"}, {"playing", true}}, false);
    test::processPostedEvents();
    EXPECT_EQ(shown(), TransientActivity::media(Action::next, "Two", "Other"));
    scheduler.advance(0.2);
    EXPECT_EQ(shown(), std::nullopt) << "the display time goes on from the key press";

    // Any other activity is never touched.
    const auto volume = TransientActivity::volume(0.5, false);
    // A volume activity is current when the third track arrives, so the update has to check the
    // kind of activity before it replaces anything.
    delegate->activities().show(volume);
    nowPlaying.apply(QJsonObject{{"title", "Three"}, {"artist", "Band"}, {"playing", true}}, false);
    test::processPostedEvents();
    EXPECT_EQ(shown(), volume);
}
