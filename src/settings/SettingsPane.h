// The panes of the settings window: identity, title, symbol and sidebar section, and
// the stored selection ("settingsPane" in the preference domain).
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace velmora {

class AppSettings;

enum class SettingsPane {
    general,
    appearance,
    pages,
    displays,
    music,
    calendar,
    timer,
    agents,
    shelf,
    status,
    about,
};

namespace settings_pane {

// Every pane in declaration order.
const std::array<SettingsPane, 11>& allCases();
// The sidebar's three sections and their order.
const std::vector<std::vector<SettingsPane>>& groups();

QString rawValue(SettingsPane pane);
QString title(SettingsPane pane);
// A symbol name of the app's symbol table.
QString systemImage(SettingsPane pane);
// The pane of a stored string: exact, case-sensitive match of a raw value, else none.
std::optional<SettingsPane> fromRawValue(const QString& raw);

// The selected pane: the stored one, or general when the key is missing or holds no
// raw value (such a string stays stored until a pane is chosen). Observed.
SettingsPane selected(const AppSettings& settings);
// Stores the pane's raw value; every reader follows at once.
void select(AppSettings& settings, SettingsPane pane);

} // namespace settings_pane
} // namespace velmora
