#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsPane.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace velmora;
namespace pane = velmora::settings_pane;

// Checks the settings pane list and how the chosen pane is stored. The first test holds a table of
// panes in sidebar order and compares raw values, titles, symbols and grouping against it. The
// others share one PreferenceDomain between direct writes under the "settingsPane" key and reads
// through AppSettings, so they show both directions: a stored string becomes a pane, and a
// selected pane becomes a string. The last one needs the event loop to run before a follower hears
// of a change.
TEST(SettingsPaneList, RawValuesTitlesAndSections) {
    struct Row {
        SettingsPane pane;
        const char* raw;
        const char* title;
        const char* symbol;
    };
    const Row rows[] = {
        {SettingsPane::general, "general", "General", "gearshape"},
        {SettingsPane::appearance, "appearance", "Appearance", "paintbrush"},
        {SettingsPane::pages, "pages", "Pages", "rectangle.stack"},
        {SettingsPane::displays, "displays", "Displays", "display"},
        {SettingsPane::music, "music", "Music", "music.note"},
        {SettingsPane::calendar, "calendar", "Calendar", "calendar"},
        {SettingsPane::timer, "timer", "Timer", "timer"},
        {SettingsPane::agents, "agents", "Coding Agents", "terminal"},
        {SettingsPane::shelf, "shelf", "Shelf", "tray"},
        {SettingsPane::status, "status", "Volume & Status", "speaker.wave.2"},
        {SettingsPane::about, "about", "About", "info.circle"},
    };
    // Must stop the test on a mismatch, because the loop indexes allCases() by the table's
    // positions.
    ASSERT_EQ(pane::allCases().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(pane::allCases()[i], row.pane);
        EXPECT_EQ(pane::rawValue(row.pane), QString::fromLatin1(row.raw));
        EXPECT_EQ(pane::title(row.pane), QString::fromLatin1(row.title));
        EXPECT_EQ(pane::systemImage(row.pane), QString::fromLatin1(row.symbol));
        EXPECT_EQ(pane::fromRawValue(QString::fromLatin1(row.raw)), row.pane);
    }
    // Lookup is exact: a capital letter or a trailing space already gives nullopt.
    for (const char* bad : {"", "Shelf", "shelf ", "settings", "GENERAL"})
        EXPECT_EQ(pane::fromRawValue(QString::fromLatin1(bad)), std::nullopt) << bad;

    const auto& groups = pane::groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].size(), 4u);
    EXPECT_EQ(groups[1].size(), 6u);
    EXPECT_EQ(groups[2], std::vector<SettingsPane>{SettingsPane::about});
    std::vector<SettingsPane> flat;
    for (const auto& group : groups)
        flat.insert(flat.end(), group.begin(), group.end());
    // This form of std::equal reads as many panes as flat holds; the sizes checked above, 4 + 6 +
    // 1, make that all 11.
    EXPECT_TRUE(std::equal(flat.begin(), flat.end(), pane::allCases().begin()));
}

TEST(SettingsPaneList, SelectionIsStoredAndUnknownValuesStayUntilAPaneIsChosen) {
    PreferenceDomain domain;
    {
        AppSettings fresh(domain);
        EXPECT_EQ(pane::selected(fresh), SettingsPane::general);
    }
    // The value comes first and the key second.
    domain.set(QStringLiteral("shelf"), QStringLiteral("settingsPane"));
    {
        AppSettings settings(domain);
        EXPECT_EQ(pane::selected(settings), SettingsPane::shelf);
    }
    domain.set(QStringLiteral("Pages"), QStringLiteral("settingsPane"));
    AppSettings settings(domain);
    EXPECT_EQ(pane::selected(settings), SettingsPane::general);
    // Falling back to general is done on reading only; the unknown string is not overwritten.
    EXPECT_EQ(domain.string(QStringLiteral("settingsPane")), QStringLiteral("Pages"));

    // A reset of the settings leaves the window's selection alone.
    settings.resetToDefaults();
    EXPECT_EQ(domain.string(QStringLiteral("settingsPane")), QStringLiteral("Pages"));
    EXPECT_FALSE(AppSettings::Key::all().contains(QStringLiteral("settingsPane")));

    pane::select(settings, SettingsPane::about);
    EXPECT_EQ(pane::selected(settings), SettingsPane::about);
    EXPECT_EQ(domain.string(QStringLiteral("settingsPane")), QStringLiteral("about"));
}

TEST(SettingsPaneList, FollowersSeeASelectionWrittenElsewhere) {
    PreferenceDomain domain;
    AppSettings settings(domain);
    QObject owner;
    std::vector<SettingsPane> seen;
    // The callback runs once at registration, before the select below, which is why general is the
    // first entry.
    followWhileAlive(&owner, [&] { seen.push_back(pane::selected(settings)); });
    pane::select(settings, SettingsPane::pages);
    // The second round gives a surplus call time to arrive, which would add a third entry and fail
    // the exact comparison.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<SettingsPane>{SettingsPane::general, SettingsPane::pages}));
}
