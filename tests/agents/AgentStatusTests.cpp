/*
 * Checks the phrase that AgentStatus::describe makes from a tool row, which is a tool's name and,
 * after two spaces, an optional detail, by running one table of rows and expected phrases.
 */
#include "agents/AgentStatus.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(AgentStatus, DescribesToolRows) {
    // Case matters for Read, where "read" passes through as an unknown name, while Shell and shell
    // are both known. An unknown name keeps its detail, and just the first double space shrinks:
    // "Deploy  staging  now" becomes "Deploy staging  now".
    const std::pair<QString, QString> cases[] = {
        {"Read  main.c", "Reading main.c"},
        {"Read", "Reading"},
        {"Edit  main.c", "Editing main.c"},
        {"MultiEdit", "Editing files"},
        {"apply_patch", "Editing files"},
        {"Write  notes.md", "Writing notes.md"},
        {"Write", "Writing a file"},
        {"Bash  Run the tests", "Run the tests"},
        {"Bash", "Running a command"},
        {"Shell  make test", "Running make test"},
        {"shell  ls", "Running ls"},
        {"exec_command", "Running a command"},
        {"Grep  TODO", "Searching the code"},
        {"LS", "Searching the code"},
        {"WebSearch  qt inotify", "Searching the web"},
        {"WebFetch  https://example.org", "Reading the web"},
        {"Task  Find the failing test", "Find the failing test"},
        {"Agent", "Working with a subagent"},
        {"TodoWrite", "Planning"},
        {"update_plan  x", "Planning"},
        {"mcp__github__search_issues  build failure", "Using github"},
        {"mcp__linear", "Using linear"},
        {"read  main.c", "read main.c"},
        {"Deploy  staging  now", "Deploy staging  now"},
        {"Deploy", "Deploy"},
        {"", ""},
    };
    for (const auto& [line, phrase] : cases)
        EXPECT_EQ(AgentStatus::describe(line), phrase) << line.toStdString();
}
