#include "agents/AgentHooks.h"
#include "agents/AgentListener.h"
#include "core/MainThread.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;

namespace {

QJsonObject json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QJsonObject ours(CodingAgent agent, const QString& event, QString command = {}, int timeout = 0) {
    const QJsonObject hook{{"type", "command"},
                           {"command", command.isEmpty() ? AgentHooks::command(agent) : command},
                           {"timeout", timeout ? timeout : AgentHooks::timeout(event)}};
    return {{"hooks", QJsonArray{hook}}};
}

const QJsonObject otherTool =
    json(R"({"hooks": [{"type": "command", "command": "notify-send done"}]})");

// One group that holds the app's hook beside another tool's: not the app's own.
QJsonArray mixedGroups() {
    const QJsonValue ourHook = ours(CodingAgent::claude, "Stop")["hooks"][0];
    return {QJsonObject{{"hooks", QJsonArray{ourHook, otherTool["hooks"][0]}}}};
}

// The app's groups for every event of `agent`, with per-event overrides.
QJsonObject installedFile(CodingAgent agent, QJsonObject hooks = {}) {
    for (const QString& event : AgentHooks::events(agent))
        if (!hooks.contains(event)) hooks[event] = QJsonArray{ours(agent, event)};
    return {{"hooks", hooks}};
}

} // namespace

TEST(AgentHooks, DescribesEachAgentsFileEventsAndCommand) {
    EXPECT_EQ(AgentHooks::settingsURL(CodingAgent::claude),
              test::home() + "/.claude/settings.json");
    EXPECT_EQ(AgentHooks::settingsURL(CodingAgent::codex), test::home() + "/.codex/hooks.json");
    EXPECT_EQ(AgentHooks::events(CodingAgent::claude),
              QStringList({"UserPromptSubmit", "Notification", "Stop", "SessionEnd"}));
    EXPECT_EQ(AgentHooks::events(CodingAgent::codex),
              QStringList({"UserPromptSubmit", "PermissionRequest", "Stop", "SessionEnd"}));

    // The path the listener binds, quoted for the shell, even with awkward characters.
    const QString data = test::home() + "/it's my data";
    qputenv("XDG_DATA_HOME", data.toUtf8());
    EXPECT_EQ(AgentListener::socketPath(), data + "/Velmora/agents.sock");
    EXPECT_EQ(AgentHooks::command(CodingAgent::codex),
              "{ echo codex; cat; } | /usr/bin/nc -w 100 -U '" + test::home() +
                  "/it'\\''s my data/Velmora/agents.sock' 2>/dev/null; true");
    EXPECT_TRUE(AgentHooks::command(CodingAgent::claude).contains(AgentHooks::marker()));
}

TEST(AgentHooks, TheInstalledCommandCarriesAStopToTheListenerAndPrintsTheAnswer) {
    qputenv("XDG_DATA_HOME", (test::home() + "/it's my data").toUtf8());
    test::ManualScheduler scheduler;
    AgentListener listener(scheduler);
    std::optional<AgentEvent> received;
    std::optional<AgentListener::Reply> reply;
    bool onMainThread = false;
    listener.onEvent = [&](const AgentEvent& event, AgentListener::Reply held) {
        received = event;
        reply = held;
        onMainThread = isMainThread();
    };
    listener.start();
    ASSERT_TRUE(listener.isListening());

    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));
    const QJsonObject settings = *AgentHooks::read(AgentHooks::settingsURL(CodingAgent::claude));
    const QString command = settings["hooks"]["Stop"][0]["hooks"][0]["command"].toString();

    QProcess hook;
    hook.start("/bin/sh", {"-c", command});
    ASSERT_TRUE(hook.waitForStarted());
    hook.write(R"({"hook_event_name": "Stop", "session_id": "s-2", "cwd": "/work/app",
                   "last_assistant_message": "Built it."})");
    hook.closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([&] { return reply.has_value(); }, 10000));

    // Its input has ended, yet nc waits for the app to answer and close.
    test::waitUntil([&] { return hook.state() == QProcess::NotRunning; }, 500);
    EXPECT_EQ(hook.state(), QProcess::Running);
    (*reply)(QByteArray(R"({"decision": "block", "reason": "Next: add tests"})"));
    ASSERT_TRUE(test::waitUntil([&] { return hook.state() == QProcess::NotRunning; }, 10000));

    ASSERT_TRUE(received);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(received->agent, CodingAgent::claude);
    EXPECT_EQ(received->session, "s-2");
    EXPECT_EQ(received->project, "app");
    EXPECT_EQ(received->kind, AgentEvent::Kind(AgentEvent::Finished{"Built it."}));
    EXPECT_EQ(hook.readAllStandardOutput(),
              R"({"decision": "block", "reason": "Next: add tests"})");
    EXPECT_EQ(hook.exitCode(), 0);
}

TEST(AgentHooks, TheCommandSucceedsSilentlyWhenTheAppIsNotRunning) {
    QProcess hook;
    hook.start("/bin/sh", {"-c", AgentHooks::command(CodingAgent::codex)});
    hook.write(R"({"hook_event_name": "Stop"})");
    hook.closeWriteChannel();
    ASSERT_TRUE(hook.waitForFinished(10000));
    EXPECT_EQ(hook.exitCode(), 0);
    EXPECT_EQ(hook.readAll(), QByteArray());
}

TEST(AgentHooks, InstallWritesTheAppsGroupsAfterOtherToolsAndOnlyOnce) {
    const QString path = AgentHooks::settingsURL(CodingAgent::claude);
    put(path, R"({"model": "opus", "hooks": {"Stop": [{"hooks": [{"type": "command",
                 "command": "notify-send done"}]}], "PreToolUse": [], "Notification": "odd"}})");

    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));
    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));

    const QJsonObject expected{
        {"model", "opus"},
        {"hooks",
         QJsonObject{
             {"UserPromptSubmit", QJsonArray{ours(CodingAgent::claude, "UserPromptSubmit")}},
             {"Notification", QJsonArray{ours(CodingAgent::claude, "Notification")}},
             {"Stop", QJsonArray{otherTool, ours(CodingAgent::claude, "Stop")}},
             {"SessionEnd", QJsonArray{ours(CodingAgent::claude, "SessionEnd")}}}}};
    const QByteArray written = contents(path);
    EXPECT_EQ(json(written), expected);
    EXPECT_EQ(written, QJsonDocument(expected).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(written.contains("/usr/bin/nc")) << "slashes must not be escaped";
    EXPECT_TRUE(AgentHooks::isInstalled(CodingAgent::claude, expected));
    EXPECT_TRUE(AgentHooks::isCurrent(CodingAgent::claude, expected));

    const QJsonObject codex = AgentHooks::installing(CodingAgent::codex, {});
    EXPECT_TRUE(codex["hooks"].toObject().contains("PermissionRequest"));
    EXPECT_FALSE(codex["hooks"].toObject().contains("Notification"));
    EXPECT_EQ(codex["hooks"]["Stop"][0]["hooks"][0]["timeout"].toInt(), 90);
}

TEST(AgentHooks, TellsConnectedCurrentAndOutdatedInstallations) {
    const auto claude = CodingAgent::claude;
    const QJsonArray mixed = mixedGroups();
    struct Case {
        const char* name;
        QJsonObject settings;
        bool installed;
        bool current;
    };
    const Case cases[] = {
        {"empty", {}, false, false},
        {"current", installedFile(claude), true, true},
        {"60 s Stop", installedFile(claude, {{"Stop", QJsonArray{ours(claude, "Stop", {}, 60)}}}),
         true, false},
        {"timeout as text",
         installedFile(claude, {{"Stop", QJsonArray{QJsonObject{
                                             {"hooks", QJsonArray{QJsonObject{
                                                           {"command", AgentHooks::command(claude)},
                                                           {"timeout", "90"}}}}}}}}),
         true, false},
        {"two groups",
         installedFile(claude, {{"Stop", QJsonArray{ours(claude, "Stop"), ours(claude, "Stop")}}}),
         true, false},
        {"older command",
         installedFile(claude, {{"Stop", QJsonArray{ours(claude, "Stop",
                                                         "nc -U \"$HOME/Velmora/agents.sock\"")}}}),
         true, false},
        {"mixed group", installedFile(claude, {{"Stop", mixed}}), false, false},
        {"event missing", AgentHooks::installing(CodingAgent::codex, {}), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AgentHooks::isInstalled(claude, c.settings), c.installed) << c.name;
        EXPECT_EQ(AgentHooks::isCurrent(claude, c.settings), c.current) << c.name;
    }
}

TEST(AgentHooks, UpgradeRewritesOnlyOutdatedInstallations) {
    const auto claude = CodingAgent::claude;
    const QJsonObject outdated =
        installedFile(claude, {{"Stop", QJsonArray{otherTool, ours(claude, "Stop", {}, 60)}}});
    put(AgentHooks::settingsURL(claude), QJsonDocument(outdated).toJson());
    const QByteArray invalid = "{ not json";
    put(AgentHooks::settingsURL(CodingAgent::codex), invalid);

    const quint64 generation = AgentHooks::didChange().get();
    AgentHooks::upgradeInstalled();

    const QJsonObject upgraded = json(contents(AgentHooks::settingsURL(claude)));
    EXPECT_TRUE(AgentHooks::isCurrent(claude, upgraded));
    EXPECT_EQ(upgraded["hooks"]["Stop"].toArray(), (QJsonArray{otherTool, ours(claude, "Stop")}));
    EXPECT_EQ(contents(AgentHooks::settingsURL(CodingAgent::codex)), invalid);
    EXPECT_EQ(AgentHooks::didChange().get(), generation);

    // Not installed at all: left alone.
    const QByteArray plain = R"({"hooks": {"Stop": [{"hooks": [{"command": "x"}]}]}})";
    put(AgentHooks::settingsURL(claude), plain);
    AgentHooks::upgradeInstalled();
    EXPECT_EQ(contents(AgentHooks::settingsURL(claude)), plain);
}

TEST(AgentHooks, RemoveTakesOutOnlyTheAppsGroups) {
    const auto claude = CodingAgent::claude;
    const QJsonArray mixed = mixedGroups();
    struct Case {
        const char* name;
        QJsonObject before;
        QJsonObject after;
    };
    const Case cases[] = {
        {"only ours", QJsonObject{{"theme", "dark"}, {"hooks", installedFile(claude)["hooks"]}},
         QJsonObject{{"theme", "dark"}}},
        {"mixed group and other tools",
         installedFile(claude, {{"Stop", mixed},
                                {"PreToolUse", QJsonArray{otherTool, ours(claude, "Stop")}}}),
         QJsonObject{
             {"hooks", QJsonObject{{"Stop", mixed}, {"PreToolUse", QJsonArray{otherTool}}}}}},
        {"empty and odd events",
         QJsonObject{{"hooks",
                      QJsonObject{{"Foo", QJsonArray{}}, {"Bar", "text"}, {"Baz", QJsonArray{1}}}}},
         QJsonObject{{"hooks", QJsonObject{{"Bar", "text"}, {"Baz", QJsonArray{1}}}}}},
        {"hooks as an array", QJsonObject{{"hooks", QJsonArray{1}}},
         QJsonObject{{"hooks", QJsonArray{1}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentHooks::removing(c.before), c.after) << c.name;

    // An odd "hooks" value is replaced by install; an empty event array disappears.
    const QJsonObject installed =
        AgentHooks::installing(claude, QJsonObject{{"hooks", QJsonArray{1}}});
    EXPECT_EQ(installed, installedFile(claude));
    const QJsonObject emptied = AgentHooks::installing(
        CodingAgent::codex, QJsonObject{{"hooks", QJsonObject{{"Notification", QJsonArray{}}}}});
    EXPECT_FALSE(emptied["hooks"].toObject().contains("Notification"));

    // Removing from a missing file leaves a file with an empty object.
    const quint64 generation = AgentHooks::didChange().get();
    ASSERT_TRUE(AgentHooks::remove(CodingAgent::codex));
    EXPECT_EQ(json(contents(AgentHooks::settingsURL(CodingAgent::codex))), QJsonObject());
    EXPECT_TRUE(
        QJsonDocument::fromJson(contents(AgentHooks::settingsURL(CodingAgent::codex))).isObject());
    EXPECT_EQ(AgentHooks::didChange().get(), generation + 1);
}

TEST(AgentHooks, KeepsAOneTimeBackupOfTheFileAsItWas) {
    const QString path = AgentHooks::settingsURL(CodingAgent::codex);
    const QString backup = path + ".velmora-backup";

    ASSERT_TRUE(AgentHooks::install(CodingAgent::codex)); // no file yet: nothing to keep
    EXPECT_FALSE(QFileInfo::exists(backup));

    QFile::remove(path);
    put(path, " \n\t");
    ASSERT_TRUE(AgentHooks::install(CodingAgent::codex));
    EXPECT_EQ(contents(backup), " \n\t");

    put(path, R"({"changed": true})");
    ASSERT_TRUE(AgentHooks::remove(CodingAgent::codex));
    EXPECT_EQ(contents(backup), " \n\t");
    EXPECT_EQ(json(contents(path)), json(R"({"changed": true})"));
}

TEST(AgentHooks, WritesThroughASymbolicLinkAndKeepsTheFilesMode) {
    const QString target = test::home() + "/dotfiles/claude.json";
    put(target, R"({"model": "opus"})");
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup);
    const QString path = AgentHooks::settingsURL(CodingAgent::claude);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::link(target, path));

    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));

    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(AgentHooks::isCurrent(CodingAgent::claude, json(contents(target))));
    EXPECT_EQ(json(contents(target))["model"], "opus");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(contents(path + ".velmora-backup"), R"({"model": "opus"})");
}

TEST(AgentHooks, NeverOverwritesAFileItCannotReadAndSaysWhichFile) {
    const QString path = AgentHooks::settingsURL(CodingAgent::claude);
    using Kind = AgentHooks::Error::Kind;
    struct Case {
        QByteArray bytes;
        Kind kind;
    };
    const Case cases[] = {
        {R"({"hooks": )", Kind::invalidJSON},
        {R"([{"hooks": {}}])", Kind::notAnObject},
    };
    const quint64 generation = AgentHooks::didChange().get();
    for (const Case& c : cases) {
        put(path, c.bytes);
        for (auto result :
             {AgentHooks::install(CodingAgent::claude), AgentHooks::remove(CodingAgent::claude)}) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, c.kind);
            EXPECT_TRUE(result.error().message().contains(path))
                << result.error().message().toStdString();
        }
        EXPECT_EQ(contents(path), c.bytes);
    }
    QFile::remove(path);
    QDir().mkpath(path); // a folder where the file should be cannot be read
    auto unreadable = AgentHooks::install(CodingAgent::claude);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, Kind::unreadable);
    EXPECT_TRUE(unreadable.error().message().contains(path));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(AgentHooks::didChange().get(), generation);
    EXPECT_FALSE(QFileInfo::exists(path + ".velmora-backup"));
}

TEST(AgentHooks, ReportsAFolderThatCannotBeCreated) {
    put(test::home() + "/.codex", "a file where the folder belongs");
    auto result = AgentHooks::install(CodingAgent::codex);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, AgentHooks::Error::Kind::folderFailed);
    EXPECT_TRUE(result.error().message().contains(AgentHooks::settingsURL(CodingAgent::codex)));
}
