// The stream command: one JSON line per report on standard output. The first report
// holds the whole payload; later ones only what changed ("diff": true). A change is
// reported at once; the changes that follow within the debounce interval are gathered
// into one report at its end (which opens the next interval).
#pragma once

#include "ActivePlayerRecord.h"
#include "PlayerTracker.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

namespace velmora::adapter {

// The payload as a JSON object.
QJsonObject payloadObject(const Payload& payload);

class StreamReporter final : public QObject {
    Q_OBJECT
public:
    StreamReporter(PlayerTracker& tracker, int debounceMs, QObject* parent = nullptr);

private:
    void changed();
    void intervalEnded();
    // Writes the report when there is something to say; true when it wrote one.
    bool report();
    static void writeLine(const QJsonObject& line);

    PlayerTracker& m_tracker;
    QTimer m_debounce;
    bool m_reported = false;
    bool m_changedInInterval = false;
    QJsonObject m_last;
    ActivePlayerRecord m_record;
};

} // namespace velmora::adapter
