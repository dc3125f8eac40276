// The one short-lived thing the closed notch shows: a level, a track, a mode, a device,
// an agent, a meeting, a notice or a finished timer.
#pragma once

#include "activity/AgentActivity.h"
#include "calendar/Meeting.h"
#include "core/Scheduler.h"
#include "activity/HeadphoneBattery.h"
#include "activity/PowerState.h"

#include <QString>

#include <optional>
#include <variant>

namespace velmora {

struct TransientActivity {
    using PowerState = velmora::PowerState;
    enum class MediaAction { play, pause, next, previous };

    struct Volume {
        float level = 0; // fraction of full scale
        bool isMuted = false;
        bool operator==(const Volume&) const = default;
    };
    struct Brightness {
        float level = 0;
        bool operator==(const Brightness&) const = default;
    };
    struct Media {
        MediaAction action = MediaAction::play;
        QString title;
        QString artist;
        bool operator==(const Media&) const = default;
    };
    struct Focus {
        QString mode;
        bool isOn = false;
        bool operator==(const Focus&) const = default;
    };
    struct Silent {
        bool isOn = false;
        bool operator==(const Silent&) const = default;
    };
    struct Power {
        qint64 percent = 0;
        PowerState state;
        bool operator==(const Power&) const = default;
    };
    struct DeviceConnected {
        QString name;
        QString systemImage;
        std::optional<HeadphoneBattery> battery;
        bool operator==(const DeviceConnected&) const = default;
    };
    struct Theater {
        bool isOn = false;
        bool operator==(const Theater&) const = default;
    };
    struct Notice {
        QString title;
        QString detail;
        QString systemImage;
        bool operator==(const Notice&) const = default;
    };
    struct TimerFinished {
        bool operator==(const TimerFinished&) const = default;
    };

    // The cases in their declared order; the agent and meeting cases carry their
    // records as they are.
    using Value = std::variant<Volume, Brightness, Media, Focus, Silent, Power, DeviceConnected,
                               Theater, AgentActivity, Meeting, Notice, TimerFinished>;
    Value value;

    static TransientActivity volume(float level, bool isMuted) { return {Volume{level, isMuted}}; }
    static TransientActivity brightness(float level) { return {Brightness{level}}; }
    static TransientActivity media(MediaAction action, QString title, QString artist) {
        return {Media{action, std::move(title), std::move(artist)}};
    }
    static TransientActivity focus(QString mode, bool isOn) {
        return {Focus{std::move(mode), isOn}};
    }
    static TransientActivity silent(bool isOn) { return {Silent{isOn}}; }
    static TransientActivity power(qint64 percent, PowerState state) {
        return {Power{percent, state}};
    }
    static TransientActivity deviceConnected(QString name, QString systemImage,
                                             std::optional<HeadphoneBattery> battery) {
        return {DeviceConnected{std::move(name), std::move(systemImage), battery}};
    }
    static TransientActivity theater(bool isOn) { return {Theater{isOn}}; }
    static TransientActivity agent(AgentActivity activity) { return {std::move(activity)}; }
    static TransientActivity meeting(Meeting meeting) { return {std::move(meeting)}; }
    static TransientActivity notice(QString title, QString detail, QString systemImage) {
        return {Notice{std::move(title), std::move(detail), std::move(systemImage)}};
    }
    static TransientActivity timerFinished() { return {TimerFinished{}}; }

    // The payload of one case, or null when the activity is of another case.
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    // Same case, whatever the payloads.
    bool isSameCase(const TransientActivity& other) const {
        return value.index() == other.value.index();
    }

    // How long the activity stays on screen.
    Duration duration() const;

    // Memberwise: same case and equal payloads (a NaN level equals nothing).
    bool operator==(const TransientActivity&) const = default;
};

} // namespace velmora
