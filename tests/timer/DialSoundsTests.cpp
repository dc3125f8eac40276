/*
 * Checks how the dial's clicks are synthesised, when and on which voice they are played, and how
 * the PulseAudio engine opens and closes its streams. The policy tests use fake engines that write
 * to one shared log, so the record carries on when DialSounds replaces its engine. Time for the
 * tick limit and the idle stop comes from the manual scheduler. The last test needs a real private
 * sound server instead.
 */
#include "fakes/FakeSoundEngine.h"
#include "support/ManualScheduler.h"
#include "timer/DialSounds.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using Sound = DialSounds::Sound;

namespace {

class DialSoundsTest : public testing::Test {
protected:
    // Waiting here keeps the preparation of the sounds from still being under way when a test
    // plays one.
    void SetUp() override { sounds.waitUntilPrepared(); }

    test::ManualScheduler scheduler;
    std::shared_ptr<test::SoundEngineLog> log = std::make_shared<test::SoundEngineLog>();
    // The factory holds its own shared pointer to the log and gives it to each engine it makes.
    // The log has to be declared first, because it is copied while this member is initialised.
    DialSounds sounds{scheduler, [l = log] { return std::make_unique<test::FakeSoundEngine>(l); }};
};

// Gives the largest absolute sample in [from, to), with the end cut to the vector's size, and 0
// for an empty range.
float loudest(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float m = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        m = std::max(m, std::abs(samples[i]));
    return m;
}

} // namespace

TEST(DialSoundSynthesis, EveryVariantPeaksAtItsSoundsPeakWithTheRightLength) {
    // One generator runs through all the variants, so length and peak must hold whatever random
    // numbers a variant draws.
    std::mt19937 random(7);
    struct Case {
        Sound sound;
        // In samples at 48 kHz: 3840 is 80 ms, 4320 is 90 ms, 9600 is 200 ms and 7200 is 150 ms.
        std::size_t length;
        float peak;
    } cases[] = {{Sound::tick, 3840, 0.34f},
                 {Sound::majorTick, 4320, 0.42f},
                 {Sound::latch, 9600, 0.55f},
                 {Sound::release, 7200, 0.42f}};
    for (const auto& c : cases)
        for (double pitch : DialSounds::pitches) {
            const auto samples = DialSounds::waveform(c.sound, pitch, random);
            EXPECT_EQ(samples.size(), c.length);
            EXPECT_NEAR(loudest(samples), c.peak, 1e-6) << int(c.sound) << " " << pitch;
        }
}

TEST(DialSoundSynthesis, ImpactsStartAtTheirTimeAndNotPastTheEnd) {
    std::mt19937 random(1);
    std::vector<double> samples(480, 0.0);
    // 0.01 s at 48 kHz is index 480, one past the last sample of this buffer.
    DialSounds::impact(samples, 0.01, 1, 1, 1, random); // starts at sample 480: nothing
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](double s) { return s == 0; }));
    // The buffer is still all zeros after the first call, so whatever is found from sample 240 on
    // comes from this impact.
    DialSounds::impact(samples, 0.005, 1, 1, 1, random); // starts at sample 240
    EXPECT_TRUE(
        std::all_of(samples.begin(), samples.begin() + 240, [](double s) { return s == 0; }));
    EXPECT_GT(*std::max_element(samples.begin() + 240, samples.end()), 0.01);
}

TEST_F(DialSoundsTest, TicksAreRateLimitedOthersAreNot) {
    sounds.play(Sound::tick);
    scheduler.advance(0.010);
    sounds.play(Sound::tick); // dropped, and it does not move the last tick
    scheduler.advance(0.013);
    // It comes only 13 ms after the dropped tick, but it is played, so the gap is measured from
    // the last tick that sounded.
    sounds.play(Sound::majorTick); // 23 ms after the first
    // These two follow at the same instant as the major tick and are still played, which makes
    // four plays in all.
    sounds.play(Sound::latch);
    sounds.play(Sound::release);
    ASSERT_EQ(log->plays.size(), 4u);
    EXPECT_EQ(log->plays[0].samples->size(), 3840u);
    EXPECT_EQ(log->plays[1].samples->size(), 4320u);
    EXPECT_EQ(log->plays[2].samples->size(), 9600u);
}

TEST_F(DialSoundsTest, FourVoicesInTurnAndTheFifthReusesTheFirst) {
    for (int i = 0; i < 5; ++i) {
        sounds.play(Sound::latch);
        scheduler.advance(0.03);
    }
    std::vector<int> voices;
    for (const auto& p : log->plays)
        voices.push_back(p.voice);
    // The voice index wraps after 3, so the fifth sound takes over voice 0.
    EXPECT_EQ(voices, (std::vector<int>{0, 1, 2, 3, 0}));
}

TEST_F(DialSoundsTest, StopsSixSecondsAfterTheLastSoundAndStartsAgain) {
    sounds.play(Sound::latch);
    EXPECT_TRUE(sounds.isEngineRunning());
    scheduler.advance(4);
    sounds.play(Sound::tick);
    // The tick at 4 s moves the stop from 6 s to 10 s. The engine still runs at 9.9 s and is off
    // at 10.1 s.
    scheduler.advance(5.9);
    EXPECT_TRUE(sounds.isEngineRunning());
    scheduler.advance(0.2);
    EXPECT_FALSE(sounds.isEngineRunning());
    const int starts = log->starts;
    sounds.play(Sound::tick);
    // Playing on a stopped engine starts it again within the same call, and the sound is not lost.
    EXPECT_EQ(log->starts, starts + 1);
    EXPECT_EQ(log->plays.size(), 3u);
}

TEST_F(DialSoundsTest, AnOutputChangeRebuildsBeforeTheNextPlay) {
    sounds.play(Sound::latch);
    sounds.play(Sound::latch);
    EXPECT_EQ(sounds.nextPlayer(), 2);
    ASSERT_EQ(log->live.size(), 1u);
    // Calls the handler as an engine would when its output changes. The rebuild waits for the next
    // play.
    log->live.front()->onConfigurationChange();
    EXPECT_EQ(log->enginesMade, 1); // marked only
    sounds.play(Sound::release);
    EXPECT_EQ(log->enginesMade, 2);
    // Engines are numbered from 0, so this is the second one. The turn also starts over at voice
    // 0, although voice 2 was next on the old engine.
    EXPECT_EQ(log->plays.back().engine, 1);
    EXPECT_EQ(log->plays.back().voice, 0);
}

TEST_F(DialSoundsTest, WithoutASoundServerClicksAreSilent) {
    log->failStarts = true;
    sounds.play(Sound::latch);
    sounds.play(Sound::release);
    EXPECT_TRUE(log->plays.empty());
    EXPECT_EQ(log->starts, 4); // each play tries twice, on a rebuilt engine the second time
    log->failStarts = false;
    // Earlier failures are not held against later plays: once a start succeeds, the click sounds.
    sounds.play(Sound::latch);
    EXPECT_EQ(log->plays.size(), 1u);
}

#include "platform/linux/PulseSoundEngine.h"
#include "support/PrivatePulseServer.h"
#include "support/TestEnvironment.h"

TEST(PulseSoundEngine, OneStreamPerVoiceWhileRunning) {
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.isRunning());
    auto inputs = [&] {
        return server.pactl({"list", "short", "sink-inputs"})
            .split('\n', Qt::SkipEmptyParts)
            .size();
    };
    PulseSoundEngine engine(4);
    ASSERT_TRUE(engine.start());
    EXPECT_TRUE(engine.isRunning());
    // All four streams exist right after the start, before anything has been played.
    EXPECT_EQ(inputs(), 4);
    std::mt19937 random(3);
    engine.play(1,
                std::make_shared<std::vector<float>>(DialSounds::waveform(Sound::tick, 1, random)));
    engine.play(9, nullptr); // out of range: ignored
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(inputs(), 0);

    // A server that goes away while the engine runs: it no longer counts as running.
    ASSERT_TRUE(engine.start());
    server.stop();
    // The loss of the server reaches the engine with some delay, so the test polls for it.
    EXPECT_TRUE(test::waitUntil([&] { return !engine.isRunning(); }));
    // Stopping has to work with the server gone, and the start that follows must return an error
    // with a text.
    engine.stop();
    const auto failed = engine.start();
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().isEmpty());
    EXPECT_FALSE(engine.isRunning());
}
