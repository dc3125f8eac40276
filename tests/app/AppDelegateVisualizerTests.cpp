/*
 * Follows the audio tap through one AppDelegate run against a private PulseAudio server, changing
 * the playing state and the setting in turn. Each step is checked twice where it matters: in the
 * visualizer's own state, and in what the server reports as recording.
 */
#include "app/AppDelegate.h"
#include "nowplaying/NowPlayingController.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Source outputs are PulseAudio's recording streams, one per line in the short list, so blank
// output means nobody records.
bool recording(const test::PrivatePulseServer& server) {
    return !server.pactl({"list", "short", "source-outputs"}).trimmed().isEmpty();
}

} // namespace

// The tap runs exactly while the setting is on and a track plays, and stops at the end.
TEST(AppDelegateVisualizer, RunsTheTapWhileMusicPlaysAndTheSettingIsOn) {
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.isRunning());
    AppDelegate delegate(std::make_unique<PreferenceDomain>());
    AudioVisualizer& visualizer = delegate.visualizer();
    delegate.applicationDidFinishLaunching();
    NowPlayingController& nowPlaying = delegate.nowPlaying();
    // Posted events are delivered before returning, so the visualizer has reacted when the caller
    // checks it.
    auto play = [&](bool playing) {
        nowPlaying.apply(QJsonObject{{"title", "Song"}, {"playing", playing}}, false);
        test::processPostedEvents();
    };
    const AudioVisualizer::Status off = AudioVisualizer::Off{};

    play(true);
    EXPECT_FALSE(visualizer.isActive()) << "the setting is off";
    delegate.settings().setLiveVisualizer(true);
    test::processPostedEvents();
    EXPECT_TRUE(visualizer.isActive());
    // The visualizer is active at once, but the server's stream comes and goes later, so it is
    // waited for.
    EXPECT_TRUE(test::waitUntil([&] { return recording(server); }));

    play(false);
    EXPECT_FALSE(visualizer.isActive()) << "paused";
    EXPECT_EQ(visualizer.status(), off);
    EXPECT_TRUE(test::waitUntil([&] { return !recording(server); }));

    play(true);
    EXPECT_TRUE(visualizer.isActive());
    delegate.settings().setLiveVisualizer(false);
    test::processPostedEvents();
    EXPECT_FALSE(visualizer.isActive());
    EXPECT_EQ(visualizer.status(), off);

    delegate.settings().setLiveVisualizer(true);
    test::processPostedEvents();
    ASSERT_TRUE(visualizer.isActive());
    // The track still plays and the setting is still on, so only terminating can stop the tap
    // here.
    delegate.applicationWillTerminate();
    EXPECT_FALSE(visualizer.isActive());
    EXPECT_EQ(visualizer.status(), off);
    visualizer.waitForControl();
    EXPECT_TRUE(test::waitUntil([&] { return !recording(server); }));
}
