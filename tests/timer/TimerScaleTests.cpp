/*
 * Pins down the dial's scale and the texts made from it: the list of stops, the way from minutes
 * to a stop index or a fractional position, and the labels and clock text. These are plain
 * functions checked against tables, without a page or a timer.
 */
#include "timer/TimerController.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(TimerScaleTest, StopsRunFromOneMinuteToTwelveHoursInWideningSteps) {
    // The step widens from 1 minute up to 20, to 5 up to 60, 10 up to 120, 15 up to 240 and 30 up
    // to 720.
    const std::vector<int> expected{1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,
                                    13,  14,  15,  16,  17,  18,  19,  20,  25,  30,  35,  40,
                                    45,  50,  55,  60,  70,  80,  90,  100, 110, 120, 135, 150,
                                    165, 180, 195, 210, 225, 240, 270, 300, 330, 360, 390, 420,
                                    450, 480, 510, 540, 570, 600, 630, 660, 690, 720};
    EXPECT_EQ(TimerScale::stops(), expected);

    std::vector<int> labeledIndices;
    for (int minutes : TimerScale::labeled())
        labeledIndices.push_back(TimerScale::index(minutes));
    EXPECT_EQ(labeledIndices, (std::vector<int>{4, 9, 14, 21, 27, 33, 37, 41, 45, 49, 53, 57}));
    // index() also accepts minutes between stops, so the way back shows that each labelled length
    // is itself a stop.
    for (int minutes : TimerScale::labeled())
        EXPECT_EQ(TimerScale::stops()[TimerScale::index(minutes)], minutes);
}

TEST(TimerScaleTest, NearestStopPrefersTheLowerOneOnATie) {
    // 65 lies midway between 60 and 70 and takes the lower, stop 27; values off the scale take the
    // nearest end.
    const std::vector<std::pair<int, int>> cases{{22, 19}, {23, 20}, {65, 27},  {255, 41}, {1, 0},
                                                 {0, 0},   {-5, 0},  {720, 57}, {1000, 57}};
    for (auto [minutes, index] : cases)
        EXPECT_EQ(TimerScale::index(minutes), index) << minutes;
}

TEST(TimerScaleTest, Labels) {
    const std::vector<std::pair<int, QString>> cases{
        {1, "1"}, {45, "45"}, {60, "1h"}, {90, "1:30"}, {135, "2:15"}, {600, "10h"}, {720, "12h"}};
    for (const auto& [minutes, label] : cases)
        EXPECT_EQ(TimerScale::label(minutes), label) << minutes;
}

TEST(TimerScaleTest, FractionalPositionsBetweenStops) {
    // 719 is 29/30 of the way from 690 (stop 56) to 720. Below 1 minute the scale runs on to -1 at
    // 0, but above 720 it stays at 57.
    const std::vector<std::pair<double, double>> cases{
        {1, 0},        {0.5, -0.5},           {0, -1},   {2, 1},   {22.5, 19.5}, {65, 27.5},
        {127.5, 33.5}, {719, 56 + 29.0 / 30}, {720, 57}, {900, 57}};
    for (auto [minutes, position] : cases)
        EXPECT_DOUBLE_EQ(TimerScale::position(minutes), position) << minutes;
}

TEST(TimerFormatTest, ClockTextRoundsUp) {
    // Rounding up comes before the split into fields: 3599.5 becomes 3600 and gains an hours
    // field. Negative time reads 0:00.
    const std::vector<std::pair<double, QString>> cases{
        {0, "0:00"},       {0.01, "0:01"},      {59.2, "1:00"},      {61, "1:01"},
        {245, "4:05"},     {3599, "59:59"},     {3599.5, "1:00:00"}, {3600, "1:00:00"},
        {7325, "2:02:05"}, {43200, "12:00:00"}, {-0.5, "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TimerController::format(seconds), text) << seconds;
}
