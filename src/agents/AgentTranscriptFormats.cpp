// The transcript line formats of Claude Code and Codex.
#include "agents/AgentEvent.h"
#include "agents/AgentTranscriptReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace velmora {

namespace {

using Role = AgentChatMessage::Role;

// Counted in graphemes where a text is cut, the closing ellipsis included.
constexpr qsizetype maxShownLength = 1200;

// A missing key and a value of another type both give nothing, while an empty string counts as
// present.
std::optional<QString> string(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Every element an object, or nothing.
std::optional<QList<QJsonObject>> objects(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QList<QJsonObject> result;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject()) return std::nullopt;
        result.append(item.toObject());
    }
    return result;
}

// Every element a string, or nothing.
std::optional<QStringList> strings(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QStringList result;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) return std::nullopt;
        result.append(item.toString());
    }
    return result;
}

std::optional<QString> joinedWords(const QJsonValue& value) {
    if (auto words = strings(value)) return words->join(QLatin1Char(' '));
    return std::nullopt;
}

QString fileName(QString path) {
    // "/src/lib/" becomes "/src/lib" and then "lib". The size test stops at a lone "/", which is
    // returned whole because its last section would be empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path == QStringLiteral("/") ? path : path.section(QLatin1Char('/'), -1);
}

// Internet date and time (a zone is required), with or without fractional seconds.
std::optional<QDateTime> internetDate(const QString& text) {
    // The pattern insists on a zone, since Qt would read a time without one as local time. It
    // checks only the shape: month 13 passes here and is turned away by isValid below.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date.toUTC();
}

// The two spaces are the separator that AgentStatus::describe splits on, so both must change
// together. Without a usable detail the row is the name alone.
QString withDetail(const QString& name, const std::optional<QString>& detail) {
    const auto line = detail ? AgentEvent::line(QJsonValue(*detail)) : std::nullopt;
    return line ? name + QStringLiteral("  ") + *line : name;
}

void appendShown(QList<AgentTranscriptReader::Entry>& rows, Role role,
                 const std::optional<QString>& text) {
    if (text) rows.append({role, *text});
}

// The texts of a Claude Code user line: the content itself, or its text items.
QStringList userTexts(const QJsonValue& content) {
    if (content.isString()) return {content.toString()};
    QStringList texts;
    // One element that is not an object makes objects() give nothing, so the whole array then
    // yields no texts.
    for (const QJsonObject& item : objects(content).value_or(QList<QJsonObject>()))
        if (string(item, QStringLiteral("type")) == QStringLiteral("text"))
            if (auto text = string(item, QStringLiteral("text"))) texts.append(*text);
    return texts;
}

// Finds the command or argument text to show beside a Codex tool name. Each call type keeps it in
// a different place, and nothing is returned when it is absent or has an unexpected type.
std::optional<QString> codexDetail(const QString& type, const QJsonObject& payload) {
    if (type == QStringLiteral("function_call")) {
        // The arguments are a string that itself holds JSON, so they are parsed a second time.
        // Text that does not parse gives an empty object and so no detail.
        const QJsonObject arguments =
            QJsonDocument::fromJson(
                string(payload, QStringLiteral("arguments")).value_or(QString()).toUtf8())
                .object();
        if (auto cmd = string(arguments, QStringLiteral("cmd"))) return cmd;
        if (auto command = string(arguments, QStringLiteral("command"))) return command;
        // The command may also be a list of words: ["ls", "-la"] becomes "ls -la".
        return joinedWords(arguments.value(QStringLiteral("command")));
    }
    if (type == QStringLiteral("custom_tool_call")) {
        // The input is searched as plain text. A backslash is consumed together with the character
        // after it, so an escaped quote does not end the match.
        static const QRegularExpression cmd(QStringLiteral(R"re(cmd:\s*"((?:[^"\\]|\\.)*)")re"));
        const auto match = cmd.match(string(payload, QStringLiteral("input")).value_or(QString()));
        if (match.hasMatch()) return match.captured(1);
        return std::nullopt;
    }
    // Only local_shell_call gets this far, because codex() drops other types before asking for a
    // detail.
    return joinedWords(
        payload.value(QStringLiteral("action")).toObject().value(QStringLiteral("command")));
}

} // namespace

// Turns raw lines into unnumbered rows in file order; add() numbers them. The interruption time is
// changed only by a Claude Code marker with a readable date, so a value from an earlier batch
// survives a batch without one.
QList<AgentTranscriptReader::Entry>
AgentTranscriptReader::entries(const QByteArrayList& lines, CodingAgent agent,
                               std::optional<QDateTime>& interruptedAt) {
    QList<Entry> rows;
    for (const QByteArray& line : lines) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        // Lines that are not a JSON object are passed over and the rest of the batch is still
        // read.
        if (!document.isObject()) continue;
        if (agent == CodingAgent::codex)
            codex(document.object(), rows);
        else
            claude(document.object(), rows, interruptedAt);
    }
    return rows;
}

void AgentTranscriptReader::claude(const QJsonObject& object, QList<Entry>& rows,
                                   std::optional<QDateTime>& interruptedAt) {
    // Leaves before anything is recorded, so a sidechain line adds neither rows nor an
    // interruption time.
    if (object.value(QStringLiteral("isSidechain")) == QJsonValue(true)) return;
    const QJsonValue message = object.value(QStringLiteral("message"));
    const auto type = string(object, QStringLiteral("type"));
    if (!message.isObject()) return;
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (type == QStringLiteral("assistant")) {
        for (const QJsonObject& item : objects(content).value_or(QList<QJsonObject>())) {
            const auto itemType = string(item, QStringLiteral("type"));
            if (itemType == QStringLiteral("text"))
                appendShown(rows, Role::assistant,
                            shown(string(item, QStringLiteral("text")).value_or(QString())));
            else if (itemType == QStringLiteral("tool_use"))
                rows.append(
                    {Role::tool,
                     toolLine(string(item, QStringLiteral("name")).value_or(QStringLiteral("Tool")),
                              item.value(QStringLiteral("input")).toObject())});
        }
    } else if (type == QStringLiteral("user")) {
        for (const QString& text : userTexts(content)) {
            // The marker is matched by its beginning, so different endings count too. It must be
            // tested before shown(), which would let it through as an ordinary user message.
            if (!text.startsWith(QStringLiteral("[Request interrupted by user"))) {
                appendShown(rows, Role::user, shown(text));
                continue;
            }
            rows.append({Role::interrupted, QStringLiteral("Stopped")});
            // The row is added even when the timestamp cannot be read; the earlier interruption
            // time then stays.
            if (auto date =
                    internetDate(string(object, QStringLiteral("timestamp")).value_or(QString())))
                interruptedAt = date;
        }
    }
}

void AgentTranscriptReader::codex(const QJsonObject& object, QList<Entry>& rows) {
    if (string(object, QStringLiteral("type")) != QStringLiteral("response_item")) return;
    const QJsonObject payload = object.value(QStringLiteral("payload")).toObject();
    const auto type = string(payload, QStringLiteral("type"));
    if (!type) return;
    if (*type == QStringLiteral("message")) {
        // All text parts of a Codex message become one row, unlike Claude Code, where each text
        // item gets its own. shown() therefore judges the joined text, and a first part starting
        // with "<" hides the whole message.
        QStringList texts;
        for (const QJsonObject& item :
             objects(payload.value(QStringLiteral("content"))).value_or(QList<QJsonObject>()))
            if (auto text = string(item, QStringLiteral("text"))) texts.append(*text);
        const auto role = string(payload, QStringLiteral("role"));
        if (role == QStringLiteral("user") || role == QStringLiteral("assistant"))
            appendShown(rows, role == QStringLiteral("user") ? Role::user : Role::assistant,
                        shown(texts.join(QLatin1Char('\n'))));
        return;
    }
    QString name = string(payload, QStringLiteral("name")).value_or(QStringLiteral("Tool"));
    // Both shell forms take the name "Shell", which AgentStatus turns into "Running ...". Payloads
    // that are not one of the three call types leave without a row.
    if (*type == QStringLiteral("custom_tool_call") && name == QStringLiteral("exec"))
        name = QStringLiteral("Shell");
    else if (*type == QStringLiteral("local_shell_call"))
        name = QStringLiteral("Shell");
    else if (*type != QStringLiteral("function_call") &&
             *type != QStringLiteral("custom_tool_call"))
        return;
    rows.append({Role::tool, withDetail(name, codexDetail(*type, payload))});
}

QString AgentTranscriptReader::toolLine(const QString& name, const QJsonObject& input) {
    // The order is the priority, and the first key holding a string wins: a call with both a
    // description and a command shows the description. Only a file path is shortened,
    // "/src/main.c" to "main.c".
    for (const char* key : {"description", "command", "file_path", "pattern", "url", "query"}) {
        auto detail = string(input, QLatin1String(key));
        if (!detail) continue;
        return withDetail(name, qstrcmp(key, "file_path") == 0 ? fileName(*detail) : *detail);
    }
    return name;
}

// Gives the trimmed text, shortened if need be, or nothing for text that should not appear as a
// row: blank text and text opening with "<" or "Caveat:".
std::optional<QString> AgentTranscriptReader::shown(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('<')) ||
        trimmed.startsWith(QStringLiteral("Caveat:")))
        return std::nullopt;
    if (trimmed.size() <= maxShownLength) return trimmed; // never more characters than units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    // Moves past 1199 graphemes, leaving room for the ellipsis. In a shorter text the finder runs
    // off the end, and the check below returns before the cut position is used.
    for (qsizetype count = 0; count < maxShownLength - 1; ++count)
        finder.toNextBoundary();
    const qsizetype cut = finder.position();
    // Two more steps tell whether over 1200 graphemes exist. With exactly 1200 the second step
    // fails and the text stays whole; with 1201 both succeed, and 1199 plus the ellipsis are
    // returned.
    if (finder.toNextBoundary() == -1 || finder.toNextBoundary() == -1) return trimmed;
    return trimmed.left(cut) + QChar(0x2026);
}

} // namespace velmora
