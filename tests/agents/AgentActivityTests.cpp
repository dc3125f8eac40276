/*
 * Checks the text made from an agent's activity and the rounding of its durations, both with a
 * fixed US English locale so that the machine's own locale does not change the expected strings.
 */
#include "activity/AgentActivity.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString detail(QString project, AgentActivity::State state) {
    return AgentActivity{CodingAgent::claude, std::move(project), std::move(state)}.detail(
        QLocale(QLocale::English, QLocale::UnitedStates));
}

} // namespace

TEST(AgentActivityTest, DetailJoinsProjectAndStateText) {
    using Done = AgentActivity::Done;
    using NeedsInput = AgentActivity::NeedsInput;
    struct Case {
        QString project;
        AgentActivity::State state;
        QString expected;
    };
    // 125 seconds is 2m 5s; 3725 is 1h 2m 5s, and the seconds are dropped once there are hours. A
    // message takes the place of the duration, and an empty project leaves out the separator too.
    const std::vector<Case> cases{
        {"app", NeedsInput{}, "app · Waiting for you"},
        {"app", NeedsInput{"Wants to run ls"}, "app · Wants to run ls"},
        {"app", Done{std::nullopt, 0.3}, "app · 1s"},
        {"app", Done{std::nullopt, 125}, "app · 2m 5s"},
        {"app", Done{std::nullopt, 3725}, "app · 1h 2m"},
        {"app", Done{std::nullopt, std::nullopt}, "app"},
        {"app", Done{"All tests pass", 3725}, "app · All tests pass"},
        {"", Done{"All tests pass", std::nullopt}, "All tests pass"},
        {"", NeedsInput{}, "Waiting for you"},
        {"", Done{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(detail(c.project, c.state), c.expected);
    }
}

TEST(AgentActivityTest, DurationUnitsFollowTheUnroundedLength) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // 59.6 is under 60, so it stays in seconds and rounds to 60s, not 1m; likewise 3599.7 gives
    // 60m. 0.49 would round to 0 but shows as 1s.
    const std::vector<std::pair<double, QString>> cases{
        {59.6, "60s"},   {60, "1m"},   {3599.7, "60m"},  {3600, "1h"},
        {7260, "2h 1m"}, {0.49, "1s"}, {90.5, "1m 31s"},
    };
    for (const auto& [duration, expected] : cases) {
        SCOPED_TRACE(duration);
        EXPECT_EQ(AgentActivity::formatDuration(duration, english), expected);
    }
}
