/*
 * Checks the choice of Qt platform plugin as a table of environments and command lines. The
 * function under test gets a reader for variables, so the process's real environment is neither
 * read nor changed.
 */
#include "app/DisplayPlatform.h"

#include <gtest/gtest.h>

#include <map>

using namespace velmora;

TEST(DisplayPlatform, PicksX11OnlyInAWaylandSessionWithXWaylandAndNoChoiceOfTheUsers) {
    struct Case {
        const char* name;
        std::map<QByteArray, QByteArray> environment;
        QStringList arguments;
        std::optional<QByteArray> expected;
    };
    const std::map<QByteArray, QByteArray> both{{"WAYLAND_DISPLAY", "wayland-0"},
                                                {"DISPLAY", ":0"}};
    // Starts from both displays and sets or overrides one variable: DISPLAY set to "" leaves
    // WAYLAND_DISPLAY as it was.
    auto with = [&](QByteArray name, QByteArray value) {
        auto env = both;
        env[name] = value;
        return env;
    };
    // Only the first row expects xcb; std::nullopt means no platform is chosen for the user.
    const Case cases[] = {
        {"Wayland with XWayland", both, {}, QByteArray("xcb")},
        {"the user chose wayland", with("QT_QPA_PLATFORM", "wayland"), {}, std::nullopt},
        {"the user chose xcb", with("QT_QPA_PLATFORM", "xcb"), {}, std::nullopt},
        {"-platform on the command line", both, {"-platform", "wayland"}, std::nullopt},
        {"Wayland alone", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, std::nullopt},
        {"an X11 session", {{"DISPLAY", ":0"}}, {}, std::nullopt},
        {"an empty DISPLAY", with("DISPLAY", ""), {}, std::nullopt},
        {"no display at all", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto env = c.environment;
        // A missing variable reads as an empty array, so an unset DISPLAY and an empty one look
        // alike to the function.
        const auto read = [&env](const char* name) {
            const auto found = env.find(QByteArray(name));
            return found == env.end() ? QByteArray() : found->second;
        };
        EXPECT_EQ(chooseDisplayPlatform(read, c.arguments), c.expected) << c.name;
    }
}
