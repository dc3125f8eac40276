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
        drafts.mutate([&](auto& all) { all.erase(key); });
        heldStops.mutate([&](auto& keys) { keys.erase(key); });
        session.prompt = prompt;
        session.workingSince = date;
        session.answer.reset();
        session.lastActivity = date;
        store(session);
        if (held.mapped().reply) held.mapped().reply(blockReply(prompt));
        return Delivery::sent;
    }
    if (!session.isWorking(date)) return std::nullopt;
    drafts.mutate([&](auto& all) { all.erase(key); });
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
    drafts.mutate([&](auto& all) { all[key] = text; });
}

// Lets the agent stop: the held hook is answered with nothing.
void AgentMonitor::release(const QString& key) {
    heldStops.mutate([&](auto& keys) { keys.erase(key); });
    if (auto held = m_replies.extract(key); held && held.mapped().reply)
        held.mapped().reply(std::nullopt);
}

// The hook of a held Stop is gone (it gave up, or its time ran out): no agent waits for
// the answer any more, so the session is no longer held and a prompt is not "sent".
void AgentMonitor::hookWentAway(quint64 connection) {
    for (auto it = m_replies.begin(); it != m_replies.end(); ++it) {
        if (it->second.connection != connection) continue;
        const QString key = it->first;
        m_replies.erase(it);
        heldStops.mutate([&](auto& keys) { keys.erase(key); });
        return;
    }
}

} // namespace velmora
