/*
 * Drives the setup's model from step to step and checks what leaving each step writes. Moving in
 * the same direction takes effect at once, while a change of direction sets the flag first and
 * changes the step on the next turn of the main loop, so those tests process posted events before
 * reading it. Later tests cover the agents' hook files, the access step, which switches off
 * features still lacking permission, and the final call that settles the login item. Most tests
 * replace the fixture's model with one that starts at the step under test.
 */
#include "SetupFixture.h"
#include "agents/AgentHooks.h"
#include "fakes/FakeAppLocator.h"
#include "notch/SetupModel.h"
#include "setup/SetupAccessStep.h"
#include "setup/SetupSystemChecks.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

using namespace velmora;
using Step = SetupModel::Step;
using Agents = SetupModel::Agents;

namespace {

class SetupModelTest : public test::SetupServices {
protected:
    // Starts a model at any step without walking there. The callback captures the fixture, so the
    // model must not outlive it.
    std::unique_ptr<SetupModel> makeModel(Step step, Agents agents = {}) {
        return std::make_unique<SetupModel>(step, QStringLiteral("Ada"), true, agents, settings,
                                            launchAtLogin, calendar, access,
                                            [this] { ++finished; });
    }

    SetupAccess access{accessibility, calendarStore, bluetooth, urlOpener};
    // Built with access, so it has to stay declared below it. The finished counter is set up later
    // still, which works because the callback touches it when the model finishes, not while it is
    // built.
    std::unique_ptr<SetupModel> model = makeModel(Step::welcome);
    int finished = 0;
};

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // An ASSERT returns from the function it stands in, so a failure here leaves this helper, not
    // the test that called it. The file is closed, and so written out, when the helper returns.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(SetupStep, RawValuesAreExactlyTheTwelveStepsInOrder) {
    const QStringList raws{"welcome", "name",   "look", "calendar", "timer",  "shelf",
                           "lyrics",  "status", "keys", "agents",   "access", "done"};
    const auto steps = allCases<Step>();
    ASSERT_EQ(steps.size(), std::size_t(raws.size()));
    for (qsizetype i = 0; i < raws.size(); ++i) {
        // The numeric values must follow the order of the flow: the feature test below finds the
        // next step by adding 1.
        EXPECT_EQ(int(steps[i]), i);
        EXPECT_EQ(fromRaw<Step>(raws[i]), steps[i]);
    }
    // Names must match exactly, so another case, an empty text or a leading space gives no step.
    for (const char* other : {"Welcome", "", "permissions", " done"})
        EXPECT_EQ(fromRaw<Step>(QString::fromUtf8(other)), std::nullopt) << other;
}

TEST_F(SetupModelTest, ForwardMovesAtOnceAndATurnBackWaitsOneMainLoopTurn) {
    // A new model faces forward, so the first two moves need no event processing.
    model->next();
    EXPECT_EQ(model->step(), Step::name);
    EXPECT_FALSE(model->isGoingBack());
    model->next();
    ASSERT_EQ(model->step(), Step::look);

    model->back();
    EXPECT_TRUE(model->isGoingBack());
    EXPECT_EQ(model->step(), Step::look) << "the views see the new direction first";
    test::processPostedEvents();
    EXPECT_EQ(model->step(), Step::name);

    // Already going back, so this second step back is immediate.
    model->back();
    EXPECT_EQ(model->step(), Step::welcome);

    // Turning forward again is also a change of direction: the flag flips now and the step follows
    // after the events.
    model->next();
    EXPECT_FALSE(model->isGoingBack());
    EXPECT_EQ(model->step(), Step::welcome);
    test::processPostedEvents();
    EXPECT_EQ(model->step(), Step::name);
}

TEST_F(SetupModelTest, ADeferredStepChangeOutlivedByNoModelDoesNothing) {
    model = makeModel(Step::look);
    // This is a turn, so a step change is still waiting in the event queue when the model is
    // destroyed.
    model->back();
    model.reset();
    test::processPostedEvents(); // would touch freed memory under the sanitizer
}

TEST_F(SetupModelTest, TheEndsOfTheFlowStayPut) {
    model->back();
    test::processPostedEvents();
    EXPECT_EQ(model->step(), Step::welcome);
    // A refused move must leave the direction alone too, or the views would be told of a turn that
    // does not happen.
    EXPECT_FALSE(model->isGoingBack());

    model = makeModel(Step::done);
    model->next();
    test::processPostedEvents();
    EXPECT_EQ(model->step(), Step::done);
    EXPECT_FALSE(model->isGoingBack());
    // Going on from the last step does not finish the setup. That takes a call to finish().
    EXPECT_EQ(finished, 0);
}

TEST_F(SetupModelTest, LeavingTheNameStepStoresTheTrimmedName) {
    const std::pair<QString, QString> cases[] = {
        {"  Ada \n", "Ada"}, {" \n\t\r ", ""}, {"Ada Lovelace", "Ada Lovelace"}};
    // Space is removed at both ends and kept inside, and a name of nothing but white space is
    // stored as empty.
    for (const auto& [typed, stored] : cases) {
        model = makeModel(Step::name);
        model->setName(typed);
        model->next();
        EXPECT_EQ(settings.userName(), stored) << typed.toStdString();
        EXPECT_EQ(model->step(), Step::look);
    }
}

TEST_F(SetupModelTest, LeavingTheNameStepBackwardStoresNothing) {
    model = makeModel(Step::name);
    model->setName("Grace");
    model->back();
    EXPECT_EQ(settings.userName(), QString());
    // An empty user name could also have been stored as such, so this checks that the key was not
    // written at all.
    EXPECT_FALSE(defaults.object("userName").isValid());
}

struct FeatureCase {
    Step step;
    // Getters of the settings that choosing on this step must write. Comparing them with the full
    // list finds the ones that must stay as they were.
    std::vector<const bool& (AppSettings::*)() const> written;
};

TEST_F(SetupModelTest, EachFeatureStepWritesItsSettingsAndMovesOn) {
    using S = AppSettings;
    const std::vector<const bool& (S::*)() const> all{
        &S::calendarPage,  &S::meetingAlerts, &S::timerPage,        &S::shelfPage,
        &S::lyricsEnabled, &S::lyricsVisible, &S::chargingActivity, &S::deviceActivity};
    const FeatureCase cases[] = {
        {Step::calendar, {&S::calendarPage, &S::meetingAlerts}},
        {Step::timer, {&S::timerPage}},
        {Step::shelf, {&S::shelfPage}},
        {Step::lyrics, {&S::lyricsEnabled, &S::lyricsVisible}},
        {Step::status, {&S::chargingActivity, &S::deviceActivity}},
        {Step::keys, {}},
        {Step::look, {}},
    };
    for (const auto& c : cases) {
        // All eight settings are on by default. After choosing false, a setting that is off must
        // therefore have been written by this step, and one that is on was left alone.
        settings.resetToDefaults();
        model = makeModel(c.step);
        model->choose(false);
        for (auto getter : all) {
            const bool written =
                std::find(c.written.begin(), c.written.end(), getter) != c.written.end();
            EXPECT_EQ((settings.*getter)(), !written) << toRaw(c.step).toStdString();
        }
        EXPECT_EQ(int(model->step()), int(c.step) + 1) << toRaw(c.step).toStdString();
    }
    // The loop tried just false, so this starts from a switched off page to show that choosing
    // true writes true.
    settings.setTimerPage(false);
    model = makeModel(Step::timer);
    model->choose(true);
    EXPECT_TRUE(settings.timerPage());
}

TEST_F(SetupModelTest, ChoosingOnTheAgentsStepDoesWhatNextDoes) {
    model = makeModel(Step::agents);
    model->choose(true);
    // The choice is ignored on this step: true still leaves the page off, because the connected
    // agents decide.
    EXPECT_FALSE(settings.agentsPage()) << "no agent connected";
    EXPECT_EQ(model->step(), Step::access);
}

TEST_F(SetupModelTest, LeavingTheAgentsStepShowsThePageOnlyWithAnAgentConnected) {
    model = makeModel(Step::agents);
    model->next();
    EXPECT_FALSE(settings.agentsPage());

    model = makeModel(Step::agents, {CodingAgent::codex});
    model->next();
    EXPECT_TRUE(settings.agentsPage());
}

TEST_F(SetupModelTest, LeavingTheAccessStepSwitchesOffWhatIsStillMissing) {
    // Three different answers that all count as missing: not trusted, denied and not yet asked.
    accessibility.trusted = false;
    calendarStore.authorization = CalendarStore::Authorization::denied;
    bluetooth.status = BluetoothAuthorization::Status::notDetermined;
    access.refresh();
    // Switched on first, so that finding it off afterwards shows that leaving the step did it.
    settings.setCalendarEnabled(true);
    model = makeModel(Step::access);
    model->next();
    EXPECT_FALSE(settings.replaceSystemHUD());
    EXPECT_FALSE(settings.calendarPage());
    EXPECT_FALSE(settings.calendarEnabled());
    EXPECT_FALSE(settings.meetingAlerts());
    EXPECT_FALSE(settings.deviceActivity());
    EXPECT_FALSE(settings.liveVisualizer());
    // The visualizer is off because that is its default. No stored value means that leaving the
    // step did not write it.
    EXPECT_FALSE(defaults.object("liveVisualizer").isValid()) << "never counted as missing";
    EXPECT_EQ(model->step(), Step::done);
}

TEST_F(SetupModelTest, LeavingTheAccessStepWithEverythingAllowedKeepsTheFeatures) {
    // Bluetooth is the one answer set here; the test relies on the accessibility and calendar
    // fakes allowing access from the start.
    bluetooth.status = BluetoothAuthorization::Status::allowedAlways;
    access.refresh();
    model = makeModel(Step::access);
    model->next();
    EXPECT_TRUE(settings.replaceSystemHUD());
    EXPECT_TRUE(settings.calendarPage());
    EXPECT_TRUE(settings.deviceActivity());
}

TEST_F(SetupModelTest, WithoutABluetoothAdapterNothingIsSwitchedOffForIt) {
    // The function reports whether an adapter is there, and false stands for a computer without
    // one.
    AdapterBluetoothAuthorization noAdapter([] { return std::optional(false); });
    // The fixture's access is bound to the fake Bluetooth, so this case needs its own, and its own
    // model below to use it.
    SetupAccess here{accessibility, calendarStore, noAdapter, urlOpener};
    accessibility.trusted = true;
    here.refresh();
    settings.setDeviceActivity(true);
    EXPECT_TRUE(here.missingKinds(settings).empty()) << "nothing to allow";
    const auto status = here.status(SetupAccess::Kind::bluetooth, settings);
    EXPECT_NE(status, SetupAccess::Status::denied);
    // With nothing to allow, the step offers no button, and the explanation takes its place.
    EXPECT_EQ(AccessStep::actionLabel(SetupAccess::Kind::bluetooth, status, true), std::nullopt);
    EXPECT_EQ(AccessStep::explanation(SetupAccess::Kind::bluetooth, status),
              "No Bluetooth adapter here, so there is nothing to allow");
    SetupModel model(Step::access, QStringLiteral("Ada"), true, {}, settings, launchAtLogin,
                     calendar, here, [] {});
    model.next();
    EXPECT_TRUE(settings.deviceActivity()) << "wired headphones still greet";
}

TEST_F(SetupModelTest, FinishTouchesTheLoginItemOnlyWhenItDiffers) {
    using Status = LaunchAtLogin::Status;
    // Only enabled counts as already opening at login. An item waiting for approval is registered
    // again when the user wants it, while one that already matches gets no call.
    const struct {
        Status current;
        bool opensAtLogin;
        QList<bool> calls;
    } cases[] = {
        {Status::enabled, true, {}},           {Status::notRegistered, false, {}},
        {Status::notRegistered, true, {true}}, {Status::requiresApproval, true, {true}},
        {Status::enabled, false, {false}},
    };
    for (const auto& c : cases) {
        loginItems.current = c.current;
        // The fake was changed from outside, so its status is handed over before the model is
        // made; otherwise finish() would compare with the previous row's status.
        launchAtLogin.setStatus(loginItems.status());
        loginItems.calls.clear();
        finished = 0;
        model = makeModel(Step::done);
        model->setOpensAtLogin(c.opensAtLogin);
        model->finish();
        EXPECT_EQ(loginItems.calls, c.calls);
        // The callback runs once in each row, also where the login item is left alone.
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(SetupModelTest, AFailedInstallationIsReportedAndALaterSuccessClearsIt) {
    // Claude's hooks are installed outside the model, which starts with no connected agents, so
    // finding Claude later shows that the list was read again.
    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));
    const QString codexFile = AgentHooks::settingsURL(CodingAgent::codex);
    // Text that is not JSON makes the installation fail when it reads the existing file.
    writeFile(codexFile, "{ not json");
    model = makeModel(Step::agents);

    model->connect(CodingAgent::codex);
    // The file's name and what is wrong with it, without its path or the parser's text.
    const auto error = AgentHooks::read(codexFile).error();
    ASSERT_TRUE(model->agentFailure());
    const QString failure = *model->agentFailure();
    EXPECT_TRUE(failure.startsWith("hooks.json couldn't be changed: ")) << failure.toStdString();
    EXPECT_FALSE(failure.contains(codexFile));
    EXPECT_FALSE(failure.contains(error.reason));
    EXPECT_EQ(model->connectedAgents(), Agents{CodingAgent::claude}) << "read again";

    // An empty object is valid, so the second try succeeds. It must also remove the old message,
    // or the step would go on showing a failure.
    writeFile(codexFile, "{}");
    model->connect(CodingAgent::codex);
    EXPECT_EQ(model->agentFailure(), std::nullopt);
    EXPECT_EQ(model->connectedAgents(), (Agents{CodingAgent::claude, CodingAgent::codex}));
}

TEST(SetupAgents, InstalledAgentsLeavesUnreadableFilesOut) {
    EXPECT_EQ(SetupModel::installedAgents(), Agents{});
    ASSERT_TRUE(AgentHooks::install(CodingAgent::codex));
    // This is valid JSON, but a list where an object is needed. The agent is left out and the
    // other one is still found.
    writeFile(AgentHooks::settingsURL(CodingAgent::claude), "[1, 2]");
    EXPECT_EQ(SetupModel::installedAgents(), Agents{CodingAgent::codex});
}

TEST(SetupAgents, AnAgentIsPresentByItsAppOrItsSettingsFolder) {
    test::FakeAppLocator locator;
    EXPECT_FALSE(SetupModel::isPresent(CodingAgent::claude, locator));

    // The settings folder alone is enough, with no app found, and it counts for its own agent and
    // not for the other.
    QDir(test::home()).mkpath(".claude");
    EXPECT_TRUE(SetupModel::isPresent(CodingAgent::claude, locator));
    EXPECT_FALSE(SetupModel::isPresent(CodingAgent::codex, locator));

    // The other way round: Codex has an app and no folder. One of its bundle identifiers being
    // found is enough.
    locator.installed.insert(bundleIdentifiers(CodingAgent::codex).first(),
                             QUrl::fromLocalFile("/opt/codex"));
    EXPECT_TRUE(SetupModel::isPresent(CodingAgent::codex, locator));
}

TEST(SetupName, TheSuggestionIsTheFirstWordOfTheFullName) {
    // Leading and repeated spaces are skipped, and a name without any word suggests an empty text.
    const std::pair<QString, QString> cases[] = {{"Ada Lovelace", "Ada"},
                                                 {"", ""},
                                                 {"   ", ""},
                                                 {"  Grace   Hopper ", "Grace"},
                                                 {"Ada", "Ada"}};
    for (const auto& [full, first] : cases)
        EXPECT_EQ(SetupModel::suggestedName(full), first) << full.toStdString();
}

} // namespace
