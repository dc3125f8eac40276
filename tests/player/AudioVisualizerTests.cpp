#include "core/Observable.h"
#include "fakes/FakeSystemAudio.h"
#include "player/AudioVisualizer.h"
#include "player/AudioBarsView.h"
#include "player/Signals.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "ui/AnimationClock.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsView>

using namespace velmora;
using Status = AudioVisualizer::Status;

namespace {

struct LevelRecorder final : AudioLevelObserver {
    std::vector<std::vector<float>> received;
    void audioLevelsChanged(const std::vector<float>& levels) override {
        received.push_back(levels);
    }
};

// The statuses a visualizer goes through while its scheduler runs on a millisecond at a
// time, from the time the trail begins.
struct StatusTrail {
    test::ManualScheduler& clock;
    const AudioVisualizer& subject;
    Instant start = clock.now();
    std::vector<Status> statuses{subject.status()};
    // Runs until `until` seconds from the start.
    void run(double until) {
        while (toSeconds(clock.now() - start) < until) {
            clock.advance(0.001);
            if (subject.status() != statuses.back()) statuses.push_back(subject.status());
        }
    }
};

class AudioVisualizerTest : public testing::Test {
protected:
    // The start on the control queue has finished and its result reached us.
    void settle() {
        visualizer.waitForControl();
        test::processPostedEvents();
    }
    // One block of a full output period (1600 frames of stereo at 48 kHz), analyzed.
    void play(bool loud) {
        const auto block =
            loud ? test::sine(300, 48000, 1600, 0.5f, 2, m_frame) : std::vector<float>(3200, 0.0f);
        m_frame += 1600;
        const auto before = recorder->received.size();
        audio.feed(block);
        ASSERT_TRUE(test::waitUntil([&] { return recorder->received.size() > before; }, 2000));
    }

    // Outputs come a period apart; each is heard at the middle of its window.
    static constexpr double period = 1600.0 / 48000, middle = (1600.0 - 512) / 48000;
    // `count` loud blocks handed on at once, the first heard in `firstHeardIn` seconds.
    void feedPiece(int count, double firstHeardIn) {
        for (int k = 0; k < count; ++k)
            audio.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(firstHeardIn + k * period));
        test::processPostedEvents();
    }

    test::FakeSystemAudio audio;
    test::ManualScheduler scheduler;
    AudioVisualizer visualizer{audio, scheduler};
    std::shared_ptr<LevelRecorder> recorder = std::make_shared<LevelRecorder>();

private:
    long m_frame = 0;
};

} // namespace

TEST_F(AudioVisualizerTest, ReportsSignalAndSilenceFromTheRunningTap) {
    visualizer.addObserver(recorder);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Off{}));
    visualizer.setActive(true);
    visualizer.setActive(true);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Waiting{}));
    settle();
    EXPECT_EQ(audio.opens(), 1) << "one tap for two calls";
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Waiting{}))
        << "until the first analyzed block";

    play(false);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Silent{})) << "a start in silence";
    EXPECT_FALSE(visualizer.isReceivingAudio());

    play(true);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    EXPECT_TRUE(visualizer.isReceivingAudio());
    EXPECT_GT(recorder->received.back()[1], 0.5f);

    // Pauses of up to 2 s keep receiving; a silent block later than that is silence.
    for (int k = 0; k < 20; ++k) {
        scheduler.advance(0.1);
        play(false);
    }
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    scheduler.advance(0.01);
    play(false);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Silent{}));
    EXPECT_TRUE(visualizer.isReceivingAudio()) << "until the next stop";
    EXPECT_EQ(recorder->received.size(), 23u) << "levels of silent blocks too";

    visualizer.setActive(false);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Off{}));
    EXPECT_FALSE(visualizer.isReceivingAudio());
    settle();
    EXPECT_EQ(audio.running(), 0);
}

TEST_F(AudioVisualizerTest, AReleasedObserverNeedsNoUnregistering) {
    auto other = std::make_shared<LevelRecorder>();
    visualizer.addObserver(recorder);
    visualizer.addObserver(other);
    visualizer.setActive(true);
    settle();
    play(true);
    EXPECT_EQ(other->received.size(), 1u);
    std::weak_ptr<LevelRecorder> gone = other;
    other.reset();
    play(true);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(recorder->received.size(), 2u);
}

TEST_F(AudioVisualizerTest, AStartThatEndsAfterTheStopIsStoppedAndNeverHeld) {
    audio.holdOpen = true;
    visualizer.setActive(true);
    visualizer.setActive(false);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Off{})) << "at once";
    audio.holdOpen = false;
    settle();
    settle(); // the stale result schedules the stop
    EXPECT_EQ(audio.opens(), 1);
    EXPECT_EQ(audio.running(), 0);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Off{}));
}

TEST_F(AudioVisualizerTest, AFailedStartLeavesTheReasonAndReleasesTheCapture) {
    struct Case {
        const char* name;
        std::optional<AudioCaptureError> open, start;
        AudioStreamFormat format;
        QString text;
    };
    AudioStreamFormat shorts;
    shorts.isFloat = false;
    shorts.bitsPerChannel = 16;
    AudioStreamFormat doubles;
    doubles.bitsPerChannel = 64;
    const Case cases[] = {
        {"no server",
         AudioCaptureError{"Connecting to the sound server", 6},
         {},
         {},
         "Connecting to the sound server failed (6)"},
        {"start",
         {},
         AudioCaptureError{"Starting the record stream", -50},
         {},
         "Starting the record stream failed (-50)"},
        {"16-bit", {}, {}, shorts, "The tap delivers an unsupported audio format"},
        {"64-bit", {}, {}, doubles, "The tap delivers an unsupported audio format"},
    };
    for (const Case& c : cases) {
        test::FakeSystemAudio failing;
        failing.openFailure = c.open;
        failing.startFailure = c.start;
        failing.format = c.format;
        AudioVisualizer subject(failing, scheduler);
        subject.setActive(true);
        subject.waitForControl();
        test::processPostedEvents();
        EXPECT_EQ(subject.status(), Status(AudioVisualizer::Failed{c.text})) << c.name;
        EXPECT_TRUE(subject.isActive()) << c.name;
        EXPECT_FALSE(subject.isReceivingAudio()) << c.name;
        EXPECT_EQ(failing.running(), 0) << c.name;
        EXPECT_EQ(failing.stops(), c.open ? 0 : 1) << c.name << ": the opened capture is released";
    }
}

TEST_F(AudioVisualizerTest, ADefaultOutputChangeRestartsOnlyARunningTap) {
    audio.changeDefaultOutput();
    settle();
    EXPECT_EQ(audio.opens(), 0);

    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    play(true);
    audio.changeDefaultOutput();
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Waiting{}));
    EXPECT_FALSE(visualizer.isReceivingAudio());
    settle();
    EXPECT_EQ(audio.opens(), 2);
    EXPECT_EQ(audio.stops(), 1) << "the old tap stops before the new one starts";
    EXPECT_EQ(audio.running(), 1);
}

TEST_F(AudioVisualizerTest, StoringTheSameStatusNotifiesNobody) {
    int changes = 0;
    withObservationTracking([&] { (void)visualizer.status(); }, [&] { ++changes; });
    visualizer.setActive(false);
    EXPECT_EQ(changes, 0) << "not active: nothing happens";
    EXPECT_NE(Status(AudioVisualizer::Failed{"a"}), Status(AudioVisualizer::Failed{"b"}));
}

// An output that renders far ahead hands its monitor a long piece at once: each output
// of it reaches the bars when the sound it describes is heard (the middle of its window,
// 1024 frames long: 512 frames before the end of its block), one by one.
TEST_F(AudioVisualizerTest, LevelsOfOneLongPieceReachTheBarsWhenTheirSoundIsHeard) {
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    // Six periods rendered 0.5 s before they are heard, alternately loud and silent.
    for (int k = 0; k < 6; ++k)
        audio.feed(k % 2 ? std::vector<float>(3200, 0.0f) : test::sine(300, 48000, 1600, 0.5f, 2),
                   seconds(0.5 + k * period));
    test::processPostedEvents();
    EXPECT_TRUE(recorder->received.empty()) << "nothing before it is heard";
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Waiting{}));

    const Instant start = scheduler.now();
    std::vector<double> deliveredAt;
    for (int step = 0; step < 60 && deliveredAt.size() < 6; ++step) {
        scheduler.advance(0.001);
        while (deliveredAt.size() < recorder->received.size())
            deliveredAt.push_back(toSeconds(scheduler.now() - start));
    }
    ASSERT_EQ(deliveredAt.size(), 0u) << "the first is heard after 0.5 s";
    for (int step = 0; step < 800 && deliveredAt.size() < 6; ++step) {
        scheduler.advance(0.001);
        while (deliveredAt.size() < recorder->received.size())
            deliveredAt.push_back(toSeconds(scheduler.now() - start));
    }
    ASSERT_EQ(deliveredAt.size(), 6u);
    for (int k = 0; k < 6; ++k)
        // Within the wake-up's slack of 2 ms around it (this scheduler runs at its start).
        EXPECT_NEAR(deliveredAt[std::size_t(k)], 0.5 + k * period + middle, 0.0025) << k;
    EXPECT_GT(recorder->received[2][1], recorder->received[1][1]) << "loud after silent";
    EXPECT_LT(recorder->received[3][1], recorder->received[2][1]) << "silent after loud";
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
}

// The app's scheduler wakes at the end of a task's slack when nothing else wakes it: the
// slack lies around the time a level's sound is heard, not after it.
TEST(AudioVisualizerWakeUp, ALevelIsHandedOnAroundTheTimeItIsHeard) {
    struct WakeWindow final : Scheduler {
        Instant now() const override { return current; }
        std::optional<Instant> earliest() const { return nextDeadline(); }
        std::optional<Instant> latest() const { return nextWake(); }
        void runUntil(Instant until) {
            current = until;
            runDue(until);
        }
        Instant current = seconds(100);
        void deadlineChanged() override {}
    } scheduler;
    test::FakeSystemAudio audio;
    AudioVisualizer visualizer(audio, scheduler);
    auto recorder = std::make_shared<LevelRecorder>();
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    visualizer.waitForControl();
    test::processPostedEvents();
    audio.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(0.5));
    test::processPostedEvents();
    const Instant heard = seconds(100 + 0.5 + (1600.0 - 512) / 48000);
    ASSERT_TRUE(scheduler.earliest() && scheduler.latest());
    EXPECT_LE(*scheduler.latest(), heard + std::chrono::milliseconds(2)) << "a wake-up of its own";
    EXPECT_GE(*scheduler.earliest(), heard - std::chrono::milliseconds(2));
    // A wake-up for other work at the window's start hands it on.
    scheduler.runUntil(*scheduler.earliest());
    EXPECT_EQ(recorder->received.size(), 1u);
    visualizer.setActive(false);
}

TEST_F(AudioVisualizerTest, ADelayBeyondBeliefOrInThePastIsCut) {
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    audio.feed(test::sine(300, 48000, 1600, 0.5f, 2), -seconds(3));
    test::processPostedEvents();
    EXPECT_EQ(recorder->received.size(), 1u) << "heard already: at once";

    audio.feed(test::sine(300, 48000, 1600, 0.5f, 2), std::chrono::hours(1));
    test::processPostedEvents();
    scheduler.advance(AudioVisualizer::longestDelay - 0.01);
    EXPECT_EQ(recorder->received.size(), 1u);
    scheduler.advance(0.02);
    EXPECT_EQ(recorder->received.size(), 2u) << "at the longest delay";

    audio.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(1));
    test::processPostedEvents();
    visualizer.setActive(false);
    scheduler.advance(2.0);
    EXPECT_EQ(recorder->received.size(), 2u) << "a stop drops what waits";
}

// The server's timing placed one piece late (a player that starts again has the sink
// render anew what it had rendered ahead): the next outputs, placed where they are heard,
// are handed on then, and take what waited for a later time with them, in order. One
// late placement holds back none of the levels that follow it.
TEST_F(AudioVisualizerTest, ALatePlacementHoldsBackNoLaterLevel) {
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    const auto feed = [&](float amplitude, double heardIn) {
        audio.feed(test::sine(300, 48000, 1600, amplitude, 2), seconds(heardIn));
        test::processPostedEvents();
    };
    feed(0.5f, 0.7); // heard, say the server's counters, 0.7 s from now
    scheduler.advance(period);
    EXPECT_TRUE(recorder->received.empty());
    // Each of the next ones heard 60 ms after it comes, a period after the one before.
    const Instant start = scheduler.now();
    std::vector<double> deliveredAt;
    for (int k = 0; k < 11; ++k) {
        if (k < 8) feed(k % 2 ? 0.05f : 0.5f, 0.06);
        for (int step = 0; step < 33; ++step) {
            scheduler.advance(period / 33);
            while (deliveredAt.size() < recorder->received.size())
                deliveredAt.push_back(toSeconds(scheduler.now() - start));
        }
    }
    ASSERT_EQ(deliveredAt.size(), 9u) << "every output, the late one too";
    // The late one goes with the first that follows it, before it; each other output
    // when it is heard (within the wake-up's slack).
    EXPECT_NEAR(deliveredAt[0], 0.06 + middle, 0.003);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(deliveredAt[std::size_t(k) + 1], k * period + 0.06 + middle, 0.003) << k;
    EXPECT_GT(recorder->received[1][1], recorder->received[2][1]) << "in the order they came";
}

// A capture started anew on a sink that renders far ahead gets a few milliseconds of
// sound, then nothing until the sink's next piece: once no level has gone out for a
// while and none waits, the status no longer says it receives and the bars leave their
// frozen live levels; the next level with sound brings both back.
TEST_F(AudioVisualizerTest, LevelsThatStopLeaveReceiving) {
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    play(true);
    ASSERT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    // A level that waits for its sound is no stop (it came little ahead of its sound: the
    // sink renders in short pieces).
    scheduler.advance(0.4);
    audio.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(0.2));
    test::processPostedEvents();
    scheduler.advance(0.1);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    scheduler.advance(0.15);
    ASSERT_EQ(recorder->received.size(), 2u);

    scheduler.advance(AudioVisualizer::stallDelay - 0.05);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    scheduler.advance(0.2);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Waiting{}));
    EXPECT_FALSE(visualizer.isReceivingAudio());

    play(true);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    EXPECT_TRUE(visualizer.isReceivingAudio());
    // Levels that keep coming keep it.
    for (int k = 0; k < 30; ++k) {
        scheduler.advance(1600.0 / 48000);
        play(k % 3 != 0);
    }
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    visualizer.setActive(false);
    scheduler.advance(1.0);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Off{}));
}

// Levels come while the main thread is too busy to take them, for longer than the bars
// wait before their own pause: the stall check waits on for them, and the app goes on.
TEST_F(AudioVisualizerTest, LevelsWaitingForABusyMainThreadHoldNothingUp) {
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    play(true);
    ASSERT_TRUE(visualizer.isReceivingAudio());
    const auto received = recorder->received.size();
    audio.feed(test::sine(300, 48000, 1600, 0.5f, 2, 1600)); // posted, not yet taken
    scheduler.advance(AudioVisualizer::stallDelay + 0.3);
    EXPECT_TRUE(visualizer.isReceivingAudio()) << "levels were waiting";
    ASSERT_TRUE(test::waitUntil([&] { return recorder->received.size() > received; }, 2000));
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
}

// The server ends the record stream while its connection stays (`pactl
// kill-source-output`): a new capture starts, and the status says the levels stopped only
// if none goes out for the stall window; a capture that keeps ending is started again
// after a pause.
TEST_F(AudioVisualizerTest, ACaptureThatEndsByItselfStartsAgain) {
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    play(true);
    ASSERT_TRUE(visualizer.isReceivingAudio());

    bool told = false;
    const auto watch =
        withObservationTracking([&] { (void)visualizer.status(); }, [&] { told = true; });
    audio.endCapture();
    test::processPostedEvents();
    settle();
    EXPECT_EQ(audio.opens(), 2);
    EXPECT_EQ(audio.running(), 1);
    scheduler.advance(0.2);
    play(false); // (PipeWire hands a new capture a quantum of silence first)
    play(true);
    EXPECT_FALSE(told) << "levels again within the stall window, and silence within the "
                          "pause that keeps receiving: nothing to tell";
    EXPECT_TRUE(visualizer.isReceivingAudio());

    scheduler.advance(0.3);
    audio.endCapture();
    test::processPostedEvents();
    settle();
    EXPECT_EQ(audio.opens(), 2) << "ended again within a second: a pause first";
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    scheduler.advance(AudioVisualizer::restartPause);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Waiting{}))
        << "no level for the stall window: the levels stopped";
    EXPECT_FALSE(visualizer.isReceivingAudio()) << "the bars leave their frozen live levels";
    settle();
    EXPECT_EQ(audio.opens(), 3);
    EXPECT_EQ(audio.running(), 1);

    scheduler.advance(0.5);
    audio.endCapture();
    visualizer.setActive(false);
    test::processPostedEvents();
    scheduler.advance(AudioVisualizer::restartPause);
    settle();
    EXPECT_EQ(audio.opens(), 3) << "switched off meanwhile: nothing starts";
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Off{}));
}

// The server ends the capture of a sink that renders 2 s ahead, a second into a piece: the
// rest of that piece is still to be heard, and its levels reach the bars at their time.
// The levels go on, so the status and the bars' live motion stay; the new capture's next
// piece follows on, and what it gets at once of the sound already handed on is not handed
// on twice. A new capture that fails takes the levels
// still waiting with it.
TEST_F(AudioVisualizerTest, LevelsOfACaptureThatEndedStillReachTheBarsAtTheirTime) {
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    const Instant start = scheduler.now();
    feedPiece(60, 0);
    std::vector<double> deliveredAt;
    std::vector<Status> statuses{visualizer.status()};
    const auto run = [&](double until) {
        while (toSeconds(scheduler.now() - start) < until) {
            scheduler.advance(0.001);
            while (deliveredAt.size() < recorder->received.size())
                deliveredAt.push_back(toSeconds(scheduler.now() - start));
            if (visualizer.status() != statuses.back()) statuses.push_back(visualizer.status());
        }
    };
    run(1.0);
    ASSERT_EQ(statuses.back(), Status(AudioVisualizer::Receiving{}));
    const std::size_t before = statuses.size();

    audio.endCapture();
    test::processPostedEvents();
    EXPECT_TRUE(visualizer.isReceivingAudio());
    statuses.push_back(visualizer.status());
    settle();
    ASSERT_EQ(audio.running(), 1);
    // The new capture at once gets a little of the sound the old one had: 0.2 s ahead.
    audio.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(0.2));
    test::processPostedEvents();
    run(1.9);
    // Then the sink's next piece, heard after the end of the last.
    feedPiece(30, 2.0 - 1.9);
    run(3.2);
    ASSERT_EQ(deliveredAt.size(), 90u) << "the rest of the piece, and the next one";
    for (std::size_t k = 0; k < 90; ++k)
        EXPECT_NEAR(deliveredAt[k], double(k) * period + middle, 0.0025) << k;
    EXPECT_EQ(std::vector<Status>(statuses.begin() + long(before), statuses.end()),
              (std::vector<Status>{AudioVisualizer::Receiving{}}))
        << "receiving throughout";
    EXPECT_TRUE(visualizer.isReceivingAudio());

    feedPiece(30, 0.5);
    audio.openFailure = AudioCaptureError{"Connecting to the sound server", 6};
    audio.endCapture();
    test::processPostedEvents();
    settle();
    ASSERT_TRUE(std::holds_alternative<AudioVisualizer::Failed>(visualizer.status()));
    EXPECT_FALSE(visualizer.isReceivingAudio()) << "no capture: the bars leave live motion";
    const std::size_t told = recorder->received.size();
    scheduler.advance(2.0);
    EXPECT_EQ(recorder->received.size(), told) << "nothing is captured: no level goes on";
    EXPECT_TRUE(std::holds_alternative<AudioVisualizer::Failed>(visualizer.status()));
}

// A capture restarted on a sink that renders 2 s at a time gets a little of the sink's
// next piece and then nothing until the piece after it: that gap of a piece is how the
// sink works, not levels that stopped, so the status stays receiving. Levels that do stop
// there count as stopped once a piece and a margin have passed without any.
TEST_F(AudioVisualizerTest, ARestartOnASinkRenderingFarAheadKeepsReceiving) {
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    const Instant start = scheduler.now();
    std::vector<Status> statuses{visualizer.status()};
    const auto run = [&](double until) {
        while (toSeconds(scheduler.now() - start) < until) {
            scheduler.advance(0.001);
            if (visualizer.status() != statuses.back()) statuses.push_back(visualizer.status());
        }
    };
    feedPiece(60, 0);
    run(1.0);
    ASSERT_EQ(statuses.back(), Status(AudioVisualizer::Receiving{}));
    const std::size_t before = statuses.size();

    audio.endCapture();
    test::processPostedEvents();
    statuses.push_back(visualizer.status());
    settle();
    ASSERT_EQ(audio.running(), 1);
    // 20 ms of the next piece, heard as the last piece ends, then nothing until the piece
    // after it.
    audio.feed(test::sine(300, 48000, 960, 0.5f, 2), seconds(1.0));
    test::processPostedEvents();
    run(4.0);
    feedPiece(60, 0);
    run(5.0);
    EXPECT_EQ(std::vector<Status>(statuses.begin() + long(before), statuses.end()),
              (std::vector<Status>{AudioVisualizer::Receiving{}}))
        << "receiving through the gap between the pieces";
    EXPECT_TRUE(visualizer.isReceivingAudio());

    // The last level of that piece is heard at 6 s.
    run(6.0 + 2.0);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{})) << "a piece's gap";
    run(6.0 + 2.0 + AudioVisualizer::stallMargin + 0.15);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Waiting{})) << "the levels stopped";
    EXPECT_FALSE(visualizer.isReceivingAudio());
}

// The server ends the capture of a sink that renders 2 s at a time while the capture
// before it still waits for the sink's piece after next, just before the sink's next
// piece, and the new capture opens only after it: that capture gets a little of the piece
// after, and the rest the piece after that, more than a window after the last level went
// out. The gap counts from the new capture's start, so the status stays receiving; a
// capture that then gets nothing still reads as stopped a window after it started.
TEST_F(AudioVisualizerTest, ACaptureEndedInTheGapBeforeTheSinksPieceKeepsReceiving) {
    audio.rendersAhead = std::chrono::seconds(2);
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    StatusTrail trail{scheduler, visualizer};
    const auto run = [&](double until) { trail.run(until); };
    // The server ends the capture; it reopens at `opensAt`.
    const auto end = [&](double at, double opensAt) {
        run(at);
        audio.holdOpen = true;
        audio.endCapture();
        test::processPostedEvents();
        run(opensAt);
        audio.holdOpen = false;
        settle();
        ASSERT_EQ(audio.running(), 1);
    };
    // The sink's pieces begin every 2 s; a capture gets three outputs of the first piece
    // after it opened and all of the next.
    feedPiece(60, 0);
    end(1.0, 1.0);
    run(2.0);
    feedPiece(3, 0);
    end(3.98, 4.05);
    run(6.0);
    feedPiece(3, 0);
    run(8.0);
    feedPiece(60, 0);
    run(8.5);
    EXPECT_EQ(trail.statuses,
              (std::vector<Status>{AudioVisualizer::Waiting{}, AudioVisualizer::Receiving{}}))
        << "receiving once, through the gaps";
    EXPECT_TRUE(visualizer.isReceivingAudio());

    // The last level of that piece goes out at 10 s; the capture ended after it gets nothing.
    end(10.5, 10.5);
    const double window = 2.0 + AudioVisualizer::stallMargin;
    run(10.5 + window - 0.05);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
    run(10.5 + window + 0.11);
    EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Waiting{})) << "nothing came";
    EXPECT_FALSE(visualizer.isReceivingAudio());
}

// How long levels may stop follows the sink's pace as the sound server tells it while the
// capture runs: a player asking 60 ms that starts on an idle sink rendering 2 s at a time
// has levels that stop read as stopped after half a second, once the sink's piece of the
// former pace has had its time; a player that stops leaves the sink rendering 2 s at a
// time again, and the gap before its next piece of silence is no stop.
TEST_F(AudioVisualizerTest, TheWindowForLevelsThatStopFollowsTheSinksPace) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        Duration opensAt, changesTo; // how far ahead the sink renders
        std::vector<Status> expected;
    };
    const Case cases[] = {
        {"a player starts", 2s, 15ms,
         {AudioVisualizer::Waiting{}, AudioVisualizer::Silent{}, AudioVisualizer::Receiving{},
          AudioVisualizer::Waiting{}}},
        {"the player stops", 15ms, 2s,
         {AudioVisualizer::Waiting{}, AudioVisualizer::Receiving{}, AudioVisualizer::Silent{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSystemAudio sink;
        sink.rendersAhead = c.opensAt;
        test::ManualScheduler clock;
        AudioVisualizer subject{sink, clock};
        subject.setActive(true);
        subject.waitForControl();
        test::processPostedEvents();
        StatusTrail trail{clock, subject};
        const auto run = [&](double until) { trail.run(until); };
        const auto feed = [&](double amplitude, double heardIn) {
            sink.feed(test::sine(300, 48000, 1600, float(amplitude), 2), seconds(heardIn));
            test::processPostedEvents();
        };
        // Levels just ahead of their sound, one a period from `from` to `to`.
        const auto play = [&](double from, double to, double amplitude) {
            for (double t = from; t < to; t += period) {
                run(t);
                feed(amplitude, 0.015);
            }
        };
        if (c.opensAt > c.changesTo) {
            // A little silence of the idle sink's next piece, then the player starts; the
            // sink hands on its sound from its piece after.
            run(0.1);
            feed(0, 0);
            run(0.2);
            sink.changeRendersAhead(c.changesTo);
            test::processPostedEvents();
            play(2.1, 4.0, 0.5);
            const double lastOut = toSeconds(clock.now() - trail.start) + 0.015 + middle;
            run(lastOut + AudioVisualizer::stallDelay - 0.05);
            EXPECT_EQ(subject.status(), Status(AudioVisualizer::Receiving{}));
            run(lastOut + AudioVisualizer::stallDelay + 0.11);
        } else {
            play(0, 1.0, 0.5);
            sink.changeRendersAhead(c.changesTo);
            test::processPostedEvents();
            // The idle sink's next piece, of silence.
            run(2.9);
            for (int k = 0; k < 60; ++k)
                sink.feed(std::vector<float>(3200, 0.0f), seconds(k * period));
            test::processPostedEvents();
            run(4.0);
        }
        EXPECT_EQ(trail.statuses, c.expected);
        subject.setActive(false);
        subject.waitForControl();
    }
}

// A first capture of a sink that renders in long pieces gets a little of its next piece
// and then nothing until the piece after it, before any output has shown how far ahead
// the sink renders: the sink says so as the capture opens, so the gap reads as the sink's
// way, and the status goes from waiting to receiving once. Where the sink renders 60 ms
// ahead, levels that stop still read as stopped after half a second.
TEST_F(AudioVisualizerTest, AFirstCaptureOfASinkRenderingFarAheadSaysReceivingOnce) {
    struct Case {
        const char* sink;
        double rendersAhead;
        double stoppedAfter; // since the last level went out
    };
    for (const Case& c : {Case{"2 s", 2.0, 2.0 + AudioVisualizer::stallMargin},
                          Case{"60 ms", 0.06, AudioVisualizer::stallDelay}}) {
        SCOPED_TRACE(c.sink);
        test::FakeSystemAudio sink;
        sink.rendersAhead = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(c.rendersAhead));
        test::ManualScheduler clock;
        AudioVisualizer visualizer{sink, clock};
        visualizer.addObserver(recorder);
        visualizer.setActive(true);
        visualizer.waitForControl();
        test::processPostedEvents();
        const double period = 1600.0 / 48000;
        const Instant start = clock.now();
        std::vector<Status> statuses{visualizer.status()};
        const auto run = [&](double until) {
            while (toSeconds(clock.now() - start) < until) {
                clock.advance(0.001);
                if (visualizer.status() != statuses.back()) statuses.push_back(visualizer.status());
            }
        };
        const double middle = (1600.0 - 512) / 48000;
        // 20 ms of the next piece, heard in 0.2 s, and nothing until the piece after it,
        // heard from 2.3 s (2 s); or levels coming just ahead of their sound (60 ms).
        sink.feed(test::sine(300, 48000, 960, 0.5f, 2), seconds(0.2));
        test::processPostedEvents();
        double lastOut = 0;
        if (c.rendersAhead > 1) {
            run(2.25);
            for (int k = 0; k < 30; ++k)
                sink.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(0.05 + k * period));
            test::processPostedEvents();
            lastOut = 2.25 + 0.05 + 29 * period + middle;
        } else {
            for (int k = 0; k < 30; ++k) {
                run(0.35 + k * period);
                sink.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(0.03));
                test::processPostedEvents();
            }
            lastOut = 0.35 + 29 * period + 0.03 + middle;
        }
        run(lastOut - 0.01);
        EXPECT_EQ(statuses, (std::vector<Status>{AudioVisualizer::Waiting{},
                                                 AudioVisualizer::Receiving{}}))
            << "receiving once, through the gap";
        run(lastOut + c.stoppedAfter - 0.05);
        EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Receiving{}));
        run(lastOut + c.stoppedAfter + 0.15);
        EXPECT_EQ(visualizer.status(), Status(AudioVisualizer::Waiting{})) << "the levels stopped";
        visualizer.setActive(false);
        visualizer.waitForControl();
    }
}

// The server ends the capture of a sink that renders 60 ms ahead, and the restart is slow,
// as on a loaded machine: the new capture opens, or hands on its first output, more than a
// window after the last level went out. That gap is the restart's own, not levels that
// stopped: the status stays receiving. A restart that takes longer than its allowance reads
// as waiting then; a restarted capture whose levels stop reads so a window after its last.
TEST_F(AudioVisualizerTest, ASlowRestartKeepsReceivingWithinItsAllowance) {
    struct Case {
        const char* name;
        double opensAfter, firstOutputAfter; // from the end, in seconds
        std::vector<Status> expected;
    };
    const double allowance = AudioVisualizer::restartAllowance;
    const Case cases[] = {
        {"a slow start", 0.8, 0.85, {AudioVisualizer::Receiving{}, AudioVisualizer::Waiting{}}},
        {"a slow first output", 0.05, 1.2,
         {AudioVisualizer::Receiving{}, AudioVisualizer::Waiting{}}},
        {"a start that outlasts the allowance", allowance + 0.3, allowance + 0.35,
         {AudioVisualizer::Receiving{}, AudioVisualizer::Waiting{}, AudioVisualizer::Receiving{},
          AudioVisualizer::Waiting{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSystemAudio sink;
        sink.rendersAhead = std::chrono::milliseconds(60);
        test::ManualScheduler clock;
        AudioVisualizer subject{sink, clock};
        subject.setActive(true);
        subject.waitForControl();
        test::processPostedEvents();
        const auto feed = [&] {
            sink.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(0.015));
            test::processPostedEvents();
        };
        StatusTrail trail{clock, subject};
        for (double t = 0; t < 1.0; t += period) {
            trail.run(t);
            feed();
        }
        trail.run(1.1);
        ASSERT_EQ(subject.status(), Status(AudioVisualizer::Receiving{}));
        trail.statuses = {subject.status()};
        // Ended at 1.1 s; the new capture opens at `opensAfter`.
        sink.holdOpen = true;
        sink.endCapture();
        test::processPostedEvents();
        trail.run(1.1 + c.opensAfter);
        sink.holdOpen = false;
        subject.waitForControl();
        test::processPostedEvents();
        ASSERT_EQ(sink.running(), 1);
        // Its levels come for a second, then stop.
        const double from = 1.1 + c.firstOutputAfter;
        for (double t = from; t < from + 1.0; t += period) {
            trail.run(t);
            feed();
        }
        const double lastOut = toSeconds(clock.now() - trail.start) + 0.015 + middle;
        trail.run(lastOut + AudioVisualizer::stallDelay - 0.05);
        EXPECT_EQ(subject.status(), Status(AudioVisualizer::Receiving{}));
        trail.run(lastOut + AudioVisualizer::stallDelay + 0.11);
        EXPECT_EQ(trail.statuses, c.expected);
        subject.setActive(false);
        subject.waitForControl();
    }
}

// The server ends every new capture before it hands on anything (a server that keeps
// ending the stream): the restarts that follow one another get no time of their own, so
// the status says the levels stopped in bounded time from the first end, on a sink of
// either pace, and says so once.
TEST_F(AudioVisualizerTest, ACaptureEndedAgainBeforeItsFirstLevelReadsAsWaiting) {
    const struct {
        const char* name;
        std::chrono::milliseconds rendersAhead;
    } cases[] = {{"60 ms", std::chrono::milliseconds(60)}, {"2 s", std::chrono::seconds(2)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSystemAudio sink;
        sink.rendersAhead = c.rendersAhead;
        test::ManualScheduler clock;
        AudioVisualizer subject{sink, clock};
        subject.setActive(true);
        subject.waitForControl();
        test::processPostedEvents();
        StatusTrail trail{clock, subject};
        for (double t = 0; t < 1.0; t += period) {
            trail.run(t);
            sink.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(0.015));
            test::processPostedEvents();
        }
        trail.run(1.1);
        ASSERT_EQ(subject.status(), Status(AudioVisualizer::Receiving{}));
        trail.statuses = {subject.status()};
        const int opensBefore = sink.opens();
        // Each capture ends as soon as it is open, from 1.1 s on, for 8 s.
        sink.endCapture();
        test::processPostedEvents();
        std::optional<double> waitingAt;
        while (toSeconds(clock.now() - trail.start) < 9.1) {
            trail.run(toSeconds(clock.now() - trail.start) + 0.01);
            subject.waitForControl();
            test::processPostedEvents();
            if (sink.running() == 1) {
                sink.endCapture();
                test::processPostedEvents();
            }
            if (!waitingAt && subject.status() == Status(AudioVisualizer::Waiting{}))
                waitingAt = toSeconds(clock.now() - trail.start);
        }
        EXPECT_GE(sink.opens() - opensBefore, 6) << "it was started again and again";
        ASSERT_TRUE(waitingAt.has_value()) << "the status said receiving for 8 s of nothing";
        // The first restart's own allowance, or the sink's piece, and the check's slack.
        const double bound = std::max(AudioVisualizer::restartAllowance,
                                      toSeconds(c.rendersAhead) + AudioVisualizer::stallMargin);
        EXPECT_LE(*waitingAt, 1.1 + bound + 0.2);
        EXPECT_EQ(trail.statuses,
                  (std::vector<Status>{AudioVisualizer::Receiving{}, AudioVisualizer::Waiting{}}));
        EXPECT_FALSE(subject.isReceivingAudio());
        subject.setActive(false);
        subject.waitForControl();
    }
}

// A restart on a sink that renders 2 s at a time leaves the new capture without levels
// until the sink's next piece: the status waits that out, but the bars do not stand on the
// last level meanwhile. They leave it for their own motion half a second after it went
// out, and follow the levels again as they come.
TEST_F(AudioVisualizerTest, TheBarsLeaveALevelThatIsNoLongerFresh) {
    audio.rendersAhead = std::chrono::seconds(2);
    visualizer.addObserver(recorder);
    visualizer.setActive(true);
    settle();
    StatusTrail trail{scheduler, visualizer};
    std::vector<std::pair<double, bool>> live; // (when, isReceivingAudio)
    const auto run = [&](double until) {
        while (toSeconds(scheduler.now() - trail.start) < until) {
            trail.run(toSeconds(scheduler.now() - trail.start) + 0.001);
            if (live.empty() || live.back().second != visualizer.isReceivingAudio())
                live.emplace_back(toSeconds(scheduler.now() - trail.start),
                                  visualizer.isReceivingAudio());
        }
    };
    feedPiece(30, 0);
    run(0.9);
    // Ended with all of the piece heard; the new capture gets its first piece 1.8 s on.
    audio.endCapture();
    test::processPostedEvents();
    settle();
    const double lastOut = 29 * period + middle;
    run(1.0 + 1.8);
    feedPiece(30, 0);
    run(3.5);
    ASSERT_EQ(live.size(), 4u);
    EXPECT_TRUE(live[1].second);
    EXPECT_FALSE(live[2].second);
    EXPECT_GE(live[2].first, lastOut + AudioVisualizer::stallDelay - 0.005);
    EXPECT_LE(live[2].first, lastOut + AudioVisualizer::stallDelay + 0.11)
        << "the bars left the last level when it was no longer fresh";
    EXPECT_TRUE(live[3].second);
    EXPECT_NEAR(live[3].first, 2.8 + middle, 0.005) << "and follow the next piece";
    EXPECT_EQ(trail.statuses,
              (std::vector<Status>{AudioVisualizer::Waiting{}, AudioVisualizer::Receiving{}}))
        << "the status waited out the sink's gap";
}

// While something moves on the views' clock, levels ride on its frames (no wake-up of
// their own). Bars on that clock first draw a level at the frame after it reaches them,
// so it reaches them a frame early: the frame that first draws it is the one nearest to
// when it is heard.
TEST_F(AudioVisualizerTest, TheFrameThatFirstDrawsALevelIsTheOneNearestItsSound) {
    struct Forever final : AnimationTicker {
        bool tick(Instant) override { return true; }
    } moving;
    AnimationClock clock(scheduler);
    AnimationClock::setShared(&clock);
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    auto* bars = new AudioBarsLayerView(4, 14);
    scene.addItem(bars);
    view.show();
    bars->update(AudioBarsLayerView::Mode::live, Qt::white);
    struct Relay final : AudioLevelObserver {
        AudioBarsLayerView* bars;
        int told = 0;
        explicit Relay(AudioBarsLayerView* b) : bars(b) {}
        void audioLevelsChanged(const std::vector<float>& levels) override {
            ++told;
            bars->audioLevelsChanged(levels);
        }
    };
    auto relay = std::make_shared<Relay>(bars);
    test::FakeSystemAudio sound;
    AudioVisualizer subject(sound, scheduler, &clock);
    subject.addObserver(relay);
    subject.setActive(true);
    subject.waitForControl();
    test::processPostedEvents();
    clock.start(&moving);
    const Instant start = scheduler.now();
    const double frame = 1.0 / 60, middle = (1600.0 - 512) / 48000;
    // When bar 1 (300 Hz) is first drawn higher than before, in seconds since `start`.
    std::vector<double> drawn;
    double last = bars->presentedScale(1);
    const auto step = [&] {
        scheduler.advance(0.001);
        if (bars->presentedScale(1) > last + 1e-6 &&
            (drawn.empty() || toSeconds(scheduler.now() - start) - drawn.back() > 0.5 * frame))
            drawn.push_back(toSeconds(scheduler.now() - start));
        last = bars->presentedScale(1);
    };
    // Heard 0.1 s (the 6th frame) and two thirds of a frame later (nearer the 7th) from
    // now; louder the second time, so that the bar goes on rising.
    sound.feed(test::sine(300, 48000, 1600, 0.1f, 2), seconds(0.1 - middle));
    sound.feed(test::sine(300, 48000, 1600, 0.5f, 2), seconds(0.1 + 2 * frame / 3 - middle));
    test::processPostedEvents();
    for (int i = 0; i < 300 && drawn.size() < 2; ++i) {
        step();
        // (The check for levels that stop has a loose time: it shares a frame's wake-up.)
        EXPECT_LE(scheduler.pendingCount(), 2u) << "the frames' task and that check only";
    }
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NEAR(drawn[0], 6 * frame, 0.0011);
    EXPECT_NEAR(drawn[1], 7 * frame, 0.0011);

    // The outputs that follow cross to the main thread without an event of their own: the
    // next frame takes them. One that is due already still goes at once, as the frame would
    // take it too late to draw it.
    struct PostCounter final : QObject {
        int posted = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            posted += watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall;
            return false;
        }
    } posts;
    QCoreApplication::instance()->installEventFilter(&posts);
    const int told = relay->told;
    sound.feed(test::sine(300, 48000, 1600, 0.7f, 2), seconds(0.05 - middle));
    test::processPostedEvents();
    EXPECT_EQ(posts.posted, 0);
    for (int i = 0; i < 100 && relay->told == told; ++i)
        step();
    EXPECT_EQ(relay->told, told + 1);
    sound.feed(test::sine(300, 48000, 1600, 0.3f, 2), seconds(-middle));
    test::processPostedEvents();
    QCoreApplication::instance()->removeEventFilter(&posts);
    EXPECT_EQ(posts.posted, 1);
    EXPECT_EQ(relay->told, told + 2) << "handed on at once";

    // Nothing moves: the scheduler wakes for the level on its own, a frame early, and the
    // bars' first frame comes a frame after they start to move.
    clock.stop(&moving);
    for (int i = 0; i < 300; ++i)
        step();
    ASSERT_FALSE(clock.isRunning());
    sound.feed(std::vector<float>(3200, 0.0f), seconds(0.01 - middle));
    sound.feed(test::sine(300, 48000, 1600, 0.9f, 2), seconds(0.2 - middle));
    test::processPostedEvents();
    const double fed = toSeconds(scheduler.now() - start);
    drawn.clear();
    for (int i = 0; i < 300 && drawn.empty(); ++i)
        step();
    ASSERT_EQ(drawn.size(), 1u);
    // Within the wake-up's slack of 2 ms around it.
    EXPECT_NEAR(drawn[0] - fed, 0.2, 0.0025);
    AnimationClock::setShared(nullptr);
}
