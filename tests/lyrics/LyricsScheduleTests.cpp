/*
 * Checks which lyric line is current at a given moment and at which dates the current line
 * changes. Lyrics::lineIndex answers the first question and LyricsSchedule::entries the second,
 * and one test feeds the schedule's dates back into lineIndex so that the two cannot drift apart.
 * Playback records are stamped relative to the fixed `start`, and the moment asked about is passed
 * in, so no result depends on the real clock.
 */
#include "lyrics/Lyrics.h"
#include "lyrics/LyricsSchedule.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QDateTime start(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);

const Lyrics tenTwentyThirty{{{10, "a"}, {20, "b"}, {30, "c"}}, true, false};

// A record read at `start`, stamped `age` seconds earlier.
NowPlayingInfo record(double elapsed, bool playing = true, double rate = 1, double age = 0,
                      double duration = 0) {
    NowPlayingInfo info;
    info.title = "Song";
    info.isPlaying = playing;
    info.playbackRate = rate;
    info.elapsed = elapsed;
    info.duration = duration;
    // A larger age puts the stamp further back, so a playing record has moved on by age times rate
    // when it is read at `start`: elapsed 15, age 60 and rate 1 give position 75.
    info.timestamp = start.addMSecs(-qint64(age * 1000));
    return info;
}

std::vector<qint64> offsetsMs(const std::vector<QDateTime>& dates) {
    std::vector<qint64> result;
    for (const QDateTime& date : dates)
        result.push_back(start.msecsTo(date));
    return result;
}

std::vector<qint64> entries(const NowPlayingInfo& info) {
    return offsetsMs(LyricsSchedule{{10, 20, 30}, info}.entries(start));
}

} // namespace

TEST(LyricLineTiming, LineAroundTheFirstBetweenAndAfterTheLast) {
    struct Case {
        double elapsed;
        std::optional<int> index;
    };
    // A line counts as current 0.25 s before its own time: the line at 10 s begins at 9.75, while
    // 19.74 is still just short of the one at 20 s.
    for (const Case& c :
         {Case{0, std::nullopt}, Case{9.5, std::nullopt}, Case{9.75, 0}, Case{12, 0},
          Case{19.74, 0}, Case{19.8, 1}, Case{25, 1}, Case{29.75, 2}, Case{3600, 2}})
        EXPECT_EQ(tenTwentyThirty.lineIndex(record(c.elapsed), start), c.index)
            << "elapsed " << c.elapsed;
}

TEST(LyricLineTiming, ChangeDatesComeWhenTheLeadReachesEachLine) {
    // The first entry is `start` itself. From 12 s the line at 20 s is due at position 19.75, so
    // 7750 ms later, plus a 10 ms margin: 7760.
    EXPECT_EQ(entries(record(12)), (std::vector<qint64>{0, 7760, 17760}));
    EXPECT_EQ(entries(record(2)), (std::vector<qint64>{0, 7760, 17760, 27760}))
        << "before the first line";
    EXPECT_EQ(entries(record(40)), (std::vector<qint64>{0})) << "after the last line";
    // The rate divides the wait but not the margin: 7750 / 2 + 10 = 3885.
    EXPECT_EQ(entries(record(12, true, 2)), (std::vector<qint64>{0, 3885, 8885})) << "rate 2";

    // At each returned date the new line is current, and a moment before it is not.
    const NowPlayingInfo info = record(12);
    const auto dates = LyricsSchedule{{10, 20, 30}, info}.entries(start);
    for (std::size_t i = 1; i < dates.size(); ++i) {
        EXPECT_EQ(tenTwentyThirty.lineIndex(info, dates[i]), int(i));
        // Stepping back 20 ms goes past the 10 ms margin, to position 19.74 for the first change,
        // where the old line still holds.
        EXPECT_EQ(tenTwentyThirty.lineIndex(info, dates[i].addMSecs(-20)), int(i) - 1);
    }
}

TEST(LyricLineTiming, APausedOrStoppedRecordStaysWhereItIs) {
    // Read a minute after it was stamped: paused, and playing at rate 0.
    for (const NowPlayingInfo& info : {record(15, false, 0, 60), record(15, true, 0, 60)}) {
        EXPECT_EQ(tenTwentyThirty.lineIndex(info, start), 0);
        EXPECT_EQ(offsetsMs(LyricsSchedule{{10, 20, 30}, info}.entries(start)),
                  (std::vector<qint64>{0}));
    }
    // Playing at rate 1, the same minute moves it on to the last line.
    EXPECT_EQ(tenTwentyThirty.lineIndex(record(15, true, 1, 60), start), 2);
}

TEST(LyricLineTiming, ThePositionStaysWithinTheTrack) {
    const Lyrics early{{{0.2, "a"}, {0.3, "b"}, {5000, "c"}}, true, false};
    // At position 0 the 0.25 s lead reaches the line at 0.2 s but not the one at 0.3 s.
    EXPECT_EQ(early.lineIndex(record(-10, false), start), 0) << "negative elapsed counts as 0";
    // 100 + 10000 s would pass the line at 5000 s, but the duration of 200 holds the position
    // before it.
    EXPECT_EQ(early.lineIndex(record(100, true, 1, 10000, 200), start), 1)
        << "a known duration bounds the position";
    EXPECT_EQ(early.lineIndex(record(100, true, 1, 10000, 0), start), 2)
        << "without a duration the position runs on";
    // A NaN elapsed gives the same line as position 0.
    EXPECT_EQ(early.lineIndex(record(std::nan(""), false), start), 0);
}

TEST(LyricLineTiming, EqualTimesUnsyncedAndEmptyLyrics) {
    const Lyrics equal{{{0, "a"}, {5, "b"}, {5, "c"}}, true, false};
    EXPECT_EQ(equal.lineIndex(record(5.5), start), 2) << "the later of two equal lines";
    const Lyrics single{{{3, "only"}}, true, false};
    EXPECT_EQ(single.lineIndex(record(2.75), start), 0);
    EXPECT_EQ(single.lineIndex(record(2.7), start), std::nullopt);

    const Lyrics plain{{{0, "a"}, {0, "b"}}, false, false};
    EXPECT_EQ(plain.lineIndex(record(100), start), std::nullopt);
    EXPECT_EQ(Lyrics::instrumental.lineIndex(record(100), start), std::nullopt);
    const Lyrics none{{}, true, false};
    EXPECT_EQ(none.lineIndex(record(100), start), std::nullopt);
}
