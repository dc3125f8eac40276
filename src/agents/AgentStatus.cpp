/*
 * Turns a tool row into a phrase by splitting it at the first double space into a tool name and a
 * detail, then looking the name up in a fixed table; a name the table lacks is shown as it stands,
 * followed by its detail.
 */
#include "agents/AgentStatus.h"

#include <QStringList>

#include <optional>

namespace velmora {

namespace {

// How a family of tools reads: with a detail, `prefix` and the detail (an empty prefix
// gives the detail alone); without one, or without a prefix, `withoutDetail`.
struct Phrase {
    QStringList names;
    std::optional<QString> prefix;
    QString withoutDetail;
};

const QList<Phrase>& phrases() {
    static const QList<Phrase> table{
        {{"Edit", "MultiEdit", "NotebookEdit", "apply_patch"}, "Editing ", "Editing files"},
        {{"Write"}, "Writing ", "Writing a file"},
        {{"Read"}, "Reading ", "Reading"},
        {{"Grep", "Glob", "LS"}, std::nullopt, "Searching the code"},
        {{"WebSearch"}, std::nullopt, "Searching the web"},
        {{"WebFetch"}, std::nullopt, "Reading the web"},
        {{"Task", "Agent"}, "", "Working with a subagent"},
        {{"TodoWrite", "update_plan"}, std::nullopt, "Planning"},
        {{"Bash"}, "", "Running a command"},
        {{"Shell", "shell", "exec_command"}, "Running ", "Running a command"},
    };
    return table;
}

} // namespace

QString AgentStatus::describe(const QString& line) {
    const QString separator = QStringLiteral("  ");
    const QStringList pieces = line.split(separator);
    const QString& name = pieces.front();
    // Later double spaces belong to the detail and are put back: "Bash  a  b" gives the name
    // "Bash" and the detail "a  b".
    const std::optional<QString> detail =
        pieces.size() >= 2 ? std::optional(pieces.mid(1).join(separator)) : std::nullopt;
    // The prefix itself contains the separator, so the split has at least two pieces and at(1)
    // exists, even for a bare "mcp__".
    if (name.startsWith(QStringLiteral("mcp__")))
        return QStringLiteral("Using ") + name.split(QStringLiteral("__")).at(1);
    for (const Phrase& phrase : phrases()) {
        if (!phrase.names.contains(name)) continue;
        if (!detail) return phrase.withoutDetail;
        return phrase.prefix ? *phrase.prefix + *detail : phrase.withoutDetail;
    }
    return detail ? name + QLatin1Char(' ') + *detail : name;
}

} // namespace velmora
