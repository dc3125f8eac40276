// One row of a session's conversation, as the notch shows it.
#pragma once

#include <QString>

namespace velmora {

struct AgentChatMessage {
    enum class Role { user, assistant, tool, interrupted };

    // The reader's running number for the row; never reused by that reader.
    int id = 0;
    Role role = Role::user;
    // The prompt or answer (shortened), the tool line, or "Stopped".
    QString text;

    bool operator==(const AgentChatMessage&) const = default;
};

} // namespace velmora
