// What the closed notch shows for a coding agent: it needs the user, or it is done.
#pragma once

#include "activity/CodingAgent.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <variant>

namespace velmora {

struct AgentActivity {
    struct NeedsInput {
        // Why the agent waits; none for a plain "your turn".
        std::optional<QString> reason;
        bool operator==(const NeedsInput&) const = default;
    };
    struct Done {
        std::optional<QString> answer;
        // Length of the turn in seconds.
        std::optional<double> duration;
        bool operator==(const Done&) const = default;
    };
    using State = std::variant<NeedsInput, Done>;

    CodingAgent agent = CodingAgent::claude;
    QString project;
    State state;

    // The line under the agent's name: the project and what the agent has to say,
    // joined by " · " ("app · Waiting for you", "app · 2m 5s").
    QString detail(const QLocale& locale = QLocale()) const;

    // A turn's length in abbreviated units of the locale ("1h 2m", "2m 5s", "1s"):
    // hours and minutes from an hour on, minutes and seconds from a minute on, else
    // seconds; whole seconds, at least one.
    static QString formatDuration(double seconds, const QLocale& locale = QLocale());

    bool operator==(const AgentActivity&) const = default;
};

} // namespace velmora
