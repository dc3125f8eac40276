/*
 * Checks the rules that turn raw desktop and window data into sets of display ids, with no monitor
 * or clock involved. One rule matches desktop entries to displays by identifier, another compares
 * one application's windows with the screen frames, and a third writes a set as text. The table
 * cases run in a loop, with SCOPED_TRACE naming the one that fails.
 */
#include "fakes/FakeSpaces.h"
#include "notch/FullScreenRules.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FakeSpaces;

namespace {

const std::map<std::uint32_t, QString> twoDisplays{
    {1, "AAAA-1111"},
    {2, "BBBB-2222"},
};

// The design's built-in display as primary and a 1920 x 1080 display to its right,
// standing 200 points higher.
const std::vector<FullScreenRules::ScreenFrame> screens{
    {1, Rect(0, 0, 1512, 982)},
    {2, Rect(1512, 200, 1920, 1080)},
};
constexpr double primaryHeight = 982;
constexpr std::int32_t app = 4242;

// The defaults give a window that can count: owned by the app asked about, on layer 0.
WindowInfo window(QRectF bounds, std::int32_t pid = app, qint64 layer = 0) {
    return {pid, layer, bounds};
}

// The second display in top-left window coordinates: y = 982 - (200 + 1080).
const QRectF secondDisplay(1512, -298, 1920, 1080);

} // namespace

TEST(FullScreenRulesTest, FullScreenSpacesByDisplay) {
    struct Case {
        const char* name;
        QList<QVariantMap> spaces;
        DisplayIDs expected;
    };
    // The identifier "Main" stands for both displays, so type 4 there gives {1, 2}. A malformed
    // entry gives nothing, even with the text "4" in place of the number, and does not spoil a
    // good entry beside it.
    const std::vector<Case> cases{
        {"second display full screen",
         {FakeSpaces::entry("AAAA-1111", 0), FakeSpaces::entry("BBBB-2222", 4)},
         {2}},
        {"shared desktops", {FakeSpaces::entry("Main", 4)}, {1, 2}},
        {"shared desktops, ordinary one", {FakeSpaces::entry("Main", 0)}, {}},
        {"UUID in another case", {FakeSpaces::entry("bbbb-2222", 4)}, {2}},
        {"unknown display", {FakeSpaces::entry("CCCC-3333", 4)}, {}},
        {"type as text",
         {{{"Display Identifier", "Main"}, {"Current Space", QVariantMap{{"type", "4"}}}}},
         {}},
        {"type missing", {{{"Display Identifier", "Main"}, {"Current Space", QVariantMap{}}}}, {}},
        {"space not a map", {{{"Display Identifier", "Main"}, {"Current Space", 4}}}, {}},
        {"identifier not text",
         {{{"Display Identifier", 7}, {"Current Space", QVariantMap{{"type", 4}}}}},
         {}},
        {"bad entry beside a good one",
         {{{"Current Space", QVariantMap{{"type", 4}}}}, FakeSpaces::entry("AAAA-1111", 4)},
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FullScreenRules::fullScreenDisplays(c.spaces, twoDisplays), c.expected);
    }
}

TEST(FullScreenRulesTest, WindowsThatCoverADisplayExactly) {
    struct Case {
        const char* name;
        std::vector<WindowInfo> windows;
        DisplayIDs expected;
    };
    // Size and place must both match: a width of 1511 instead of 1512 fails, and so does y = -297
    // instead of -298. A missing layer or missing bounds also rules a window out.
    const std::vector<Case> cases{
        {"borderless window on the primary display", {window(QRectF(0, 0, 1512, 982))}, {1}},
        {"on the second display", {window(secondDisplay)}, {2}},
        {"one point smaller", {window(QRectF(0, 0, 1511, 982))}, {}},
        {"shifted by a point", {window(secondDisplay.translated(0, 1))}, {}},
        {"another layer", {window(QRectF(0, 0, 1512, 982), app, 3)}, {}},
        {"another process", {window(QRectF(0, 0, 1512, 982), app + 1)}, {}},
        {"no layer", {{app, std::nullopt, QRectF(0, 0, 1512, 982)}}, {}},
        {"no bounds", {{app, 0, std::nullopt}}, {}},
        {"both displays", {window(QRectF(0, 0, 1512, 982)), window(secondDisplay)}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Screen frames measure y upwards from the primary display's bottom edge, window bounds
        // downwards from its top edge, so comparing them needs the primary height.
        EXPECT_EQ(FullScreenRules::displaysCovered(c.windows, app, screens, primaryHeight),
                  c.expected);
    }
}

TEST(FullScreenRulesTest, DescribesDisplaysInAscendingOrder) {
    EXPECT_EQ(FullScreenRules::describe({3, 1}), "[1, 3]");
    EXPECT_EQ(FullScreenRules::describe({}), "[]");
}
