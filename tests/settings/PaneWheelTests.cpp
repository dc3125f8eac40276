// The mouse wheel over a settings pane scrolls the pane; a slider or pop-up under the
// pointer takes the wheel only once the user has clicked it or reached it with Tab.

#include "calendar/CalendarController.h"
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeLoginItems.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeSystemAudio.h"
#include "platform/LaunchAtLogin.h"
#include "player/AudioVisualizer.h"
#include "settings/PaneFixtures.h"
#include "settings/SettingsForm.h"
#include "settings/panes/AppearanceSettingsPane.h"
#include "settings/panes/CalendarSettingsPane.h"
#include "settings/panes/CodingAgentsSettingsPane.h"
#include "settings/panes/DelaySlider.h"
#include "settings/panes/DisplaySettingsPane.h"
#include "settings/panes/GeneralSettingsPane.h"
#include "settings/panes/MusicSettingsPane.h"
#include "settings/panes/TimerSettingsPane.h"
#include "support/ManualScheduler.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct WheelPanes {
    SettingsStore store;
    AppSettings& settings = store.settings;
    FakeLoginItems loginItems;
    LaunchAtLogin launchAtLogin{loginItems};
    ManualTime time;
    FakeSystemAudio audio;
    AudioVisualizer visualizer{audio, time.scheduler};
    FakeCalendarStore calendarStore;
    CalendarController calendar{calendarStore, store.domain, time.scheduler, time.clock};
    FakeScreens screens;
    FakeSounds sounds;

    // Every stored preference, to see that the wheel wrote none.
    QVariantMap stored() const {
        QVariantMap values;
        for (const QString& key : store.domain.keys())
            values.insert(key, store.domain.object(key));
        return values;
    }
};

// One notch of a mouse wheel at `at` in the window, delivered as the window system
// delivers it: to the widget under the pointer, then up its parents until one takes it.
void turnWheel(QWidget& window, QPoint at, int notches) {
    for (int i = 0; i < std::abs(notches); ++i) {
        QWidget* under = window.childAt(at);
        ASSERT_NE(under, nullptr);
        const QPointF local = under->mapFrom(&window, at);
        QWheelEvent wheel(local, under->mapToGlobal(local), QPoint(),
                          QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(under, &wheel);
        settle();
    }
}

// The centre of `control` in its window, with the form scrolled so that it shows.
QPoint bringIntoView(SettingsForm& form, QWidget& control) {
    form.ensureWidgetVisible(&control, 0, 40);
    settle();
    return control.mapTo(control.window(), control.rect().center());
}

// The wheel's direction that the form can still scroll in.
int openDirection(const SettingsForm& form) {
    const QScrollBar* bar = form.verticalScrollBar();
    return bar->value() < bar->maximum() ? -1 : +1;
}

struct WheelCase {
    const char* name;
    std::function<void(AppSettings&)> prepare;
    std::function<QWidget*(WheelPanes&)> pane;
    std::function<QWidget*(QWidget&)> control;
};

const std::vector<WheelCase>& wheelCases() {
    static const std::vector<WheelCase> cases{
        {"hover delay",
         {},
         [](WheelPanes& p) { return new GeneralSettingsPane(p.settings, p.launchAtLogin, [] {}); },
         [](QWidget& pane) -> QWidget* {
             return static_cast<GeneralSettingsPane&>(pane).hoverDelay()->slider();
         }},
        {"close delay",
         {},
         [](WheelPanes& p) { return new GeneralSettingsPane(p.settings, p.launchAtLogin, [] {}); },
         [](QWidget& pane) -> QWidget* {
             return static_cast<GeneralSettingsPane&>(pane).closeDelay()->slider();
         }},
        {"glass clarity", [](AppSettings& s) { s.setLiquidGlass(true); },
         // Where the desktop draws glass, so that the slider is enabled.
         [](WheelPanes& p) { return new AppearanceSettingsPane(p.settings, nullptr, true); },
         [](QWidget& pane) -> QWidget* {
             return static_cast<AppearanceSettingsPane&>(pane).claritySlider();
         }},
        {"display's notch style",
         [](AppSettings& s) { s.setDisplayMode(DisplayMode::allDisplays); },
         [](WheelPanes& p) {
             p.screens.list = {FakeScreens::builtIn(1),
                               FakeScreens::external(2, Rect(1512, 0, 2560, 1440))};
             return new DisplaySettingsPane(p.settings, p.screens, [] {
                 return std::vector<ListedScreen>{
                     {1, "Built-in", QSizeF(1512, 982), true, true},
                     {2, "External", QSizeF(2560, 1440), false, false}};
             });
         },
         [](QWidget& pane) -> QWidget* {
             for (const auto& row : static_cast<DisplaySettingsPane&>(pane).displayRows())
                 if (row.stylePicker) return row.stylePicker;
             return nullptr;
         }},
        {"pause behaviour",
         {},
         [](WheelPanes& p) { return new MusicSettingsPane(p.settings, p.visualizer, false); },
         [](QWidget& pane) { return control(pane, "pauseBehavior"); }},
        {"meeting sound", [](AppSettings& s) { s.setMeetingAlerts(true); },
         [](WheelPanes& p) { return new CalendarSettingsPane(p.settings, p.calendar); },
         [](QWidget& pane) { return control(pane, "meetingSound"); }},
        {"timer sound",
         {},
         [](WheelPanes& p) { return new TimerSettingsPane(p.settings); },
         [](QWidget& pane) { return control(pane, "timerSoundName"); }},
        {"timer ring", [](AppSettings& s) { s.setTimerSoundName("Glass"); },
         [](WheelPanes& p) { return new TimerSettingsPane(p.settings); },
         [](QWidget& pane) { return control(pane, "timerRing"); }},
        {"Claude's done sound",
         {},
         [](WheelPanes& p) { return new CodingAgentsSettingsPane(p.settings); },
         [](QWidget& pane) { return control(pane, "claudeDoneSound"); }},
    };
    return cases;
}

// Gives `control` the focus with Tab from the window's start, as a keyboard user would.
bool tabTo(QWidget& window, QWidget& control) {
    if (QWidget* focused = window.focusWidget()) focused->clearFocus();
    for (int i = 0; i < 80 && !control.hasFocus(); ++i) {
        QWidget* from = window.focusWidget() ? window.focusWidget() : &window;
        QTest::keyClick(from, Qt::Key_Tab);
        settle();
    }
    return control.hasFocus();
}

// Turns the wheel over `control` until the store changes, one way and then the other
// (the control may stand at an end of its range).
bool wheelChanges(WheelPanes& p, SettingsForm& form, QWidget& control) {
    const QVariantMap before = p.stored();
    turnWheel(*control.window(), bringIntoView(form, control), -1);
    if (p.stored() != before) return true;
    turnWheel(*control.window(), bringIntoView(form, control), +1);
    return p.stored() != before;
}

} // namespace

TEST(PaneWheel, TheWheelScrollsThePaneUntilTheUserChoosesAControl) {
    for (const WheelCase& c : wheelCases()) {
        SCOPED_TRACE(c.name);
        WheelPanes p;
        if (c.prepare) c.prepare(p.settings);
        std::unique_ptr<QWidget> pane(c.pane(p));
        // Short enough that every pane scrolls.
        pane->resize(520, 180);
        pane->show();
        QApplication::setActiveWindow(pane.get());
        settle();
        auto* form = pane->findChild<SettingsForm*>();
        QWidget* control = c.control(*pane);
        ASSERT_TRUE(form && control);
        ASSERT_TRUE(control->isEnabled());
        ASSERT_GT(form->verticalScrollBar()->maximum(), 0);
        // The window focused its first control as it came up; that was not the user.
        if (QWidget* focused = pane->focusWidget()) focused->clearFocus();

        // Three notches with the pointer resting over the control: the form scrolls under
        // it and no setting changes; the wheel gives the control no focus either.
        const QPoint at = bringIntoView(*form, *control);
        const QVariantMap before = p.stored();
        const int scrolled = form->verticalScrollBar()->value();
        turnWheel(*pane, at, 3 * openDirection(*form));
        EXPECT_EQ(p.stored(), before);
        EXPECT_NE(form->verticalScrollBar()->value(), scrolled);
        EXPECT_FALSE(control->hasFocus());

        // Reached with Tab, it is the user's: the wheel changes it.
        ASSERT_TRUE(tabTo(*pane, *control));
        EXPECT_TRUE(wheelChanges(p, *form, *control));

        // Tabbed away from, it scrolls the form again.
        QTest::keyClick(control, Qt::Key_Tab);
        settle();
        ASSERT_FALSE(control->hasFocus());
        const QVariantMap afterTab = p.stored();
        const QPoint again = bringIntoView(*form, *control);
        const int at2 = form->verticalScrollBar()->value();
        turnWheel(*pane, again, openDirection(*form));
        EXPECT_EQ(p.stored(), afterTab);
        EXPECT_NE(form->verticalScrollBar()->value(), at2);

        // Clicked, it takes the wheel again (a pop-up's list is closed with Escape first).
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        settle();
        if (QWidget* popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup, Qt::Key_Escape);
            settle();
        }
        ASSERT_TRUE(control->hasFocus());
        EXPECT_TRUE(wheelChanges(p, *form, *control));
    }
}

// A control that the program focused (not the user) does not count as chosen.
TEST(PaneWheel, FocusGivenByTheProgramLeavesTheWheelToTheForm) {
    WheelPanes p;
    GeneralSettingsPane pane(p.settings, p.launchAtLogin, [] {});
    pane.resize(520, 180);
    pane.show();
    QApplication::setActiveWindow(&pane);
    settle();
    auto* form = pane.findChild<SettingsForm*>();
    QSlider* slider = pane.closeDelay()->slider();
    slider->setFocus(Qt::OtherFocusReason);
    settle();
    ASSERT_TRUE(slider->hasFocus());
    const QVariantMap before = p.stored();
    const QPoint at = bringIntoView(*form, *slider);
    const int scrolled = form->verticalScrollBar()->value();
    turnWheel(pane, at, openDirection(*form));
    EXPECT_EQ(p.stored(), before);
    EXPECT_NE(form->verticalScrollBar()->value(), scrolled);
}
