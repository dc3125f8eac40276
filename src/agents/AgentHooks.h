// Connects the app to the coding agents by editing their own settings files.
//
// Each relevant hook event of an agent gets one hook group whose command forwards the
// hook's input to the app's socket. The installer recognises those groups again, keeps
// them current after an update of the app, and removes them on request, leaving every
// other key, event and group of other tools as it was. It keeps no state of its own:
// which agents are connected is read from the files whenever it is needed.
//
// The files belong to the user. They are edited as nlohmann's ordered JSON, so that a
// rewrite keeps every key in its place and every number as it was written (64-bit
// integers exactly, 1.0 as a floating-point number). A file that holds a key twice, or
// a hook value that install would have to replace, is refused and left untouched.
#pragma once

#include "activity/CodingAgent.h"
#include "core/Observable.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <expected>

namespace velmora {

class AgentHooks final {
public:
    AgentHooks() = delete;

    // What went wrong with which settings file; message() says both.
    struct Error {
        enum class Kind {
            unreadable,
            invalidJSON,
            notAnObject,
            folderFailed,
            backupFailed,
            writeFailed,
            // `reason` names the key ("hooks", or "hooks" and an event) whose value is not
            // what install would have to add to.
            unexpectedValue
        };
        Kind kind = Kind::unreadable;
        QString path;
        QString reason;
        QString message() const;
        bool operator==(const Error&) const = default;
    };
    template <class T>
    using Result = std::expected<T, Error>;
    // A settings file's top-level object, its keys in file order.
    using Settings = nlohmann::ordered_json;

    // Part of every command the app installs; a group is recognised by it.
    static QString marker() { return QStringLiteral("Velmora/agents.sock"); }
    static QString backupExtension() { return QStringLiteral("velmora-backup"); }
    // No agent's settings come near this; a larger file is refused as unreadable.
    static constexpr qint64 maximumSettingsSize = 8 * 1024 * 1024;

    static QString settingsURL(CodingAgent agent);
    // Removes what writes of the agents' settings and their backups that were killed
    // halfway left beside them.
    static void removeInterruptedWrites();
    static QStringList events(CodingAgent agent);
    // The hook command: the agent's name on a line, then the hook's input, sent to the
    // listener's socket; whatever comes back is printed. It always succeeds.
    static QString command(CodingAgent agent);
    // Seconds the agent gives the hook for `event`.
    static int timeout(const QString& event);

    // The file's JSON object; an empty one when the file is missing or blank. A key held
    // twice by one object makes the file invalid.
    static Result<Settings> read(const QString& path);
    // Every event of the agent has at least one of the app's groups.
    static bool isInstalled(CodingAgent agent, const Settings& settings);
    // Every event has exactly one of the app's groups, with this version's command and
    // integer timeout.
    static bool isCurrent(CodingAgent agent, const Settings& settings);
    static Settings removing(Settings settings);
    // Fails with `unexpectedValue` (and no path) when "hooks" is not an object, or one of
    // the agent's events holds something other than an array of objects.
    static Result<Settings> installing(CodingAgent agent, Settings settings);
    // Writes the object atomically, first keeping a one-time backup of an existing file.
    // A symbolic link is written through; the file keeps its mode.
    static Result<void> write(const Settings& settings, const QString& path);

    static Result<void> install(CodingAgent agent);
    static Result<void> remove(CodingAgent agent);
    // Brings outdated installations up to date; errors stop nothing and are logged once.
    static void upgradeInstalled();

    // Changes after every successful install or remove; observe it to read the files
    // again. Main thread only.
    static const Observable<quint64>& didChange();

private:
    static Result<void> update(CodingAgent agent,
                               Result<Settings> (*change)(CodingAgent, Settings));
};

} // namespace velmora
