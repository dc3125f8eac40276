// Keeps each session's chat in step with its transcript file.
#include "agents/AgentMonitor.h"

#include "agents/AgentTranscriptReader.h"
#include "agents/TranscriptWatcher.h"
#include "core/MainThread.h"
#include "core/SerialQueue.h"

namespace velmora {

// Each watched session key has one watcher, whose change callback queues a read on m_reads. What
// the read returns is posted to the main thread, where apply() writes it into the session. The
// session may be gone by then, so it is looked up again by key instead of being carried along.
const TranscriptWatcher* AgentMonitor::watcher(const QString& key) const {
    const auto found = m_watchers.find(key);
    return found == m_watchers.end() ? nullptr : found->second.get();
}

// Makes sure the session is watched and reads its transcript now. A watcher stays on
// the path it was created with.
void AgentMonitor::watchTranscript(const QString& key) {
    if (auto found = m_watchers.find(key); found != m_watchers.end()) {
        TranscriptWatcher& existing = *found->second;
        if (!existing.isOpen()) existing.open();
        // Called by hand, so that a read happens even if the file has not changed since the last
        // one.
        existing.onChange();
        return;
    }
    const auto session = sessions.peek().find(key);
    if (session == sessions.peek().end() || !session->second.transcript) return;
    const QString path = *session->second.transcript;
    auto reader = std::make_shared<AgentTranscriptReader>(path, session->second.agent);
    auto watcher = std::make_unique<TranscriptWatcher>(
        path, m_scheduler, [this, reader, key] { readTranscript(reader, key); });
    TranscriptWatcher& added = *m_watchers.emplace(key, std::move(watcher)).first->second;
    if (!added.isOpen()) added.open();
    added.onChange();
}

// Reads off the main thread; the result is applied only while the monitor exists.
void AgentMonitor::readTranscript(const std::shared_ptr<AgentTranscriptReader>& reader,
                                  const QString& key) {
    // The job shares ownership of the reader, so a read under way outlives its watcher.
    m_reads->async([reader, key, weak = std::weak_ptr(m_self)] {
        auto transcript = reader->read();
        if (!transcript) return;
        postToMain([weak, key, transcript = std::move(*transcript)] {
            if (auto self = weak.lock()) (*self)->apply(transcript, key, (*self)->m_clock.now());
        });
    });
}

void AgentMonitor::apply(const AgentTranscript& transcript, const QString& key,
                         const QDateTime& date) {
    const auto found = sessions.peek().find(key);
    // A session forgotten during the read is not brought back by its late result.
    if (found == sessions.peek().end()) return;
    Session session = found->second;
    // Reading the same messages again must not move lastActivity, or it would prolong the 30
    // minutes in isWorking().
    if (session.chat != transcript.messages) {
        session.chat = transcript.messages;
        session.lastActivity = date;
    }
    // Only an interruption after the start of the current turn ends it: one at 10:05 leaves a turn
    // begun at 10:10 running.
    if (session.workingSince && transcript.interruptedAt &&
        *transcript.interruptedAt > *session.workingSince) {
        session.queued.reset();
        session.workingSince.reset();
        session.waitingFor.reset();
        session.updated = date;
    }
    store(session);
}

} // namespace velmora
