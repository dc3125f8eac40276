/*
 * Reads, changes and rewrites the JSON settings files in which coding agents look up their hooks.
 * install() and remove() both go through update(), which reads a file, applies a pure change to
 * its JSON, writes the result and then raises the shared generation that didChange() exposes. The
 * app's groups are found by the marker in their commands, and installing first takes them out and
 * then adds one fresh group per event. upgradeInstalled() takes the same steps for each agent, but
 * only where the installed groups are complete and outdated. Failures travel as Error values, and
 * a file that can't be read or understood is not written.
 */
#include "agents/AgentHooks.h"

#include "agents/AgentListener.h"
#include "core/AtomicFile.h"
#include "core/BoundedRead.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <cerrno>

#include <sys/stat.h>

namespace velmora {

namespace {

using Settings = AgentHooks::Settings;

const std::string hooksKey = "hooks";
const std::string commandKey = "command";
const std::string timeoutKey = "timeout";

// The one counter behind update() and didChange(), created on first use.
Observable<quint64>& changes() {
    static Observable<quint64> generation;
    return generation;
}

// Nothing can be escaped inside single quotes in a shell, so each quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The member `key` of `value` when `value` is an object that has it.
const Settings* member(const Settings& value, const std::string& key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// An event's groups: an array that holds only objects.
bool isGroups(const Settings& value) {
    // An empty array counts as groups too, as all_of is true for it.
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const Settings& e) { return e.is_object(); });
}

// A group is the app's own when it holds hooks and every one of them is the app's.
bool isOurs(const Settings& group) {
    const Settings* hooks = member(group, hooksKey);
    // The check for an empty list matters: all_of below would be true for it, and a group without
    // hooks would be taken for the app's and removed.
    if (!hooks || !hooks->is_array() || hooks->empty()) return false;
    const std::string marker = AgentHooks::marker().toStdString();
    // One hook of another tool makes the whole group foreign, so removing the app's groups never
    // takes that hook along. The marker may stand anywhere in the command, so a group whose
    // command differs elsewhere is still recognised and can be replaced.
    return std::all_of(hooks->begin(), hooks->end(), [&](const Settings& hook) {
        const Settings* command = member(hook, commandKey);
        return command && command->is_string() &&
               command->get_ref<const std::string&>().find(marker) != std::string::npos;
    });
}

// The pointers lead into `settings` and hold only while it is neither changed nor destroyed. A
// missing event, or one whose value is not an array of objects, gives an empty list.
std::vector<const Settings*> ourGroups(const Settings& settings, const QString& event) {
    std::vector<const Settings*> ours;
    const Settings* hooks = member(settings, hooksKey);
    const Settings* groups = hooks ? member(*hooks, event.toStdString()) : nullptr;
    if (groups && isGroups(*groups))
        for (const Settings& group : *groups)
            if (isOurs(group)) ours.push_back(&group);
    return ours;
}

// Expects a group that isOurs() accepted: at() and front() rely on its "hooks" being a non-empty
// array.
bool isCurrentGroup(const Settings& group, CodingAgent agent, const QString& event) {
    const Settings& hook = group.at(hooksKey).front();
    const Settings* command = member(hook, commandKey);
    const Settings* timeout = member(hook, timeoutKey);
    // The type is checked as well as the value because the JSON library compares numbers across
    // types: 5.0 would equal 5 and pass for current.
    return command && *command == AgentHooks::command(agent).toStdString() && timeout &&
           timeout->is_number_integer() && *timeout == AgentHooks::timeout(event);
}

// Gives {"hooks": [{"type": "command", "command": ..., "timeout": 5}]}, with 90 for "Stop". The
// keys are written to the file in the order they are set here.
Settings groupFor(CodingAgent agent, const QString& event) {
    Settings hook = Settings::object();
    hook["type"] = "command";
    hook[commandKey] = AgentHooks::command(agent).toStdString();
    hook[timeoutKey] = AgentHooks::timeout(event);
    Settings group = Settings::object();
    group[hooksKey] = Settings::array();
    group[hooksKey].push_back(std::move(hook));
    return group;
}

// Takes the app's groups out of every event. An event left without groups goes, unless
// it is one of `refilled`; so does an empty "hooks", unless events are to be refilled.
Settings withoutOurs(Settings settings, const QStringList& refilled) {
    if (!settings.is_object()) return settings;
    const auto hooks = settings.find(hooksKey);
    if (hooks == settings.end() || !hooks->is_object()) return settings;
    // Names are gathered first and erased after the loop, since erasing from the object while
    // walking it would invalidate the iterator.
    std::vector<std::string> emptied;
    for (auto it = hooks->begin(); it != hooks->end(); ++it) {
        const std::string& event = it.key();
        Settings& groups = it.value();
        // A value of another kind can't hold a group of the app, so it stays as it is.
        if (!isGroups(groups)) continue;
        Settings kept = Settings::array();
        for (const Settings& group : groups)
            if (!isOurs(group)) kept.push_back(group);
        // A refilled event keeps its key with an empty array, so that the group added later lands
        // at the event's old place in the file instead of at its end.
        if (kept.empty() && !refilled.contains(QString::fromStdString(event)))
            emptied.push_back(event);
        else
            groups = std::move(kept);
    }
    for (const std::string& event : emptied)
        hooks->erase(event);
    if (hooks->empty() && refilled.isEmpty()) settings.erase(hooksKey);
    return settings;
}

bool isBlank(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Parses a settings file, noting the first key that an object holds twice.
Settings parsed(const QByteArray& bytes, std::optional<std::string>& duplicate) {
    // One set of keys for each object that is open at this point of the text, the innermost last.
    // In {"a": {"b": 1}, "b": 2} the two "b" fall into different sets and are fine; {"a": 1, "a":
    // 2} reports "a".
    std::vector<std::set<std::string>> open;
    auto check = [&](int, Settings::parse_event_t event, Settings& value) {
        switch (event) {
        case Settings::parse_event_t::object_start:
            open.emplace_back();
            break;
        case Settings::parse_event_t::object_end:
            open.pop_back();
            break;
        case Settings::parse_event_t::key:
            // A key is only met inside an object, so back() always has a set to look in.
            if (!open.back().insert(value.get<std::string>()).second && !duplicate)
                duplicate = value.get<std::string>();
            break;
        default:
            break;
        }
        // True keeps the value; false would make the parser drop it from the result.
        return true;
    };
    return Settings::parse(bytes.begin(), bytes.end(), check);
}

std::unexpected<AgentHooks::Error> failure(AgentHooks::Error::Kind kind, const QString& path,
                                           const QString& reason = {}) {
    return std::unexpected(AgentHooks::Error{kind, path, reason});
}

} // namespace

// installing() leaves the path empty, so its errors need one filled in before this text is of use;
// update() and upgradeInstalled() do that.
QString AgentHooks::Error::message() const {
    switch (kind) {
    case Kind::unreadable:
        return QStringLiteral("Can't read %1: %2").arg(path, reason);
    case Kind::invalidJSON:
        return QStringLiteral("%1 is not valid JSON: %2").arg(path, reason);
    case Kind::notAnObject:
        return QStringLiteral("%1 does not hold a JSON object").arg(path);
    case Kind::folderFailed:
        return QStringLiteral("Can't create the folder of %1").arg(path);
    case Kind::backupFailed:
        return QStringLiteral("Can't back up %1: %2").arg(path, reason);
    case Kind::writeFailed:
        return QStringLiteral("Can't write %1: %2").arg(path, reason);
    case Kind::unexpectedValue:
        return QStringLiteral("Can't add hooks to %1: %2 holds a value of another kind")
            .arg(path, reason);
    }
    return path;
}

QString AgentHooks::settingsURL(CodingAgent agent) {
    const QString relative = agent == CodingAgent::claude ? QStringLiteral(".claude/settings.json")
                                                          : QStringLiteral(".codex/hooks.json");
    return QDir::homePath() + QLatin1Char('/') + relative;
}

QStringList AgentHooks::events(CodingAgent agent) {
    // Only the event for a waiting agent differs between the agents; the other three names are
    // shared.
    const QString asking = agent == CodingAgent::claude ? QStringLiteral("Notification")
                                                        : QStringLiteral("PermissionRequest");
    return {QStringLiteral("UserPromptSubmit"), asking, QStringLiteral("Stop"),
            QStringLiteral("SessionEnd")};
}

QString AgentHooks::command(CodingAgent agent) {
    // The braces join the agent's line and the hook's input into one stream for nc. The closing
    // "true" makes the exit status 0 even when nc finds no listener. nc's 100 seconds lie above
    // the longest hook timeout, 90, so the agent's own limit comes first. isCurrentGroup()
    // compares this text exactly: after any change to it, installed groups count as outdated and
    // upgradeInstalled() replaces them.
    return QStringLiteral("{ echo ") + toRaw(agent) +
           QStringLiteral("; cat; } | /usr/bin/nc -w 100 -U ") +
           shellQuoted(AgentListener::socketPath()) + QStringLiteral(" 2>/dev/null; true");
}

int AgentHooks::timeout(const QString& event) {
    return event == QStringLiteral("Stop") ? 90 : 5;
}

AgentHooks::Result<AgentHooks::Settings> AgentHooks::read(const QString& path) {
    // Opened without waiting and only as a regular file: a FIFO in the file's place would
    // hold the reading thread (and the start) for good.
    struct stat info {};
    // Only these two errors mean that there is no file. Any other failure must not pass for an
    // empty object, because a later write would then put that in place of the user's settings.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 &&
        (errno == ENOENT || errno == ENOTDIR))
        return Settings::object();
    QFile file;
    if (auto opened = openRegular(file, path, info); !opened)
        return failure(Error::Kind::unreadable, path, opened.error());
    const auto read = readBounded(file, maximumSettingsSize);
    if (!read) return failure(Error::Kind::unreadable, path, read.error());
    const QByteArray& bytes = *read;
    // Checked before parsing, as the parser rejects a text without a value.
    if (isBlank(bytes)) return Settings::object();
    std::optional<std::string> duplicate;
    Settings settings;
    try {
        settings = parsed(bytes, duplicate);
    } catch (const Settings::exception& error) {
        // Any of the reader's errors, a number past the double's range (1e400) too: the
        // file is one it cannot read, and stays as it is.
        return failure(Error::Kind::invalidJSON, path, QString::fromUtf8(error.what()));
    }
    // The parser itself accepts a repeated key, but the parsed object holds only one of the
    // values, so writing it back would lose the other.
    if (duplicate)
        return failure(Error::Kind::invalidJSON, path,
                       QStringLiteral("the key \"%1\" appears twice in one object")
                           .arg(QString::fromStdString(*duplicate)));
    if (!settings.is_object()) return failure(Error::Kind::notAnObject, path);
    return settings;
}

void AgentHooks::removeInterruptedWrites() {
    for (CodingAgent agent : allCases<CodingAgent>()) {
        const QString path = settingsURL(agent);
        velmora::removeInterruptedWrites(path);
        // The backup's name has to be built as in write().
        velmora::removeInterruptedWrites(path + QLatin1Char('.') + backupExtension());
    }
}

bool AgentHooks::isInstalled(CodingAgent agent, const Settings& settings) {
    const QStringList names = events(agent);
    // An agent with groups for only three of its four events is not installed, and
    // upgradeInstalled() then leaves it alone.
    return std::all_of(names.begin(), names.end(),
                       [&](const QString& event) { return !ourGroups(settings, event).empty(); });
}

bool AgentHooks::isCurrent(CodingAgent agent, const Settings& settings) {
    const QStringList names = events(agent);
    return std::all_of(names.begin(), names.end(), [&](const QString& event) {
        const auto ours = ourGroups(settings, event);
        // Two groups for one event are not current even if both match, since the hook would be
        // there twice; installing() brings them down to one.
        return ours.size() == 1 && isCurrentGroup(*ours.front(), agent, event);
    });
}

AgentHooks::Settings AgentHooks::removing(Settings settings) {
    return withoutOurs(std::move(settings), {});
}

// Adds to existing groups only: a value of another kind where the groups belong is the
// user's (or another tool's), and replacing it would lose it for good.
AgentHooks::Result<AgentHooks::Settings> AgentHooks::installing(CodingAgent agent,
                                                                Settings settings) {
    if (!settings.is_object()) settings = Settings::object();
    const Settings* hooks = member(settings, hooksKey);
    if (hooks && !hooks->is_object())
        return failure(Error::Kind::unexpectedValue, {}, QString::fromStdString(hooksKey));
    // All events are checked before anything is changed. `hooks` points into `settings` and must
    // not be used after the move below.
    for (const QString& event : events(agent)) {
        const Settings* groups = hooks ? member(*hooks, event.toStdString()) : nullptr;
        if (groups && !isGroups(*groups))
            return failure(Error::Kind::unexpectedValue, {},
                           QString::fromStdString(hooksKey) + QStringLiteral(" → ") + event);
    }
    // Taking the old groups out first lets install run any number of times and still leave one
    // group per event. It also clears the app's groups from events that are no longer in the
    // agent's list.
    settings = withoutOurs(std::move(settings), events(agent));
    Settings& all = settings[hooksKey];
    // operator[] has just added a null when there was no "hooks"; the same goes for each event
    // below.
    if (all.is_null()) all = Settings::object();
    for (const QString& event : events(agent)) {
        // Looked up anew for each event: ordered_json keeps an object's members in a vector, so
        // adding a key can move the others and leave older references dangling.
        Settings& groups = all[event.toStdString()];
        if (groups.is_null()) groups = Settings::array();
        groups.push_back(groupFor(agent, event));
    }
    return settings;
}

AgentHooks::Result<void> AgentHooks::write(const Settings& settings, const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return failure(Error::Kind::folderFailed, path);
    std::string text;
    // dump() throws on a string that is not valid UTF-8. It runs before the backup and the
    // replacement, so such a failure touches neither file.
    try {
        text = settings.dump(4) + '\n';
    } catch (const Settings::exception& error) {
        return failure(Error::Kind::writeFailed, path, QString::fromUtf8(error.what()));
    }
    const QString backup = path + QLatin1Char('.') + backupExtension();
    // An existing backup is never overwritten, so later writes can't replace the user's earlier
    // file with one the app has edited. If the copy fails, the settings are not written at all.
    if (QFileInfo::exists(path) && !QFileInfo::exists(backup))
        if (auto copied = copyFileAtomically(path, backup); !copied)
            return failure(Error::Kind::backupFailed, path, copied.error());
    // Replaced only once complete, written through a symbolic link to its target, with
    // the target's mode kept.
    if (auto written =
            writeFileAtomically(path, QByteArrayView(text.data(), qsizetype(text.size())));
        !written)
        return failure(Error::Kind::writeFailed, path, written.error());
    return {};
}

AgentHooks::Result<void> AgentHooks::update(CodingAgent agent,
                                            Result<Settings> (*change)(CodingAgent, Settings)) {
    const QString path = settingsURL(agent);
    auto settings = read(path);
    if (!settings) return std::unexpected(settings.error());
    auto changed = change(agent, std::move(*settings));
    // The change knows only the JSON, so the path is added to its error here.
    if (!changed) {
        Error error = changed.error();
        error.path = path;
        return std::unexpected(error);
    }
    auto written = write(*changed, path);
    // Raised only after the file is written, so that observers who read it again find the new
    // content.
    if (written) changes().mutate([](quint64& generation) { ++generation; });
    return written;
}

AgentHooks::Result<void> AgentHooks::install(CodingAgent agent) {
    return update(agent, installing);
}

AgentHooks::Result<void> AgentHooks::remove(CodingAgent agent) {
    // removing() can't fail; the lambda only gives it the signature update() takes, and captures
    // nothing so that it converts to a function pointer.
    return update(agent, [](CodingAgent, Settings settings) -> Result<Settings> {
        return removing(std::move(settings));
    });
}

// Nothing stops for a failure here, but each is logged, once a run for the same
// message, as the upgrade runs at every start of the monitor.
void AgentHooks::upgradeInstalled() {
    // Keyed by the whole message, so the same file failing for a new reason is logged again.
    static QSet<QString> reported;
    auto report = [](const Error& error, const char* what) {
        const QString message = error.message();
        if (reported.contains(message)) return;
        reported.insert(message);
        qCWarning(lcAgents).noquote() << what << message;
    };
    for (CodingAgent agent : allCases<CodingAgent>()) {
        const QString path = settingsURL(agent);
        const auto settings = read(path);
        if (!settings) {
            report(settings.error(), "Agent hooks left alone:");
            continue;
        }
        // A missing or blank file reads as an empty object, counts as not installed and is skipped
        // here, so an upgrade never connects an agent by itself.
        if (!isInstalled(agent, *settings) || isCurrent(agent, *settings)) continue;
        auto installed = installing(agent, *settings);
        if (installed) {
            // Written directly and not through update(), so an upgrade does not raise the
            // generation behind didChange().
            auto written = write(*installed, path);
            if (written) continue;
            // Moves the write error into `installed`, so that both kinds of failure reach the one
            // report below.
            installed = std::unexpected(written.error());
        } else {
            installed.error().path = path;
        }
        report(installed.error(), "Agent hooks not brought up to date:");
    }
}

const Observable<quint64>& AgentHooks::didChange() {
    return changes();
}

} // namespace velmora
