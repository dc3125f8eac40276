// Everything the app knows about the coding-agent sessions on this machine.
//
// The store owns the hook listener, turns each hook event into a change of one session,
// shows the agent activity when a session needs the user or finishes a turn, answers
// each Stop (at once, with a queued prompt, or later, while the user writes the next
// prompt) and follows each session's transcript into a short chat. Main thread only.
#pragma once

#include "activity/AgentActivity.h"
#include "agents/AgentChatMessage.h"
#include "agents/AgentEvent.h"
#include "agents/AgentTranscript.h"
#include "activity/CodingAgent.h"
#include "core/Clock.h"
#include "core/Observable.h"
#include "core/Scheduler.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

class ActivityCenter;
class AgentListener;
class AnimationClock;
class AgentTranscriptReader;
class SerialQueue;
class TranscriptWatcher;

class AgentMonitor final {
public:
    struct Session {
        QString id; // the session key
        CodingAgent agent = CodingAgent::claude;
        QString project;
        std::optional<QString> folder;
        std::optional<QString> transcript;
        std::optional<QDateTime> workingSince;
        std::optional<QString> waitingFor;
        std::optional<QString> prompt;
        std::optional<QString> answer;
        std::optional<double> lastDuration;
        QDateTime updated;
        QDateTime lastActivity;
        QList<AgentChatMessage> chat;
        // A prompt handed to the agent at its next Stop.
        std::optional<QString> queued;

        // A turn runs, for less than 3 hours, with a hook event or a chat change within
        // the last 30 minutes.
        bool isWorking(const QDateTime& date) const;
        bool operator==(const Session&) const = default;
    };

    enum class Delivery { sent, queued };

    // Answers one hook connection: bytes, or nothing for no output.
    using Reply = std::function<void(std::optional<QByteArray>)>;

    AgentMonitor(ActivityCenter& activities, Scheduler& scheduler, Clock& clock,
                 QString socketPath = {});
    ~AgentMonitor();
    AgentMonitor(const AgentMonitor&) = delete;
    AgentMonitor& operator=(const AgentMonitor&) = delete;

    // Every known session by its key (agent, ":", the agent's session identifier).
    Observable<std::map<QString, Session>> sessions;
    // The agents whose hooks are installed in their settings files.
    Observable<std::set<CodingAgent>> connected;
    // Unsent prompt text by session key.
    Observable<std::map<QString, QString>> drafts;
    // The session whose prompt field has the keyboard focus.
    Observable<std::optional<QString>> composing;
    // The sessions whose Stop hook is held open.
    Observable<std::set<QString>> heldStops;

    // A turn finished and no queued prompt continues it; called right after the done
    // activity has been shown, or, while announcements are paced, with the next frame
    // (once for each agent whose turns finished meanwhile), so that the hook's answer and
    // the next hook never wait for the sound to start.
    std::function<void(CodingAgent)> onDone;

    static QString key(CodingAgent agent, const QString& session);

    // Tells the readers of `sessions` of its writes at most once a frame of `frames` (the
    // clock the views animate on), however many hook events come meanwhile; the store
    // itself changes at once. Without a clock (nullptr, the default) every write tells
    // them at once. The clock must outlive the monitor or be unset first.
    void paceAnnouncements(AnimationClock* frames);

    // Listens for hooks, brings outdated hook entries up to date and follows installs
    // and removals. Does nothing while listening.
    void start();
    // Stops listening (removing the socket file this process bound), answers every held
    // Stop with nothing and stops watching transcripts.
    void stop();
    bool isListening() const;
    QString socketPath() const;

    // Applies one hook event. `connection` identifies the hook's connection, so that a
    // held Stop whose hook went away can be let go.
    void handle(const AgentEvent& event, const QDateTime& date, Reply reply,
                std::optional<quint64> connection = std::nullopt);
    void refreshConnections();

    // The sessions at work, earliest started first. The views ask many times a frame, so
    // the list is kept between calls and edited by each write of a session: a call costs
    // a copy of a shared list, and a hook event the edit of its one session.
    QList<Session> working(const QDateTime& date) const;
    // The sessions to list: those that need the user, then those at work, then the
    // others of the last hour; the latest event first within each group. Kept like
    // working()'s list, but built again after any write.
    QList<Session> recent(const QDateTime& date) const;
    // Forgets a session (its draft stays).
    void dismiss(const Session& session);

    // Prompt delivery (AgentMonitorDelivery.cpp).
    void setComposing(bool focused, const QString& key);
    bool canSend(const QString& key, const QDateTime& date) const;
    std::optional<Delivery> send(const QString& text, const QString& key, const QDateTime& date);
    void cancelQueued(const QString& key);
    // The answer to a Stop hook that hands the agent `prompt` as its next instruction.
    static QByteArray blockReply(const QString& prompt);

    // Merges a read transcript into the session (AgentMonitorTranscripts.cpp).
    void apply(const AgentTranscript& transcript, const QString& key, const QDateTime& date);
    const TranscriptWatcher* watcher(const QString& key) const;

private:
    struct HeldReply {
        Reply reply;
        std::optional<quint64> connection;
    };
    // A prompt whose answer is on its way to the hook's connection.
    struct Sending {
        quint64 connection = 0;
        QString prompt;
    };

    Session merged(const AgentEvent& event, const QDateTime& date) const;
    void finish(Session& session, const AgentEvent& event, const QDateTime& date, Reply& reply,
                std::optional<quint64> connection);
    void ended(const QString& key, const Reply& reply);
    void showActivity(const AgentEvent& event, AgentActivity::State state);
    void store(const Session& session);
    void remove(const QString& key);
    // The list of working(): built for a date, it holds for later dates until `until`,
    // the first moment one of its sessions stops counting as working (time only ever
    // ends a turn's count, never starts one).
    struct WorkingList {
        QList<Session> list;
        QDateTime from;
        std::optional<QDateTime> until;
    };
    void buildWorking(const QDateTime& date) const;
    void buildRecent(const QDateTime& date) const;
    // The first date after `date` at which time alone moves `session` in recent()'s list
    // or drops it; none when time never does.
    static std::optional<QDateTime> recentChanges(const Session& session, bool held,
                                                  const QDateTime& date);
    void watchForeignWrites() const;
    void keepWorking(const Session* before, const Session* after);
    template <class F>
    void writeSessions(F&& write);
    void tellAtNextFrame();
    void frame();
    void tellDone(CodingAgent agent);
    void prune(const QDateTime& date);
    void observeHooks();
    void hooksChanged();

    void release(const QString& key);
    void answerWithPrompt(const QString& key, const Reply& reply, std::optional<quint64> connection,
                          const QString& prompt);
    void hookWentAway(quint64 connection);

    void watchTranscript(const QString& key);
    void readTranscript(const std::shared_ptr<AgentTranscriptReader>& reader, const QString& key);

    ActivityCenter& m_activities;
    Scheduler& m_scheduler;
    Clock& m_clock;
    const QString m_socketPath;
    std::unique_ptr<AgentListener> m_listener;
    std::map<QString, HeldReply> m_replies;
    // The prompt of the last block reply to each session, until its hook reports that it
    // was not written or a newer block reply replaces it.
    std::map<QString, Sending> m_sending;
    std::map<QString, std::unique_ptr<TranscriptWatcher>> m_watchers;
    // No session can be pruned before this date less an hour: the earliest `updated` of
    // the sessions stored without `waitingFor` since the last walk (store() keeps it).
    std::optional<QDateTime> m_pruneFrom;
    mutable std::optional<WorkingList> m_working;
    // Drops m_working when `sessions` is written other than through store() and remove().
    mutable ObservationToken m_foreignWrites;
    // The list of recent() and what drops it: any write of `sessions` or `heldStops`.
    mutable std::optional<WorkingList> m_recent;
    mutable ObservationToken m_recentWatch;
    bool m_ownWrite = false;
    ObservationToken m_hooksObserver;
    AnimationClock* m_frames = nullptr;
    bool m_announcing = false; // a frame will tell the readers of `sessions`
    // The agents whose turns finished since the last frame, for onDone (paced only).
    std::vector<CodingAgent> m_finishedAgents;
    bool m_observesHooks = false;
    // Transcript reads run here, one after another; results come back to the main thread.
    std::unique_ptr<SerialQueue> m_reads;
    // Lets callbacks that outlive the monitor find out that it is gone.
    std::shared_ptr<AgentMonitor*> m_self;
};

} // namespace velmora
