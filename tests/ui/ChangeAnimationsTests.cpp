/*
 * Checks that watched values, compared with those of the previous update, yield one decision:
 * whether anything changed, and the animation of the earliest changed row.
 */
#include "ui/ChangeAnimations.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(ChangeAnimations, TheFirstChangedRowDecides) {
    bool open = false;
    int page = 0;
    double level = 0;
    ChangeAnimations rows;
    // This row picks its animation from the new value, so opening and closing differ.
    rows.watch<bool>([&] { return open; },
                     [](bool, bool now) {
                         return std::optional(
                             Animation::spring(now ? 0.32 : 0.6, now ? 0.9 : 0.68));
                     });
    rows.watch<int>([&] { return page; }, Animation::spring(0.32, 0.9).delay(0.1));
    rows.watchUnanimated<double>([&] { return level; });

    EXPECT_FALSE(rows.update().changed); // the first update records
    EXPECT_FALSE(rows.update().changed);

    struct Step {
        bool open;
        int page;
        double level;
        bool changed;
        std::optional<Animation> animation;
    };
    // Steps build on each other. The third and last both carry no animation; only `changed` tells
    // an unanimated change from none.
    const Step steps[] = {
        {true, 1, 0, true, Animation::spring(0.32, 0.9)},            // both: the state wins
        {true, 2, 0, true, Animation::spring(0.32, 0.9).delay(0.1)}, // the page alone
        {true, 2, 0.5, true, std::nullopt},                          // a change not animated
        {false, 2, 0.5, true, Animation::spring(0.6, 0.68)},         // chosen from the new value
        {false, 2, 0.5, false, std::nullopt},
    };
    for (const Step& s : steps) {
        open = s.open, page = s.page, level = s.level;
        // Called once a step: update() also records, so a second call would report no change.
        const auto decision = rows.update();
        EXPECT_EQ(decision.changed, s.changed);
        EXPECT_EQ(decision.animation, s.animation);
    }
}
