// Transcript files for the reader and watcher tests: fixtures and hand-made lines.
#pragma once

#include "agents/AgentChatMessage.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <ostream>

namespace velmora {

inline void PrintTo(const AgentChatMessage& message, std::ostream* out) {
    static const char* const roles[] = {"user", "assistant", "tool", "interrupted"};
    *out << "{" << message.id << ", " << roles[int(message.role)] << ", \""
         << message.text.toStdString() << "\"}";
}

} // namespace velmora

namespace velmora::test {

inline QString fixturePath(const char* name) {
    return qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/tests/agents/fixtures/" + name;
}

// Writes (or with `append`, adds) bytes to the file at `path`.
inline void writeFile(const QString& path, const QByteArray& bytes, bool append = false) {
    QFile file(path);
    file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// One Claude Code user line with `text` as its content.
inline QByteArray claudeUser(const QString& text, const char* timestamp = nullptr) {
    QByteArray line =
        R"({"type":"user","message":{"role":"user","content":")" + text.toUtf8() + "\"}";
    if (timestamp) line += QByteArray(R"(,"timestamp":")") + timestamp + "\"";
    return line + "}\n";
}

// A Claude Code line that yields no row, `size` bytes long with its line feed.
inline QByteArray filler(qsizetype size) {
    const QByteArray head = R"({"type":"progress","data":")";
    return head + QByteArray(size - head.size() - 3, 'x') + "\"}\n";
}

} // namespace velmora::test
