// What one read of a session's transcript gives: its last rows and the last interruption.
#pragma once

#include "agents/AgentChatMessage.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace velmora {

struct AgentTranscript {
    // Oldest first, at most AgentTranscriptReader::maxMessages.
    QList<AgentChatMessage> messages;
    // When the user last stopped a turn, by the last such marker in file order.
    std::optional<QDateTime> interruptedAt;

    bool operator==(const AgentTranscript&) const = default;
};

} // namespace velmora
