#include "PlayerPayload.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace velmora::adapter {

namespace {

// Artwork files beyond this are not sent: the app decodes what it gets.
constexpr qint64 largestArtwork = 16 * 1024 * 1024;

QString joinedArtists(const QVariant& value) {
    const QStringList artists = value.toStringList();
    return artists.isEmpty() ? value.toString() : artists.join(QStringLiteral(", "));
}

} // namespace

QString readLocalArtwork(const QVariant& artUrl) {
    const QUrl url(artUrl.toString());
    if (!url.isLocalFile()) return {};
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile() || info.size() > largestArtwork) return {};
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.read(largestArtwork).toBase64());
}

qint64 epochMicrosNow() {
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

qint64 PlayerState::currentPositionMicros(qint64 nowEpochMicros) const {
    if (!isPlaying()) return positionMicros;
    return positionMicros + qint64(double(nowEpochMicros - positionEpochMicros) * rate);
}

QString applicationIdentifier(const PlayerState& state) {
    if (!state.desktopEntry.isEmpty()) return state.desktopEntry;
    static const QRegularExpression instance(QStringLiteral("\\.instance[0-9_]*$"));
    QString name = state.service.mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    return name.remove(instance);
}

QJsonObject nowPlayingPayload(const PlayerState& state, bool withArtwork) {
    if (state.playbackStatus.isEmpty() || state.playbackStatus == QStringLiteral("Stopped"))
        return {};
    const QVariantMap& metadata = state.metadata;
    QJsonObject payload;
    const auto putString = [&](const char* key, const QString& value) {
        if (!value.isEmpty()) payload.insert(QLatin1String(key), value);
    };
    putString("title", metadata.value(QStringLiteral("xesam:title")).toString());
    putString("artist", joinedArtists(metadata.value(QStringLiteral("xesam:artist"))));
    putString("album", metadata.value(QStringLiteral("xesam:album")).toString());
    putString("bundleIdentifier", applicationIdentifier(state));
    payload.insert(QStringLiteral("playing"), state.isPlaying());
    payload.insert(QStringLiteral("playbackRate"), state.isPlaying() ? state.rate : 0.0);
    const qint64 length = metadata.value(QStringLiteral("mpris:length")).toLongLong();
    if (length > 0) payload.insert(QStringLiteral("durationMicros"), double(length));
    payload.insert(QStringLiteral("elapsedTimeMicros"), double(state.positionMicros));
    payload.insert(QStringLiteral("timestampEpochMicros"), double(state.positionEpochMicros));
    if (state.shuffle) payload.insert(QStringLiteral("shuffleMode"), *state.shuffle ? 3 : 1);
    if (withArtwork) putString("artworkData", state.artworkData);
    return payload;
}

QJsonObject payloadDiff(const QJsonObject& previous, const QJsonObject& current) {
    QJsonObject diff;
    for (auto it = current.begin(); it != current.end(); ++it) {
        if (previous.value(it.key()) != it.value()) diff.insert(it.key(), it.value());
    }
    for (auto it = previous.begin(); it != previous.end(); ++it) {
        if (!current.contains(it.key())) diff.insert(it.key(), QJsonValue::Null);
    }
    return diff;
}

} // namespace velmora::adapter
