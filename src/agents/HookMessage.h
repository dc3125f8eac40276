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
#include "activity/CodingAgent.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace velmora {

struct HookMessage {
    CodingAgent agent = CodingAgent::claude;
    AgentEvent::Fields fields;

    // The message that `data` holds, with the fields of its event read from the payload;
    // nothing when `data` holds no whole message (yet) or no message at all.
    static std::optional<HookMessage> read(QByteArrayView data);

    // The event name of the message that `data` holds, found without checking the
    // strings' contents (which only reading it does): nothing when it is not found that
    // way (no whole message yet, a name or key with an escape, or a payload outside the
    // strict form). When `data` holds a message, its event's name is this one.
    static std::optional<QByteArrayView> eventName(QByteArrayView data);

    // The agent that a message's first line names: its raw value, optionally surrounded
    // by spaces or tabs, in UTF-8.
    static std::optional<CodingAgent> agentOf(QByteArrayView firstLine);
};

// Reads one connection's message as its bytes come: the contents of long strings are
// checked while the rest is on its way, so that little is left to do once the last byte
// has arrived.
class HookMessageReader {
public:
    // HookMessage::read of `data`, everything received so far (it only grows).
    std::optional<HookMessage> read(QByteArrayView data);

    // A string's content found well-formed: offsets of its first byte and of its
    // closing quote.
    struct Checked {
        qsizetype begin = 0;
        qsizetype end = 0;
    };

private:
    void scan(QByteArrayView data);

    qsizetype m_scanned = 0;      // bytes looked at
    qsizetype m_payload = -1;     // where the payload begins, once known
    qsizetype m_stringBegin = -1; // the content of the string being looked at
    bool m_gaveUp = false;        // the payload left the strict form
    std::vector<Checked> m_checked;
};

} // namespace velmora
