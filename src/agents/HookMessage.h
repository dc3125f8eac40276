// Reading a hook message fast enough for payloads of a mebibyte.
//
// A hook message is the agent's name on a line of its own, then one JSON object. Qt's
// JSON parser takes milliseconds for a long prompt (far more when it holds escaped line
// breaks), and only a few short fields of the payload make the event. So the payload is
// checked by a strict JSON reader of our own that keeps where each value lies, and only
// the fields of the event are decoded; a long free text only as far as its first line.
// Anything outside the strict reader's JSON (a byte-order mark, unescaped control
// characters, exponents, lenient escapes) goes to Qt's parser, so a message is taken
// exactly when Qt's parser would take it.
#pragma once

#include "agents/AgentEvent.h"
#include "agents/CodingAgent.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace velmora {

struct HookMessage {
    CodingAgent agent = CodingAgent::claude;
    AgentEvent::Fields fields;

    // The message that `data` holds, with the fields of its event read from the payload;
    // nothing when `data` holds no whole message (yet) or no message at all.
    static std::optional<HookMessage> read(QByteArrayView data);

    // The agent that a message's first line names: its raw value, optionally surrounded
    // by spaces or tabs, in UTF-8.
    static std::optional<CodingAgent> agentOf(QByteArrayView firstLine);
};

} // namespace velmora
