#include "agents/AgentTranscriptReader.h"

#include "core/BoundedRead.h"

#include <QFile>

#include <sys/stat.h>

namespace velmora {

namespace {

constexpr qint64 firstWindow = 400'000;
constexpr qint64 largestWindow = 6'400'000;
// A tail window holding fewer rows than this is widened.
constexpr qsizetype enoughRows = 20;

} // namespace

AgentTranscriptReader::AgentTranscriptReader(QString path, CodingAgent agent)
    : m_path(std::move(path))
    , m_agent(agent) {}

std::optional<AgentTranscript> AgentTranscriptReader::read() {
    std::lock_guard guard(m_lock);
    QFile file;
    struct stat info {};
    if (!openRegularFile(file, m_path, info)) return std::nullopt;
    const qint64 end = file.size();
    if (end < 0) return std::nullopt;
    // Another file under the path (the agent replaced it) is read from its start, and
    // a growth beyond the largest window is read as its tail, never loaded whole.
    const bool sameFile = info.st_dev == m_device && info.st_ino == m_inode;
    if (m_isFollowing && sameFile && end >= m_offset && end - m_offset <= largestWindow) {
        if (end > m_offset) add(lines(file, m_offset, end, false));
    } else {
        tailRead(file, end);
    }
    m_device = info.st_dev;
    m_inode = info.st_ino;
    return AgentTranscript{m_messages, m_interruptedAt};
}

// Each pass starts from an empty chat; the row numbers keep counting.
void AgentTranscriptReader::tailRead(QFile& file, qint64 end) {
    qint64 window = firstWindow;
    for (;;) {
        m_messages.clear();
        m_interruptedAt.reset();
        const bool cuts = end > window;
        add(lines(file, cuts ? end - window : 0, end, cuts));
        if (end <= window || window >= largestWindow) break;
        window *= 4;
        if (m_messages.size() >= enoughRows) break;
    }
    m_isFollowing = true;
}

// The whole lines between two positions; a line not yet ended waits for a later read.
QByteArrayList AgentTranscriptReader::lines(QFile& file, qint64 from, qint64 to, bool cutsFirst) {
    file.seek(from);
    const QByteArray data = file.read(to - from);
    const qsizetype last = data.lastIndexOf('\n');
    if (data.isEmpty() || last < 0) {
        m_offset = from;
        return {};
    }
    m_offset = from + last + 1;
    QByteArrayList pieces;
    for (const QByteArray& piece : data.first(last).split('\n'))
        if (!piece.isEmpty()) pieces.append(piece);
    if (cutsFirst && !pieces.isEmpty()) pieces.removeFirst();
    return pieces;
}

void AgentTranscriptReader::add(const QByteArrayList& lines) {
    for (auto& [role, text] : entries(lines, m_agent, m_interruptedAt))
        m_messages.append(AgentChatMessage{m_nextID++, role, std::move(text)});
    if (m_messages.size() > maxMessages) m_messages.remove(0, m_messages.size() - maxMessages);
}

} // namespace velmora
