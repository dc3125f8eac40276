/*
 * Checks the functions that turn activity data into what is put on screen: names, symbols,
 * colours, short texts, row heights and clamped levels. Plain values go in and the results are
 * compared directly, so no scene, fixture or running clock is needed, and even the meeting
 * countdown is handed its current time. The tests share no state and can run in any order.
 * FocusStyle underlies the focus cases: the item that SwitchColumn appends is compared with the
 * colour FocusStyle gives for the same kind of mode.
 */
#include "notchui/ActivityContent.h"
#include "notchui/FocusStyle.h"
#include "notchui/LevelBar.h"
#include "notchui/SwitchColumn.h"
#include "ui/SystemColors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

TEST(FocusStyle, FindsTheModeByItsIdentifier) {
    struct Case {
        const char* mode;
        const char* name;
        const char* symbol;
    } cases[] = {
        {"com.apple.donotdisturb.mode.default", "Do Not Disturb", "moon.fill"},
        // Only the end of the identifier counts for Do Not Disturb.
        {"com.apple.donotdisturb.mode.default.work", "Work", "person.lanyardcard.fill"},
        {"com.apple.donotdisturb.mode.default.x", "Focus", "moon.fill"},
        {"com.apple.sleep.sleep-mode", "Sleep", "bed.double.fill"},
        {"my.Bedtime", "Sleep", "bed.double.fill"},
        {"com.apple.donotdisturb.mode.driving", "Driving", "car.fill"},
        // Upper case and workout before work.
        {"com.example.WORKOUT", "Fitness", "figure.run"},
        {"com.apple.focus.work", "Work", "person.lanyardcard.fill"},
        {"com.apple.focus.personal-time", "Personal", "person.fill"},
        {"gaming", "Gaming", "gamecontroller.fill"},
        {"x.reading", "Reading", "book.fill"},
        {"mindfulness", "Mindfulness", "leaf.fill"},
        {"com.apple.focus.reduce-interruptions", "Reduce Interruptions", "sparkles"},
        {"com.example.custom", "Focus", "moon.fill"},
        {"", "Focus", "moon.fill"},
    };
    for (const Case& c : cases) {
        const FocusStyle style(QString::fromLatin1(c.mode));
        EXPECT_EQ(style.name, QLatin1String(c.name)) << c.mode;
        EXPECT_EQ(style.symbol, QLatin1String(c.symbol)) << c.mode;
    }
    // A null string gets the fallback look, which shares its colour as well as moon.fill with Do
    // Not Disturb, so the two differ in name alone.
    EXPECT_EQ(FocusStyle(QString()).color, FocusStyle("com.apple.donotdisturb.mode.default").color);
    // QColor keeps 16 bits per channel, so the expected colour must be built from the same
    // fractions: 0.85 is not equal to the nearest 8-bit value, 217.
    EXPECT_EQ(FocusStyle("workout").color, QColor::fromRgbF(0.40f, 0.85f, 0.40f));
}

// The list holds the off item at index 0 and then six built-in modes. A mode of a kind not among
// them is appended at index 7, and index() looks a mode up by its kind, not by its exact
// identifier.
TEST(SwitchColumnFocusItems, BuiltInModesAndOneOfAnotherKind) {
    const auto work = SwitchColumn::focusItems("com.apple.focus.work");
    // This has to stop the test on failure, because the next line reads an item by index.
    ASSERT_EQ(work.items.size(), 7u);
    EXPECT_EQ(work.items[0], (SwitchColumn::Item{"circle.slash", Qt::white}));
    EXPECT_EQ(work.index("com.apple.focus.work"), 3);
    EXPECT_EQ(work.index("com.apple.donotdisturb.mode.default"), 1);
    // Two identifiers of one kind share their item.
    EXPECT_EQ(work.index("org.other.sleep"), 4);

    const auto fitness = SwitchColumn::focusItems("com.example.fitness");
    ASSERT_EQ(fitness.items.size(), 8u);
    EXPECT_EQ(fitness.items.back().symbol, "figure.run");
    EXPECT_EQ(fitness.items.back().color, FocusStyle("fitness").color);
    EXPECT_EQ(fitness.index("com.example.fitness"), 7);

    // Plain Focus is not among the six: appended, and every other kind lands on it.
    const auto plain = SwitchColumn::focusItems("com.example.custom");
    ASSERT_EQ(plain.items.size(), 8u);
    EXPECT_EQ(plain.items[7].symbol, "moon.fill");
    EXPECT_EQ(plain.index("com.example.custom"), 7);
    EXPECT_EQ(plain.index("reading"), 7);
}

// On battery the percentage goes to the nearest quarter: 12 / 25 is 0.48 and gives 0, 13 / 25 is
// 0.52 and gives 25, and likewise 37 and 38 or 87 and 88 fall on two sides of a step. The low
// state changes the colour but not the symbol, and a plugged-in state shows the bolt at 5 percent
// as at 50.
TEST(ActivityContent, PowerSymbolAndColourByStateAndPercent) {
    const QColor white(Qt::white);
    struct Case {
        qint64 percent;
        PowerState state;
        const char* symbol;
        QColor color;
    } cases[] = {
        {12, PowerState::onBattery(), "battery.0percent", white},
        {13, PowerState::onBattery(), "battery.25percent", white},
        {37, PowerState::onBattery(), "battery.25percent", white},
        {38, PowerState::onBattery(), "battery.50percent", white},
        {63, PowerState::onBattery(), "battery.75percent", white},
        {87, PowerState::onBattery(), "battery.75percent", white},
        {88, PowerState::onBattery(), "battery.100percent", white},
        {12, PowerState::low(), "battery.0percent", SystemColors::red()},
        {88, PowerState::low(), "battery.100percent", SystemColors::red()},
        {5, PowerState::pluggedIn(true), "battery.100percent.bolt", SystemColors::green()},
        {50, PowerState::pluggedIn(false), "battery.100percent.bolt", SystemColors::green()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(powerLook(c.percent, c.state), (PowerLook{c.symbol, c.color})) << c.percent;
    }
    EXPECT_EQ(percentText(12), "12%");
}

// The levels are given by position, the third being the case. The case never stands in for a
// missing earbud, and a battery without readings gives no text, just like no battery at all.
TEST(ActivityContent, HeadphoneBatteryShowsTheLowestEarbud) {
    EXPECT_EQ(headphoneBatteryText(std::nullopt), std::nullopt);
    EXPECT_EQ(headphoneBatteryText(HeadphoneBattery{}), std::nullopt);
    EXPECT_EQ(headphoneBatteryText(HeadphoneBattery{{}, {}, 80, {}}), std::nullopt); // case only
    EXPECT_EQ(headphoneBatteryText(HeadphoneBattery{40, 70, {}, {}}), "40%");
    EXPECT_EQ(headphoneBatteryText(HeadphoneBattery{{}, {}, {}, 55}), "55%");
}

TEST(ActivityContent, TextsOfMediaAgentsAndMeetings) {
    // The separator depends on the second part alone: without an artist it is dropped, but an
    // empty title still leaves it at the front.
    EXPECT_EQ(mediaLine("Song", ""), "Song");
    EXPECT_EQ(mediaLine("Song", "Band"), "Song \u00B7 Band");
    EXPECT_EQ(mediaLine("", "Band"), " \u00B7 Band");
    // Play and pause are crossed on purpose here: the play action shows pause.fill and the pause
    // action play.fill.
    EXPECT_EQ(mediaSymbol(TransientActivity::MediaAction::play), "pause.fill");
    EXPECT_EQ(mediaSymbol(TransientActivity::MediaAction::pause), "play.fill");
    EXPECT_EQ(mediaSymbol(TransientActivity::MediaAction::previous), "backward.fill");

    AgentActivity done{CodingAgent::codex, {}, AgentActivity::Done{}};
    EXPECT_EQ(agentDoneText(done), "Codex");
    done.project = "app";
    EXPECT_EQ(agentDoneText(done), "Codex \u00B7 app");
    const AgentActivity waiting{CodingAgent::claude, "app", AgentActivity::NeedsInput{}};
    EXPECT_EQ(agentStatusWord(waiting), "Needs you");
    EXPECT_EQ(agentStatusColor(waiting), SystemColors::orange());
    EXPECT_EQ(agentStatusWord(done), "Done");
    EXPECT_EQ(agentStatusColor(done), QColor(Qt::white));

    // A fixed time in UTC keeps the countdown independent of the machine's clock and time zone. A
    // start 90 s ahead is 1.5 minutes and shows as 2, and one already 10 s past shows as Now, not
    // as a negative count.
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    Meeting meeting;
    meeting.start = now.addSecs(90);
    EXPECT_EQ(meetingCountdown(meeting, now), "2 min");
    meeting.start = now.addSecs(-10);
    EXPECT_EQ(meetingCountdown(meeting, now), "Now");
}

TEST(ActivityContent, FocusOffSymbolDropsOnlyAFillEnding) {
    EXPECT_EQ(unfilledSymbol("moon.fill"), "moon");
    EXPECT_EQ(unfilledSymbol("sparkles"), "sparkles");
    // The part after the last dot stays unless it is exactly fill.
    EXPECT_EQ(unfilledSymbol("figure.run"), "figure.run");
}

TEST(ActivityContent, WhichPiecesEachCaseShows) {
    using T = TransientActivity;
    EXPECT_FALSE(showsSidePieces(T::volume(0.5f, false)));
    EXPECT_FALSE(showsSidePieces(T::brightness(0.5f)));
    EXPECT_TRUE(showsSidePieces(T::silent(true)));
    // The two functions must agree: an activity without a detail row takes no height for one, or
    // the notch would keep an empty strip.
    for (const T& a : {T::silent(true), T::power(50, PowerState::onBattery()), T::theater(true)}) {
        EXPECT_FALSE(showsDetail(a));
        EXPECT_EQ(detailRowHeight(a), 0);
    }
    EXPECT_EQ(detailRowHeight(T::meeting(Meeting{})), 52);
    EXPECT_EQ(detailRowHeight(T::volume(0.5f, true)), 32);
    EXPECT_EQ(detailRowHeight(T::timerFinished()), 32);
}

// Levels outside 0 to 1 go to the nearer end, infinities included. NaN compares false with
// everything, so an ordinary clamp gives no dependable result for it and it needs a rule of its
// own: it counts as 0.
TEST(LevelValues, FillIsClampedAndNotANumberIsEmpty) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double level, fraction;
    } cases[] = {{0.5, 0.5}, {0, 0}, {-0.3, 0}, {1.7, 1}, {nan, 0}, {inf, 1}, {-inf, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(levelFraction(c.level), c.fraction) << c.level;

    // 0.125 is exact in binary, so this is a true half: 12.5 becomes 13, where rounding to even
    // would give 12.
    EXPECT_EQ(levelAccessibilityValue(0.125), "13 percent"); // half rounds away from zero
    EXPECT_EQ(levelAccessibilityValue(0.5), "50 percent");
    EXPECT_EQ(levelAccessibilityValue(nan), "0 percent");
}

TEST(LevelValues, GlyphsFollowTheLevel) {
    EXPECT_EQ(volumeSymbol(0.5, true), "speaker.slash.fill");
    // A level of zero or below shows the same slashed speaker as mute, and mute wins over a level
    // of 0.5.
    EXPECT_EQ(volumeSymbol(0, false), "speaker.slash.fill");
    EXPECT_EQ(volumeSymbol(-0.2, false), "speaker.slash.fill");
    EXPECT_EQ(volumeSymbol(0.5, false), "speaker.wave.3.fill");
    // The alpha is stored as a 16-bit integer, so 0.6 does not come back exactly.
    EXPECT_NEAR(volumeColor(true).alphaF(), 0.6, 0.01);
    EXPECT_EQ(volumeColor(false), QColor(Qt::white));
    // The dot scales from 0.8 to 1.15 of 5.5 points, that is from 4.4 to 6.325.
    EXPECT_DOUBLE_EQ(brightnessDotDiameter(1), 1.15 * 5.5);
    EXPECT_DOUBLE_EQ(brightnessDotDiameter(0), 0.8 * 5.5);
}
