/*
 * Checks how the app's hook groups are put into, recognised in, upgraded in and removed from the
 * settings files of the coding agents. Tests of pure functions (installing, removing, isInstalled,
 * isCurrent) compare JSON values, while install, remove and upgradeInstalled work on files under
 * the test home folder. One test runs the installed command through a shell to a live listener and
 * back. Across the failure tests the rule is that a file which cannot be understood or written
 * keeps its bytes. AgentHooks::didChange serves as a counter that shows whether a change was
 * announced.
 */
#include "agents/AgentHooks.h"
#include "agents/AgentListener.h"
#include "agents/LogCapture.h"
#include "core/MainThread.h"
#include "support/ManualScheduler.h"
#include "support/Mutations.h"
#include "support/SmallFilesystem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;

namespace {

using Settings = AgentHooks::Settings;

// Malformed text throws here, so this suits literals and files that are expected to be valid.
Settings json(const QByteArray& text) {
    return Settings::parse(text.begin(), text.end());
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders and replaces any earlier content. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Builds one group exactly as the app is expected to write it. An empty command or a zero timeout
// stands for the app's current value, so passing another value makes an outdated group, as
// ours(claude, "Stop", {}, 60) does.
Settings ours(CodingAgent agent, const QString& event, QString command = {}, int timeout = 0) {
    Settings hook = Settings::object();
    hook["type"] = "command";
    hook["command"] = (command.isEmpty() ? AgentHooks::command(agent) : command).toStdString();
    hook["timeout"] = timeout ? timeout : AgentHooks::timeout(event);
    Settings group = Settings::object();
    group["hooks"] = Settings::array({hook});
    return group;
}

// Stands for a hook the user or another program added. It has to come through installing,
// upgrading and removing unchanged.
const Settings otherTool =
    json(R"({"hooks": [{"type": "command", "command": "notify-send done"}]})");

// Makes the value of one event. The order is kept because the tests expect the app's group after
// the groups of others.
Settings groups(std::initializer_list<Settings> list) {
    Settings result = Settings::array();
    for (const Settings& group : list)
        result.push_back(group);
    return result;
}

// One group that holds the app's hook beside another tool's: not the app's own.
Settings mixedGroups() {
    Settings hooks = Settings::array();
    // Takes only the inner hook out of the app's group, so it can share a new group with the other
    // tool's hook.
    hooks.push_back(ours(CodingAgent::claude, "Stop")["hooks"][0]);
    hooks.push_back(otherTool["hooks"][0]);
    Settings group = Settings::object();
    group["hooks"] = hooks;
    return groups({group});
}

// The app's groups for every event of `agent`, with per-event overrides.
Settings installedFile(CodingAgent agent, Settings hooks = Settings::object()) {
    // Events already present in hooks are kept, including ones the agent does not register, and
    // only the missing events are filled in.
    for (const QString& event : AgentHooks::events(agent))
        if (!hooks.contains(event.toStdString()))
            hooks[event.toStdString()] = groups({ours(agent, event)});
    Settings file = Settings::object();
    file["hooks"] = hooks;
    return file;
}

// On failure the result is a null value, so a later at() throws instead of letting the test pass
// on wrong data.
Settings installing(CodingAgent agent, Settings settings) {
    auto installed = AgentHooks::installing(agent, std::move(settings));
    EXPECT_TRUE(installed);
    return installed.value_or(Settings());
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
    // The path holds an apostrophe and spaces on purpose. The socket path and the command are
    // computed after this change, so both must follow the variable at the time of the call.
    qputenv("XDG_DATA_HOME", data.toUtf8());
    EXPECT_EQ(AgentListener::socketPath(), data + "/Velmora/agents.sock");
    // Inside single quotes an apostrophe is written by closing the quotes, adding an escaped one
    // and opening them again, so "it's" becomes it'\''s. The command sends the agent's name as a
    // first line and then the payload from its input. The final true hides a failure of nc from
    // the agent, and the 100 s given to nc exceed the 90 s timeout of the Stop hook.
    EXPECT_EQ(AgentHooks::command(CodingAgent::codex),
              "{ echo codex; cat; } | /usr/bin/nc -w 100 -U '" + test::home() +
                  "/it'\\''s my data/Velmora/agents.sock' 2>/dev/null; true");
    // The marker is what older and current commands have in common, so it must be part of the
    // command for any data folder, even this awkward one.
    EXPECT_TRUE(AgentHooks::command(CodingAgent::claude).contains(AgentHooks::marker()));
}

TEST(AgentHooks, TheInstalledCommandCarriesAStopToTheListenerAndPrintsTheAnswer) {
    qputenv("XDG_DATA_HOME", (test::home() + "/it's my data").toUtf8());
    test::ManualScheduler scheduler;
    AgentListener listener(scheduler);
    std::optional<AgentEvent> received;
    std::optional<AgentListener::Reply> reply;
    bool onMainThread = false;
    // Keeps the reply instead of answering at once, so the test can look at the hook while it is
    // still waiting.
    listener.onEvent = [&](const AgentEvent& event, AgentListener::Reply held) {
        received = event;
        reply = held;
        onMainThread = isMainThread();
    };
    listener.start();
    ASSERT_TRUE(listener.isListening());

    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));
    const Settings settings = *AgentHooks::read(AgentHooks::settingsURL(CodingAgent::claude));
    // The command is taken from the file that install wrote, so the shell runs exactly what
    // survived the trip through JSON.
    const QString command = QString::fromStdString(
        settings.at("hooks").at("Stop").at(0).at("hooks").at(0).at("command").get<std::string>());

    QProcess hook;
    hook.start("/bin/sh", {"-c", command});
    ASSERT_TRUE(hook.waitForStarted());
    hook.write(R"({"hook_event_name": "Stop", "session_id": "s-2", "cwd": "/work/app",
                   "last_assistant_message": "Built it."})");
    // Ends the input of cat, and through the pipe that of nc.
    hook.closeWriteChannel();
    ASSERT_TRUE(test::waitUntil([&] { return reply.has_value(); }, 10000));

    // Its input has ended, yet nc waits for the app to answer and close.
    test::waitUntil([&] { return hook.state() == QProcess::NotRunning; }, 500);
    // The 500 ms wait above is meant to run out, so its result is not used. A command that exited
    // when its input ended would lose the answer.
    EXPECT_EQ(hook.state(), QProcess::Running);
    (*reply)(QByteArray(R"({"decision": "block", "reason": "Next: add tests"})"));
    ASSERT_TRUE(test::waitUntil([&] { return hook.state() == QProcess::NotRunning; }, 10000));

    ASSERT_TRUE(received);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(received->agent, CodingAgent::claude);
    EXPECT_EQ(received->session, "s-2");
    EXPECT_EQ(received->project, "app");
    EXPECT_EQ(received->kind, AgentEvent::Kind(AgentEvent::Finished{"Built it."}));
    // The answer must arrive byte for byte on standard output, with nothing added by the shell
    // command.
    EXPECT_EQ(hook.readAllStandardOutput(),
              R"({"decision": "block", "reason": "Next: add tests"})");
    EXPECT_EQ(hook.exitCode(), 0);
}

TEST(AgentHooks, TheCommandSucceedsSilentlyWhenTheAppIsNotRunning) {
    QProcess hook;
    // No listener was started, so nc has nothing to connect to. Exit code 0 then comes from the
    // trailing true in the command.
    hook.start("/bin/sh", {"-c", AgentHooks::command(CodingAgent::codex)});
    hook.write(R"({"hook_event_name": "Stop"})");
    hook.closeWriteChannel();
    ASSERT_TRUE(hook.waitForFinished(10000));
    EXPECT_EQ(hook.exitCode(), 0);
    EXPECT_EQ(hook.readAll(), QByteArray());
}

TEST(AgentHooks, InstallWritesTheAppsGroupsAfterOtherToolsAndOnlyOnce) {
    const QString path = AgentHooks::settingsURL(CodingAgent::claude);
    // Three things to deal with at once: a foreign key, a foreign group under an event the app
    // uses, and an empty event it does not use.
    put(path, R"({"model": "opus", "hooks": {"Stop": [{"hooks": [{"type": "command",
                 "command": "notify-send done"}]}], "PreToolUse": []}})");

    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));
    // The second call must recognise the first one's groups; otherwise each event would end up
    // with two.
    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));

    // Keys stay where they were; new events follow.
    const auto claude = CodingAgent::claude;
    Settings expected = Settings::object();
    expected["model"] = "opus";
    // The app's group goes behind the one that was there. The empty PreToolUse array is not in the
    // expected value, because installing also drops events without groups.
    expected["hooks"]["Stop"] = groups({otherTool, ours(claude, "Stop")});
    expected["hooks"]["UserPromptSubmit"] = groups({ours(claude, "UserPromptSubmit")});
    expected["hooks"]["Notification"] = groups({ours(claude, "Notification")});
    expected["hooks"]["SessionEnd"] = groups({ours(claude, "SessionEnd")});
    const QByteArray written = contents(path);
    EXPECT_EQ(json(written), expected);
    // Pins the layout of the file as well: an indent of four and a newline at the end.
    EXPECT_EQ(written, QByteArray::fromStdString(expected.dump(4) + "\n"));
    EXPECT_TRUE(written.contains("/usr/bin/nc")) << "slashes must not be escaped";
    EXPECT_TRUE(AgentHooks::isInstalled(claude, expected));
    EXPECT_TRUE(AgentHooks::isCurrent(claude, expected));

    // Each agent gets only its own events, so codex has PermissionRequest where claude has
    // Notification.
    const Settings codex = installing(CodingAgent::codex, Settings::object());
    EXPECT_TRUE(codex.at("hooks").contains("PermissionRequest"));
    EXPECT_FALSE(codex.at("hooks").contains("Notification"));
    EXPECT_EQ(codex.at("hooks").at("Stop").at(0).at("hooks").at(0).at("timeout"), 90);
}

TEST(AgentHooks, TellsConnectedCurrentAndOutdatedInstallations) {
    const auto claude = CodingAgent::claude;
    // The app's Stop group with another timeout value.
    auto stopTimedOut = [&](Settings timeout) {
        Settings group = ours(claude, "Stop");
        group["hooks"][0]["timeout"] = std::move(timeout);
        Settings hooks = Settings::object();
        hooks["Stop"] = groups({group});
        return installedFile(claude, hooks);
    };
    // Replaces the value of Stop and leaves the other events current, so a case differs from a
    // current installation in this one place.
    auto withStop = [&](Settings stop) {
        Settings hooks = Settings::object();
        hooks["Stop"] = std::move(stop);
        return installedFile(claude, hooks);
    };
    // Installed means that the app's own groups are there for the agent's events; current also
    // asks that they match what the app would write now.
    struct Case {
        const char* name;
        Settings settings;
        bool installed;
        bool current;
    };
    // The number 90.0 compares equal to 90 in this JSON library, so rejecting it takes a look at
    // the type too. Two identical groups count as installed but not current. The app's hook in a
    // mixed group does not count at all, and neither does the codex set, which lacks claude's
    // Notification event.
    const Case cases[] = {
        {"empty", Settings::object(), false, false},
        {"current", installedFile(claude), true, true},
        {"60 s Stop", stopTimedOut(60), true, false},
        {"timeout as text", stopTimedOut("90"), true, false},
        {"timeout as a fraction", stopTimedOut(90.0), true, false},
        {"two groups", withStop(groups({ours(claude, "Stop"), ours(claude, "Stop")})), true, false},
        {"older command",
         withStop(groups({ours(claude, "Stop", "nc -U \"$HOME/Velmora/agents.sock\"")})), true,
         false},
        {"mixed group", withStop(mixedGroups()), false, false},
        {"event missing", installing(CodingAgent::codex, Settings::object()), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AgentHooks::isInstalled(claude, c.settings), c.installed) << c.name;
        EXPECT_EQ(AgentHooks::isCurrent(claude, c.settings), c.current) << c.name;
    }
}

TEST(AgentHooks, UpgradeRewritesOnlyOutdatedInstallations) {
    const auto claude = CodingAgent::claude;
    Settings outdated = installedFile(claude);
    // Only the timeout is behind, and the other tool's group stands first so that its place can be
    // checked after the upgrade.
    outdated["hooks"]["Stop"] = groups({otherTool, ours(claude, "Stop", {}, 60)});
    put(AgentHooks::settingsURL(claude), QByteArray::fromStdString(outdated.dump()));
    const QByteArray invalid = "{ not json";
    put(AgentHooks::settingsURL(CodingAgent::codex), invalid);

    // An upgrade rewrites the file without announcing a change, so the counter must read the same
    // afterwards. Removing, by contrast, raises it by one.
    const quint64 generation = AgentHooks::didChange().get();
    AgentHooks::upgradeInstalled();

    const Settings upgraded = json(contents(AgentHooks::settingsURL(claude)));
    EXPECT_TRUE(AgentHooks::isCurrent(claude, upgraded));
    EXPECT_EQ(upgraded.at("hooks").at("Stop"), groups({otherTool, ours(claude, "Stop")}));
    // The unreadable codex file neither stops the upgrade of the claude file nor gets touched
    // itself.
    EXPECT_EQ(contents(AgentHooks::settingsURL(CodingAgent::codex)), invalid);
    EXPECT_EQ(AgentHooks::didChange().get(), generation);

    // Not installed at all: left alone.
    const QByteArray plain = R"({"hooks": {"Stop": [{"hooks": [{"command": "x"}]}]}})";
    put(AgentHooks::settingsURL(claude), plain);
    AgentHooks::upgradeInstalled();
    // Compared as bytes, so even a harmless rewrite with another layout would fail here.
    EXPECT_EQ(contents(AgentHooks::settingsURL(claude)), plain);
}

TEST(AgentHooks, RemoveTakesOutOnlyTheAppsGroups) {
    const auto claude = CodingAgent::claude;
    Settings onlyOurs = json(R"({"theme": "dark"})");
    onlyOurs["hooks"] = installedFile(claude)["hooks"];
    Settings mixedHooks = Settings::object();
    mixedHooks["Stop"] = mixedGroups();
    // The app's group sits under an event the app does not register. Removal therefore has to look
    // at the events found in the file, not at the agent's own list.
    mixedHooks["PreToolUse"] = groups({otherTool, ours(claude, "Stop")});
    Settings mixedAfter = Settings::object();
    // UserPromptSubmit, Notification and SessionEnd held nothing but the app's groups, so they
    // vanish from the expected value. The mixed group stays whole, including the app's hook inside
    // it.
    mixedAfter["hooks"]["Stop"] = mixedGroups();
    mixedAfter["hooks"]["PreToolUse"] = groups({otherTool});
    struct Case {
        const char* name;
        Settings before;
        Settings after;
    };
    // A hooks object that becomes empty is dropped with its key, and so is an event with an empty
    // array. Values of unexpected kinds are kept as they are: removal tolerates what installing
    // refuses.
    const Case cases[] = {
        {"only ours", onlyOurs, json(R"({"theme": "dark"})")},
        {"mixed group and other tools", installedFile(claude, mixedHooks), mixedAfter},
        {"empty and odd events", json(R"({"hooks": {"Foo": [], "Bar": "text", "Baz": [1]}})"),
         json(R"({"hooks": {"Bar": "text", "Baz": [1]}})")},
        {"hooks as an array", json(R"({"hooks": [1]})"), json(R"({"hooks": [1]})")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentHooks::removing(c.before), c.after) << c.name;

    // An empty array under an event of the other agent disappears with an install.
    const Settings emptied =
        installing(CodingAgent::codex, json(R"({"hooks": {"Notification": []}})"));
    EXPECT_FALSE(emptied.at("hooks").contains("Notification"));

    // Removing from a missing file leaves a file with an empty object.
    const quint64 generation = AgentHooks::didChange().get();
    // The missing file counts as empty settings, and the removal still writes and announces, which
    // moves the counter by exactly one.
    ASSERT_TRUE(AgentHooks::remove(CodingAgent::codex));
    EXPECT_EQ(json(contents(AgentHooks::settingsURL(CodingAgent::codex))), Settings::object());
    EXPECT_EQ(AgentHooks::didChange().get(), generation + 1);
}

TEST(AgentHooks, KeepsAOneTimeBackupOfTheFileAsItWas) {
    const QString path = AgentHooks::settingsURL(CodingAgent::codex);
    const QString backup = path + ".velmora-backup";

    ASSERT_TRUE(AgentHooks::install(CodingAgent::codex)); // no file yet: nothing to keep
    EXPECT_FALSE(QFileInfo::exists(backup));

    // Clears the file written by the first install, so the next one meets content it did not
    // write.
    QFile::remove(path);
    // White space alone is accepted as empty settings, yet the backup must hold these three bytes
    // and not a tidied "{}".
    put(path, " \n\t");
    ASSERT_TRUE(AgentHooks::install(CodingAgent::codex));
    EXPECT_EQ(contents(backup), " \n\t");

    // The file now differs from the backup. A second backup would overwrite the user's first state
    // with a later one, so the old bytes must remain.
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
    // The link needs its folder, which nothing has created yet at this point.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::link(target, path));

    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));

    // Replacing the file at the link's path would turn the link into a plain file and leave the
    // target stale, so the write has to reach the target.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(AgentHooks::isCurrent(CodingAgent::claude, json(contents(target))));
    EXPECT_EQ(json(contents(target)).at("model"), "opus");
    // The keyword struct is needed because stat also names the function called below.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    // Read and write for the owner plus read for the group make 0640. The new content must not
    // come with default permissions.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The backup lies beside the link, in the agent's folder, and not beside the target.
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
        // Keeping one of the two values would change the file silently.
        {R"({"model": "opus", "model": "sonnet"})", Kind::invalidJSON},
        {R"({"hooks": {"Stop": [], "x": {"a": 1, "a": 1}}})", Kind::invalidJSON},
        // Numbers past a double's range make the reader throw something else than a
        // parse error.
        {R"({"x": 1e400})", Kind::invalidJSON},
        {R"({"model": "opus", "y": [-1e309]})", Kind::invalidJSON},
    };
    const quint64 generation = AgentHooks::didChange().get();
    for (const Case& c : cases) {
        put(path, c.bytes);
        // Both calls run before the loop body starts, so the unchanged bytes checked below have
        // survived an install and a removal.
        for (auto result :
             {AgentHooks::install(CodingAgent::claude), AgentHooks::remove(CodingAgent::claude)}) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, c.kind);
            EXPECT_TRUE(result.error().message().contains(path))
                << result.error().message().toStdString();
        }
        // Still the same bytes, down to the duplicate keys and the unfinished text.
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
    // The backup belongs to a write that goes ahead, so a refused file must not leave one behind.
    EXPECT_FALSE(QFileInfo::exists(path + ".velmora-backup"));
}

// The upgrade runs at every start: what it cannot do it leaves as it was and says once.
TEST(AgentHooks, AnUpgradeThatCannotBeDoneLeavesTheFileAndSaysSoOnce) {
    const QString claude = AgentHooks::settingsURL(CodingAgent::claude);
    const QString codex = AgentHooks::settingsURL(CodingAgent::codex);
    const QByteArray overflowing = R"({"x": 1e400})";
    put(codex, overflowing);
    // An outdated installation whose file is a link to one on a read-only filesystem.
    test::SmallFilesystem readOnly(test::home() + "/readonly");
    // Mounting may not be possible where the tests run; the test is then skipped with the reason
    // instead of failing.
    if (!readOnly.mounted()) GTEST_SKIP() << readOnly.reason();
    Settings outdated = installedFile(CodingAgent::claude);
    outdated["hooks"]["Stop"] = groups({ours(CodingAgent::claude, "Stop", {}, 60)});
    const QByteArray linked = QByteArray::fromStdString(outdated.dump());
    // Has to be written before the remount, after which the filesystem takes no more changes.
    put(readOnly.folder() + "/settings.json", linked);
    ASSERT_TRUE(readOnly.remountReadOnly());
    QDir().mkpath(QFileInfo(claude).absolutePath());
    ASSERT_TRUE(QFile::link(readOnly.folder() + "/settings.json", claude));

    // Two upgrades in a row stand for two attempts in one process. Each file may be reported once,
    // so the second attempt must stay quiet about both.
    test::LogCapture log;
    AgentHooks::upgradeInstalled();
    AgentHooks::upgradeInstalled();

    EXPECT_EQ(contents(codex), overflowing);
    EXPECT_EQ(contents(claude), linked);
    // The messages are picked by path, which also proves that each names the file it is about.
    const QStringList unreadable = log.lines.filter(codex);
    ASSERT_EQ(unreadable.size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(unreadable[0].contains("not valid JSON")) << unreadable[0].toStdString();
    const QStringList unwritten = log.lines.filter(claude);
    ASSERT_EQ(unwritten.size(), 1) << log.lines.join('\n').toStdString();
    // The system's own reason must reach the log, here the text for a read-only filesystem.
    EXPECT_TRUE(unwritten[0].contains(qt_error_string(EROFS))) << unwritten[0].toStdString();
}

// A full disk while a backup already exists (so nothing is copied first): the user's
// settings stay whole.
TEST(AgentHooks, AFullDiskLeavesTheSettingsWhole) {
    // Mounted as the agent's folder itself, so the settings and anything written beside them share
    // the little space there is.
    test::SmallFilesystem disk(test::home() + "/.claude");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const QString path = AgentHooks::settingsURL(CodingAgent::claude);
    Settings outdated = installedFile(CodingAgent::claude);
    outdated["model"] = "opus";
    // The raw string needs the delimiter j because its text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    outdated["permissions"] = json(R"j({"allow": ["Bash(ls:*)"]})j");
    outdated["hooks"]["Stop"] = groups({otherTool, ours(CodingAgent::claude, "Stop", {}, 60)});
    const QByteArray original = QByteArray::fromStdString(outdated.dump(2));
    put(path, original);
    put(path + ".velmora-backup", "{}");
    // Filling comes last, since the settings and the backup must fit first.
    disk.fill();

    AgentHooks::upgradeInstalled();
    // The upgrade returns nothing to check, so the bytes are the evidence. The install that
    // follows meets the same full disk and must report writeFailed.
    EXPECT_EQ(contents(path), original);
    const auto installed = AgentHooks::install(CodingAgent::claude);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, AgentHooks::Error::Kind::writeFailed);
    EXPECT_EQ(contents(path), original);
    // Hidden entries are listed as well, so an unfinished temporary file with a leading dot would
    // be counted.
    EXPECT_EQ(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << "the settings, the backup and the filler: nothing left behind";
}

TEST(AgentHooks, RefusesAnOversizedFileAndLeavesItAsItIs) {
    for (const CodingAgent agent : {CodingAgent::claude, CodingAgent::codex}) {
        const QString path = AgentHooks::settingsURL(agent);
        const QByteArray start = R"({"model": "opus"})";
        put(path, start);
        // The size is 2147483648 bytes, far over the limit of 8 MiB and one more than a signed
        // 32-bit number can hold. Growing the file by resize avoids writing that much data.
        const qint64 size = 2LL * 1024 * 1024 * 1024; // sparse
        ASSERT_TRUE(QFile::resize(path, size));
        for (auto result : {AgentHooks::install(agent), AgentHooks::remove(agent)}) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, AgentHooks::Error::Kind::unreadable);
            EXPECT_EQ(result.error().message(),
                      QStringLiteral("Can't read %1: it is larger than 8 MiB").arg(path));
        }
        QFile kept(path);
        EXPECT_EQ(kept.size(), size);
        // Size and first bytes are compared instead of the whole content, which would mean reading
        // 2 GiB.
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.read(start.size()), start);
        EXPECT_FALSE(QFileInfo::exists(path + ".velmora-backup"));
        QFile::remove(path);
    }
}

TEST(AgentHooks, ReportsAFolderThatCannotBeCreated) {
    // A plain file takes the folder's name, so the folder cannot be made. The error still names
    // the settings file that was wanted.
    put(test::home() + "/.codex", "a file where the folder belongs");
    auto result = AgentHooks::install(CodingAgent::codex);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, AgentHooks::Error::Kind::folderFailed);
    EXPECT_TRUE(result.error().message().contains(AgentHooks::settingsURL(CodingAgent::codex)));
}

// A rewrite changes only the app's entries: numbers keep their exact value and type,
// keys their order.
TEST(AgentHooks, KeepsTheUsersNumbersAndKeyOrder) {
    const QString path = AgentHooks::settingsURL(CodingAgent::claude);
    // The first number is above the signed 64-bit maximum but fits an unsigned one, and the second
    // is the lowest signed value. A detour through double would lose their last digits, and 1.0
    // could come back as 1.
    const QByteArray original = R"({"zeta": 12345678901234567890, "min": -9223372036854775808,
        "ratio": 1.0, "hooks": {"PreToolUse": [{"hooks": [{"command": "lint", "timeout": 2.5}]}]},
        "alpha": [0.1, 1e300, 7, {"y": 1, "x": 2.0}]})";
    put(path, original);
    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));
    const QByteArray installed = contents(path);
    for (const char* text : {"12345678901234567890", "-9223372036854775808", "1.0", "2.5", "0.1"})
        EXPECT_TRUE(installed.contains(text)) << text;
    ASSERT_TRUE(AgentHooks::remove(CodingAgent::claude));
    // Compared as text because the values 1 and 1.0 are equal in this library, while their dumps
    // differ. The text also shows a changed order of keys.
    EXPECT_EQ(json(contents(path)).dump(), json(original).dump());
    EXPECT_TRUE(json(contents(path)).at("ratio").is_number_float());
}

// Install adds to the groups of an event; a value of another kind there (or a "hooks"
// that is no object) is not replaced, and the file stays as it is.
TEST(AgentHooks, RefusesToReplaceAHookValueOfAnotherKind) {
    const QString path = AgentHooks::settingsURL(CodingAgent::claude);
    struct Case {
        QByteArray bytes;
        QString key;
    };
    // The key expected in the message is the place of the odd value: "hooks" itself or the event.
    // In the last case one member that is no object is enough to refuse the whole event, although
    // the group before it is fine.
    const Case cases[] = {
        {R"({"hooks": [1]})", "hooks"},
        {R"({"hooks": "none"})", "hooks"},
        {R"({"hooks": {"Stop": "odd"}})", "Stop"},
        {R"({"hooks": {"Notification": [{"hooks": []}, 1]}})", "Notification"},
    };
    const quint64 generation = AgentHooks::didChange().get();
    for (const Case& c : cases) {
        put(path, c.bytes);
        auto result = AgentHooks::install(CodingAgent::claude);
        ASSERT_FALSE(result) << c.bytes.toStdString();
        EXPECT_EQ(result.error().kind, AgentHooks::Error::Kind::unexpectedValue);
        const QString message = result.error().message();
        EXPECT_TRUE(message.contains(path) && message.contains(c.key)) << message.toStdString();
        EXPECT_EQ(contents(path), c.bytes);
    }
    // The refusal comes before anything is written, so there is neither a backup nor an announced
    // change.
    EXPECT_FALSE(QFileInfo::exists(path + ".velmora-backup"));
    EXPECT_EQ(AgentHooks::didChange().get(), generation);
}

// Mutated settings files: a file that cannot be read is never written; one that can is
// installed (current afterwards), written and read back as it was, and removing the
// app's groups again gives what removing them from the original gives.
TEST(AgentHooks, RandomisedSettingsAreRewrittenFaithfullyOrLeftAlone) {
    const auto claude = CodingAgent::claude;
    Settings outdated = installedFile(claude);
    outdated["hooks"]["Stop"] = groups({otherTool, ours(claude, "Stop", {}, 60)});
    outdated["model"] = "opus";
    // The seeds cover an outdated file, the other agent's file, empty arrays and groups, unusual
    // numbers, an empty object and bare white space, so mutations start near the different paths
    // of the code.
    const QList<QByteArray> seeds = {
        QByteArray::fromStdString(outdated.dump(2)),
        QByteArray::fromStdString(installedFile(CodingAgent::codex).dump()),
        R"({"hooks": {"Stop": [], "Notification": [{"matcher": "", "hooks": []}]}, "n": 1.0})",
        R"j({"permissions": {"allow": ["Bash(ls:*)", 1e3, -0, 12345678901234567890]}, "env": {}})j",
        "{}",
        " \n",
    };
    const QString path = AgentHooks::settingsURL(claude);
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::Mutations inputs(seeds, test::jsonTokens(), 1500);
    while (inputs.more()) {
        const QByteArray data = inputs.next();
        // Base64 keeps a failing input printable and exact, since a mutation may leave arbitrary
        // bytes.
        const std::string shown = inputs.where() + ": " + data.toBase64().toStdString();
        put(path, data);
        const auto settings = AgentHooks::read(path);
        // What read refuses install must refuse too, without touching a byte.
        if (!settings) {
            ASSERT_FALSE(AgentHooks::install(claude)) << shown;
            ASSERT_EQ(contents(path), data) << shown;
            continue;
        }
        const auto installed = AgentHooks::installing(claude, *settings);
        if (!installed) {
            // Once the file has been read, a value of an unexpected kind is the only accepted
            // reason to refuse.
            ASSERT_EQ(installed.error().kind, AgentHooks::Error::Kind::unexpectedValue) << shown;
            continue;
        }
        inputs.keep(data);
        ASSERT_TRUE(AgentHooks::isCurrent(claude, *installed)) << shown;
        // The comparison is with the original after removal, not with the original itself: removal
        // also drops empty events and the app's older groups. The seed with "Stop": [] would
        // differ from itself without that.
        ASSERT_EQ(AgentHooks::removing(*installed), AgentHooks::removing(*settings)) << shown;
        ASSERT_FALSE(AgentHooks::isInstalled(claude, AgentHooks::removing(*installed))) << shown;
        // The check on values runs for each input that gets here, and only one at a multiple of 50
        // is also written to disk.
        if (inputs.done() % 50 == 0) { // the disk round trip (with its syncs) is the slow part
            ASSERT_TRUE(AgentHooks::write(*installed, path)) << shown;
            const auto reread = AgentHooks::read(path);
            ASSERT_TRUE(reread) << shown;
            // Writing and reading back must not lose or alter anything that installing produced.
            ASSERT_EQ(*reread, *installed) << shown;
        }
    }
}
