/*
 * Rings the alarm as a chain of scheduled plays: start() queues the first, and ringOnce() plays
 * the sound, counts it and queues the next until the mode's count is reached. One static state is
 * shared by all calls, and its Ringing object exists exactly while an alarm is on.
 */
#include "core/TimerAlarm.h"

#include "platform/AgentDoneSound.h"
#include "core/Scheduler.h"

#include <memory>

namespace velmora {

namespace {

constexpr double gap = 1.6;

struct Ringing {
    QString sound;
    TimerAlarm::Ring ring;
    int count = 0;
    // The pending step: the first play, or the wait after a play.
    ScheduledTask next;
};

struct AlarmState {
    Scheduler* scheduler = nullptr;
    std::unique_ptr<Ringing> ringing;

    Scheduler& clock() { return scheduler ? *scheduler : BootTimeScheduler::shared(); }
};

AlarmState& alarm() {
    static AlarmState state;
    return state;
}

// Called after the count is raised: with thrice, counts 1 and 2 go on and 3 ends the alarm.
bool isLastPlay(const Ringing& ringing) {
    switch (ringing.ring) {
    case TimerAlarm::Ring::once:
        return ringing.count >= 1;
    case TimerAlarm::Ring::thrice:
        return ringing.count >= 3;
    case TimerAlarm::Ring::untilStopped:
        return false;
    }
    return true;
}

void ringOnce() {
    auto& state = alarm();
    Ringing& ringing = *state.ringing;
    AgentDoneSound::play(ringing.sound);
    ++ringing.count;
    if (isLastPlay(ringing)) {
        // This destroys what the reference points to, so nothing may use it afterwards.
        state.ringing.reset();
        return;
    }
    ringing.next = state.clock().after(seconds(gap), ringOnce);
}

} // namespace

void TimerAlarm::start(const QString& sound, Ring ring) {
    stop();
    // An empty sound still ends the previous alarm.
    if (sound.isEmpty()) return;
    auto& state = alarm();
    state.ringing = std::make_unique<Ringing>(Ringing{sound, ring, 0, {}});
    state.ringing->next = state.clock().after(Duration::zero(), ringOnce);
}

void TimerAlarm::stop() {
    alarm().ringing.reset();
}

bool TimerAlarm::isRinging() {
    return alarm().ringing != nullptr;
}

void TimerAlarm::setScheduler(Scheduler* scheduler) {
    // Stopping first keeps one alarm from spanning two schedulers; null selects the boot-time one.
    stop();
    alarm().scheduler = scheduler;
}

} // namespace velmora
