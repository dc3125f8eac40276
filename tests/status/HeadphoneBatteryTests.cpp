/*
 * Checks the lowest charge against a table whose third column, the case, must not count: 80, 75
 * and 40 give 75, and 40 there alone gives none.
 */
#include "activity/HeadphoneBattery.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(HeadphoneBatteryTest, LowestIgnoresTheCase) {
    const std::optional<qint64> none;
    const std::vector<std::pair<HeadphoneBattery, std::optional<qint64>>> cases{
        {{80, 75, 40, none}, 75},     {{40, 70, none, none}, 40},     {{none, 70, none, none}, 70},
        {{none, none, none, 55}, 55}, {{none, none, 40, none}, none}, {{30, none, none, 90}, 30},
    };
    for (const auto& [battery, lowest] : cases) {
        EXPECT_EQ(battery.lowest(), lowest);
    }
}
