// The stream command: one JSON line per report on standard output. The first report
// holds the whole payload; later ones only what changed ("diff": true), gathered over
// the debounce interval.
#pragma once

#include "ActivePlayerRecord.h"
#include "PlayerTracker.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

namespace velmora::adapter {

class StreamReporter final : public QObject {
    Q_OBJECT
public:
    StreamReporter(PlayerTracker& tracker, int debounceMs, QObject* parent = nullptr);

private:
    void report();
    static void writeLine(const QJsonObject& line);

    PlayerTracker& m_tracker;
    QTimer m_debounce;
    bool m_reported = false;
    QJsonObject m_last;
    ActivePlayerRecord m_record;
};

} // namespace velmora::adapter
