#include "agents/AgentEvent.h"

#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace velmora {

namespace {

constexpr qsizetype maxLineLength = 140;

std::optional<QString> stringValue(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// The text split into user-perceived characters (grapheme clusters).
QStringList characters(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

char32_t firstScalar(const QString& character) {
    const auto scalars = character.toUcs4();
    return scalars.isEmpty() ? 0 : scalars.front();
}

bool isNewline(const QString& character) {
    const char32_t c = firstScalar(character);
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(const QString& character) {
    const char32_t c = firstScalar(character);
    return c != 0 && QChar::isSpace(c);
}

// Splits at characters matching `separator`, dropping empty pieces.
template <class Predicate>
QList<QStringList> split(const QStringList& text, Predicate separator) {
    QList<QStringList> pieces{{}};
    for (const QString& character : text) {
        if (!separator(character))
            pieces.back().append(character);
        else if (!pieces.back().isEmpty())
            pieces.append(QStringList());
    }
    if (pieces.back().isEmpty()) pieces.removeLast();
    return pieces;
}

std::optional<QString> projectName(const std::optional<QString>& folder) {
    if (!folder || folder->isEmpty()) return std::nullopt;
    QString path = *folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QStringLiteral("/")) return path;
    return path.section(QLatin1Char('/'), -1);
}

bool isIdleNotification(const QJsonObject& payload, const std::optional<QString>& reason) {
    if (stringValue(payload, QStringLiteral("notification_type")) == QStringLiteral("idle_prompt"))
        return true;
    const QLocale locale;
    return reason && locale.toLower(*reason).contains(
                         locale.toLower(QStringLiteral("waiting for your input")));
}

} // namespace

std::optional<AgentEvent> AgentEvent::make(CodingAgent agent, const QJsonObject& payload) {
    const auto name = stringValue(payload, QStringLiteral("hook_event_name"));
    if (!name) return std::nullopt;
    auto kind = kindOf(*name, payload);
    if (!kind) return std::nullopt;
    AgentEvent event;
    event.agent = agent;
    event.session = stringValue(payload, QStringLiteral("session_id")).value_or(QString());
    event.folder = stringValue(payload, QStringLiteral("cwd"));
    event.project = projectName(event.folder).value_or(QString());
    event.prompt = line(payload.value(QStringLiteral("prompt")));
    event.transcript = stringValue(payload, QStringLiteral("transcript_path"));
    event.kind = std::move(*kind);
    return event;
}

std::optional<AgentEvent::Kind> AgentEvent::kindOf(const QString& name,
                                                   const QJsonObject& payload) {
    if (name == QStringLiteral("UserPromptSubmit")) return Working{};
    if (name == QStringLiteral("Notification")) {
        auto reason = line(payload.value(QStringLiteral("message")));
        return NeedsInput{reason, isIdleNotification(payload, reason)};
    }
    if (name == QStringLiteral("PermissionRequest")) return NeedsInput{permission(payload), false};
    if (name == QStringLiteral("Stop"))
        return Finished{line(payload.value(QStringLiteral("last_assistant_message")))};
    if (name == QStringLiteral("SessionEnd") || name == QStringLiteral("Interrupt")) return Ended{};
    return std::nullopt;
}

std::optional<QString> AgentEvent::line(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const auto lines = split(characters(value.toString()), isNewline);
    for (const QStringList& candidate : lines) {
        const auto words = split(candidate, isWhitespace);
        if (words.isEmpty()) continue;
        QStringList joined;
        for (const QStringList& word : words) {
            if (!joined.isEmpty()) joined.append(QStringLiteral(" "));
            joined.append(word);
        }
        if (joined.size() > maxLineLength)
            return joined.mid(0, maxLineLength - 1).join(QString()) + QChar(0x2026);
        return joined.join(QString());
    }
    return std::nullopt;
}

QString AgentEvent::kindName(const Kind& kind) {
    static const char* const names[] = {"needsInput", "finished", "working", "ended"};
    return QString::fromLatin1(names[kind.index()]);
}

std::optional<QString> AgentEvent::permission(const QJsonObject& payload) {
    const QJsonValue input = payload.value(QStringLiteral("tool_input"));
    const QJsonValue command =
        input.isObject() ? input.toObject().value(QStringLiteral("command")) : QJsonValue();
    if (auto text = line(command)) return QStringLiteral("Wants to run ") + *text;
    if (auto tool = stringValue(payload, QStringLiteral("tool_name")))
        return QStringLiteral("Wants to use ") + *tool;
    return std::nullopt;
}

} // namespace velmora
