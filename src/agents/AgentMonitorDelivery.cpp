// Held Stops and prompt delivery: a prompt reaches the agent as the block reply of its
// Stop hook, at once when it was queued, or when sent while the Stop is held.
#include "agents/AgentMonitor.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

QByteArray AgentMonitor::blockReply(const QString& prompt) {
    const QJsonObject reply{{QStringLiteral("decision"), QStringLiteral("block")},
                            {QStringLiteral("reason"), prompt}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void AgentMonitor::setComposing(bool focused, const QString& key) {
    if (focused) {
        composing = key;
    } else if (composing.peek() == key) {
        composing = std::nullopt;
        release(key);
    }
}

bool AgentMonitor::canSend(const QString& key, const QDateTime& date) const {
    if (heldStops.get().contains(key)) return true;
    const auto& all = sessions.get();
    const auto found = all.find(key);
    return found != all.end() && found->second.isWorking(date);
}

std::optional<AgentMonitor::Delivery> AgentMonitor::send(const QString& text, const QString& key,
                                                         const QDateTime& date) {
    const QString prompt = text.trimmed();
    const auto found = sessions.peek().find(key);
    if (prompt.isEmpty() || found == sessions.peek().end()) return std::nullopt;
    Session session = found->second;
    if (auto held = m_replies.extract(key)) {
        drafts.edit([&](auto& all) { all.erase(key); });
        heldStops.edit([&](auto& keys) { keys.erase(key); });
        session.prompt = prompt;
        session.workingSince = date;
        session.answer.reset();
        session.lastActivity = date;
        store(session);
        answerWithPrompt(key, held.mapped().reply, held.mapped().connection, prompt);
        return Delivery::sent;
    }
    if (!session.isWorking(date)) return std::nullopt;
    drafts.edit([&](auto& all) { all.erase(key); });
    session.queued = prompt;
    store(session);
    return Delivery::queued;
}

void AgentMonitor::cancelQueued(const QString& key) {
    const auto found = sessions.peek().find(key);
    if (found == sessions.peek().end() || !found->second.queued) return;
    Session session = found->second;
    const QString text = *std::exchange(session.queued, std::nullopt);
    store(session);
    drafts.edit([&](auto& all) { all[key] = text; });
}

// Lets the agent stop: the held hook is answered with nothing.
void AgentMonitor::release(const QString& key) {
    heldStops.edit([&](auto& keys) { keys.erase(key); });
    if (auto held = m_replies.extract(key); held && held.mapped().reply)
        held.mapped().reply(std::nullopt);
}

// Answers a Stop with the block reply. Until its hook could report that the answer was
// not written, the prompt is kept, so that it is not lost with a failed write.
void AgentMonitor::answerWithPrompt(const QString& key, const Reply& reply,
                                    std::optional<quint64> connection, const QString& prompt) {
    if (connection)
        m_sending[key] = Sending{*connection, prompt};
    else
        m_sending.erase(key);
    if (reply) reply(blockReply(prompt));
}

// The hook of a held Stop is gone (it gave up, or its time ran out): no agent waits for
// the answer any more, so the session is no longer held and a prompt is not "sent".
// When the hook was answered with a prompt that did not reach it, the prompt goes back
// into the draft, ahead of anything typed since, and the session is no longer at work.
void AgentMonitor::hookWentAway(quint64 connection) {
    for (auto it = m_replies.begin(); it != m_replies.end(); ++it) {
        if (it->second.connection != connection) continue;
        const QString key = it->first;
        m_replies.erase(it);
        heldStops.edit([&](auto& keys) { keys.erase(key); });
        return;
    }
    for (auto it = m_sending.begin(); it != m_sending.end(); ++it) {
        if (it->second.connection != connection) continue;
        const QString key = it->first;
        const QString prompt = it->second.prompt;
        m_sending.erase(it);
        drafts.edit([&](auto& all) {
            QString& draft = all[key];
            draft = draft.isEmpty() ? prompt : prompt + QLatin1Char('\n') + draft;
        });
        // The agent never got the prompt: it has stopped, and no turn runs.
        if (const auto found = sessions.peek().find(key); found != sessions.peek().end()) {
            Session session = found->second;
            if (session.workingSince) {
                session.workingSince.reset();
                store(session);
            }
        }
        return;
    }
}

} // namespace velmora
