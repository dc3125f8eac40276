/*
 * Ties a settings pane to its stored string, title and symbol in one switch, and reads and writes
 * the chosen pane as that string in the settings store. Lookups by pane go through info(), and
 * fromRawValue() searches the same data backwards, so one literal serves both writing and reading.
 * A new pane needs a case there and an entry in allCases() and in groups().
 */
#include "settings/SettingsPane.h"

#include "core/AppSettings.h"

namespace velmora::settings_pane {

namespace {

struct PaneInfo {
    const char* raw;
    const char* title;
    const char* symbol;
};

PaneInfo info(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general:
        return {"general", "General", "gearshape"};
    case SettingsPane::appearance:
        return {"appearance", "Appearance", "paintbrush"};
    case SettingsPane::pages:
        return {"pages", "Pages", "rectangle.stack"};
    case SettingsPane::displays:
        return {"displays", "Displays", "display"};
    case SettingsPane::music:
        return {"music", "Music", "music.note"};
    case SettingsPane::calendar:
        return {"calendar", "Calendar", "calendar"};
    case SettingsPane::timer:
        return {"timer", "Timer", "timer"};
    case SettingsPane::agents:
        return {"agents", "Coding Agents", "terminal"};
    case SettingsPane::shelf:
        return {"shelf", "Shelf", "tray"};
    case SettingsPane::status:
        return {"status", "Volume & Status", "speaker.wave.2"};
    case SettingsPane::about:
        return {"about", "About", "info.circle"};
    }
    // Reached by a value outside the enumerators, such as a cast int. With no default label above,
    // a compiler can warn about a pane left out of the switch.
    return {"general", "General", "gearshape"};
}

} // namespace

// With fewer than 11 entries the rest would be zero, which is general again, without a compile
// error.
const std::array<SettingsPane, 11>& allCases() {
    static const std::array<SettingsPane, 11> cases{
        SettingsPane::general,  SettingsPane::appearance, SettingsPane::pages,
        SettingsPane::displays, SettingsPane::music,      SettingsPane::calendar,
        SettingsPane::timer,    SettingsPane::agents,     SettingsPane::shelf,
        SettingsPane::status,   SettingsPane::about};
    return cases;
}

// A pane left out here gets no sidebar row, though its stored string still selects it.
const std::vector<std::vector<SettingsPane>>& groups() {
    static const std::vector<std::vector<SettingsPane>> list{
        {SettingsPane::general, SettingsPane::appearance, SettingsPane::pages,
         SettingsPane::displays},
        {SettingsPane::music, SettingsPane::calendar, SettingsPane::timer, SettingsPane::agents,
         SettingsPane::shelf, SettingsPane::status},
        {SettingsPane::about}};
    return list;
}

QString rawValue(SettingsPane pane) {
    return QString::fromLatin1(info(pane).raw);
}

QString title(SettingsPane pane) {
    return QString::fromUtf8(info(pane).title);
}

QString systemImage(SettingsPane pane) {
    return QString::fromLatin1(info(pane).symbol);
}

std::optional<SettingsPane> fromRawValue(const QString& raw) {
    for (SettingsPane pane : allCases())
        if (raw == QLatin1String(info(pane).raw)) return pane;
    return std::nullopt;
}

SettingsPane selected(const AppSettings& settings) {
    // A stored "Music" matches nothing, as the raw value is "music", and gives general.
    return fromRawValue(settings.settingsPane()).value_or(SettingsPane::general);
}

void select(AppSettings& settings, SettingsPane pane) {
    settings.setSettingsPane(rawValue(pane));
}

} // namespace velmora::settings_pane
