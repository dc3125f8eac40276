#include "StreamReporter.h"

#include <QJsonDocument>

#include <cstdio>
#include <utility>

namespace velmora::adapter {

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
    if (!std::exchange(m_changedInInterval, false)) return;
    if (report()) m_debounce.start();
}

bool StreamReporter::report() {
    if (!m_tracker.isReady()) return false;
    const MprisPlayer* player = m_tracker.active();
    m_record.save(player ? player->state().service : QString());
    const QJsonObject payload = player ? nowPlayingPayload(player->state(), true) : QJsonObject();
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
    std::fflush(stdout);
}

} // namespace velmora::adapter
