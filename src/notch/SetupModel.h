// The state of the first-run setup that runs inside one notch: the step on screen and
// the direction of the last move, what the user types or picks that is not a setting
// itself, and the choices written into the settings as steps are answered or left.
#pragma once

#include "activity/CodingAgent.h"
#include "core/Observable.h"
#include "core/RawEnum.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace velmora {

class AppLocator;
class AppSettings;
class CalendarController;
class LaunchAtLogin;
class SetupAccess;

class SetupModel final {
public:
    // Declaration order is the order of the steps.
    enum class Step {
        welcome,
        name,
        look,
        calendar,
        timer,
        shelf,
        lyrics,
        status,
        keys,
        agents,
        access,
        done
    };
    using Agents = std::set<CodingAgent>;

    // Everything given must outlive the model.
    SetupModel(Step step, QString name, bool opensAtLogin, Agents connectedAgents,
               AppSettings& settings, LaunchAtLogin& launchAtLogin, CalendarController& calendar,
               SetupAccess& access, std::function<void()> onFinish);
    SetupModel(const SetupModel&) = delete;
    SetupModel& operator=(const SetupModel&) = delete;

    Step step() const { return m_step.get(); }
    bool isGoingBack() const { return m_isGoingBack.get(); }
    const QString& name() const { return m_name.get(); }
    void setName(QString name) { m_name.set(std::move(name)); }
    bool opensAtLogin() const { return m_opensAtLogin.get(); }
    void setOpensAtLogin(bool on) { m_opensAtLogin.set(on); }
    const Agents& connectedAgents() const { return m_connectedAgents.get(); }
    const std::optional<QString>& agentFailure() const { return m_agentFailure.get(); }

    AppSettings& settings() const { return m_settings; }
    LaunchAtLogin& launchAtLogin() const { return m_launchAtLogin; }
    CalendarController& calendar() const { return m_calendar; }
    SetupAccess& access() const { return m_access; }

    // Leaves the current step forward, storing what it decides; nothing on `done`.
    void next();
    // The step before; stores nothing; nothing on `welcome`.
    void back();
    // The answer of a feature step; then next(), whatever the step.
    void choose(bool on);
    // Applies opensAtLogin to the login item, then ends the setup.
    void finish();
    // Ends the setup and leaves the login item as it is (setting up later).
    void end();
    // Installs the app's hook for one agent, then reads the connected agents again.
    void connect(CodingAgent agent);

    // The setup column's size at a step, in points. The access step holds a card for each
    // permission the chosen features need and is as tall as its cards: the full height with
    // all four, a card and its spacing less for each one fewer, so that no empty band stands
    // above the footer where a card would be. Where the desktop can open its privacy panes,
    // the guide may take the cards' place, and the step keeps the full height it needs.
    static constexpr int accessCardsAtMost = 4;
    static constexpr double accessCardRoom = 46 + 6;
    static QSizeF columnSize(Step step, int accessCards = accessCardsAtMost,
                             bool guideMayShow = false);
    // The column at the step on screen, for the cards the settings ask for now.
    QSizeF columnSize(bool guideMayShow) const;

    static QString suggestedName();
    // The first word of a full user name, or the empty string.
    static QString suggestedName(const QString& fullUserName);
    static Agents installedAgents();
    // The agent's desktop app is installed, or its settings folder exists.
    static bool isPresent(CodingAgent agent, const AppLocator& locator);

private:
    void go(Step target);

    Observable<Step> m_step;
    Observable<bool> m_isGoingBack{false};
    Observable<QString> m_name;
    Observable<bool> m_opensAtLogin;
    Observable<Agents> m_connectedAgents;
    Observable<std::optional<QString>> m_agentFailure;

    AppSettings& m_settings;
    LaunchAtLogin& m_launchAtLogin;
    CalendarController& m_calendar;
    SetupAccess& m_access;
    std::function<void()> m_onFinish;
    // The deferred step change holds this weakly.
    std::shared_ptr<SetupModel*> m_self = std::make_shared<SetupModel*>(this);
};

template <>
struct RawEnumTraits<SetupModel::Step> {
    using S = SetupModel::Step;
    static constexpr std::array<std::pair<S, std::string_view>, 12> table{{
        {S::welcome, "welcome"},
        {S::name, "name"},
        {S::look, "look"},
        {S::calendar, "calendar"},
        {S::timer, "timer"},
        {S::shelf, "shelf"},
        {S::lyrics, "lyrics"},
        {S::status, "status"},
        {S::keys, "keys"},
        {S::agents, "agents"},
        {S::access, "access"},
        {S::done, "done"},
    }};
};

} // namespace velmora
