// The agent views' derived values: which glyph, text, colour, item and piece they show.
#include "agents/AgentDoneLine.h"
#include "agents/AgentDoneMark.h"
#include "agents/AgentGlyph.h"
#include "agents/AgentSpinner.h"
#include "agents/AgentTimeline.h"
#include "agents/AgentWorkingView.h"
#include "agents/PromptComposer.h"
#include "agents/SessionRow.h"
#include "agents/SessionStatus.h"
#include "agents/ShimmerText.h"
#include "notchui/AgentsPageView.h"
#include "support/ManualScheduler.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace velmora;
using Session = AgentMonitor::Session;

namespace {

// Checks the rules behind the agent views as plain functions, without a scene: each test passes in
// sessions, times or flags and compares the glyph, text, colour or choice that comes back. This
// one fixed moment in UTC serves as the present for the session helpers and for the rules that
// take a time, so elapsed times come out the same on each run. Many rules take a list of sessions
// and look only at its first entry, and an empty list has a defined answer too. The timeline test
// alone needs moving time and drives a manual clock and scheduler.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());

// Without a workingSince the session counts as done. The id is built from the agent and a fixed
// "s1", so two sessions of the same agent share an id; tests that need two ids use two agents.
Session session(CodingAgent agent = CodingAgent::claude, const QString& project = "app") {
    Session s;
    s.agent = agent;
    s.id = AgentMonitor::key(agent, "s1");
    s.project = project;
    s.updated = now;
    s.lastActivity = now;
    return s;
}
Session working(double seconds, CodingAgent agent = CodingAgent::claude) {
    Session s = session(agent);
    // Goes through milliseconds so that parts of a second survive: 59.2 becomes 59,200 ms before
    // now.
    s.workingSince = now.addMSecs(qint64(-seconds * 1000));
    return s;
}

} // namespace

TEST(AgentSpinnerRules, BlinksEachSparkFor120msAndBreathesBetweenItsBounds) {
    EXPECT_EQ(AgentSpinner::sparkFrames().size(), 10);
    EXPECT_EQ(AgentSpinner::sparkFrames().first(), QStringLiteral("\u00B7"));
    EXPECT_EQ(AgentSpinner::sparkFrames().at(5), QStringLiteral("\u273D"));
    // The frame is the number of whole 0.12 s steps, wrapped at 10: 1.19 s is still step 9, 1.2 s
    // wraps to 0, and 2.45 s is step 20, which is 0 again.
    const std::vector<std::pair<double, int>> frames{{0, 0},    {0.119, 0}, {0.12, 1}, {0.6, 5},
                                                     {1.19, 9}, {1.2, 0},   {2.45, 0}, {2.5, 0}};
    for (auto [t, frame] : frames)
        EXPECT_EQ(AgentSpinner::visibleFrame(t, 10), frame) << t;

    // A breath takes 1.4 s: up from 0.6 to 1.15 in 0.7 s and back the same way. At 0.35 s it is
    // halfway, (0.6 + 1.15) / 2 = 0.875, and 1.05 s mirrors that on the way down.
    EXPECT_DOUBLE_EQ(AgentSpinner::breathScale(0), 0.6);
    EXPECT_NEAR(AgentSpinner::breathScale(0.7), 1.15, 1e-9);
    EXPECT_NEAR(AgentSpinner::breathScale(1.4), 0.6, 1e-9);
    EXPECT_NEAR(AgentSpinner::breathScale(0.35), 0.875, 1e-3); // eased midpoint
    EXPECT_NEAR(AgentSpinner::breathScale(0.35), AgentSpinner::breathScale(1.05), 1e-9);
}

TEST(ShimmerTextRules, TheBandCrossesInAnEasedPassThenRestsOutOfSight) {
    const double w = 100;
    // The centre travels from half a width before the text to half a width after it, here from -50
    // to 150, in 1.65 s. It then stays there until the cycle starts over at 2.2 s.
    EXPECT_DOUBLE_EQ(ShimmerText::bandCentre(0, w), -50);
    EXPECT_NEAR(ShimmerText::bandCentre(0.825, w), 50, 1e-6);
    // An even pace would have reached about -25.8 by 0.2 s; a slow start keeps the band behind
    // that.
    EXPECT_LT(ShimmerText::bandCentre(0.2, w), -50 + 200 * 0.2 / 1.65); // eased in
    EXPECT_DOUBLE_EQ(ShimmerText::bandCentre(1.65, w), 150);
    EXPECT_DOUBLE_EQ(ShimmerText::bandCentre(2.19, w), 150);
    EXPECT_DOUBLE_EQ(ShimmerText::bandCentre(2.2, w), -50); // the next pass
}

TEST(AgentDoneLineRules, WordsSplitAtSpacesAndStopBefore55Characters) {
    const QString ten = "abcdefghij";
    // Only spaces split, and a run of them becomes the single space that leads the next piece. Six
    // words of ten make 10, 21, 32, 43 and 54 characters; the sixth would reach 65, so an ellipsis
    // replaces it. A word is kept whole or dropped, which is why 55 characters without a space
    // leave only the ellipsis.
    const std::vector<std::pair<QString, QStringList>> cases{
        {"", {}},
        {"    ", {}},
        {"one  two three", {"one", " two", " three"}},
        {"tab\there line\nbreak", {"tab\there", " line\nbreak"}},
        {QStringList(6, ten).join(' '),
         {ten, " " + ten, " " + ten, " " + ten, " " + ten, "\u2026"}},
        {QString(55, 'x'), {"\u2026"}},
        {QString(54, 'x'), {QString(54, 'x')}},
        // Characters are what the reader sees: an accented letter of two code points is one.
        {QString("e\u0301").repeated(54), {QString("e\u0301").repeated(54)}},
    };
    for (const auto& [text, pieces] : cases)
        EXPECT_EQ(AgentDoneLine::words(text), pieces) << text.toStdString();
}

TEST(AgentDoneMarkRules, TheCheckRunsFromTheShortArmToTheTip) {
    const QPainterPath path = AgentDoneMark::checkmark(QRectF(10, 20, 100, 50));
    // Stops the test here if the path is shorter, since the lines below read elements 0 to 2.
    ASSERT_EQ(path.elementCount(), 3);
    // The corners are fractions of the rectangle: 0 and 0.55, then 0.36 and 1, then 1 and 0. For
    // this one, 20 + 0.55 * 50 = 47.5 and 10 + 0.36 * 100 = 46.
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(10, 20 + 27.5));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(46, 70));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(110, 20));
}

TEST(SessionStatusRules, TheFirstCaseThatAppliesWins) {
    using Kind = SessionStatus::Look::Kind;
    // This session is working, held and waiting for a permission all at once; the permission has
    // to win.
    Session waits = working(30);
    waits.waitingFor = "permission";
    // A session can still have a start time and count as done: this one has been silent for 30
    // minutes, the next has been working for three hours.
    Session stale = working(60);
    stale.lastActivity = now.addSecs(-1800);
    Session old = working(10800);
    const struct {
        Session session;
        bool held;
        Kind kind;
        QString text;
    } cases[] = {
        {waits, true, Kind::needsYou, "Needs you"},
        {working(30), true, Kind::waitingForPrompt, "Waiting for your prompt"},
        {working(59.2), false, Kind::working, "1:00"},
        {working(3725), false, Kind::working, "1:02:05"},
        {stale, false, Kind::done, "Done just now"},
        {old, false, Kind::done, "Done just now"},
        {session(), false, Kind::done, "Done just now"},
    };
    // A started second counts as a whole one, so 59.2 s reads 1:00; 3725 s reads 1:02:05.
    for (const auto& c : cases) {
        const SessionStatus::Look look = SessionStatus::look(c.session, c.held, now);
        EXPECT_EQ(look.kind, c.kind) << c.text.toStdString();
        EXPECT_EQ(look.text, c.text);
    }
    // The held line is in the agent's colour.
    EXPECT_EQ(SessionStatus::look(working(1, CodingAgent::codex), true, now).colour,
              QColor(Qt::white));
    EXPECT_EQ(SessionStatus::look(working(1), true, now).colour,
              QColor::fromRgbF(0.85f, 0.47f, 0.34f));
}

TEST(SessionStatusRules, AgoCountsWholeMinutesAndCallsTheFutureJustNow) {
    // Minutes are cut off, not rounded, so 119 s is still 1 min, and they never turn into hours:
    // 10800 s is 180 min. The -30 gives a moment 30 s ahead of now.
    const std::vector<std::pair<double, QString>> cases{
        {59.9, "Done just now"}, {-30, "Done just now"},      {60, "Done 1 min ago"},
        {119, "Done 1 min ago"}, {10800, "Done 180 min ago"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(SessionStatus::ago(now.addMSecs(qint64(-seconds * 1000)), now), text) << seconds;
}

TEST(SessionRowRules, PlateAndTooltip) {
    // The first flag is the selection and it outweighs the second: both together give 0.14, the
    // second alone 0.08, neither 0.04.
    EXPECT_EQ(SessionRow::plateOpacity(true, true), 0.14);
    EXPECT_EQ(SessionRow::plateOpacity(false, true), 0.08);
    EXPECT_EQ(SessionRow::plateOpacity(false, false), 0.04);
    Session s = session();
    // Without a folder the tooltip falls back to the project's name.
    EXPECT_EQ(SessionRow::tooltip(s), "app");
    s.folder = "/home/a/src/app";
    EXPECT_EQ(SessionRow::tooltip(s), "/home/a/src/app");
}

// The readouts' timeline moves by whole seconds from its start, whatever the wall clock
// reads when a beat fires a few milliseconds late, so an elapsed time never skips a
// second or shows one twice.
TEST(AgentTimeline, EntriesAreWholeSecondsFromTheStartHoweverLateTheBeats) {
    test::ManualScheduler scheduler;
    test::ManualClock clock;
    const QDateTime start = clock.now();
    AgentTimeline timeline(scheduler, clock);
    // Milliseconds by which each beat comes late. Beats 3 and 4 fire at 3007 and 4001 ms, only 994
    // ms apart, yet their entries must be exactly one second apart.
    const int lateness[] = {3, 0, 7, 1, 4};
    for (int beat = 1; beat <= 5; ++beat) {
        // The clock is set before the scheduler advances, so a beat that fires finds the late time
        // already there.
        clock.set(start.addMSecs(beat * 1000 + lateness[beat - 1]));
        scheduler.advance(1.0);
        EXPECT_EQ(timeline.date(), start.addSecs(beat)) << "beat " << beat;
    }
    // Between two beats the entry stays.
    clock.set(start.addMSecs(5500));
    // Half a beat later nothing has fired, so the entry stays at 5 s although the clock reads 5.5
    // s.
    scheduler.advance(0.5);
    EXPECT_EQ(timeline.date(), start.addSecs(5));
}

TEST(AgentWorkingViewRules, TheFirstSessionTimesAndNamesTheWork) {
    // No session, one that is not working and one that starts in the future all read 0:00, never a
    // negative time.
    EXPECT_EQ(AgentWorkingReadout::elapsed({}, now), "0:00");
    EXPECT_EQ(AgentWorkingReadout::elapsed({session()}, now), "0:00");
    Session future = session();
    future.workingSince = now.addSecs(30);
    EXPECT_EQ(AgentWorkingReadout::elapsed({future}, now), "0:00");
    // Only the first session is timed; the second has worked longer and changes nothing.
    EXPECT_EQ(AgentWorkingReadout::elapsed({working(65), working(3725)}, now), "1:05");

    // The status comes from the last chat message: a tool call to Bash reads as running a command.
    Session tool = working(5);
    tool.chat = {{1, AgentChatMessage::Role::user, "go"},
                 {2, AgentChatMessage::Role::tool, "Bash"}};
    EXPECT_EQ(AgentWorkingView::status({tool}), "Running a command");
    for (auto role : {AgentChatMessage::Role::assistant, AgentChatMessage::Role::user,
                      AgentChatMessage::Role::interrupted}) {
        Session other = tool;
        // Only the role changes and the text stays "Bash", so it is the role that makes the
        // difference.
        other.chat.last().role = role;
        EXPECT_EQ(AgentWorkingView::status({other}), "Thinking");
    }
    EXPECT_EQ(AgentWorkingView::status({}), "Thinking");
    // The session running a tool stands second here, so the first one, without any chat, decides.
    EXPECT_EQ(AgentWorkingView::status({working(1), tool}), "Thinking");

    // A single session shows no number; the count starts to show with more than one.
    EXPECT_EQ(AgentGlyph::countText({working(1)}), "");
    EXPECT_EQ(AgentGlyph::countText({working(1), working(2), working(3)}), "3");
    EXPECT_EQ(AgentGlyph::spinnerAgent({working(1, CodingAgent::codex), working(2)}),
              CodingAgent::codex);
    EXPECT_EQ(AgentGlyph::spinnerAgent({}), CodingAgent::claude);
}

TEST(AgentsPageRules, SelectionFallsBackToTheFirstSession) {
    // Two different agents, because the helper's ids differ only by agent.
    Session a = session(CodingAgent::claude), b = session(CodingAgent::codex);
    EXPECT_EQ(AgentsPageView::selected({}, a.id), std::nullopt);
    EXPECT_EQ(AgentsPageView::selected({a, b}, std::nullopt)->id, a.id);
    EXPECT_EQ(AgentsPageView::selected({a, b}, b.id)->id, b.id);
    // An id that is no longer in the list is treated like no choice at all.
    EXPECT_EQ(AgentsPageView::selected({a, b}, "claude:gone")->id, a.id);
}

TEST(AgentsPageRules, TheRowMenuOffersWhatTheSessionAllows) {
    using Action = AgentsPageView::MenuItem::Action;
    // Turns the menu into comparable pairs and checks on the way that a divider stands before
    // Remove and before nothing else.
    auto actions = [](const Session& s, std::optional<QUrl> app) {
        std::vector<std::pair<Action, QString>> out;
        for (const auto& item : AgentsPageView::menu(s, app, now)) {
            EXPECT_EQ(item.dividerBefore, item.action == Action::remove);
            out.emplace_back(item.action, item.title);
        }
        return out;
    };
    Session done = session();
    done.folder = "/home/a/src/app";
    // The menu names the app by its file name without the last suffix, hence the title expected
    // below.
    const QUrl app =
        QUrl::fromLocalFile("/usr/share/applications/com.anthropic.claudefordesktop.desktop");
    EXPECT_EQ(actions(done, app), (std::vector<std::pair<Action, QString>>{
                                      {Action::open, "Open com.anthropic.claudefordesktop"},
                                      {Action::showInFinder, "Show in File Manager"},
                                      {Action::copyPath, "Copy Path"},
                                      {Action::remove, "Remove"}}));
    // No app and no folder leave Remove as the only candidate, and a working session does not
    // offer it. One waiting for a permission does not either.
    Session busy = working(10);
    EXPECT_TRUE(actions(busy, std::nullopt).empty());
    Session waits = session();
    waits.waitingFor = "permission";
    EXPECT_TRUE(actions(waits, std::nullopt).empty());
    EXPECT_EQ(actions(session(), std::nullopt),
              (std::vector<std::pair<Action, QString>>{{Action::remove, "Remove"}}));
}

TEST(PromptComposerRules, TextsSymbolsAndBorderFollowHeldAndWorking) {
    EXPECT_EQ(PromptComposer::placeholder(CodingAgent::claude, false),
              "Next prompt, sent when Claude is done");
    EXPECT_EQ(PromptComposer::placeholder(CodingAgent::codex, true),
              "Codex is waiting for this prompt\u2026");
    // Queueing applies only to a session that works and is not held; in the three other cases the
    // prompt is sent right away.
    const struct {
        bool held, working;
        QString symbol, help;
    } cases[] = {
        {false, true, "text.badge.plus", "Queue it for when this turn ends"},
        {true, true, "arrow.up", "Send"},
        {true, false, "arrow.up", "Send"},
        {false, false, "arrow.up", "Send"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PromptComposer::sendSymbol(c.held, c.working), c.symbol);
        EXPECT_EQ(PromptComposer::sendHelp(c.held, c.working), c.help);
    }
    QColor white80(Qt::white), claude80 = QColor::fromRgbF(0.85f, 0.47f, 0.34f);
    white80.setAlphaF(0.8f);
    claude80.setAlphaF(0.8f);
    // With the first flag set the border is the agent's colour at 0.8, tested with the second flag
    // off and on. Without it, the second flag chooses between 0.18 and 0.06.
    EXPECT_EQ(PromptComposer::borderColour(CodingAgent::codex, true, false), white80);
    EXPECT_EQ(PromptComposer::borderColour(CodingAgent::claude, true, true), claude80);
    EXPECT_NEAR(PromptComposer::borderColour(CodingAgent::claude, false, true).alphaF(), 0.18,
                0.01);
    EXPECT_NEAR(PromptComposer::borderColour(CodingAgent::claude, false, false).alphaF(), 0.06,
                0.01);

    // Spaces, tabs and line breaks alone do not count as a prompt.
    EXPECT_FALSE(PromptComposer::hasText(" \n\t "));
    EXPECT_TRUE(PromptComposer::hasText(" go "));
    // The field's height stays between one and three lines: 4 becomes 3, and an empty count of 0
    // becomes 1.
    EXPECT_EQ(PromptComposer::shownLines(4), 3);
    EXPECT_EQ(PromptComposer::shownLines(0), 1);

    EXPECT_EQ(AgentsPageView::said(AgentMonitor::Delivery::sent, CodingAgent::codex),
              "Sent; Codex is on it.");
    EXPECT_EQ(AgentsPageView::said(AgentMonitor::Delivery::queued, CodingAgent::claude),
              "Queued; it goes in when this turn ends.");
}
