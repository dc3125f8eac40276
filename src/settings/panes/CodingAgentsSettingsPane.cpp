/*
 * Shows for each coding agent whether its settings file holds the app's hooks, and adds or removes
 * them on a click. The files decide what is shown: toggle changes one file, reads all of them
 * again into m_installed, and showState puts that and the last failure on the widgets. The
 * constructor takes the same path, reading the files first, then building the rows and ending in
 * showState. The sound pickers stand apart from this and work on the settings store.
 */
#include "settings/panes/CodingAgentsSettingsPane.h"

#include "agents/AgentHooks.h"
#include "core/AppSettings.h"
#include "core/RawEnum.h"
#include "settings/SettingsForm.h"
#include "settings/panes/PagesLink.h"
#include "settings/panes/PaneControls.h"
#include "settings/panes/SoundPicker.h"
#include "ui/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Every value other than claude gets the second name, so a further agent would need a case of its
// own here.
QString agentName(CodingAgent agent) {
    return agent == CodingAgent::claude ? QStringLiteral("Claude Code") : QStringLiteral("Codex");
}

} // namespace

std::set<CodingAgent> CodingAgentsSettingsPane::installedAgents() {
    std::set<CodingAgent> agents;
    for (CodingAgent agent : allCases<CodingAgent>()) {
        const auto settings = AgentHooks::read(AgentHooks::settingsURL(agent));
        // The test for settings comes first because an unreadable file leaves nothing to
        // dereference; such an agent is skipped and counts as not connected.
        if (settings && AgentHooks::isInstalled(agent, *settings)) agents.insert(agent);
    }
    return agents;
}

CodingAgentsSettingsPane::CodingAgentsSettingsPane(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_installed(installedAgents()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);
    AppSettings* s = &settings;

    auto* agents = form->addSection(
        QString(),
        tr("The notch shows when Claude Code or Codex is at work, needs you for a permission or "
           "an answer, and is done. Connecting adds hooks to ~/.claude/settings.json or "
           "~/.codex/hooks.json, next to any you have, and keeps a copy of the file as it was; "
           "nothing leaves this computer. Codex runs new hooks once you trust them: type /hooks in "
           "Codex."));
    for (CodingAgent agent : allCases<CodingAgent>()) {
        // The enum's number is the index, so the agents' values must stay 0 and 1 to fit the two
        // rows. Taken by reference, since the pointers set below must land in the member for
        // showState.
        Row& row = m_rows[int(agent)];
        auto* trailing = new QWidget;
        auto* line = new QHBoxLayout(trailing);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        const QString raw = toRaw(agent);
        row.connected = grantedLabel(tr("Connected"), trailing);
        row.connected->setObjectName(raw + QStringLiteral("Connected"));
        row.disconnect = new QPushButton(tr("Disconnect"), trailing);
        row.disconnect->setObjectName(raw + QStringLiteral("Disconnect"));
        row.connect = new QPushButton(tr("Connect"), trailing);
        row.connect->setObjectName(raw + QStringLiteral("Connect"));
        line->addWidget(row.connected, 0, Qt::AlignVCenter);
        line->addWidget(row.disconnect, 0, Qt::AlignVCenter);
        line->addWidget(row.connect, 0, Qt::AlignVCenter);
        // The agent is captured by value: the loop variable is long gone when the button is
        // clicked.
        connect(row.connect, &QPushButton::clicked, this, [this, agent] { toggle(agent, true); });
        connect(row.disconnect, &QPushButton::clicked, this,
                [this, agent] { toggle(agent, false); });
        agents->addRow(agentName(agent), trailing);
    }
    m_failureLine = settingsFootnote(QString());
    m_failureLine->setObjectName(QStringLiteral("agentsFailure"));
    // Lets the user select the message, which holds the file's path and the error, and copy it.
    m_failureLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = m_failureLine->palette();
    red.setColor(QPalette::WindowText, SystemColors::red());
    m_failureLine->setPalette(red);
    m_failureLine->setVisible(false);
    // The line must sit in a row before showState runs, because showState also hides the line's
    // parent.
    agents->addRow(m_failureLine);

    form->addSection(QString(), tr("The page is there while an agent is connected and for an "
                                   "hour after it was last heard from."))
        ->addRow(new PagesLink(settings));

    auto* sounds = form->addSection(tr("Sound when done"));
    auto* claude = new SoundPicker(
        QStringLiteral("Claude Code"), [s] { return s->claudeDoneSound(); },
        [s](QString name) { s->setClaudeDoneSound(std::move(name)); });
    claude->setObjectName(QStringLiteral("claudeDoneSound"));
    sounds->addRow(claude->title(), claude);
    auto* codex = new SoundPicker(
        QStringLiteral("Codex"), [s] { return s->codexDoneSound(); },
        [s](QString name) { s->setCodexDoneSound(std::move(name)); });
    codex->setObjectName(QStringLiteral("codexDoneSound"));
    sounds->addRow(codex->title(), codex);

    // Comes last, as it touches the widgets of both rows and the failure line.
    showState();
}

void CodingAgentsSettingsPane::toggle(CodingAgent agent, bool connect) {
    const auto result = connect ? AgentHooks::install(agent) : AgentHooks::remove(agent);
    // One failure is kept for the whole pane, so a success with one agent also clears the message
    // left by the other. The message begins with the file's path, which tells the agents apart.
    if (result)
        m_failure.reset();
    else
        m_failure = AgentHooks::settingsURL(agent) + tr(" couldn't be changed: ") +
                    result.error().message();
    // Read again after a failure too, so the rows show what the files hold and not what was
    // attempted.
    m_installed = installedAgents();
    showState();
}

void CodingAgentsSettingsPane::showState() {
    for (CodingAgent agent : allCases<CodingAgent>()) {
        const Row& row = m_rows[int(agent)];
        const bool on = m_installed.contains(agent);
        // A connected agent shows the label and the button to disconnect; any other shows only the
        // button to connect.
        row.connected->setVisible(on);
        row.disconnect->setVisible(on);
        row.connect->setVisible(!on);
    }
    m_failureLine->setText(m_failure.value_or(QString()));
    m_failureLine->setVisible(m_failure.has_value());
    // The parent goes too, or an empty row would stay behind when there is no failure.
    m_failureLine->parentWidget()->setVisible(m_failure.has_value());
}

} // namespace velmora
