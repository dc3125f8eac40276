#include "agents/AgentEvent.h"

#include <QLocale>
#include <QStringList>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

constexpr qsizetype maxLineLength = 140;

std::optional<QString> stringValue(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Walks a text by user-perceived characters (grapheme clusters) without splitting more of
// it than is asked for. A run of ASCII is split by hand (each code unit is a character,
// but CR LF is one). Elsewhere the boundary finder splits the text from its beginning to
// the end of a window that doubles as the walk goes on: the finder's characters depend on
// the script runs of the text before them, so it never starts in the middle. Only the
// characters that end inside the window are taken from it; one cut by the window's end
// is measured again with the next, larger window.
class Characters {
public:
    explicit Characters(QStringView text)
        : m_text(text) {}

    // The next character's range, or false at the end of the text.
    bool next(qsizetype& begin, qsizetype& end) {
        if (m_position >= m_text.size()) return false;
        begin = m_position;
        if (m_position >= m_trusted) {
            if (const qsizetype ascii = asciiCharacter(m_position)) {
                end = m_position = m_position + ascii;
                return true;
            }
            split();
        }
        while (m_boundaries[m_next] <= m_position)
            ++m_next;
        end = m_position = m_boundaries[m_next];
        return true;
    }

private:
    // The length of the ASCII character at `at` when nothing after it can join it, or 0.
    qsizetype asciiCharacter(qsizetype at) const {
        const char16_t unit = m_text[at].unicode();
        if (unit >= 0x80) return 0;
        if (at + 1 == m_text.size()) return 1;
        const char16_t following = m_text[at + 1].unicode();
        if (following >= 0x80) return 0; // a combining mark may follow
        return unit == u'\r' && following == u'\n' ? 2 : 1;
    }

    // Splits a window from the beginning of the text that holds the character at the
    // current position whole.
    void split() {
        for (qsizetype size = std::max(initialWindow, 2 * m_window);; size *= 2) {
            m_window = std::min(size, m_text.size());
            const bool reachesEnd = m_window == m_text.size();
            m_boundaries.clear();
            m_next = 0;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text.data(), m_window);
            while (finder.toNextBoundary() != -1) {
                const qsizetype boundary = finder.position();
                if (boundary > 0 && (reachesEnd || boundary < m_window))
                    m_boundaries.push_back(boundary);
            }
            m_trusted = m_boundaries.empty() ? 0 : m_boundaries.back();
            if (m_trusted > m_position) return;
        }
    }

    static constexpr qsizetype initialWindow = 256;
    QStringView m_text;
    qsizetype m_position = 0;
    qsizetype m_window = 0;              // code units split by the finder
    qsizetype m_trusted = 0;             // characters up to here come from the finder
    std::vector<qsizetype> m_boundaries; // character ends within the window
    std::size_t m_next = 0;
};

char32_t firstScalar(QStringView character) {
    const char16_t first = character[0].unicode();
    if (!QChar::isSurrogate(first)) return first;
    if (QChar::isHighSurrogate(first) && character.size() > 1 &&
        QChar::isLowSurrogate(character[1].unicode()))
        return QChar::surrogateToUcs4(first, character[1].unicode());
    return 0xfffd; // a lone surrogate reads as the replacement character
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c) {
    return c != 0 && QChar::isSpace(c);
}

std::optional<QString> projectName(const std::optional<QString>& folder) {
    if (!folder || folder->isEmpty()) return std::nullopt;
    QString path = *folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QStringLiteral("/")) return path;
    return path.section(QLatin1Char('/'), -1);
}

bool isIdleNotification(const AgentEvent::Fields& fields, const std::optional<QString>& reason) {
    if (fields.notificationType == QStringLiteral("idle_prompt")) return true;
    const QLocale locale;
    return reason && locale.toLower(*reason).contains(
                         locale.toLower(QStringLiteral("waiting for your input")));
}

} // namespace

AgentEvent::Fields AgentEvent::Fields::of(const QJsonObject& payload) {
    Fields fields;
    fields.name = stringValue(payload, QStringLiteral("hook_event_name"));
    fields.session = stringValue(payload, QStringLiteral("session_id"));
    fields.folder = stringValue(payload, QStringLiteral("cwd"));
    fields.transcript = stringValue(payload, QStringLiteral("transcript_path"));
    fields.notificationType = stringValue(payload, QStringLiteral("notification_type"));
    fields.toolName = stringValue(payload, QStringLiteral("tool_name"));
    fields.prompt = line(payload.value(QStringLiteral("prompt")));
    fields.message = line(payload.value(QStringLiteral("message")));
    fields.answer = line(payload.value(QStringLiteral("last_assistant_message")));
    const QJsonValue input = payload.value(QStringLiteral("tool_input"));
    if (input.isObject()) fields.command = line(input.toObject().value(QStringLiteral("command")));
    return fields;
}

std::optional<AgentEvent> AgentEvent::make(CodingAgent agent, const QJsonObject& payload) {
    return make(agent, Fields::of(payload));
}

std::optional<AgentEvent> AgentEvent::make(CodingAgent agent, const Fields& fields) {
    if (!fields.name) return std::nullopt;
    auto kind = kindOf(*fields.name, fields);
    if (!kind) return std::nullopt;
    AgentEvent event;
    event.agent = agent;
    event.session = fields.session.value_or(QString());
    event.folder = fields.folder;
    event.project = projectName(event.folder).value_or(QString());
    event.prompt = fields.prompt;
    event.transcript = fields.transcript;
    event.kind = std::move(*kind);
    return event;
}

std::optional<AgentEvent::Kind> AgentEvent::kindOf(const QString& name, const Fields& fields) {
    if (name == QStringLiteral("UserPromptSubmit")) return Working{};
    if (name == QStringLiteral("Notification"))
        return NeedsInput{fields.message, isIdleNotification(fields, fields.message)};
    if (name == QStringLiteral("PermissionRequest")) return NeedsInput{permission(fields), false};
    if (name == QStringLiteral("Stop")) return Finished{fields.answer};
    if (name == QStringLiteral("SessionEnd") || name == QStringLiteral("Interrupt")) return Ended{};
    return std::nullopt;
}

std::optional<QString> AgentEvent::line(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return line(value.toString(), true).line;
}

// Takes characters until the first line with a visible one has ended, and stops as soon
// as the cleaned line is known to be longer than the limit. Of a text that goes on, the
// last character given may be cut short, so the line must be settled before it.
AgentEvent::PartialLine AgentEvent::line(QStringView text, bool isWhole) {
    Characters characters(text);
    // Gathered in a buffer of its own (a character is a few code units, and appending it
    // to a QString costs more than copying it) and made a string once.
    QVarLengthArray<char16_t, 2 * maxLineLength + 2> result;
    const auto made = [&result] {
        return QString(reinterpret_cast<const QChar*>(result.constData()), result.size());
    };
    qsizetype count = 0;         // characters in `result`
    qsizetype lengthAtLimit = 0; // code units of the first maxLineLength - 1 characters
    bool pendingSpace = false;   // white space since the last visible character
    auto add = [&](QStringView character) {
        if (count == maxLineLength) return false; // one more would pass the limit
        if (count == maxLineLength - 1) lengthAtLimit = result.size();
        result.append(character.utf16(), character.size());
        ++count;
        return true;
    };
    qsizetype begin = 0, end = 0;
    bool lineEnded = false;
    while (characters.next(begin, end)) {
        if (!isWhole && end == text.size()) return {};
        const QStringView character = text.sliced(begin, end - begin);
        const char32_t first = firstScalar(character);
        if (isNewline(first)) {
            if ((lineEnded = count > 0)) break; // the first line with something visible ended
            continue;
        }
        if (isWhitespace(first)) {
            pendingSpace = count > 0;
            continue;
        }
        if ((pendingSpace && !add(u" ")) || !add(character)) {
            result.resize(lengthAtLimit);
            result.append(u'\u2026');
            return {true, made()};
        }
        pendingSpace = false;
    }
    if (!isWhole && !lineEnded) return {};
    if (count == 0) return {true, std::nullopt};
    return {true, made()};
}

QString AgentEvent::kindName(const Kind& kind) {
    static const char* const names[] = {"needsInput", "finished", "working", "ended"};
    return QString::fromLatin1(names[kind.index()]);
}

std::optional<QString> AgentEvent::permission(const Fields& fields) {
    if (fields.command) return QStringLiteral("Wants to run ") + *fields.command;
    if (fields.toolName) return QStringLiteral("Wants to use ") + *fields.toolName;
    return std::nullopt;
}

} // namespace velmora
