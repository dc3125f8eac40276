#include "player/AudioVisualizer.h"

#include "core/MainThread.h"
#include "player/SystemAudioTap.h"
#include "ui/AnimationClock.h"

#include <algorithm>

namespace velmora {

namespace {

// A frame at 60 Hz, and half of one.
constexpr Duration frame = std::chrono::microseconds(16667);
constexpr Duration halfFrame = std::chrono::microseconds(8333);

// Views on the clock draw a level from the frame after the one it reaches them in (that
// frame's motion starts where the bars stand, and a clock at rest gives its first frame a
// frame after the motion starts), so it goes to them a frame before its sound is heard:
// the frame that first draws it is then the one nearest to the sound.
Duration leadFor(const AnimationClock* clock) {
    return clock ? frame : Duration::zero();
}
// How far from its time a level may be handed on to share a wake-up with other work.
constexpr Duration halfSlack = std::chrono::milliseconds(2);
// How late the check for stopped levels may come.
constexpr Duration stallSlack = std::chrono::milliseconds(100);

} // namespace

AudioVisualizer::AudioVisualizer(SystemAudio& audio, Scheduler& scheduler, AnimationClock* clock)
    : m_audio(audio)
    , m_scheduler(scheduler)
    , m_clock(clock) {
    // Restarts a running tap on the new default output. Registered for our whole life.
    m_outputListener = m_audio.watchDefaultOutput([this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        defaultOutputChanged();
    });
}

AudioVisualizer::~AudioVisualizer() = default;

void AudioVisualizer::defaultOutputChanged() {
    if (!m_isActive) return;
    stopTap();
    startTap();
}

void AudioVisualizer::setActive(bool active) {
    if (active == m_isActive) return;
    m_isActive = active;
    if (active) {
        startTap();
    } else {
        stopTap();
        setStatus(Off{});
    }
}

void AudioVisualizer::startTap(bool keepStatus) {
    m_restart.cancel();
    const int generation = ++m_generation;
    std::weak_ptr<int> life = m_life;
    Scheduler* scheduler = &m_scheduler;
    auto tap = std::make_shared<SystemAudioTap>(
        // On the capture's thread: the time it is heard is taken there, before the hop.
        [this, life, generation, scheduler, inbox = m_inbox, lead = leadFor(m_clock)](
            const SpectrumAnalyzer::Output& output, Duration heardIn) {
            const Duration delay = std::clamp(heardIn, Duration::zero(), seconds(longestDelay));
            const Instant heardAt = scheduler->now() + delay;
            // One due already goes at once, as it would have gone between frames: the next
            // frame would take it too late for that frame to draw it.
            const bool due = delay <= lead;
            bool post = false;
            {
                std::lock_guard lock(inbox->mutex);
                inbox->arrivals.push_back({generation, output, heardAt, delay});
                post = (!inbox->framesCollect || due) && !std::exchange(inbox->posted, true);
            }
            if (post) postCollection(this, life);
        },
        m_audio,
        [this, life, generation] {
            postToMain([this, life, generation] {
                if (!life.expired() && generation == m_generation) captureEnded();
            });
        },
        // The newest value is read on the main thread, so that word of a change that came
        // before the start's result cannot undo it.
        [this, life, generation](std::chrono::nanoseconds) {
            postToMain([this, life, generation] {
                if (!life.expired() && generation == m_generation && m_tap)
                    paceChanged(m_tap->rendersAhead());
            });
        });
    if (!keepStatus) setStatus(Waiting{});
    // A restart after the server ended the capture: the gap until the new capture's first
    // output is the restart's own (see `restartAllowance`). One that follows a restart
    // whose capture ended before its first output gets no time of its own: the gap counts
    // from the first end, so a server that keeps ending the capture reads as stopped.
    const bool again = keepStatus && m_firstOutputBy.has_value();
    if (keepStatus && !again) m_firstOutputBy = m_scheduler.now() + seconds(restartAllowance);
    m_control.async([this, life, tap, generation, keepStatus, again] {
        std::optional<QString> failure;
        if (auto started = tap->start(); !started) failure = started.error().description();
        postToMain([this, life, tap, generation, failure, keepStatus, again] {
            if (life.expired()) return; // the tap stops as it is released
            if (generation != m_generation || !m_isActive) {
                // Stale: a stop or a newer start came in between.
                m_control.async([tap] { tap->stop(); });
                return;
            }
            if (failure) {
                // Nothing is captured: levels kept from an ended capture go too, and the
                // bars leave the live motion those levels had kept.
                dropLevels();
                setReceiving(false);
                setStatus(Failed{*failure});
            } else {
                m_tap = tap;
                // A capture started anew after the server ended the one before goes on
                // where that one left off: silence at its start is silence only once the
                // pause since the last signal is, as at any gap (PipeWire hands a new
                // capture a quantum of silence first, which had read "no sound arriving"
                // at every such restart).
                if (!keepStatus) m_lastSignal.reset();
                m_rendersAhead = std::min(Duration(tap->rendersAhead()), seconds(longestDelay));
                // A sink that renders in long pieces hands a new capture a little at its
                // next piece and the rest from the piece after: up to a piece without
                // levels, counted from now, however long ago the last level went out (a
                // capture the server ended while the one before waited for its piece);
                // a restart after one that handed on nothing has had that piece already.
                if (!again) allowGap(m_scheduler.now() + stallWindow());
            }
        });
    });
}

void AudioVisualizer::stopTap(KeepLevels keep) {
    ++m_generation;
    if (m_tap) m_control.async([tap = m_tap] { tap->stop(); });
    m_tap.reset();
    m_restart.cancel();
    // Kept: what is still to be heard goes out at its time, and the check for levels that
    // stop goes on from the last one that went out.
    const bool kept = keep == KeepLevels::waiting;
    if (!kept)
        dropLevels();
    else if (!m_pending.empty())
        m_keptUntil = m_pending.back().first; // sound still to be heard, as it was placed
    if (keep == KeepLevels::none) {
        // The next capture may be of another sink, or of one at another pace.
        m_ahead = m_aheadBefore = Duration::zero();
        m_aheadSince.reset();
        m_rendersAhead = Duration::zero();
    }
    if (!kept) setReceiving(false);
}

void AudioVisualizer::setReceiving(bool receiving) {
    m_barsPaused = false;
    m_isReceivingAudio.set(receiving);
}

void AudioVisualizer::dropLevels() {
    m_pending.clear();
    m_keptUntil.reset();
    m_delivery.cancel();
    m_stallWatch.cancel();
    m_lastDelivery.reset();
    m_lastShown.reset();
    m_quietUntil.reset();
    m_firstOutputBy.reset();
}

void AudioVisualizer::captureEnded() {
    // The server ended the stream but not the connection (or the connection went, which
    // the output's watch tells too), and a new tap starts. What the capture analyzed
    // before it ended is still to be heard (a sink that renders far ahead may have handed
    // on seconds of it): it goes on to the bars at its time, so the levels go on while the
    // new capture waits for the sink's next piece. The status and the bars' live motion
    // stay: they leave "receiving" only if no level goes out for the stall window, as at
    // any other gap (the new capture of a sink that renders 2 s at a time may get nothing
    // for up to a piece even where nothing was left to hear).
    if (!m_isActive) return;
    collect(Duration::zero());
    stopTap(KeepLevels::waiting);
    const Instant now = m_scheduler.now();
    if (m_lastRestart && now - *m_lastRestart < seconds(restartPause)) {
        m_restart = m_scheduler.after(seconds(restartPause), [this] {
            m_lastRestart = m_scheduler.now();
            startTap(true);
        });
        return;
    }
    m_lastRestart = now;
    startTap(true);
}

void AudioVisualizer::collect(Duration early) {
    std::vector<Arrival> arrived;
    {
        std::lock_guard lock(m_inbox->mutex);
        arrived.swap(m_inbox->arrivals);
        m_inbox->posted = false;
    }
    for (const Arrival& arrival : arrived) {
        if (arrival.generation != m_generation) continue;
        noteAhead(arrival.ahead);
        receive(arrival.output, arrival.heardAt, early);
    }
    collectAtFrames();
}

void AudioVisualizer::postCollection(AudioVisualizer* self, const std::weak_ptr<int>& life) {
    postToMain([self, life] {
        if (!life.expired()) self->collect(Duration::zero());
    });
}

void AudioVisualizer::collectAtFrames() {
    // Outputs come 30 times a second and frames 60 while something moves: a frame takes
    // what has come since the one before, in time for the first frame that may draw it,
    // and the outputs cost the main thread no wake-up of their own. Once nothing moves,
    // each output is posted again, and so is what came meanwhile. The frames take the
    // outputs only while one of them is asked for, so none is left waiting for a frame
    // that never comes.
    if (m_collecting) return;
    if (!m_clock || !m_tap || m_clock->activeCount() == 0) {
        bool post = false;
        {
            std::lock_guard lock(m_inbox->mutex);
            m_inbox->framesCollect = false;
            post = !m_inbox->arrivals.empty() && !std::exchange(m_inbox->posted, true);
        }
        if (post) postCollection(this, m_life);
        return;
    }
    m_collecting = true;
    {
        std::lock_guard lock(m_inbox->mutex);
        m_inbox->framesCollect = true;
    }
    m_clock->atNextFrame([this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        m_collecting = false;
        // What this frame takes goes as the frame's own delivery of waiting levels would.
        collect(halfFrame);
    });
}

void AudioVisualizer::receive(const SpectrumAnalyzer::Output& output, Instant heardAt,
                              Duration early) {
    if (!m_isActive || !m_tap) return;
    // Levels kept from the capture before this one describe the sound up to their end: a
    // new capture's first piece may reach back into it (a sink hands a new capture the
    // little it renders at once), and is not handed on twice.
    if (m_keptUntil) {
        if (heardAt <= *m_keptUntil) return;
        m_keptUntil.reset();
    }
    if (m_firstOutputBy) {
        // The restarted capture hands on its levels: from now on they stop as any do, and
        // the check for that counts from here, not from the end of the allowance.
        m_firstOutputBy.reset();
        m_stallWatch.cancel();
        watchForStall();
    }
    // The outputs of one delivery come at once; each waits for its sound. Their order
    // stays that of the sound. Where the server's timing moved back, the newer timing
    // holds: what still waits for a later time goes with this output instead, so that a
    // placement that was late never holds back the levels that follow it.
    const bool frontMoves = !m_pending.empty() && m_pending.front().first > heardAt;
    for (auto it = m_pending.rbegin(); it != m_pending.rend() && it->first > heardAt; ++it)
        it->first = heardAt;
    m_pending.emplace_back(heardAt, output);
    const Duration due = leadFor(m_clock) + early;
    if (heardAt <= m_scheduler.now() + due) {
        deliverDue(due); // this one, and all that waited before it
        return;
    }
    if (m_pending.size() == 1 || frontMoves) waitForNext();
}

void AudioVisualizer::deliverDue(Duration early) {
    const Instant now = m_scheduler.now();
    while (!m_pending.empty() && m_pending.front().first <= now + early) {
        const SpectrumAnalyzer::Output output = std::move(m_pending.front().second);
        m_pending.pop_front();
        deliver(output);
        if (!m_isActive) return; // an observer stopped it
    }
    waitForNext();
}

void AudioVisualizer::waitForNext() {
    m_delivery.cancel();
    if (m_pending.empty() || m_waitingForFrame) return;
    const Duration lead = leadFor(m_clock);
    if (m_clock && m_clock->activeCount() > 0) {
        // Frames come anyway while something moves: each delivers what is drawn first by
        // the next frame, within half a frame of its sound. Once nothing moves, the
        // scheduler takes over.
        m_waitingForFrame = true;
        m_clock->atNextFrame([this, lead, life = std::weak_ptr<int>(m_life)] {
            if (life.expired()) return;
            m_waitingForFrame = false;
            deliverDue(lead + halfFrame);
        });
        return;
    }
    // A few milliseconds of slack let the wake-up share one that happens anyway. The slack
    // lies on both sides of the time the sound is heard: a wake-up of its own comes at the
    // end of it, and slack all after that time would hand every level on that much late.
    // (A clock at rest gives its first frame a frame after the motion starts.)
    m_delivery = m_scheduler.at(m_pending.front().first - lead - halfSlack, 2 * halfSlack,
                                [this, lead] { deliverDue(lead + halfSlack); });
}

void AudioVisualizer::deliver(const SpectrumAnalyzer::Output& output) {
    const Instant now = m_scheduler.now();
    m_lastDelivery = now;
    m_lastShown = now;
    const bool wasLive = m_isReceivingAudio.peek();
    if (output.hasSignal) {
        m_lastSignal = now;
        setStatus(Receiving{});
        setReceiving(true);
    } else {
        // Levels that go on after a gap the status waited out: the bars follow them again,
        // as they follow silence after sound.
        if (m_barsPaused) setReceiving(true);
        if (std::holds_alternative<Waiting>(m_status.peek()) || !m_lastSignal ||
            now - *m_lastSignal > seconds(silenceDelay))
            setStatus(Silent{});
    }
    // Bars that turn live are watched from here for levels that are no longer fresh.
    if (!m_stallWatch.isPending() || (!wasLive && m_isReceivingAudio.peek())) {
        m_stallWatch.cancel();
        watchForStall();
    }
    // Copy first: an observer may register another while being told.
    const auto observers = m_observers;
    for (const auto& weak : observers)
        if (auto observer = weak.lock()) observer->audioLevelsChanged(output.levels);
    std::erase_if(m_observers, [](const auto& weak) { return weak.expired(); });
}

void AudioVisualizer::watchForStall() {
    // One check a gap after the last output, not one per output: the check moves on by
    // itself while they come. Its time is loose, so that it shares a wake-up with others.
    if (!m_lastDelivery) return;
    Instant at = stallDeadline();
    // Once passed, the bars' own pause is no time to check again at: levels that have come
    // but wait for a busy main thread to take them would have the check run over and over
    // at once, and the main thread would never get to them.
    const Instant barsPauseAt = m_lastShown ? *m_lastShown + seconds(stallDelay) : at;
    if (m_isReceivingAudio.peek() && barsPauseAt > m_scheduler.now())
        at = std::min(at, barsPauseAt);
    m_stallWatch = m_scheduler.at(at, stallSlack, [this] {
        if (!m_isActive || !m_lastDelivery) return;
        bool arriving = false;
        {
            std::lock_guard lock(m_inbox->mutex);
            arriving = !m_inbox->arrivals.empty();
        }
        const Instant now = m_scheduler.now();
        // No fresh level for the bars: they leave the last one (whose sound is long gone)
        // for their own motion, also while the status waits out a gap of the sink's pace.
        if (!arriving && m_isReceivingAudio.peek() && m_lastShown &&
            now - *m_lastShown >= seconds(stallDelay)) {
            m_isReceivingAudio.set(false);
            m_barsPaused = true;
        }
        if (arriving || !m_pending.empty() || now < stallDeadline()) {
            if (arriving || !m_pending.empty()) m_lastDelivery = now;
            watchForStall();
            return;
        }
        // Nothing comes: not receiving (the bars leave their frozen live levels) until the
        // next output; the last signal still counts for the pause that keeps "receiving".
        m_lastDelivery.reset();
        setReceiving(false);
        setStatus(Waiting{});
    });
}

Duration AudioVisualizer::stallWindow() const {
    const Duration ahead = std::max({m_rendersAhead, m_ahead, m_aheadBefore});
    return std::max(seconds(stallDelay), ahead + seconds(stallMargin));
}

Instant AudioVisualizer::stallDeadline() const {
    const Instant deadline = m_lastDelivery ? *m_lastDelivery + stallWindow() : m_scheduler.now();
    return std::max(
        {deadline, m_quietUntil.value_or(deadline), m_firstOutputBy.value_or(deadline)});
}

void AudioVisualizer::allowGap(Instant until) {
    // A check already set for earlier finds the gap allowed and waits on.
    m_quietUntil = m_quietUntil ? std::max(*m_quietUntil, until) : until;
}

void AudioVisualizer::paceChanged(Duration rendersAhead) {
    rendersAhead = std::min(rendersAhead, seconds(longestDelay));
    if (rendersAhead == m_rendersAhead) return;
    // A player came or went. What the sink rendered at its former pace may still be all
    // there is until its next piece: that may take as long as the former pace allowed,
    // from now. After that the new pace alone holds: how far ahead levels came before
    // described the former one (a capture opened on an idle sink that renders 2 s ahead,
    // before a player asking 60 ms started, kept a 2.25 s window for 5 to 10 s).
    allowGap(m_scheduler.now() + stallWindow());
    m_rendersAhead = rendersAhead;
    m_ahead = m_aheadBefore = Duration::zero();
    m_aheadSince.reset();
}

void AudioVisualizer::noteAhead(Duration ahead) {
    // Two spans of `longestDelay`: what came ahead lately is remembered for one to two of
    // them, longer than a piece a sink's timing is believed for.
    const Instant now = m_scheduler.now();
    if (!m_aheadSince || now - *m_aheadSince >= seconds(longestDelay)) {
        const bool lastSpan = m_aheadSince && now - *m_aheadSince < 2 * seconds(longestDelay);
        m_aheadBefore = lastSpan ? m_ahead : Duration::zero();
        m_ahead = Duration::zero();
        m_aheadSince = now;
    }
    m_ahead = std::max(m_ahead, ahead);
}

void AudioVisualizer::addObserver(const std::shared_ptr<AudioLevelObserver>& observer) {
    std::erase_if(m_observers, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : m_observers)
        if (weak.lock() == observer) return;
    m_observers.push_back(observer);
}

void AudioVisualizer::waitForControl() {
    m_control.sync([] {});
}

} // namespace velmora
