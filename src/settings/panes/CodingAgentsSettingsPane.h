// The Coding Agents pane: connects or disconnects Claude Code and Codex by adding or
// removing the app's hooks in their settings files, shows which are connected (read
// from the files, not from the agent monitor) and why the last change failed, and
// chooses each agent's done sound.
#pragma once

#include "activity/CodingAgent.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <set>

class QLabel;
class QPushButton;

namespace velmora {

class AppSettings;
class SymbolLabel;

class CodingAgentsSettingsPane final : public QWidget {
    Q_OBJECT
public:
    explicit CodingAgentsSettingsPane(AppSettings& settings, QWidget* parent = nullptr);

    // The agents whose settings file holds the app's hooks; a file that cannot be read
    // counts as not connected.
    static std::set<CodingAgent> installedAgents();

    // Installs (connect) or removes the agent's hooks, then reads the files again.
    void toggle(CodingAgent agent, bool connect);

    const std::set<CodingAgent>& installed() const { return m_installed; }
    const std::optional<QString>& failure() const { return m_failure; }

private:
    struct Row {
        SymbolLabel* connected = nullptr;
        QPushButton* disconnect = nullptr;
        QPushButton* connect = nullptr;
    };
    void showState();

    std::set<CodingAgent> m_installed;
    std::optional<QString> m_failure;
    Row m_rows[2];
    QLabel* m_failureLine = nullptr;
};

} // namespace velmora
