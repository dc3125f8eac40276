// Connects the app to the coding agents by editing their own settings files.
//
// Each relevant hook event of an agent gets one hook group whose command forwards the
// hook's input to the app's socket. The installer recognises those groups again, keeps
// them current after an update of the app, and removes them on request, leaving every
// other key, event and group of other tools as it was. It keeps no state of its own:
// which agents are connected is read from the files whenever it is needed.
#pragma once

#include "agents/CodingAgent.h"
#include "core/Observable.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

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
            writeFailed
        };
        Kind kind = Kind::unreadable;
        QString path;
        QString reason;
        QString message() const;
        bool operator==(const Error&) const = default;
    };
    template <class T>
    using Result = std::expected<T, Error>;

    // Part of every command the app installs; a group is recognised by it.
    static QString marker() { return QStringLiteral("Velmora/agents.sock"); }
    static QString backupExtension() { return QStringLiteral("velmora-backup"); }

    static QString settingsURL(CodingAgent agent);
    static QStringList events(CodingAgent agent);
    // The hook command: the agent's name on a line, then the hook's input, sent to the
    // listener's socket; whatever comes back is printed. It always succeeds.
    static QString command(CodingAgent agent);
    // Seconds the agent gives the hook for `event`.
    static int timeout(const QString& event);

    // The file's JSON object; an empty one when the file is missing or blank.
    static Result<QJsonObject> read(const QString& path);
    // Every event of the agent has at least one of the app's groups.
    static bool isInstalled(CodingAgent agent, const QJsonObject& settings);
    // Every event has exactly one of the app's groups, with this version's command and
    // timeout.
    static bool isCurrent(CodingAgent agent, const QJsonObject& settings);
    static QJsonObject removing(QJsonObject settings);
    static QJsonObject installing(CodingAgent agent, QJsonObject settings);
    // Writes the object atomically, first keeping a one-time backup of an existing file.
    // A symbolic link is written through; the file keeps its mode.
    static Result<void> write(const QJsonObject& settings, const QString& path);

    static Result<void> install(CodingAgent agent);
    static Result<void> remove(CodingAgent agent);
    // Brings outdated installations up to date; errors are ignored.
    static void upgradeInstalled();

    // Changes after every successful install or remove; observe it to read the files
    // again. Main thread only.
    static const Observable<quint64>& didChange();

private:
    static Result<void> update(CodingAgent agent, QJsonObject (*change)(CodingAgent, QJsonObject));
};

} // namespace velmora
