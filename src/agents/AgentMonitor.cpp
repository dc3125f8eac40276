#include "agents/AgentMonitor.h"

#include "agents/AgentHooks.h"
#include "agents/AgentListener.h"
#include "agents/AgentTranscriptReader.h"
#include "agents/TranscriptWatcher.h"
#include "core/MainThread.h"
#include "core/SerialQueue.h"
#include "core/Untracked.h"
#include "activity/ActivityCenter.h"
#include "ui/AnimationClock.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr qint64 longestTurn = 10800; // seconds a turn counts as working at most
constexpr qint64 quietLimit = 1800;   // seconds without activity that end "working"
constexpr qint64 recentLimit = 3600;  // seconds a finished session stays listed
const char* const waitingForYou = "Waiting for you";

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

bool isRecent(const AgentMonitor::Session& session, const QDateTime& date) {
    return secondsBetween(session.updated, date) < recentLimit;
}

// The order of working(): earliest started first, then by key.
bool startsBefore(const AgentMonitor::Session& a, const AgentMonitor::Session& b) {
    return *a.workingSince != *b.workingSince ? *a.workingSince < *b.workingSince : a.id < b.id;
}

// The first moment a working session no longer counts as working.
QDateTime workEnds(const AgentMonitor::Session& session) {
    return std::min(session.workingSince->addMSecs(longestTurn * 1000),
                    session.lastActivity.addMSecs(quietLimit * 1000));
}

void answer(const AgentMonitor::Reply& reply, std::optional<QByteArray> bytes = std::nullopt) {
    if (reply) reply(std::move(bytes));
}

} // namespace

bool AgentMonitor::Session::isWorking(const QDateTime& date) const {
    return workingSince && secondsBetween(*workingSince, date) < longestTurn &&
           secondsBetween(lastActivity, date) < quietLimit;
}

AgentMonitor::AgentMonitor(ActivityCenter& activities, Scheduler& scheduler, Clock& clock,
                           QString socketPath)
    : m_activities(activities)
    , m_scheduler(scheduler)
    , m_clock(clock)
    , m_socketPath(std::move(socketPath))
    , m_reads(std::make_unique<SerialQueue>(QStringLiteral("com.tarrow.velmora.transcripts")))
    , m_self(std::make_shared<AgentMonitor*>(this)) {}

AgentMonitor::~AgentMonitor() {
    m_hooksObserver.cancel();
    m_foreignWrites.cancel();
    m_recentWatch.cancel();
    m_watchers.clear();
    m_listener.reset();
}

QString AgentMonitor::key(CodingAgent agent, const QString& session) {
    return toRaw(agent) + QLatin1Char(':') + session;
}

bool AgentMonitor::isListening() const {
    return m_listener && m_listener->isListening();
}

QString AgentMonitor::socketPath() const {
    return m_socketPath.isEmpty() ? AgentListener::socketPath() : m_socketPath;
}

void AgentMonitor::start() {
    if (m_listener) return;
    m_listener = std::make_unique<AgentListener>(m_scheduler, socketPath());
    // The listener lives in this monitor and calls back on the main thread only.
    m_listener->onEvent = [this](const AgentEvent& event, AgentListener::Reply reply) {
        handle(
            event, m_clock.now(), [reply](std::optional<QByteArray> bytes) { reply(bytes); },
            reply.connection());
    };
    // Only a Stop may be answered with more than nothing (handle()).
    m_listener->answeredWithNothing = [](QAnyStringView name) { return name != u"Stop"; };
    m_listener->onUndelivered = [this](quint64 connection, AgentListener::Undelivered) {
        hookWentAway(connection);
    };
    m_listener->start();
    AgentHooks::removeInterruptedWrites();
    AgentHooks::upgradeInstalled();
    refreshConnections();
    observeHooks();
}

void AgentMonitor::stop() {
    if (m_listener) {
        m_listener->stop();
        m_listener.reset();
    }
    auto replies = std::exchange(m_replies, {});
    for (auto& [key, held] : replies)
        answer(held.reply);
    // Connection numbers start again with the next listener.
    m_sending.clear();
    m_watchers.clear();
}

// Installs and removes made anywhere in the app reach `connected` while the monitor lives.
void AgentMonitor::observeHooks() {
    if (m_observesHooks) return;
    m_observesHooks = true;
    auto changed = [weak = std::weak_ptr(m_self)] {
        postToMain([weak] {
            if (auto self = weak.lock()) (*self)->hooksChanged();
        });
    };
    m_hooksObserver = withObservationTracking([] { AgentHooks::didChange().get(); }, changed);
}

void AgentMonitor::hooksChanged() {
    m_observesHooks = false;
    refreshConnections();
    observeHooks();
}

void AgentMonitor::refreshConnections() {
    std::set<CodingAgent> agents;
    for (CodingAgent agent : allCases<CodingAgent>()) {
        const auto settings = AgentHooks::read(AgentHooks::settingsURL(agent));
        if (settings && AgentHooks::isInstalled(agent, *settings)) agents.insert(agent);
    }
    connected = std::move(agents);
}

void AgentMonitor::handle(const AgentEvent& event, const QDateTime& date, Reply reply,
                          std::optional<quint64> connection) {
    const QString sessionKey = key(event.agent, event.session);
    if (std::holds_alternative<AgentEvent::Ended>(event.kind)) {
        ended(sessionKey, reply);
        return;
    }
    // Only a Stop can be answered with more than nothing: every other hook is let go
    // before the store and the views hear of its event, so that the agent never waits
    // for them.
    const bool finished = std::holds_alternative<AgentEvent::Finished>(event.kind);
    if (!finished) answer(std::exchange(reply, nullptr));
    Session session = merged(event, date);
    std::visit(
        Overloaded{
            [&](const AgentEvent::NeedsInput& needs) {
                if (needs.isIdle) {
                    session.workingSince.reset();
                    session.waitingFor.reset();
                } else {
                    session.waitingFor = needs.reason.value_or(waitingForYou);
                }
                showActivity(event, AgentActivity::NeedsInput{needs.reason});
            },
            [&](const AgentEvent::Working&) {
                session.workingSince = date;
                session.waitingFor.reset();
                if (event.prompt) session.prompt = event.prompt;
                session.answer.reset();
            },
            [&](const AgentEvent::Finished&) { finish(session, event, date, reply, connection); },
            [](const AgentEvent::Ended&) {},
        },
        event.kind);
    if (!finished) store(session);
    watchTranscript(sessionKey);
    prune(date);
}

AgentMonitor::Session AgentMonitor::merged(const AgentEvent& event, const QDateTime& date) const {
    const QString sessionKey = key(event.agent, event.session);
    const auto& known = sessions.peek();
    auto found = known.find(sessionKey);
    Session session = found != known.end() ? found->second : Session{};
    if (found == known.end()) {
        session.id = sessionKey;
        session.agent = event.agent;
        session.project = event.project;
    }
    if (!event.project.isEmpty()) session.project = event.project;
    if (event.folder) session.folder = event.folder;
    if (event.transcript) session.transcript = event.transcript;
    session.updated = date;
    session.lastActivity = date;
    return session;
}

// The end of a turn: a queued prompt continues it at once; otherwise the turn is done,
// and its Stop is held while the session's prompt field has the focus.
void AgentMonitor::finish(Session& session, const AgentEvent& event, const QDateTime& date,
                          Reply& reply, std::optional<quint64> connection) {
    const auto& finished = std::get<AgentEvent::Finished>(event.kind);
    session.waitingFor.reset();
    session.answer = finished.answer;
    session.lastDuration = session.workingSince
                               ? std::optional(secondsBetween(*session.workingSince, date))
                               : std::nullopt;
    if (session.queued) {
        session.prompt = std::exchange(session.queued, std::nullopt);
        session.workingSince = date;
        store(session);
        answerWithPrompt(session.id, reply, connection, *session.prompt);
        return;
    }
    session.workingSince.reset();
    const bool held = composing.peek() == session.id && reply;
    // A Stop that is not held is answered with nothing before the done activity, its
    // sound and the store's write.
    if (!held) answer(std::exchange(reply, nullptr));
    if (held) heldStops.edit([&](auto& keys) { keys.insert(session.id); });
    showActivity(event, AgentActivity::Done{finished.answer, session.lastDuration});
    tellDone(event.agent);
    store(session);
    if (!held) return;
    if (auto older = m_replies.find(session.id); older != m_replies.end())
        answer(std::exchange(older->second.reply, nullptr));
    m_replies[session.id] = HeldReply{std::move(reply), connection};
}

void AgentMonitor::ended(const QString& key, const Reply& reply) {
    answer(reply);
    release(key);
    remove(key);
}

void AgentMonitor::showActivity(const AgentEvent& event, AgentActivity::State state) {
    m_activities.show(TransientActivity::agent({event.agent, event.project, std::move(state)}));
}

void AgentMonitor::paceAnnouncements(AnimationClock* frames) {
    m_frames = frames;
}

template <class F>
void AgentMonitor::writeSessions(F&& write) {
    if (!m_frames) {
        m_ownWrite = true;
        sessions.mutate(std::forward<F>(write));
        m_ownWrite = false;
        return;
    }
    sessions.mutateUnannounced(std::forward<F>(write));
    tellAtNextFrame();
}

void AgentMonitor::tellAtNextFrame() {
    if (m_announcing) return;
    m_announcing = true;
    m_frames->atNextFrame([weak = std::weak_ptr(m_self)] {
        if (auto self = weak.lock()) (*self)->frame();
    });
}

void AgentMonitor::frame() {
    m_announcing = false;
    m_ownWrite = true;
    sessions.announce();
    m_ownWrite = false;
    for (CodingAgent agent : std::exchange(m_finishedAgents, {}))
        if (onDone) onDone(agent);
}

// Paced, the done sounds start with the frame that shows the done activity: a sound
// (a wake of the sound thread) per agent and frame, however many of its turns ended.
void AgentMonitor::tellDone(CodingAgent agent) {
    if (!onDone) return;
    if (!m_frames) {
        onDone(agent);
        return;
    }
    if (std::find(m_finishedAgents.begin(), m_finishedAgents.end(), agent) ==
        m_finishedAgents.end())
        m_finishedAgents.push_back(agent);
    tellAtNextFrame();
}

// A write of a session always notifies (when paced, at the next frame), changed or not.
// Every write of a session comes through here, which keeps the date that pruning waits for.
void AgentMonitor::store(const Session& session) {
    m_recent.reset();
    if (m_working) {
        const auto found = sessions.peek().find(session.id);
        keepWorking(found != sessions.peek().end() ? &found->second : nullptr, &session);
    }
    writeSessions([&](auto& all) { all[session.id] = session; });
    if (!session.waitingFor && session.updated.isValid() &&
        (!m_pruneFrom || session.updated < *m_pruneFrom))
        m_pruneFrom = session.updated;
}

void AgentMonitor::remove(const QString& key) {
    if (const auto found = sessions.peek().find(key); found != sessions.peek().end()) {
        m_recent.reset();
        keepWorking(&found->second, nullptr);
        writeSessions([&](auto& all) { all.erase(key); });
    }
    m_watchers.erase(key);
}

// Only a session an hour older than the event can go, so the sessions are walked only
// when the oldest that could go is that old.
void AgentMonitor::prune(const QDateTime& date) {
    if (!m_pruneFrom || secondsBetween(*m_pruneFrom, date) < recentLimit) return;
    QStringList stale;
    m_pruneFrom.reset();
    for (const auto& [key, session] : sessions.peek()) {
        if (!session.waitingFor && !session.isWorking(date) && !isRecent(session, date) &&
            !heldStops.peek().contains(key))
            stale.append(key);
        else if (!session.waitingFor && session.updated.isValid() &&
                 (!m_pruneFrom || session.updated < *m_pruneFrom))
            m_pruneFrom = session.updated;
    }
    for (const QString& key : stale)
        remove(key);
}

QList<AgentMonitor::Session> AgentMonitor::working(const QDateTime& date) const {
    sessions.access();
    if (!m_working || date < m_working->from || (m_working->until && date >= *m_working->until))
        buildWorking(date);
    return m_working->list;
}

void AgentMonitor::buildWorking(const QDateTime& date) const {
    WorkingList built{{}, date, std::nullopt};
    for (const auto& [key, session] : sessions.peek()) {
        if (!session.isWorking(date)) continue;
        built.list.append(session);
        const QDateTime ends = workEnds(session);
        if (!built.until || ends < *built.until) built.until = ends;
    }
    std::sort(built.list.begin(), built.list.end(), startsBefore);
    m_working = std::move(built);
    watchForeignWrites();
}

// The store's own writes keep the list; any other write of `sessions` (tests set it
// directly) drops it. Re-armed outside the caller's tracking, which has its own read.
void AgentMonitor::watchForeignWrites() const {
    m_foreignWrites.cancel();
    auto written = [this] {
        if (m_ownWrite)
            watchForeignWrites();
        else
            m_working.reset();
    };
    withoutObservationTracking([&] {
        m_foreignWrites = withObservationTracking([this] { sessions.get(); }, written);
    });
}

// Moves one session's entry in the kept list of working(): `before` is what the store
// holds, `after` what it will hold (nullptr for none).
void AgentMonitor::keepWorking(const Session* before, const Session* after) {
    if (!m_working) return;
    QList<Session>& list = m_working->list;
    if (before && before->workingSince) {
        const auto at = std::lower_bound(list.cbegin(), list.cend(), *before, startsBefore);
        if (at != list.cend() && at->id == before->id) list.erase(at);
    }
    if (!after || !after->isWorking(m_working->from)) return;
    list.insert(std::lower_bound(list.cbegin(), list.cend(), *after, startsBefore), *after);
    const QDateTime ends = workEnds(*after);
    if (!m_working->until || ends < *m_working->until) m_working->until = ends;
}

QList<AgentMonitor::Session> AgentMonitor::recent(const QDateTime& date) const {
    sessions.access();
    heldStops.access();
    if (!m_recent || date < m_recent->from || (m_recent->until && date >= *m_recent->until))
        buildRecent(date);
    return m_recent->list;
}

// When time alone next changes where a listed session stands, or whether it is listed:
// a session at work moves to the others when its turn stops counting; any session not
// waiting for the user leaves once it neither counts as working nor had an event in the
// last hour (a held one too: it stays first while listed, but is listed only so long).
// One waiting for the user stays where it is. Time never brings a session in.
std::optional<QDateTime> AgentMonitor::recentChanges(const Session& session, bool held,
                                                     const QDateTime& date) {
    if (session.waitingFor) return std::nullopt;
    const QDateTime leaves = session.updated.addSecs(recentLimit);
    if (!session.isWorking(date)) return leaves;
    const QDateTime ends = workEnds(session);
    return held ? std::max(ends, leaves) : ends;
}

void AgentMonitor::buildRecent(const QDateTime& date) const {
    const auto& held = heldStops.peek();
    auto group = [&](const Session& session) {
        if (session.waitingFor || held.contains(session.id)) return 0;
        return session.isWorking(date) ? 1 : 2;
    };
    WorkingList built{{}, date, std::nullopt};
    for (const auto& [key, session] : sessions.peek()) {
        if (!session.waitingFor && !session.isWorking(date) && !isRecent(session, date)) continue;
        built.list.append(session);
        const auto changes = recentChanges(session, held.contains(key), date);
        if (changes && (!built.until || *changes < *built.until)) built.until = changes;
    }
    std::stable_sort(built.list.begin(), built.list.end(), [&](const Session& a, const Session& b) {
        const int ga = group(a), gb = group(b);
        return ga != gb ? ga < gb : a.updated > b.updated;
    });
    m_recent = std::move(built);
    m_recentWatch.cancel();
    withoutObservationTracking([this] {
        m_recentWatch = withObservationTracking(
            [this] {
                sessions.get();
                heldStops.get();
            },
            [this] { m_recent.reset(); });
    });
}

// `session` may be the stored record itself, which remove() destroys: work on a copy of
// its key.
void AgentMonitor::dismiss(const Session& session) {
    const QString key = session.id;
    release(key);
    remove(key);
}

} // namespace velmora
