#include "PlayerPayload.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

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
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<double> usableRate(const QVariant& value) {
    bool ok = false;
    const double rate = value.toDouble(&ok);
    if (!ok || !std::isfinite(rate) || rate <= 0 || rate > largestRate) return std::nullopt;
    return rate;
}

std::optional<qint64> usablePosition(const QVariant& value) {
    // Players send the position as a 64-bit integer, some as another number type: each
    // is checked in its own type before it becomes a count of microseconds.
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double micros = value.toDouble(&ok);
        if (!ok || !(std::abs(micros) <= double(largestMicros))) return std::nullopt;
        return qint64(std::llround(micros));
    }
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong micros = value.toULongLong(&ok);
        if (!ok || micros > qulonglong(largestMicros)) return std::nullopt;
        return qint64(micros);
    }
    default: {
        const qint64 micros = value.toLongLong(&ok);
        if (!ok || micros > largestMicros || micros < -largestMicros) return std::nullopt;
        return micros;
    }
    }
}

qint64 saturatingDifference(qint64 a, qint64 b) {
    qint64 difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

void PlayerState::setRate(const QVariant& value) {
    rate = usableRate(value).value_or(1.0);
}

void PlayerState::setPosition(const QVariant& value, qint64 nowEpochMicros) {
    positionMicros = usablePosition(value);
    positionEpochMicros = nowEpochMicros;
}

std::optional<qint64> PlayerState::currentPositionMicros(qint64 nowEpochMicros) const {
    if (!positionMicros || !isPlaying()) return positionMicros;
    // In doubles, held within the usable range: a clock that jumped cannot overflow it.
    const double moved = (double(nowEpochMicros) - double(positionEpochMicros)) * rate;
    const double position =
        std::clamp(double(*positionMicros) + moved, -double(largestMicros), double(largestMicros));
    return qint64(position);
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
    // Without a position no elapsed time is reported: a timestamp of 0 would have the
    // app run the track on from 1970, to its end.
    if (state.positionMicros) {
        payload.insert(QStringLiteral("elapsedTimeMicros"), double(*state.positionMicros));
        payload.insert(QStringLiteral("timestampEpochMicros"), double(state.positionEpochMicros));
    }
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
