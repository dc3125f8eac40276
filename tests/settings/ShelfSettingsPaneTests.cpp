/*
 * Drives the shelf settings pane over a fresh store, checking that its drag switch both follows
 * and writes the stored setting and that its link selects the pages pane.
 */
#include "settings/PaneFixtures.h"
#include "settings/SettingsPane.h"
#include "settings/panes/PagesLink.h"
#include "settings/panes/ShelfSettingsPane.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

TEST(ShelfSettingsPane, TheDragSwitchShowsTheStoreAndWritesIt) {
    SettingsStore store;
    ShelfSettingsPane pane(store.settings);
    settle();
    auto* opens = control<QCheckBox>(pane, "shelfOpensOnDrag");
    EXPECT_TRUE(opens->isChecked()) << "on in a fresh installation";
    opens->click();
    EXPECT_EQ(store.domain.boolean("shelfOpensOnDrag"), false);
    // This write bypasses the checkbox, so the check after settle() shows the pane following the
    // store, not its own last click.
    store.settings.setShelfOpensOnDrag(true);
    settle();
    EXPECT_TRUE(opens->isChecked());
    renderPane(pane, "shelf");
    EXPECT_TRUE(visibleTexts(pane).contains("Open the notch when dragging files towards it"));

    control<PagesLink>(pane, "pagesLink")->button()->click();
    EXPECT_EQ(settings_pane::selected(store.settings), SettingsPane::pages);
}
