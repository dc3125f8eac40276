/*
 * Exercises the displays pane with a fake set of screens and real settings objects. The fixture
 * hands the pane a function that lists the screens and counts its calls, so tests can tell a
 * reload of the list from a mere update of its rows. Settings changes made by a test reach the
 * pane after settle(), while changes made in the pane's controls are expected in the settings at
 * once. The summary text is tested on its own, without a pane.
 */
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeScreens.h"
#include "settings/PaneTestSupport.h"
#include "settings/panes/DisplaySettingsPane.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FakeScreens;
using velmora::test::settle;

namespace {

// What the connected-screens list gives for the fake desktop: every screen with an
// identifier, the first one the primary.
std::vector<ListedScreen> listed(const FakeScreens& screens) {
    std::vector<ListedScreen> out;
    for (const ScreenInfo& s : screens.list) {
        // A screen without an identifier is left out, as nothing could refer to its row or its
        // override.
        if (!s.displayID) continue;
        // out.empty() is evaluated before the element is added, so the first screen kept is the
        // primary one. With screens lacking an identifier, 2 and 3 in that order, display 2
        // becomes primary.
        out.push_back({*s.displayID, s.name, QSizeF(s.frame.width(), s.frame.height()),
                       s.safeAreaTopInset > 0, out.empty()});
    }
    return out;
}

// The pane is declared last and so destroyed first, while the settings and screens it was given
// still exist. Its listing function captures this, so a fixture must stay where it was built.
struct DisplaysFixture {
    PreferenceDomain domain;
    AppSettings settings{domain};
    FakeScreens screens;
    int reads = 0;
    std::unique_ptr<DisplaySettingsPane> pane;

    explicit DisplaysFixture(std::vector<ScreenInfo> list) {
        // The screens have to be in place before the pane is built, or its first read would list
        // none.
        screens.list = std::move(list);
        pane = std::make_unique<DisplaySettingsPane>(settings, screens, [this] {
            ++reads;
            return listed(screens);
        });
        settle();
    }
    // An unknown id records a failure but does not stop the test; the first row is returned just
    // to have something to refer to. That needs at least one row.
    const DisplaySettingsPane::DisplayRow& row(std::uint32_t id) const {
        for (const auto& r : pane->displayRows())
            if (r.id == id) return r;
        ADD_FAILURE() << "no row for display " << id;
        return pane->displayRows().front();
    }
};

// Every external screen gets the same rectangle, so two of them overlap. The tests tell them apart
// by id, and the size gives the summary 2560 × 1440.
ScreenInfo external(std::uint32_t id) {
    return FakeScreens::external(id, Rect(1512, 0, 2560, 1440));
}

} // namespace

TEST(DisplaySettingsPane, SummaryNamesSizeNotchAndMenuBar) {
    struct Case {
        ListedScreen screen;
        const char* summary;
    };
    // The parts come in a fixed order: size, notch, primary. Fractions are cut off, not rounded:
    // 1512.5 by 982.9 gives 1512 × 982, where rounding would give 983.
    const Case cases[] = {
        {{1, "Built-in", QSizeF(1512, 982), true, true}, "1512 × 982 · Notch · Primary"},
        {{2, "External", QSizeF(2560, 1440), false, false}, "2560 × 1440"},
        {{3, "External", QSizeF(1512.5, 982.9), false, true}, "1512 × 982 · Primary"},
        {{4, "Built-in", QSizeF(1728, 1117), true, false}, "1728 × 1117 · Notch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displays_pane::summary(c.screen), QString::fromUtf8(c.summary));
}

TEST(DisplaySettingsPane, ModeAndFullScreenFooterFollowTheStoreAndWriteIt) {
    DisplaysFixture f({FakeScreens::builtIn(1)});
    QButtonGroup* modes = f.pane->modeGroup();
    ASSERT_EQ(modes->buttons().size(), 3);
    const DisplayMode all[] = {DisplayMode::notchDisplay, DisplayMode::primaryDisplay,
                               DisplayMode::allDisplays};
    const char* titles[] = {"Display with notch", "Main display", "All displays"};
    // Button ids are the mode's integer values. Each round clicks the button after the checked
    // one, so the click is a real change; in the last round (2 + 1) % 3 = 0 wraps to the first.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(modes->button(int(all[i]))->text(), QString::fromUtf8(titles[i]));
        f.settings.setDisplayMode(all[i]);
        settle();
        EXPECT_EQ(modes->checkedId(), int(all[i]));
        modes->button(int(all[(i + 1) % 3]))->click();
        EXPECT_EQ(f.settings.displayMode(), all[(i + 1) % 3]);
    }

    // Only the start of each footer is compared, so the rest of the wording may change freely.
    const std::pair<FullScreenBehavior, const char*> footers[] = {
        {FullScreenBehavior::menuBar, "The notch appears when the pointer reaches the top edge"},
        {FullScreenBehavior::show, "The notch shows everything over full-screen apps and videos"},
        {FullScreenBehavior::hide, "Only volume, brightness and a timer that ends show."},
    };
    for (const auto& [behavior, start] : footers) {
        f.settings.setFullScreenBehavior(behavior);
        settle();
        EXPECT_TRUE(f.pane->fullScreenFooter()->text().startsWith(QString::fromUtf8(start)))
            << f.pane->fullScreenFooter()->text().toStdString();
    }
}

TEST(DisplaySettingsPane, CheckAndStylePickerFollowTheModeAtOnce) {
    // checked lists the displays the mode selects, and pickers those among them without a notch.
    // With all displays on, 1, 2 and 3 are checked, but only 2 and 3 get a picker.
    struct Case {
        DisplayMode mode;
        std::vector<ScreenInfo> screens;
        std::vector<std::uint32_t> checked;
        std::vector<std::uint32_t> pickers;
    };
    const Case cases[] = {
        {DisplayMode::notchDisplay, {FakeScreens::builtIn(1), external(2)}, {1}, {}},
        {DisplayMode::allDisplays,
         {FakeScreens::builtIn(1), external(2), external(3)},
         {1, 2, 3},
         {2, 3}},
        {DisplayMode::primaryDisplay, {external(2), FakeScreens::builtIn(1)}, {2}, {2}},
        // Without a built-in display the notch display falls back to the first.
        {DisplayMode::notchDisplay, {external(2), external(3)}, {2}, {2}},
    };
    for (const Case& c : cases) {
        DisplaysFixture f(c.screens);
        f.settings.setDisplayMode(c.mode);
        settle();
        ASSERT_EQ(f.pane->displayRows().size(), c.screens.size());
        for (const auto& row : f.pane->displayRows()) {
            const bool checked = std::count(c.checked.begin(), c.checked.end(), row.id) > 0;
            const bool picker = std::count(c.pickers.begin(), c.pickers.end(), row.id) > 0;
            // The pane is never shown in this test, so isVisible() would be false for every child.
            // isHidden() tells whether the widget itself was hidden.
            EXPECT_EQ(!row.check->isHidden(), checked) << int(c.mode) << " display " << row.id;
            // styleRow can be null, so it is tested before use; a missing row counts as no picker.
            EXPECT_EQ(row.styleRow && !row.styleRow->isHidden(), picker)
                << int(c.mode) << " display " << row.id;
        }
        // The single read happened while the fixture was built; setting the mode afterwards must
        // add none.
        EXPECT_EQ(f.reads, 1) << "a change of the mode does not reload the list";
    }
}

TEST(DisplaySettingsPane, StylePickerReadsAndWritesTheDisplaysOverride) {
    DisplaysFixture f({FakeScreens::builtIn(1), external(7)});
    f.settings.setDisplayMode(DisplayMode::allDisplays);
    settle();
    // This pointer is used until the end of the test, so changing an override must update the
    // existing row, not rebuild it.
    QComboBox* picker = f.row(7).stylePicker;
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(f.row(1).stylePicker, nullptr) << "a display with a camera housing has no picker";
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Use app default"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Notch"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("Dynamic Island"));
    EXPECT_EQ(picker->currentIndex(), 0);

    // Reads the raw dictionary on each call, and gives an empty map when nothing is stored under
    // the key.
    const auto stored = [&] {
        return f.domain.dictionary(QStringLiteral("displayDesignOverrides"))
            .value_or(QVariantMap());
    };
    picker->setCurrentIndex(2);
    EXPECT_EQ(f.settings.displayDesignOverride(7), NotchDesign::island);
    EXPECT_EQ(stored().value(QStringLiteral("7")).toString(), QStringLiteral("island"));
    // Going back to the app default removes the display's entry; it does not store a value that
    // means default.
    picker->setCurrentIndex(0);
    EXPECT_EQ(f.settings.displayDesignOverride(7), std::nullopt);
    EXPECT_FALSE(stored().contains(QStringLiteral("7")));

    // From elsewhere, and a value the store cannot read counts as none.
    f.settings.setDisplayDesignOverride(NotchDesign::notch, 7);
    settle();
    EXPECT_EQ(picker->currentIndex(), 1);
    // The whole map is copied, changed and written back, as the setter for a single display takes
    // only a NotchDesign and could not store an unknown word.
    DesignOverrides odd = f.settings.displayDesignOverrides();
    odd.insert(QStringLiteral("7"), QStringLiteral("bubble"));
    f.settings.setDisplayDesignOverrides(odd);
    settle();
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST(DisplaySettingsPane, ScreenChangesReloadTheListOnlyWhileShown) {
    DisplaysFixture f({FakeScreens::builtIn(1)});
    f.settings.setDisplayMode(DisplayMode::allDisplays);
    f.pane->resize(520, 520);
    // Shown explicitly, since the pane follows changes of the screens only while it is visible.
    f.pane->show();
    settle();
    ASSERT_EQ(f.pane->displayRows().size(), 1u);
    f.screens.set({FakeScreens::builtIn(1), external(2)});
    settle();
    ASSERT_EQ(f.pane->displayRows().size(), 2u);
    // Looked up again after the change, because the list was reloaded and the row for display 2 is
    // new.
    EXPECT_EQ(f.row(2).summary->text(), QStringLiteral("2560 × 1440"));
    EXPECT_FALSE(f.row(2).check->isHidden());

    f.pane->hide();
    // Taken after hiding, so reads made while the pane was shown don't count. The rows below stay
    // at two although only one screen is left.
    const int reads = f.reads;
    f.screens.set({FakeScreens::builtIn(1)});
    EXPECT_EQ(f.reads, reads);
    EXPECT_EQ(f.pane->displayRows().size(), 2u);
}

TEST(DisplaySettingsPane, Render) {
    DisplaysFixture f({FakeScreens::builtIn(1), external(2)});
    f.settings.setDisplayMode(DisplayMode::allDisplays);
    // Set before rendering, so display 2's picker is drawn with an override instead of the app
    // default.
    f.settings.setDisplayDesignOverride(NotchDesign::island, 2);
    settle();
    const QImage image = test::renderPane(*f.pane, QStringLiteral("displays"));
    ASSERT_FALSE(image.isNull());
}
