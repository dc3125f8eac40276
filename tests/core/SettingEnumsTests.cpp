/*
 * Checks how stored setting values become enums and back, how a saved page order is repaired,
 * which screens each display mode picks, and how Qt's screen geometry is turned into the app's
 * coordinates. Unknown raw values give nullopt instead of a default, and the page order relies on
 * such entries being left out. The screen choice runs on made-up screens, while the last tests
 * also ask Qt for the display the tests run on.
 */
#include "core/AppSettings.h"
#include "core/SettingEnums.h"
#include "fakes/FakeScreens.h"
#include "core/NotchPage.h"
#include "platform/linux/QtScreens.h"

#include <QRect>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FakeScreens;

TEST(SettingEnumsTest, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(fromRaw<PauseBehavior>(5), std::nullopt);
    EXPECT_EQ(fromRaw<PauseBehavior>(-1), PauseBehavior::never);
    EXPECT_EQ(fromRaw<NotchDesign>("Island"), std::nullopt);
    EXPECT_EQ(fromRaw<NotchDesign>("island"), NotchDesign::island);
    EXPECT_EQ(toRaw(HUDPlacement::rightEdge), "rightEdge");
    EXPECT_EQ(toRaw(FullScreenBehavior::menuBar), "menuBar");
    EXPECT_EQ(toRaw(TimerStyle::bar), "bar");
    EXPECT_EQ(toRaw(TimerAlarm::Ring::untilStopped), "untilStopped");
    EXPECT_EQ(delay(PauseBehavior::immediately), Duration::zero());
    EXPECT_EQ(delay(PauseBehavior::afterLongDelay), std::chrono::seconds(30));
    // No delay at all, as distinct from the zero delay of `immediately`.
    EXPECT_EQ(delay(PauseBehavior::never), std::nullopt);
    EXPECT_EQ(allCases<DisplayMode>().size(), 3u);
}

TEST(SettingEnumsTest, PageIdentifiers) {
    EXPECT_EQ(fromRaw<NotchPage>("Player"), std::nullopt);
    EXPECT_EQ(fromRaw<NotchPage>(""), std::nullopt);
    EXPECT_EQ(fromRaw<NotchPage>("outputs"), NotchPage::outputs);
    EXPECT_EQ(fromRaw<NotchPage>("setup"), NotchPage::setup);
    // The standing order leaves out `outputs` and `setup`, although both are valid identifiers.
    EXPECT_EQ(standingOrder.size(), 5u);
    EXPECT_EQ(std::count(standingOrder.begin(), standingOrder.end(), NotchPage::outputs), 0);
    EXPECT_EQ(std::count(standingOrder.begin(), standingOrder.end(), NotchPage::setup), 0);
}

TEST(SettingEnumsTest, PageOrderSanitiser) {
    using P = NotchPage;
    const PageOrder standing{P::player, P::calendar, P::timer, P::agents, P::shelf};
    EXPECT_EQ(AppSettings::pageOrder(std::nullopt), standing);
    EXPECT_EQ(AppSettings::pageOrder(QStringList{}), standing);
    // The first `shelf` and `player` keep their places; the repeated `shelf`, `outputs`, which has
    // no standing place, and the unknown `nope` are dropped. The missing calendar, timer and
    // agents then follow in standing order.
    EXPECT_EQ(AppSettings::pageOrder(QStringList{"shelf", "player", "shelf", "outputs", "nope"}),
              (PageOrder{P::shelf, P::player, P::calendar, P::timer, P::agents}));
    EXPECT_EQ(AppSettings::pageOrder(QStringList{"agents", "timer", "calendar", "shelf", "player"}),
              (PageOrder{P::agents, P::timer, P::calendar, P::shelf, P::player}));
}

TEST(SettingEnumsTest, ScreensChosenForEachDisplayMode) {
    const ScreenInfo menuBarScreen = FakeScreens::external(10, Rect(0, 0, 2560, 1440));
    const ScreenInfo builtIn = FakeScreens::builtIn(1, {2560, 0});
    ScreenInfo mirror = FakeScreens::external(11, Rect(0, 0, 2560, 1440));
    // Display 11 repeats display 10, with the same frame, so it must not count as a screen of its
    // own.
    mirror.mirrors = 10;

    const std::vector<ScreenInfo> all{menuBarScreen, builtIn, mirror};
    auto ids = [](const std::vector<ScreenInfo>& list) {
        std::vector<std::uint32_t> result;
        for (const auto& s : list)
            result.push_back(s.displayID.value_or(0));
        return result;
    };
    EXPECT_EQ(ids(screens(DisplayMode::notchDisplay, all)), std::vector<std::uint32_t>{1});
    EXPECT_EQ(ids(screens(DisplayMode::primaryDisplay, all)), std::vector<std::uint32_t>{10});
    // The mirror, 11, is left out and the others keep the order they were given in.
    EXPECT_EQ(ids(screens(DisplayMode::allDisplays, all)), (std::vector<std::uint32_t>{10, 1}));

    // Without a notch, notchDisplay falls back to the first display.
    const std::vector<ScreenInfo> plain{menuBarScreen, mirror};
    EXPECT_EQ(ids(screens(DisplayMode::notchDisplay, plain)), std::vector<std::uint32_t>{10});
    EXPECT_TRUE(screens(DisplayMode::primaryDisplay, std::vector<ScreenInfo>{}).empty());

    // A screen without an identifier is never taken for a mirror.
    ScreenInfo anonymous = mirror;
    // `mirrors` is still 10 here; only the screen's own identifier is gone.
    anonymous.displayID.reset();
    EXPECT_EQ(screens(DisplayMode::allDisplays, {anonymous}).size(), 1u);
}

TEST(QtScreensTest, DescribesTheOffscreenDisplayWithAStableIdentifier) {
    QtScreens platform;
    const auto list = platform.screens();
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(list.front().displayID);
    EXPECT_FALSE(list.front().frame.isEmpty());
    EXPECT_EQ(list.front().frame.minY(), 0) << "the primary display's bottom is y = 0";
    EXPECT_EQ(list.front().safeAreaTopInset, 0);
    // A second QtScreens gives the same identifier, so it doesn't depend on the object that was
    // asked.
    EXPECT_EQ(list.front().displayID, QtScreens().screens().front().displayID);
    EXPECT_EQ(QtScreens::displayIdentifier("HDMI-1", "ABC123"),
              QtScreens::displayIdentifier("HDMI-1", "ABC123"));
    // Both arguments count: another connector name changes the identifier, and so does an empty
    // second argument against a filled one.
    EXPECT_NE(QtScreens::displayIdentifier("HDMI-1", "ABC123"),
              QtScreens::displayIdentifier("HDMI-2", "ABC123"));
    EXPECT_NE(QtScreens::displayIdentifier("HDMI-1", ""),
              QtScreens::displayIdentifier("HDMI-1", "X"));
}

TEST(QtScreensTest, FramesAreMeasuredFromThePrimaryDisplaysBottomLeftCorner) {
    // A primary display at x = 1920 with a taller display on its left, top edges aligned.
    const QRect primary(1920, 0, 1512, 982);
    EXPECT_EQ(QtScreens::toGlobal(primary, primary), Rect(0, 0, 1512, 982));
    // Qt's y grows downwards, the result's upwards from the primary's bottom edge: x = 0 - 1920 =
    // -1920 and y = 982 - 1200 = -218, since the taller display reaches below the primary.
    EXPECT_EQ(QtScreens::toGlobal(QRect(0, 0, 1920, 1200), primary), Rect(-1920, -218, 1920, 1200));
    // The menu bar's strip at the top of the primary display.
    EXPECT_EQ(QtScreens::toGlobal(QRect(1920, 0, 1512, 24), primary), Rect(0, 958, 1512, 24));
}
