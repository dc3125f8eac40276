/*
 * Checks how connected screens become the settings list, first with made-up screens covering
 * order, mirroring and a missing display ID, then against the screens Qt reports for the running
 * desktop.
 */
#include "fakes/FakeScreens.h"
#include "settings/ScreenInfo.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace velmora;
using Listed = settings_window::ScreenInfo;
using test::FakeScreens;

TEST(ConnectedScreens, MirrorsAreLeftOutAndTheFirstShownScreenIsPrimary) {
    const velmora::ScreenInfo builtIn = FakeScreens::builtIn(1);
    velmora::ScreenInfo external = FakeScreens::builtIn(2, {1512, 0});
    external.name = "DELL U2720Q";
    external.frame = Rect(1512, 0, 2560, 1440);
    external.safeAreaTopInset = 0;
    // Copied after the edits above, so it differs from the external screen only in its ID and in
    // mirroring display 1, the built-in one.
    velmora::ScreenInfo mirror = external;
    mirror.displayID = 3;
    mirror.mirrors = 1;
    velmora::ScreenInfo unnumbered = external;
    unnumbered.displayID = std::nullopt;

    const Listed listedBuiltIn{1, "Built-in Display", QSizeF(1512, 982), true, true};
    const Listed listedExternal{2, "DELL U2720Q", QSizeF(2560, 1440), false, false};
    // Primary follows the position in the input, not the kind of screen, so swapping the two
    // inputs flips just this flag in each expected entry.
    Listed externalFirst = listedExternal;
    externalFirst.isPrimary = true;
    Listed builtInSecond = listedBuiltIn;
    builtInSecond.isPrimary = false;

    struct Case {
        const char* name;
        std::vector<velmora::ScreenInfo> screens;
        std::vector<Listed> listed;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"builtInAlone", {builtIn}, {listedBuiltIn}},
        {"mirrored", {builtIn, mirror}, {listedBuiltIn}},
        {"external", {builtIn, external}, {listedBuiltIn, listedExternal}},
        {"externalFirst", {external, builtIn}, {externalFirst, builtInSecond}},
        // A first screen without a number still takes position 0: nobody is primary.
        {"unnumberedFirst", {unnumbered, builtIn}, {builtInSecond}},
    };
    // Compares whole lists, so order counts as well as content; the name tells which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(Listed::connected(c.screens), c.listed) << c.name;
}

TEST(ConnectedScreens, ReadsTheDesktopsScreens) {
    const auto listed = Listed::connected();
    ASSERT_EQ(listed.size(), size_t(QGuiApplication::screens().size()));
    // Stops the test here when the list is empty, since calling front() on it would be undefined.
    ASSERT_FALSE(listed.empty());
    EXPECT_TRUE(listed.front().isPrimary);
    EXPECT_EQ(listed.front().size, QSizeF(QGuiApplication::primaryScreen()->geometry().size()));
}
