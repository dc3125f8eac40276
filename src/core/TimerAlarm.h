// The timer's alarm: plays the end sound once, three times or until stopped, with a
// fixed gap between plays. At most one alarm rings at a time.
#pragma once

#include "core/RawEnum.h"

#include <QString>

#include <array>
#include <string_view>

namespace velmora {

class Scheduler;

struct TimerAlarm {
    enum class Ring { once, thrice, untilStopped };

    TimerAlarm() = delete;

    // Stops any ringing alarm; then, unless the name is empty, rings the sound of that
    // name as the mode says, the first play on the next turn of the main loop.
    static void start(const QString& sound, Ring ring);
    // Silences a ringing alarm; no further play happens.
    static void stop();
    static bool isRinging();

    // The clock the gaps are waited on (the boot-time scheduler when null). Stops a
    // ringing alarm, whose wait belongs to the previous scheduler.
    static void setScheduler(Scheduler* scheduler);
};

template <>
struct RawEnumTraits<TimerAlarm::Ring> {
    static constexpr std::array<std::pair<TimerAlarm::Ring, std::string_view>, 3> table{{
        {TimerAlarm::Ring::once, "once"},
        {TimerAlarm::Ring::thrice, "thrice"},
        {TimerAlarm::Ring::untilStopped, "untilStopped"},
    }};
};

} // namespace velmora
