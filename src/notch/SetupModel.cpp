/*
 * Walks the setup through its steps, one enum value at a time. next() stores what the current step
 * decides and moves on, choose() writes a feature's answer before calling it, and back() moves
 * without storing. Both directions pass through go(), which announces a change of direction before
 * the step itself changes. The typed name and the login choice stay in the model until next() and
 * finish() apply them, and finish() and end() hand control back through the callback.
 */
#include "notch/SetupModel.h"

#include "agents/AgentHooks.h"
#include "core/AppSettings.h"
#include "core/MainThread.h"
#include "notch/SetupAccess.h"
#include "platform/LaunchAtLogin.h"
#include "platform/UserAccount.h"

#include <QFileInfo>

#include <algorithm>

namespace velmora {

namespace {

// The moves count on the enum values running from 0 without gaps, with welcome at 0 and done at
// 11.
constexpr int position(SetupModel::Step step) {
    return int(step);
}

constexpr int kLastPosition = position(SetupModel::Step::done);

QString settingsFileName(CodingAgent agent) {
    return QFileInfo(AgentHooks::settingsURL(agent)).fileName();
}

// What went wrong, in words that fit the setup's footnote: the file is named before it,
// and the parser's or system's own text stays out.
QString failureReason(const AgentHooks::Error& error) {
    using Kind = AgentHooks::Error::Kind;
    switch (error.kind) {
    case Kind::unreadable:
        return QStringLiteral("it can't be read.");
    case Kind::invalidJSON:
        return QStringLiteral("it isn't valid JSON.");
    case Kind::notAnObject:
        return QStringLiteral("it doesn't hold a JSON object.");
    case Kind::folderFailed:
        return QStringLiteral("its folder can't be created.");
    case Kind::backupFailed:
        return QStringLiteral("no backup copy of it could be made.");
    case Kind::writeFailed:
        return QStringLiteral("it can't be written.");
    case Kind::unexpectedValue:
        return QStringLiteral("its \"%1\" holds a value of another kind.").arg(error.reason);
    }
    // For a kind outside the list, worded like an unreadable file.
    return QStringLiteral("it can't be read.");
}

} // namespace

SetupModel::SetupModel(Step step, QString name, bool opensAtLogin, Agents connectedAgents,
                       AppSettings& settings, LaunchAtLogin& launchAtLogin,
                       CalendarController& calendar, SetupAccess& access,
                       std::function<void()> onFinish)
    : m_step(step)
    , m_name(std::move(name))
    , m_opensAtLogin(opensAtLogin)
    , m_connectedAgents(std::move(connectedAgents))
    , m_settings(settings)
    , m_launchAtLogin(launchAtLogin)
    , m_calendar(calendar)
    , m_access(access)
    , m_onFinish(std::move(onFinish)) {}

void SetupModel::next() {
    switch (step()) {
    case Step::name:
        // A name of spaces alone is stored as an empty one; the model keeps the text as typed.
        m_settings.setUserName(name().trimmed());
        break;
    case Step::agents:
        // Decided anew each time the step is left forward, so connecting an agent after going back
        // turns the page on.
        m_settings.setAgentsPage(!connectedAgents().empty());
        break;
    case Step::access:
        // The missing kinds are collected into a list of their own before any setting changes. A
        // Bluetooth prompt still open counts as missing, so device activity is switched off here.
        SetupAccess::switchOff(m_access.missingKinds(m_settings), m_settings);
        break;
    default:
        break;
    }
    if (position(step()) < kLastPosition) go(Step(position(step()) + 1));
}

void SetupModel::back() {
    if (position(step()) > 0) go(Step(position(step()) - 1));
}

void SetupModel::go(Step target) {
    const bool goingBack = position(target) < position(m_step.peek());
    // Going on from timer (4) to shelf (5) after a forward move sets the step at once. Going back
    // to calendar (3) instead flips the direction now and leaves step() at 4 until the posted task
    // runs.
    if (goingBack == m_isGoingBack.peek()) {
        m_step.set(target);
        return;
    }
    // The views take the new direction first, so that both the leaving and the arriving
    // page move the same way.
    m_isGoingBack.set(goingBack);
    // m_self dies with the model, so a task that runs later finds the weak pointer expired and
    // does nothing. Capturing this directly would leave it dangling.
    postToMain([self = std::weak_ptr<SetupModel*>(m_self), target] {
        if (auto model = self.lock()) (*model)->m_step.set(target);
    });
}

void SetupModel::choose(bool on) {
    switch (step()) {
    case Step::calendar:
        m_settings.setCalendarPage(on);
        m_settings.setMeetingAlerts(on);
        break;
    case Step::timer:
        m_settings.setTimerPage(on);
        break;
    case Step::shelf:
        m_settings.setShelfPage(on);
        break;
    case Step::lyrics:
        m_settings.setLyricsEnabled(on);
        m_settings.setLyricsVisible(on);
        break;
    case Step::status:
        m_settings.setChargingActivity(on);
        // This setting makes the access step ask for Bluetooth, so the answer has to be stored
        // before that step is reached.
        m_settings.setDeviceActivity(on);
        break;
    default:
        break;
    }
    // The feature steps store nothing in next(), so the answer written above stands. On a step
    // without a case here, `on` is ignored and next() still stores that step's own decision.
    next();
}

void SetupModel::finish() {
    // The login item is touched only when the choice differs from its present state, and the setup
    // ends either way.
    if (opensAtLogin() != m_launchAtLogin.isEnabled()) m_launchAtLogin.setEnabled(opensAtLogin());
    end();
}

void SetupModel::end() {
    // Calling an empty std::function would throw, so a model without a callback just does nothing
    // here.
    if (m_onFinish) m_onFinish();
}

void SetupModel::connect(CodingAgent agent) {
    if (const auto installed = AgentHooks::install(agent))
        m_agentFailure.set(std::nullopt);
    else
        m_agentFailure.set(settingsFileName(agent) + QStringLiteral(" couldn't be changed: ") +
                           failureReason(installed.error()));
    // Read back from the settings files after a failure too, so the set shows what is really
    // installed rather than what was attempted.
    m_connectedAgents.set(installedAgents());
}

QSizeF SetupModel::columnSize(Step step, int accessCards, bool guideMayShow) {
    switch (step) {
    case Step::welcome:
        return {400, 214};
    case Step::name:
        return {400, 178};
    case Step::look:
        return {440, 220};
    case Step::calendar:
    case Step::timer:
    case Step::shelf:
    case Step::status:
        return {460, 252};
    case Step::lyrics:
        return {460, 232};
    case Step::keys:
        return {470, 250};
    case Step::agents:
        return {460, 292};
    case Step::access: {
        // Two cards give fewer = 2 and a height of 300 - 52 * 2 = 196. The clamp keeps the height
        // between 144, the room for one card, and the full 300, even for a count of 0 or above
        // four.
        const int fewer = guideMayShow ? 0 : std::clamp(accessCardsAtMost - accessCards, 0, 3);
        return {480, 300 - accessCardRoom * fewer};
    }
    case Step::done:
        return {470, 222};
    }
    return {400, 214};
}

QSizeF SetupModel::columnSize(bool guideMayShow) const {
    const Step shown = step();
    if (shown != Step::access) return columnSize(shown);
    // The count includes the visualizer, which is always listed, so at least one card is reckoned
    // with.
    return columnSize(shown, int(m_access.kinds(m_settings).size()), guideMayShow);
}

QString SetupModel::suggestedName() {
    return suggestedName(fullUserName());
}

QString SetupModel::suggestedName(const QString& fullUserName) {
    // Skipping empty parts lets leading or doubled spaces pass: "  First Last" gives "First". A
    // name of spaces alone leaves no words.
    const QStringList words = fullUserName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first();
}

SetupModel::Agents SetupModel::installedAgents() {
    Agents agents;
    for (CodingAgent agent : allCases<CodingAgent>()) {
        const auto settings = AgentHooks::read(AgentHooks::settingsURL(agent));
        // A settings file that can't be read counts as not connected; the error is dropped.
        if (settings && AgentHooks::isInstalled(agent, *settings)) agents.insert(agent);
    }
    return agents;
}

bool SetupModel::isPresent(CodingAgent agent, const AppLocator& locator) {
    if (appURL(agent, locator)) return true;
    // path() gives the folder that holds the settings file, so the agent counts as present even
    // before the file itself exists.
    return QFileInfo::exists(QFileInfo(AgentHooks::settingsURL(agent)).path());
}

} // namespace velmora
