/*
 * Turns the tracker's signals into JSON lines on standard output. Both signals lead to report(),
 * which asks the tracker for its active player, builds the payload and compares it with the last
 * one written. Its result drives the debounce timer: only a line written after a change opens an
 * interval, so a change that alters nothing in the payload delays nothing.
 */
#include "StreamReporter.h"

#include <QJsonDocument>

#include <cstdio>
#include <utility>

namespace velmora::adapter {

QJsonObject payloadObject(const Payload& payload) {
    QJsonObject object;
    for (const PayloadField& field : payload) {
        const QString key = QString::fromStdString(field.key);
        if (const auto* text = std::get_if<std::string>(&field.value))
            object.insert(key, QString::fromStdString(*text));
        else if (const auto* flag = std::get_if<bool>(&field.value))
            object.insert(key, *flag);
        else if (const auto* number = std::get_if<double>(&field.value))
            object.insert(key, *number);
        else
            object.insert(key, qint64(std::get<std::int64_t>(field.value)));
    }
    return object;
}

namespace {

// The keys of `current` that differ from `previous`, and null for the keys it lost.
QJsonObject payloadDiff(const QJsonObject& previous, const QJsonObject& current) {
    QJsonObject diff;
    for (auto it = current.begin(); it != current.end(); ++it) {
        // A key missing from `previous` reads as Undefined, which equals no stored value, so new
        // keys get in too: {a:1, b:2} to {a:1, c:3} gives {b:null, c:3}.
        if (previous.value(it.key()) != it.value()) diff.insert(it.key(), it.value());
    }
    for (auto it = previous.begin(); it != previous.end(); ++it) {
        if (!current.contains(it.key())) diff.insert(it.key(), QJsonValue::Null);
    }
    return diff;
}

} // namespace

StreamReporter::StreamReporter(PlayerTracker& tracker, int debounceMs, QObject* parent)
    : QObject(parent)
    , m_tracker(tracker) {
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &StreamReporter::intervalEnded);
    connect(&tracker, &PlayerTracker::ready, this, &StreamReporter::report);
    connect(&tracker, &PlayerTracker::changed, this, &StreamReporter::changed);
}

void StreamReporter::changed() {
    if (m_debounce.isActive()) {
        m_changedInInterval = true;
        return;
    }
    if (report()) m_debounce.start();
}

void StreamReporter::intervalEnded() {
    // With 50 ms and changes at 0, 10 and 30, lines go out at 0 and 50; a quiet interval leaves
    // the timer stopped.
    if (!std::exchange(m_changedInInterval, false)) return;
    if (report()) m_debounce.start();
}

bool StreamReporter::report() {
    if (!m_tracker.isReady()) return false;
    const MprisPlayer* player = m_tracker.active();
    m_record.save(player ? player->state().service : std::string());
    // Without a player the payload is empty, so the diff sets every key reported before to null.
    const QJsonObject payload =
        player ? payloadObject(nowPlayingPayload(player->state(), true)) : QJsonObject();
    if (!m_reported) {
        writeLine({{QStringLiteral("payload"), payload}});
    } else {
        const QJsonObject diff = payloadDiff(m_last, payload);
        if (diff.isEmpty()) return false;
        writeLine({{QStringLiteral("payload"), diff}, {QStringLiteral("diff"), true}});
    }
    m_reported = true;
    m_last = payload;
    return true;
}

void StreamReporter::writeLine(const QJsonObject& line) {
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Into a pipe stdout is fully buffered: unflushed, the line would wait there.
    std::fflush(stdout);
}

} // namespace velmora::adapter
