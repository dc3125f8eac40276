// A tool row of the chat as a short phrase of what the agent is doing.
#pragma once

#include <QString>

namespace velmora {

struct AgentStatus {
    AgentStatus() = delete;

    // "Read  main.c" gives "Reading main.c", "Grep  x" gives "Searching the code",
    // "mcp__github__search" gives "Using github". Any string is accepted.
    static QString describe(const QString& line);
};

} // namespace velmora
