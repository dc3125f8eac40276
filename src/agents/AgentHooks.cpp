#include "agents/AgentHooks.h"

#include "agents/AgentListener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace velmora {

namespace {

const QString hooksKey = QStringLiteral("hooks");
const QString commandKey = QStringLiteral("command");
const QString timeoutKey = QStringLiteral("timeout");

Observable<quint64>& changes() {
    static Observable<quint64> generation;
    return generation;
}

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The groups of an event, when its value is an array that holds only objects.
std::optional<QJsonArray> groupsOf(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject()) return std::nullopt;
    return array;
}

// A group is the app's own when it holds hooks and every one of them is the app's.
bool isOurs(const QJsonValue& group) {
    const QJsonValue hooks = group.toObject().value(hooksKey);
    if (!hooks.isArray() || hooks.toArray().isEmpty()) return false;
    for (const QJsonValue& hook : hooks.toArray()) {
        const QJsonValue command = hook.toObject().value(commandKey);
        if (!hook.isObject() || !command.isString() ||
            !command.toString().contains(AgentHooks::marker()))
            return false;
    }
    return true;
}

QList<QJsonObject> ourGroups(const QJsonObject& settings, const QString& event) {
    QList<QJsonObject> ours;
    const auto groups = groupsOf(settings.value(hooksKey).toObject().value(event));
    for (const QJsonValue& group : groups.value_or(QJsonArray()))
        if (isOurs(group)) ours.append(group.toObject());
    return ours;
}

bool isCurrentGroup(const QJsonObject& group, CodingAgent agent, const QString& event) {
    const QJsonObject hook = group.value(hooksKey).toArray().first().toObject();
    const QJsonValue timeout = hook.value(timeoutKey);
    return hook.value(commandKey).toString() == AgentHooks::command(agent) && timeout.isDouble() &&
           timeout.toDouble() == AgentHooks::timeout(event);
}

QJsonObject groupFor(CodingAgent agent, const QString& event) {
    const QJsonObject hook{{QStringLiteral("type"), QStringLiteral("command")},
                           {commandKey, AgentHooks::command(agent)},
                           {timeoutKey, AgentHooks::timeout(event)}};
    return QJsonObject{{hooksKey, QJsonArray{hook}}};
}

bool isBlank(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

std::unexpected<AgentHooks::Error> failure(AgentHooks::Error::Kind kind, const QString& path,
                                           const QString& reason = {}) {
    return std::unexpected(AgentHooks::Error{kind, path, reason});
}

} // namespace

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
    }
    return path;
}

QString AgentHooks::settingsURL(CodingAgent agent) {
    const QString relative = agent == CodingAgent::claude ? QStringLiteral(".claude/settings.json")
                                                          : QStringLiteral(".codex/hooks.json");
    return QDir::homePath() + QLatin1Char('/') + relative;
}

QStringList AgentHooks::events(CodingAgent agent) {
    const QString asking = agent == CodingAgent::claude ? QStringLiteral("Notification")
                                                        : QStringLiteral("PermissionRequest");
    return {QStringLiteral("UserPromptSubmit"), asking, QStringLiteral("Stop"),
            QStringLiteral("SessionEnd")};
}

QString AgentHooks::command(CodingAgent agent) {
    return QStringLiteral("{ echo ") + toRaw(agent) +
           QStringLiteral("; cat; } | /usr/bin/nc -w 100 -U ") +
           shellQuoted(AgentListener::socketPath()) + QStringLiteral(" 2>/dev/null; true");
}

int AgentHooks::timeout(const QString& event) {
    return event == QStringLiteral("Stop") ? 90 : 5;
}

AgentHooks::Result<QJsonObject> AgentHooks::read(const QString& path) {
    if (!QFileInfo::exists(path)) return QJsonObject();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(Error::Kind::unreadable, path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(Error::Kind::unreadable, path, file.errorString());
    if (isBlank(bytes)) return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return failure(Error::Kind::invalidJSON, path,
                       QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject()) return failure(Error::Kind::notAnObject, path);
    return document.object();
}

bool AgentHooks::isInstalled(CodingAgent agent, const QJsonObject& settings) {
    const QStringList names = events(agent);
    return std::all_of(names.begin(), names.end(),
                       [&](const QString& event) { return !ourGroups(settings, event).isEmpty(); });
}

bool AgentHooks::isCurrent(CodingAgent agent, const QJsonObject& settings) {
    const QStringList names = events(agent);
    return std::all_of(names.begin(), names.end(), [&](const QString& event) {
        const auto ours = ourGroups(settings, event);
        return ours.size() == 1 && isCurrentGroup(ours.front(), agent, event);
    });
}

QJsonObject AgentHooks::removing(QJsonObject settings) {
    const QJsonValue value = settings.value(hooksKey);
    if (!value.isObject()) return settings;
    QJsonObject hooks = value.toObject();
    for (const QString& event : hooks.keys()) {
        const auto groups = groupsOf(hooks.value(event));
        if (!groups) continue;
        QJsonArray kept;
        for (const QJsonValue& group : *groups)
            if (!isOurs(group)) kept.append(group);
        if (kept.isEmpty())
            hooks.remove(event);
        else
            hooks.insert(event, kept);
    }
    if (hooks.isEmpty())
        settings.remove(hooksKey);
    else
        settings.insert(hooksKey, hooks);
    return settings;
}

QJsonObject AgentHooks::installing(CodingAgent agent, QJsonObject settings) {
    settings = removing(std::move(settings));
    QJsonObject hooks = settings.value(hooksKey).toObject();
    for (const QString& event : events(agent)) {
        QJsonArray groups = groupsOf(hooks.value(event)).value_or(QJsonArray());
        groups.append(groupFor(agent, event));
        hooks.insert(event, groups);
    }
    settings.insert(hooksKey, hooks);
    return settings;
}

AgentHooks::Result<void> AgentHooks::write(const QJsonObject& settings, const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return failure(Error::Kind::folderFailed, path);
    const QString backup = path + QLatin1Char('.') + backupExtension();
    if (QFileInfo::exists(path) && !QFileInfo::exists(backup)) {
        QFile original(path);
        if (!original.copy(backup))
            return failure(Error::Kind::backupFailed, path, original.errorString());
    }
    // QSaveFile replaces the file only once it is complete, writes through a symbolic
    // link to its target and keeps the target's mode.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(Error::Kind::writeFailed, path, file.errorString());
    file.write(QJsonDocument(settings).toJson(QJsonDocument::Indented));
    if (!file.commit()) return failure(Error::Kind::writeFailed, path, file.errorString());
    return {};
}

AgentHooks::Result<void> AgentHooks::update(CodingAgent agent,
                                            QJsonObject (*change)(CodingAgent, QJsonObject)) {
    const QString path = settingsURL(agent);
    auto settings = read(path);
    if (!settings) return std::unexpected(settings.error());
    auto written = write(change(agent, std::move(*settings)), path);
    if (written) changes().mutate([](quint64& generation) { ++generation; });
    return written;
}

AgentHooks::Result<void> AgentHooks::install(CodingAgent agent) {
    return update(agent, installing);
}

AgentHooks::Result<void> AgentHooks::remove(CodingAgent agent) {
    return update(agent, [](CodingAgent, QJsonObject settings) { return removing(settings); });
}

void AgentHooks::upgradeInstalled() {
    for (CodingAgent agent : allCases<CodingAgent>()) {
        const QString path = settingsURL(agent);
        const auto settings = read(path);
        if (settings && isInstalled(agent, *settings) && !isCurrent(agent, *settings))
            (void)write(installing(agent, *settings), path);
    }
}

const Observable<quint64>& AgentHooks::didChange() {
    return changes();
}

} // namespace velmora
