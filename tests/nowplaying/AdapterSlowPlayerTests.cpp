// The adapter's stream under players that are slow to answer a reading of their
// properties, or refuse it for a while: each is shown once it answers, and asked one
// question at a time.
#include "nowplaying-adapter/PlayerTracker.h"
#include "nowplaying/FakeMprisPlayer.h"
#include "nowplaying/Waits.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::adapter;
using test::waitUntil;

namespace {

class AdapterSlowPlayer : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()); }

    std::unique_ptr<test::SlowMprisPlayer> slowPlayer(int answerDelayMs) {
        auto slow = std::make_unique<test::SlowMprisPlayer>(bus.connect(), "slow", answerDelayMs);
        slow->desktopEntry = "slow";
        slow->status = "Playing";
        slow->trackMetadata = {{"xesam:title", "Late"}};
        return slow;
    }
    bool showsTheSlowPlayer() const {
        const MprisPlayer* active = tracker.active();
        return active && active->state().isPlaying() &&
               textOf(active->state().metadata.title) == "Late" &&
               active->state().desktopEntry == "slow";
    }

    test::PrivateSessionBus bus;
    PlayerTracker tracker{bus.connect(), ArtworkReading::none};
};

} // namespace

// The stream reports without a player it has not read yet, and takes it in when its answer
// comes, however late, without asking it again meanwhile.
TEST_F(AdapterSlowPlayer, APlayerThatAnswersLateIsTakenInWhenItAnswers) {
    const int answerDelayMs = 2 * callTimeoutMs;
    auto slow = slowPlayer(answerDelayMs);
    test::FakeMprisPlayer music(bus.connect(), "music");
    music.setTrack("Song", {}, "", 0);
    music.setStatus("Playing");

    QElapsedTimer clock;
    clock.start();
    tracker.start();
    ASSERT_TRUE(waitUntil([&] { return tracker.isReady(); }, test::childWaitMs));
    EXPECT_LT(clock.elapsed(), answerDelayMs);
    ASSERT_TRUE(tracker.active());
    EXPECT_EQ(tracker.active()->service(), "org.mpris.MediaPlayer2.music");
    // Once read, the slow one is the player that started playing last.

    ASSERT_TRUE(waitUntil([&] { return showsTheSlowPlayer(); }, test::childWaitMs));
    EXPECT_EQ(slow->readings, 2) << "the root and the player interface, once each";
    EXPECT_EQ(slow->mostWaiting, 2);
}

// A reading that fails is asked again after a pause that grows (1 s, then 2 s) from its
// failure, one question for each interface at a time, until the player answers. The
// player takes longer to refuse than the first pause lasts, so that a question asked again
// before the last one's answer would be seen waiting beside it.
TEST_F(AdapterSlowPlayer, AReadingThatFailsIsAskedAgainAfterAGrowingPause) {
    const int answerDelayMs = 1500;
    auto slow = slowPlayer(answerDelayMs);
    slow->refusals = 4; // the first two questions of each interface
    QElapsedTimer clock;
    clock.start();
    tracker.start();
    ASSERT_TRUE(waitUntil([&] { return tracker.isReady(); }, test::childWaitMs));
    EXPECT_FALSE(showsTheSlowPlayer());
    ASSERT_TRUE(waitUntil([&] { return showsTheSlowPlayer(); }, test::childWaitMs));
    // Three answers and 3 s of pauses, less what a timer may come early.
    EXPECT_GE(clock.elapsed(), 3 * answerDelayMs + 2700);
    EXPECT_EQ(slow->readings, 6);
    // At most one question for each interface at a time (whether the two were waiting at
    // once depends on how quickly a busy machine delivers the second).
    EXPECT_LE(slow->mostWaiting, 2);
}
