// One hook event of one coding-agent session, as the app understands it.
#pragma once

#include "agents/CodingAgent.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace velmora {

struct AgentEvent {
    // The agent waits for the user: why, and whether it is merely idle at its prompt.
    struct NeedsInput {
        std::optional<QString> reason;
        bool isIdle; // no initialiser, so that Kind stays default-constructible; {} gives false
        bool operator==(const NeedsInput&) const = default;
    };
    // The agent finished its turn, with its last answer on one line when there is one.
    struct Finished {
        std::optional<QString> answer;
        bool operator==(const Finished&) const = default;
    };
    // The user submitted a prompt; the agent is working.
    struct Working {
        bool operator==(const Working&) const = default;
    };
    // The session ended or was interrupted.
    struct Ended {
        bool operator==(const Ended&) const = default;
    };
    using Kind = std::variant<NeedsInput, Finished, Working, Ended>;

    CodingAgent agent = CodingAgent::claude;
    QString session;
    QString project;
    std::optional<QString> folder;
    std::optional<QString> prompt;
    std::optional<QString> transcript;
    Kind kind;

    bool operator==(const AgentEvent&) const = default;

    // The event a hook's payload describes; nothing when its hook event name is missing
    // or not one the app understands. The agent comes from the message, not the payload.
    static std::optional<AgentEvent> make(CodingAgent agent, const QJsonObject& payload);

    // Free text as one short line: the first line with something visible, white space
    // collapsed, at most 140 characters. Nothing for a missing, non-text or blank value.
    static std::optional<QString> line(const QJsonValue& value);

    // The kind's name without its payload ("needsInput", "finished", ...), for logs.
    static QString kindName(const Kind& kind);

private:
    static std::optional<Kind> kindOf(const QString& name, const QJsonObject& payload);
    static std::optional<QString> permission(const QJsonObject& payload);
};

} // namespace velmora
