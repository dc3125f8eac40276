// One track's lyrics: lines with their start times, and whether the times mean anything
// (synced) or the track has no words at all (instrumental). An immutable value.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velmora {

struct NowPlayingInfo;

struct Lyrics {
    struct Line {
        double time = 0; // seconds from the start of the track; 0 for plain text
        QString text;    // may be empty (a gap in synced lyrics, a blank plain line)
        // Times compare as floats, texts under Unicode canonical equivalence.
        bool operator==(const Line& other) const;
    };

    std::vector<Line> lines; // synced: ascending by time
    bool isSynced = false;
    bool isInstrumental = false;

    bool operator==(const Lyrics&) const = default;

    // Synced lyrics from time-tagged LRC text; none when no line carries a time tag, or
    // when a line would start later than `maximumLineTime`.
    static std::optional<Lyrics> lrc(const QString& text);
    // Unsynced lyrics, one line per line feed; none when every line is empty.
    static std::optional<Lyrics> plain(const QString& text);
    // No lines, not synced, instrumental.
    static const Lyrics instrumental;

    // Times past this are not lyrics but damage (a wild offset tag): a day.
    static constexpr double maximumLineTime = 24 * 60 * 60;

    // {"lines": [{"time": s, "text": t}...], "isSynced": b, "isInstrumental": b}
    QJsonObject toJson() const;
    // None when a key is missing or holds a value of another JSON type.
    static std::optional<Lyrics> fromJson(const QJsonValue& value);

    // The index of the line sung at `at` for the record `info`; none for unsynced
    // lyrics and before the first line. See LyricsSchedule.h.
    std::optional<int> lineIndex(const NowPlayingInfo& info, const QDateTime& at) const;
};

} // namespace velmora
