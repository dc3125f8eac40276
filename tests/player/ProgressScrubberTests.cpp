/*
 * Tests the scrubber in three layers: how seconds become text, how a record and a time become a
 * position, and how the bar in a scene answers the pointer and the clock. In the scene the bar
 * runs from x = 50 to 250 for a 200 s track, so one point is one second. The scrubber reads the
 * record through a callback and reports seeks through another, which here only stores the number.
 * Rendered images start at (40, 40) with two pixels per point, so tests convert between the two.
 */
#include "player/PlayerViewFixture.h"
#include "player/ProgressScrubber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

TEST(ProgressScrubberFormat, RoundsHalvesUpAndNeverStops) {
    const double inf = std::numeric_limits<double>::infinity();
    // Halves round up, so 2.5 s reads 0:03. Minutes are not split into hours: 3725 s is 62 * 60 +
    // 5, or 62:05. Negative values and NaN read as 0:00.
    const std::vector<std::pair<double, QString>> cases{
        {0, "0:00"},     {59.4, "0:59"}, {59.5, "1:00"}, {2.5, "0:03"},         {3725, "62:05"},
        {3600, "60:00"}, {0.49, "0:00"}, {-5, "0:00"},   {std::nan(""), "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ProgressScrubber::format(seconds), text) << seconds;
    // Values too large for an integer have no fixed text here; they just have to come back with
    // some.
    EXPECT_FALSE(ProgressScrubber::format(inf).isEmpty());
    EXPECT_FALSE(ProgressScrubber::format(1e300).isEmpty());
}

TEST(ProgressScrubberValues, RunOnFromTheRecordAndStayOnTheBar) {
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    NowPlayingInfo info;
    info.title = "Song";
    info.isPlaying = true;
    info.playbackRate = 1;
    info.duration = 200;
    info.elapsed = 50;
    // The reading is 10 s old, so a playing record has moved on: 50 + 10 = 60 s at normal speed
    // and 50 + 20 = 70 s at double speed. A paused one stays at 50.
    info.timestamp = PreciseDate(now.addSecs(-10));
    struct Case {
        const char* name;
        std::function<void(NowPlayingInfo&)> change;
        std::optional<double> drag;
        ProgressScrubber::Values values;
    };
    // Positions are held within the track, so 500 s shows as 200 with nothing left. A drag
    // fraction replaces the clock: 0.25 of 200 s is 50 s, not the 60 s being played.
    const std::vector<Case> cases{
        {"playing", [](auto&) {}, {}, {0.3, 60, 140}},
        {"double speed", [](auto& i) { i.playbackRate = 2; }, {}, {0.35, 70, 130}},
        {"paused", [](auto& i) { i.isPlaying = false; }, {}, {0.25, 50, 150}},
        {"past the end", [](auto& i) { i.elapsed = 500; }, {}, {1, 200, 0}},
        {"before the start", [](auto& i) { i.elapsed = -40; }, {}, {0, 0, 200}},
        {"no duration", [](auto& i) { i.duration = 0; }, {}, {0, 0, 0}},
        {"dragging", [](auto&) {}, 0.25, {0.25, 50, 150}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        NowPlayingInfo record = info;
        c.change(record);
        const auto v = ProgressScrubber::values(record, now, c.drag);
        EXPECT_NEAR(v.fraction, c.values.fraction, 1e-9) << c.name;
        EXPECT_NEAR(v.shown, c.values.shown, 1e-9) << c.name;
        EXPECT_NEAR(v.remaining, c.values.remaining, 1e-9) << c.name;
    }
}

namespace {

class Scrubber : public test::PlayerViewTest {
protected:
    ProgressScrubber& make() {
        // The callbacks read the fixture's members, so a test can change record in place after the
        // scrubber is built.
        auto* scrubber =
            new ProgressScrubber([this] { return record; }, [] { return QColor(Qt::red); },
                                 [this](double s) { seeks.push_back(s); }, playerTime);
        scrubber->setWidth(200);
        scrubber->setPos(50, 50);
        scene.addItem(scrubber);
        scrubber->boundingRect();
        return *scrubber;
    }
    NowPlayingInfo record = [] {
        NowPlayingInfo i;
        i.title = "Song";
        i.duration = 200;
        i.elapsed = 50;
        return i;
    }();
    std::vector<double> seeks;
};

} // namespace

TEST_F(Scrubber, SeeksOnceOnReleaseToTheLastPointUnderThePointer) {
    record.timestamp = PreciseDate(time.clock.now());
    ProgressScrubber& scrubber = make();
    // A click without movement seeks to the clicked point.
    click({50 + 50, 56});
    EXPECT_EQ(seeks, std::vector<double>{50});
    EXPECT_FALSE(scrubber.dragFraction());

    seeks.clear();
    press({60, 56});
    moveTo({150, 80}); // below the bar still counts, only x matters
    EXPECT_NEAR(*scrubber.dragFraction(), 0.5, 1e-9);
    EXPECT_TRUE(seeks.empty());
    advance(0.3);
    const QImage dragging = render(QRectF(40, 40, 220, 40), "dragging");
    // Beyond the right end the fraction stops at 1, which is 200 s. The release at x = 10 would
    // give 0 if it counted.
    moveTo({400, 56});
    release({10, 56}); // the release point does not count
    EXPECT_EQ(seeks, std::vector<double>{200});

    seeks.clear();
    click({50, 56}); // the left end
    EXPECT_EQ(seeks, std::vector<double>{0});

    // While dragging the capsule is 8 points thick, 5 otherwise.
    advance(0.5);
    const QImage idle = render(QRectF(40, 40, 220, 40), "idle");
    // Counts lit pixels down one column and halves them into points. The column is at scene x = 40
    // + 160 = 200, right of the played part in both images, so it measures the rest of the track
    // against the black background.
    const auto thickness = [](const QImage& image) {
        int lit = 0;
        for (int y = 0; y < 2 * 24; ++y)
            lit += image.pixelColor(2 * 160, y).alpha() > 0 &&
                   image.pixelColor(2 * 160, y).lightness() > 20;
        return lit / 2.0;
    };
    EXPECT_NEAR(thickness(dragging), 8, 1);
    EXPECT_NEAR(thickness(idle), 5, 1);
}

TEST_F(Scrubber, WithoutADurationThePointerDoesNothing) {
    // Without a length no point on the bar stands for a time, so a press must not even start a
    // drag.
    record.duration = 0;
    ProgressScrubber& scrubber = make();
    click({100, 56});
    EXPECT_FALSE(scrubber.dragFraction());
    EXPECT_TRUE(seeks.empty());
}

TEST_F(Scrubber, RefreshesEveryHalfSecondOnlyWhilePlayingAndNotDragging) {
    record.isPlaying = true;
    record.playbackRate = 1;
    record.timestamp = PreciseDate(time.clock.now());
    ProgressScrubber& scrubber = make();
    EXPECT_TRUE(scrubber.isRefreshing());
    const QImage start = render(QRectF(40, 40, 220, 40), "start");
    advance(30);
    const QImage later = render(QRectF(40, 40, 220, 40), "later");
    // 80 s of 200: the played part reaches 40 % of the bar.
    EXPECT_GT(later.pixelColor(2 * (50 + 78 - 40), 2 * 16).red(), 200);
    EXPECT_LT(start.pixelColor(2 * (50 + 78 - 40), 2 * 16).red(), 120);

    press({100, 56});
    // Whether to keep refreshing is settled in the layout that follows the press, so the events
    // and the layout must run before asking.
    test::processPostedEvents();
    scrubber.boundingRect();
    EXPECT_FALSE(scrubber.isRefreshing());
    release({100, 56});
    record.isPlaying = false;
    // Changing the record in place tells the scrubber nothing; it has to be asked to lay out again
    // to notice the pause.
    scrubber.invalidateLayout();
    scrubber.boundingRect();
    EXPECT_FALSE(scrubber.isRefreshing());
}

// A press moves the played part to the press point with the drag spring, and a release
// moves it to the record's position the same way, instead of cutting.
TEST_F(Scrubber, ThePlayedPartGlidesToThePressPointAndBack) {
    record.timestamp = PreciseDate(time.clock.now());
    make();
    // Finds the rightmost strongly red pixel, halves it into points and adds the 40 at which the
    // image starts, so the result is a scene x.
    const auto playedEnd = [this](const QString& name) {
        const QImage image = render(QRectF(40, 40, 220, 40), name);
        double end = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > 150 && c.green() < 90)
                    end = std::max(end, x / 2.0);
            }
        return 40 + end;
    };
    EXPECT_NEAR(playedEnd("glide-before"), 100, 1.5); // 50 of 200 s
    press({150, 56});
    // Rendered without moving time, so it shows the bar at the moment of the press, before the
    // spring has gone anywhere.
    const double start = playedEnd("glide-press");
    advance(0.05);
    const double midway = playedEnd("glide-midway");
    advance(0.6);
    const double pressed = playedEnd("glide-pressed");
    EXPECT_NEAR(start, 100, 1.5) << "it starts where it was";
    // The margin of 5 points on both sides rules out a jump to the end as well as a part that has
    // not moved.
    EXPECT_GT(midway, start + 5);
    EXPECT_LT(midway, pressed - 5);
    EXPECT_NEAR(pressed, 150, 1.5);

    release({150, 56}); // the record stays at 50 s: the part goes back there
    advance(0.05);
    const double returning = playedEnd("glide-returning");
    advance(0.6);
    EXPECT_GT(returning, 105);
    EXPECT_LT(returning, 145);
    EXPECT_NEAR(playedEnd("glide-back"), 100, 1.5);
}
