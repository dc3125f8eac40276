// A monitor on manual time with a real activity center, and hook events to feed it.
#pragma once

#include "agents/AgentMonitor.h"
#include "activity/ActivityCenter.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velmora::test {

// Records what a hook was answered: each call of its reply function.
struct HookAnswers {
    // Kept in call order, nullopt for a reply without bytes, so a test can tell no call, an empty
    // answer and a repeated answer apart.
    std::vector<std::optional<QByteArray>> calls;
    AgentMonitor::Reply reply() {
        // The function captures this, so the HookAnswers must outlive the last call of the reply
        // and must not be moved or copied in between, or the answers go to the wrong object.
        return [this](std::optional<QByteArray> bytes) { calls.push_back(std::move(bytes)); };
    }
    bool answeredWithNothing() const {
        // Compares the whole list, so a hook not yet answered and one answered twice both give
        // false.
        return calls == std::vector<std::optional<QByteArray>>{std::nullopt};
    }
    // The prompt of the one block reply given.
    std::optional<QString> prompt() const {
        if (calls.size() != 1 || !calls[0]) return std::nullopt;
        const QJsonObject reply = QJsonDocument::fromJson(*calls[0]).object();
        // Exactly two keys: {"decision":"block","reason":"go on"} gives "go on", while a third key
        // beside them gives nullopt.
        if (reply.size() != 2 || reply.value("decision") != QJsonValue("block"))
            return std::nullopt;
        return reply.value("reason").toString();
    }
};

// What an event carries besides its kind; Claude Code's session s1 in ~/src/app by default.
struct EventOptions {
    QString session = "s1";
    std::optional<QString> folder = "/home/a/src/app";
    std::optional<QString> prompt;
    std::optional<QString> transcript;

    // The setters change the object in place and return it through the comma operator, so calls
    // chain: in("s2").withoutFolder().
    EventOptions& in(QString id) { return session = std::move(id), *this; }
    EventOptions& withoutFolder() { return folder.reset(), *this; }
    EventOptions& prompting(QString text) { return prompt = std::move(text), *this; }
    EventOptions& transcriptAt(QString path) { return transcript = std::move(path), *this; }
};

inline EventOptions in(QString session) {
    return EventOptions().in(std::move(session));
}

inline AgentEvent hookEvent(CodingAgent agent, AgentEvent::Kind kind, EventOptions options = {}) {
    AgentEvent event;
    event.agent = agent;
    event.session = options.session;
    event.folder = options.folder;
    // The project is what follows the last slash: "/home/a/src/app" gives "app". Without a folder
    // it stays an empty string.
    event.project = options.folder ? options.folder->section('/', -1) : QString();
    event.prompt = options.prompt;
    event.transcript = options.transcript;
    event.kind = std::move(kind);
    return event;
}

class MonitorTest : public testing::Test {
protected:
    // Declared before the members built on its scheduler and clock, so it is constructed first and
    // destroyed last.
    ManualTime time;
    ActivityCenter activities{time.scheduler};
    AgentMonitor monitor{activities, time.scheduler, time.clock,
                         home() + "/data/Velmora/agents.sock"};
    std::vector<CodingAgent> done;

    MonitorTest() {
        monitor.onDone = [this](CodingAgent agent) { done.push_back(agent); };
    }

    QDateTime now() const { return time.clock.now(); }
    QString claudeKey(const QString& session = "s1") const {
        return AgentMonitor::key(CodingAgent::claude, session);
    }

    // Feeds one event of Claude Code's session s1 (unless options say otherwise) now.
    void feed(AgentEvent::Kind kind, EventOptions options = {}, HookAnswers* answers = nullptr,
              CodingAgent agent = CodingAgent::claude) {
        // Events carry the manual clock's time, so a test moves time to space them. Without
        // answers the monitor gets an empty Reply, as for an event whose answer the test ignores.
        monitor.handle(hookEvent(agent, std::move(kind), std::move(options)), now(),
                       answers ? answers->reply() : AgentMonitor::Reply());
    }
    void startTurn(EventOptions options = {}) { feed(AgentEvent::Working{}, std::move(options)); }
    void stopTurn(HookAnswers* answers, std::optional<QString> answer = std::nullopt,
                  EventOptions options = {}) {
        feed(AgentEvent::Finished{std::move(answer)}, std::move(options), answers);
    }

    AgentMonitor::Session session(const QString& key) const {
        const auto& all = monitor.sessions.peek();
        // EXPECT rather than ASSERT, since ASSERT cannot return from a function with a value. An
        // unknown key fails the test here and then yields a default session, so at() does not
        // throw.
        EXPECT_TRUE(all.contains(key)) << key.toStdString();
        return all.contains(key) ? all.at(key) : AgentMonitor::Session{};
    }
    AgentMonitor::Session session() const { return session(claudeKey()); }

    // The agent activity shown now, if any.
    std::optional<AgentActivity> shownAgent() const {
        // Gives nullopt both when nothing is shown and when the current activity is of another
        // kind. The result is a copy, so it stays valid after the center moves on.
        const auto& current = activities.current.peek();
        if (!current || !current->as<AgentActivity>()) return std::nullopt;
        return *current->as<AgentActivity>();
    }
};

} // namespace velmora::test
