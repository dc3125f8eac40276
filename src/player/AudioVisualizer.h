// The one long-lived service behind the audio bars: owns the system audio tap while the
// live visualizer is wanted, reports what it is doing, and hands every set of band
// levels to every registered bar view. Main thread only.
#pragma once

#include "core/Observable.h"
#include "core/Scheduler.h"
#include "core/SerialQueue.h"
#include "platform/SystemAudio.h"
#include "player/SpectrumAnalyzer.h"

#include <QString>

#include <deque>
#include <mutex>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

class AnimationClock;
class SystemAudioTap;

// A view that receives band levels: four values 0...1, bass first, on the main thread.
class AudioLevelObserver {
public:
    virtual ~AudioLevelObserver() = default;
    virtual void audioLevelsChanged(const std::vector<float>& levels) = 0;
};

class AudioVisualizer final {
public:
    struct Failed {
        QString text; // the tap's failure description
        bool operator==(const Failed&) const = default;
    };
    struct Off {
        bool operator==(const Off&) const = default;
    };
    struct Waiting {
        bool operator==(const Waiting&) const = default;
    };
    struct Receiving {
        bool operator==(const Receiving&) const = default;
    };
    struct Silent {
        bool operator==(const Silent&) const = default;
    };
    // The system has no way to tap its output. Every Linux sound server can be asked,
    // so nothing here reports it; a server that cannot be reached is `Failed`.
    struct Unsupported {
        bool operator==(const Unsupported&) const = default;
    };
    // Off first: a default Status is off.
    using Status = std::variant<Off, Failed, Waiting, Receiving, Silent, Unsupported>;

    // Silent blocks within this time after the last signal keep `Receiving`.
    static constexpr double silenceDelay = 2.0;
    // Levels are handed on when their sound is heard, at most this long after they come:
    // a sound server's report of more is not believed.
    static constexpr double longestDelay = 5.0;
    // A capture that ends by itself is started again; one that ends within this time of
    // the last such restart waits as long first, so a server that keeps ending it is not
    // asked again and again.
    static constexpr double restartPause = 1.0;
    // Levels come about 30 times a second while a capture delivers: when none has been
    // handed on for this long and none waits, they have stopped, and the status and the
    // bars say so instead of standing on the last one. A sink that renders far ahead
    // hands its sound on a piece at a time, and a capture started anew on it gets little
    // or nothing until the piece after the next: there the gap is normal up to a piece,
    // and the levels have stopped only after that piece and `stallMargin` more. How long
    // a piece is the sound server tells (as it changes, while the capture runs), and shows
    // in how far ahead of their sound levels have come lately. A capture that starts, and a
    // sink that changes its pace, may go a piece of the pace before without levels, counted
    // from then. The bars show live levels only while they are fresh: when none has gone
    // out for `stallDelay`, whatever the sink's pace, they leave the last one for their own
    // motion until the next level, while the status may still wait out the sink's piece.
    static constexpr double stallDelay = 0.5;
    static constexpr double stallMargin = 0.25;
    // A capture started anew after the server ended the one before has this long from the
    // end (the first end, where captures end again before their first output) to open and
    // hand on its first output before its levels count as stopped: its own start (a new
    // connection and stream, which the server links to the sink) is no stop of the sound,
    // and takes hundreds of milliseconds on a loaded machine.
    static constexpr double restartAllowance = 1.5;

    // `clock`: the views' animation clock. While something moves on it, levels wait for its
    // frames instead of waking the process on their own: a level reaches the bars at the
    // first frame at or after its sound is heard, which is when it would show anyway.
    explicit AudioVisualizer(SystemAudio& audio = SystemAudio::platform(),
                             Scheduler& scheduler = BootTimeScheduler::shared(),
                             AnimationClock* clock = nullptr);
    ~AudioVisualizer();
    AudioVisualizer(const AudioVisualizer&) = delete;
    AudioVisualizer& operator=(const AudioVisualizer&) = delete;

    const Status& status() const { return m_status.get(); }
    bool isReceivingAudio() const { return m_isReceivingAudio.get(); }
    // Whether the owner wants the visualizer on (not observed).
    bool isActive() const { return m_isActive; }

    // Switches the visualizer on (a new tap, status `Waiting`) or off (the tap stops,
    // status `Off`); a call that changes nothing does nothing.
    void setActive(bool active);

    // Held weakly: a released observer drops out by itself.
    void addObserver(const std::shared_ptr<AudioLevelObserver>& observer);

    // Blocks until the control queue has run what was scheduled on it so far.
    void waitForControl();

private:
    void setStatus(Status status) { m_status.set(std::move(status)); }
    // Starts a new tap on the control queue; the status becomes `Waiting`, unless it is
    // kept (levels of the capture before still go on).
    void startTap(bool keepStatus = false);
    // Stops the held tap on the control queue, discards a start still under way and
    // clears the receiving flag. Leaves the status alone. The levels waiting for their
    // sound go too, unless they are kept (a capture that the server ended): then the flag
    // stays while they go on.
    enum class KeepLevels { none, waiting };
    void stopTap(KeepLevels keep = KeepLevels::none);
    // Forgets the levels waiting for their sound and the check for levels that stop.
    void dropLevels();
    // An output reaches the observers when its sound is heard (`heardAt`), or at once when
    // that is at most `early` after the time it goes out.
    void receive(const SpectrumAnalyzer::Output& output, Instant heardAt, Duration early);
    // Hands on what is heard by `now + early`.
    void deliverDue(Duration early = Duration::zero());
    // Waits for the first pending output's time: on the clock's frames while they come.
    void waitForNext();
    void deliver(const SpectrumAnalyzer::Output& output);
    // Checks, a stall window after the last output went out, whether the levels stopped.
    void watchForStall();
    // How long no output may go out before the levels count as stopped: `stallDelay`, or
    // longer where the sink renders far ahead (see `stallMargin`).
    Duration stallWindow() const;
    // When the levels count as stopped if no output goes out before.
    Instant stallDeadline() const;
    // The levels do not count as stopped before `until`.
    void allowGap(Instant until);
    // Sets the receiving flag, and ends a pause of the bars for a gap.
    void setReceiving(bool receiving);
    // The running capture's sink renders as far ahead as `rendersAhead` from now on.
    void paceChanged(Duration rendersAhead);
    // Keeps in mind how far ahead of its sound an output came.
    void noteAhead(Duration ahead);
    void captureEnded();
    void defaultOutputChanged();
    // Takes the outputs the capture's thread has left (see `receive` for `early`), then has
    // the frames take them while the clock's frames come anyway.
    void collect(Duration early);
    void collectAtFrames();
    // Has the main thread collect; callable from any thread.
    static void postCollection(AudioVisualizer* self, const std::weak_ptr<int>& life);

    SystemAudio& m_audio;
    Scheduler& m_scheduler;
    AnimationClock* m_clock;
    Observable<Status> m_status;
    Observable<bool> m_isReceivingAudio{false};
    std::shared_ptr<SystemAudioTap> m_tap;
    bool m_isActive = false;
    SerialQueue m_control{QStringLiteral("com.tarrow.velmora.audio-control")};
    int m_generation = 0;
    std::optional<Instant> m_lastSignal; // none: the distant past
    std::vector<std::weak_ptr<AudioLevelObserver>> m_observers;
    // Outputs of the running tap waiting for their sound to be heard, earliest first.
    std::deque<std::pair<Instant, SpectrumAnalyzer::Output>> m_pending;
    // The time of the last level kept from a capture that ended by itself: the next
    // capture's levels begin after it.
    std::optional<Instant> m_keptUntil;
    // Outputs on their way from the capture's thread. While the clock's frames take them
    // (`framesCollect`), an output wakes nobody; otherwise the first one posts a collection.
    struct Arrival {
        int generation;
        SpectrumAnalyzer::Output output;
        Instant heardAt;
        Duration ahead; // from its coming to `heardAt`
    };
    struct Inbox {
        std::mutex mutex;
        std::vector<Arrival> arrivals;
        bool framesCollect = false;
        bool posted = false;
    };
    std::shared_ptr<Inbox> m_inbox = std::make_shared<Inbox>();
    bool m_collecting = false;
    ScheduledTask m_delivery;
    bool m_waitingForFrame = false;
    std::optional<Instant> m_lastDelivery;
    // When an output last went out (what the bars show), and whether the bars left their
    // live levels for a gap while the status stays.
    std::optional<Instant> m_lastShown;
    bool m_barsPaused = false;
    // While a capture started anew after the server ended the one before has not handed on
    // an output: until when its levels do not count as stopped (from the first such end).
    std::optional<Instant> m_firstOutputBy;
    ScheduledTask m_stallWatch;
    // The farthest ahead of their sound outputs came, in the span of `longestDelay` that
    // began at `m_aheadSince` and in the one before it: what the sink renders ahead of
    // late. Kept across a capture that the server ended, as its levels are.
    Duration m_ahead{}, m_aheadBefore{};
    std::optional<Instant> m_aheadSince;
    // How far ahead the capture's sink renders, as the sound server tells it (zero where it
    // does not say); the capture before's until a capture that replaces it has started.
    Duration m_rendersAhead{};
    // The levels do not count as stopped before this (a capture started, a sink changed its
    // pace).
    std::optional<Instant> m_quietUntil;
    std::optional<Instant> m_lastRestart;
    ScheduledTask m_restart;
    std::unique_ptr<AudioListener> m_outputListener;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
