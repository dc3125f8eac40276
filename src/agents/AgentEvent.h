// One hook event of one coding-agent session, as the app understands it.
#pragma once

#include "activity/CodingAgent.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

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

    // What an event is made of, read from a hook's payload: its text values as they are
    // (nothing when missing or not text), its free texts already cleaned by line(), and
    // whether "tool_input" is an object.
    struct Fields {
        std::optional<QString> name; // "hook_event_name"
        std::optional<QString> session;
        std::optional<QString> folder;
        std::optional<QString> transcript;
        std::optional<QString> notificationType;
        std::optional<QString> toolName;
        std::optional<QString> prompt;  // cleaned
        std::optional<QString> message; // cleaned
        std::optional<QString> answer;  // "last_assistant_message", cleaned
        std::optional<QString> command; // "command" of "tool_input", cleaned
        static Fields of(const QJsonObject& payload);
    };

    // The event a hook's payload describes; nothing when its hook event name is missing
    // or not one the app understands. The agent comes from the message, not the payload.
    static std::optional<AgentEvent> make(CodingAgent agent, const QJsonObject& payload);
    static std::optional<AgentEvent> make(CodingAgent agent, const Fields& fields);

    // Free text as one short line: the first line with something visible, white space
    // collapsed, at most 140 characters. Nothing for a missing, non-text or blank value.
    static std::optional<QString> line(const QJsonValue& value);

    // line() of a text of which `text` is the beginning (all of it when `isWhole`), so
    // that a long text need not be read whole. `settled` is false when more of the text
    // is needed to tell the line.
    struct PartialLine {
        bool settled = false;
        std::optional<QString> line;
    };
    static PartialLine line(QStringView text, bool isWhole);

    // The kind's name without its payload ("needsInput", "finished", ...), for logs.
    static QString kindName(const Kind& kind);

private:
    static std::optional<Kind> kindOf(const QString& name, const Fields& fields);
    static std::optional<QString> permission(const Fields& fields);
};

} // namespace velmora
