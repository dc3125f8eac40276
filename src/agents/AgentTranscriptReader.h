// Follows one agent transcript (JSON lines) and keeps its last rows as a short chat.
//
// The first read takes a tail window of the file, widening it while it holds too few
// rows; later reads take only what was appended. A file that got shorter, another file
// under the path, or a growth larger than the largest window starts over with a tail
// read.
#pragma once

#include "agents/AgentTranscript.h"
#include "activity/CodingAgent.h"

#include <QByteArrayList>
#include <QJsonObject>
#include <QString>

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <utility>

class QFile;

namespace velmora {

class AgentTranscriptReader final {
public:
    static constexpr qsizetype maxMessages = 40;

    AgentTranscriptReader(QString path, CodingAgent agent);
    AgentTranscriptReader(const AgentTranscriptReader&) = delete;
    AgentTranscriptReader& operator=(const AgentTranscriptReader&) = delete;

    // Reads what is new and returns the whole current state; nothing when the file
    // cannot be opened or sized. Blocks on file input; safe from any thread (reads run
    // one after another).
    std::optional<AgentTranscript> read();

    const QString& path() const { return m_path; }

    // A row before it is numbered.
    using Entry = std::pair<AgentChatMessage::Role, QString>;

private:
    void tailRead(QFile& file, qint64 end);
    QByteArrayList lines(QFile& file, qint64 from, qint64 to, bool cutsFirst);
    void add(const QByteArrayList& lines);

    // The line formats of the two agents (AgentTranscriptFormats.cpp).
    static QList<Entry> entries(const QByteArrayList& lines, CodingAgent agent,
                                std::optional<QDateTime>& interruptedAt);
    static void claude(const QJsonObject& object, QList<Entry>& rows,
                       std::optional<QDateTime>& interruptedAt);
    static void codex(const QJsonObject& object, QList<Entry>& rows);
    static QString toolLine(const QString& name, const QJsonObject& input);
    static std::optional<QString> shown(const QString& text);

    const QString m_path;
    const CodingAgent m_agent;
    std::mutex m_lock;
    bool m_isFollowing = false;
    qint64 m_offset = 0;
    // The file that m_offset belongs to.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QList<AgentChatMessage> m_messages;
    std::optional<QDateTime> m_interruptedAt;
    int m_nextID = 0;
};

} // namespace velmora
