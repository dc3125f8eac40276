/*
 * Drives the general settings pane and its delay sliders the way a user, the rest of the app and
 * the desktop would, and checks that the controls and the settings store agree. GeneralFixture
 * wires a pane to a store, a fake login item service and a counter for the setup action. Most
 * checks write on one side and read on the other: a control's write is in the store at once, while
 * the controls are read after settle() when the store was written. The last test adds a private
 * D-Bus session whose tray watcher comes and goes under the pane.
 */
#include "core/AppSettings.h"
#include "platform/LaunchAtLogin.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeLoginItems.h"
#include "settings/PaneFixtures.h"
#include "settings/PaneTestSupport.h"
#include "settings/SettingsPane.h"
#include "settings/panes/DelaySlider.h"
#include "settings/panes/GeneralSettingsPane.h"
#include "platform/linux/SystemTrayHost.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <optional>

using namespace velmora;
using velmora::test::settle;
using Status = LaunchAtLogin::Status;

// A half millisecond rounds up: 0.0005 s is 0.5 ms and reads "1 ms", 0.0125 s is 12.5 ms and reads
// "13 ms", while 0.0004 s falls to "0 ms".
TEST(DelaySlider, ReadoutRoundsToWholeMillisecondsHalvesAwayFromZero) {
    // 0.05 * 7 is a hair above 0.35 in binary floating point, so it stands beside the literal 0.35
    // to show that the residue does not reach the text.
    const std::pair<double, const char*> cases[] = {
        {0, "0 ms"},        {0.35, "350 ms"},  {0.05 * 7, "350 ms"}, {0.12, "120 ms"},
        {0.0005, "1 ms"},   {0.0004, "0 ms"},  {0.6, "600 ms"},      {1, "1000 ms"},
        {0.1234, "123 ms"}, {0.0125, "13 ms"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(delayReadout(seconds), QString::fromUtf8(text)) << seconds;
}

// The slider counts whole steps from the lower bound: 0.6 / 0.05 gives 12 and 1 / 0.05 gives 20.
// The value in seconds is kept apart from the step, so a stored delay between two steps survives
// being shown.
TEST(DelaySlider, StepsCoverTheRangeAndAnOffGridValueReadsAsStoredUntilMoved) {
    struct Case {
        double lower, upper, step;
        int steps;
        const char* last;
    };
    for (const Case& c : {Case{0, 0.6, 0.05, 12, "600 ms"}, Case{0, 1, 0.05, 20, "1000 ms"}}) {
        DelaySlider slider(c.lower, c.upper, c.step);
        EXPECT_EQ(slider.slider()->minimum(), 0);
        EXPECT_EQ(slider.slider()->maximum(), c.steps);

        std::vector<double> written;
        QObject::connect(&slider, &DelaySlider::secondsChanged,
                         [&](double s) { written.push_back(s); });
        // 0.12 falls between step 2 (0.10) and step 3 (0.15). Readout and seconds() must both give
        // 0.12, not the value of a neighbouring step.
        slider.setSeconds(0.12);
        EXPECT_TRUE(written.empty()) << "setting the value from outside writes nothing back";
        EXPECT_EQ(slider.readout()->text(), QStringLiteral("120 ms"));
        EXPECT_DOUBLE_EQ(slider.seconds(), 0.12);

        // Moving the inner QSlider stands in for the user's hand, and this is what has to emit
        // secondsChanged.
        slider.slider()->setValue(7);
        // This has to be an ASSERT: calling back() on an empty vector would be undefined
        // behaviour.
        ASSERT_EQ(written.size(), 1u);
        // The comparison is exact on purpose. A plain 7 * 0.05 gives 0.35000000000000003, which is
        // not equal to 0.35, so the slider has to hand out the clean value.
        EXPECT_EQ(written.back(), 0.35) << "a step lands exactly on the grid";
        EXPECT_EQ(slider.readout()->text(), QStringLiteral("350 ms"));

        // The top step must give the upper bound itself, again compared exactly.
        slider.slider()->setValue(c.steps);
        EXPECT_EQ(written.back(), c.upper);
        EXPECT_EQ(slider.readout()->text(), QString::fromUtf8(c.last));
    }
}

namespace {

// Member order matters here: settings is built over domain, login over items, and the pane over
// settings and login. Destruction runs in reverse, so the pane goes before the objects it was
// given. The setup callback captures this, so a fixture must stay where it was built.
struct GeneralFixture {
    PreferenceDomain domain;
    AppSettings settings{domain};
    test::FakeLoginItems items;
    std::unique_ptr<LaunchAtLogin> login;
    int setups = 0;
    std::unique_ptr<GeneralSettingsPane> pane;

    explicit GeneralFixture(Status status = Status::notRegistered,
                            const TrayHost* tray = nullptr) {
        // The status goes into the fake before LaunchAtLogin and the pane are built over it, so it
        // is already there whenever they first ask. A tray passed in must outlive the fixture.
        items.current = status;
        login = std::make_unique<LaunchAtLogin>(items);
        pane = std::make_unique<GeneralSettingsPane>(
            settings, *login, [this] { ++setups; }, nullptr, tray);
        settle();
    }
};

} // namespace

// Checks both directions for each control: first the toggles in a loop, then the name and the
// delays from store to controls, and last from controls to store.
TEST(GeneralSettingsPane, ControlsFollowTheStoreAndWriteIt) {
    GeneralFixture f;
    GeneralSettingsPane& pane = *f.pane;
    AppSettings& s = f.settings;
    EXPECT_EQ(pane.nameField()->placeholderText(), QStringLiteral("None"));
    EXPECT_TRUE(pane.nameField()->text().isEmpty());

    // Pairs a checkbox with the getter and setter of the setting it stands for, so that one loop
    // can work from either side.
    struct Toggle {
        const char* name;
        QCheckBox* box;
        std::function<bool()> read;
        std::function<void(bool)> write;
    };
    const Toggle toggles[] = {
        {"menu bar icon", pane.menuBarIconToggle(), [&] { return s.showMenuBarIcon(); },
         [&](bool v) { s.setShowMenuBarIcon(v); }},
        {"open on hover", pane.openOnHoverToggle(), [&] { return s.openOnHover(); },
         [&](bool v) { s.setOpenOnHover(v); }},
        {"haptic", pane.hapticToggle(), [&] { return s.hapticFeedback(); },
         [&](bool v) { s.setHapticFeedback(v); }},
    };
    // Each round flips the setting twice, once through the store and once by a click, so it ends
    // where it began and later checks start from the defaults.
    for (const Toggle& t : toggles) {
        EXPECT_EQ(t.box->isChecked(), t.read()) << t.name;
        t.write(!t.read()); // from elsewhere: the menu, the setup
        settle();
        EXPECT_EQ(t.box->isChecked(), t.read()) << t.name;
        t.box->click(); // and back through the pane
        // There is no settle() between the click and this read: a click has to reach the store
        // immediately.
        EXPECT_EQ(t.read(), t.box->isChecked()) << t.name;
    }

    // Store to controls.
    s.setUserName(QStringLiteral("Ada"));
    // 0.12 lies between two slider steps, while 0.4 is exactly step 8, so both kinds of value are
    // shown.
    s.setHoverDelay(0.12);
    s.setCloseDelay(0.4);
    settle();
    EXPECT_EQ(pane.nameField()->text(), QStringLiteral("Ada"));
    EXPECT_EQ(pane.hoverDelay()->readout()->text(), QStringLiteral("120 ms"));
    EXPECT_EQ(pane.closeDelay()->readout()->text(), QStringLiteral("400 ms"));
    EXPECT_EQ(s.hoverDelay(), 0.12) << "showing an off-grid delay does not round the store";

    // Controls to store, each at once.
    pane.nameField()->clear();
    // Typing goes one key event per character. The key code is 0, so the line edit has just the
    // event's text to insert. After "Grace" the store must hold the whole name without an Enter or
    // a loss of focus.
    for (QChar c : QStringLiteral("Grace")) {
        pane.nameField()->setFocus();
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(pane.nameField(), &key);
    }
    EXPECT_EQ(s.userName(), QStringLiteral("Grace"));
    // Reads the raw key as well, which shows that the name went down to the preference domain and
    // not just into AppSettings.
    EXPECT_EQ(f.domain.string(QStringLiteral("userName")), QStringLiteral("Grace"));
    // Both sliders go to their top step: 12 * 0.05 is 0.6 s and 20 * 0.05 is 1.0 s.
    pane.hoverDelay()->slider()->setValue(12);
    pane.closeDelay()->slider()->setValue(20);
    EXPECT_EQ(s.hoverDelay(), 0.6);
    EXPECT_EQ(s.closeDelay(), 1.0);
    EXPECT_EQ(pane.hoverDelay()->slider()->maximum(), 12);
    EXPECT_EQ(pane.closeDelay()->slider()->maximum(), 20);
}

// The hover delay means something just while opening on hover is on, so its row follows that
// switch. The close delay row stays enabled, and the stored hover delay is kept for when the
// switch comes back on.
TEST(GeneralSettingsPane, HoverDelayRowIsDimmedWhileOpenOnHoverIsOff) {
    GeneralFixture f;
    f.settings.setHoverDelay(0.3);
    settle();
    EXPECT_TRUE(f.pane->hoverDelayRow()->isEnabled());
    f.pane->openOnHoverToggle()->click();
    settle();
    EXPECT_FALSE(f.settings.openOnHover());
    EXPECT_FALSE(f.pane->hoverDelayRow()->isEnabled());
    // The slider itself has to be disabled, not merely drawn dim, or it could still be dragged.
    EXPECT_FALSE(f.pane->hoverDelay()->slider()->isEnabled());
    EXPECT_EQ(f.settings.hoverDelay(), 0.3);
    EXPECT_TRUE(f.pane->closeDelayRow()->isEnabled());
    f.settings.setOpenOnHover(true);
    settle();
    EXPECT_TRUE(f.pane->hoverDelayRow()->isEnabled());
}

// Goes through the four statuses on fresh fixtures, then takes one fixture through a failed
// registration, a wait for approval and a successful second try. A login item that waits for
// approval counts as on.
TEST(GeneralSettingsPane, LaunchAtLoginShowsTheStatusHeldAndTheLastError) {
    struct Case {
        Status status;
        bool on;
        bool approval;
    };
    for (const Case& c :
         {Case{Status::notRegistered, false, false}, Case{Status::enabled, true, false},
          Case{Status::requiresApproval, true, true}, Case{Status::notFound, false, false}}) {
        GeneralFixture f(c.status);
        EXPECT_EQ(f.pane->launchAtLoginToggle()->isChecked(), c.on) << int(c.status);
        // isHidden() is used because the pane is not shown in this test: isVisible() would be
        // false for every child, whereas isHidden() tells whether the row itself was hidden.
        EXPECT_EQ(!f.pane->approvalRow()->isHidden(), c.approval) << int(c.status);
        // The autostart folder has no settings page: the approval row never offers one.
        EXPECT_TRUE(f.pane->openLoginItemsButton()->isHidden());
        EXPECT_TRUE(f.pane->errorRow()->isHidden());
    }

    GeneralFixture f;
    // A failed attempt springs back to off and shows the failure in red, verbatim.
    f.items.failure = QStringLiteral("Could not write ~/.config/autostart/velmora.desktop");
    // The failure has to be in the fake before this click, since the click makes the registration
    // attempt at once.
    f.pane->launchAtLoginToggle()->click();
    // calls records what was asked for, true for register and false for unregister. The failed
    // attempt is in the list too.
    EXPECT_EQ(f.items.calls, QList<bool>{true});
    // Checked before and after settle(): the switch must already be off when the click returns,
    // and handling the pending events must not turn it on again.
    EXPECT_FALSE(f.pane->launchAtLoginToggle()->isChecked());
    settle();
    EXPECT_FALSE(f.pane->launchAtLoginToggle()->isChecked());
    EXPECT_FALSE(f.pane->errorRow()->isHidden());
    EXPECT_EQ(f.pane->errorText()->text(), *f.items.failure);
    const QColor shown = f.pane->errorText()->palette().color(QPalette::WindowText);
    // The bounds accept a range of reds without fixing one shade. Pure red (1.0, 0.0) passes,
    // while an orange with green at 0.65 fails the second check.
    EXPECT_GT(shown.redF(), 0.9);
    EXPECT_LT(shown.greenF(), 0.4);

    // Approval and error can show together; each goes on its own.
    f.login->setStatus(Status::requiresApproval);
    settle();
    EXPECT_FALSE(f.pane->approvalRow()->isHidden());
    EXPECT_FALSE(f.pane->errorRow()->isHidden());
    EXPECT_TRUE(f.pane->launchAtLoginToggle()->isChecked());
    f.items.failure.reset();
    // Set before the clicks, so that the second registration ends as enabled. That is what lets
    // the approval row go away.
    f.items.afterRegister = Status::enabled;
    f.pane->launchAtLoginToggle()->click(); // off: unregisters
    f.pane->launchAtLoginToggle()->click(); // on again
    settle();
    // The list covers the whole test: the failed attempt, then the click that turned the item off,
    // then the one that turned it on.
    EXPECT_EQ(f.items.calls, (QList<bool>{true, false, true}));
    EXPECT_TRUE(f.pane->launchAtLoginToggle()->isChecked());
    EXPECT_TRUE(f.pane->errorRow()->isHidden());
    EXPECT_TRUE(f.pane->approvalRow()->isHidden());
}

// Opens the confirmation twice, cancelling it first and accepting it second. The name and the
// login item must come through a confirmed reset untouched.
TEST(GeneralSettingsPane, ResetAsksFirstAndKeepsNameAndLoginItem) {
    GeneralFixture f(Status::enabled);
    AppSettings& s = f.settings;
    s.setUserName(QStringLiteral("Ada"));
    // These three values differ from the defaults of 0.12, 0.09 and true, so both an unwanted
    // reset and a missing one would show.
    s.setHoverDelay(0.5);
    s.setCloseDelay(0.8);
    s.setShowMenuBarIcon(false);
    settle();
    EXPECT_FALSE(f.pane->confirmsReset());

    // Cancel changes nothing.
    f.pane->resetButton()->click();
    // Stops the test here if no dialog came up, because the pointer taken next is dereferenced.
    ASSERT_TRUE(f.pane->confirmsReset());
    QMessageBox* dialog = f.pane->resetConfirmation();
    EXPECT_EQ(dialog->text(), QStringLiteral("Reset all settings to their defaults?"));
    // Wide enough for the frame to show the whole question as its title.
    EXPECT_EQ(dialog->windowTitle(), dialog->text());
    settle();
    // The title is measured in a bold copy of the dialog's font, since bold text runs wider, and
    // the dialog must exceed that by at least 96 pixels.
    QFont bold = dialog->font();
    bold.setBold(true);
    EXPECT_GE(dialog->width(), QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 96);
    f.pane->resetButton()->click(); // a second click opens no second dialog
    EXPECT_EQ(f.pane->resetConfirmation(), dialog);
    dialog->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_FALSE(f.pane->confirmsReset());
    EXPECT_EQ(s.hoverDelay(), 0.5);
    EXPECT_FALSE(s.showMenuBarIcon());

    f.pane->resetButton()->click();
    // The pointer is fetched again: the dialog that was cancelled may no longer exist.
    dialog = f.pane->resetConfirmation();
    ASSERT_NE(dialog, nullptr);
    QAbstractButton* reset = nullptr;
    // The button is looked up by its role, so a wrong label fails in the text check below and not
    // in the search.
    for (QAbstractButton* b : dialog->buttons())
        if (dialog->buttonRole(b) == QMessageBox::DestructiveRole) reset = b;
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("Reset"));
    reset->click();
    settle();
    EXPECT_FALSE(f.pane->confirmsReset());
    EXPECT_EQ(s.hoverDelay(), 0.12);
    // 0.09 is another default off the 0.05 grid, and the readout must give it as "90 ms".
    EXPECT_EQ(s.closeDelay(), 0.09);
    EXPECT_TRUE(s.showMenuBarIcon());
    EXPECT_EQ(f.pane->hoverDelay()->readout()->text(), QStringLiteral("120 ms"));
    EXPECT_EQ(f.pane->closeDelay()->readout()->text(), QStringLiteral("90 ms"));
    EXPECT_TRUE(f.pane->menuBarIconToggle()->isChecked());
    EXPECT_EQ(f.pane->nameField()->text(), QStringLiteral("Ada"));
    EXPECT_TRUE(f.pane->launchAtLoginToggle()->isChecked());
    // The toggle alone would not prove that the login item was left alone. An empty list shows
    // that reset neither registered nor unregistered anything.
    EXPECT_TRUE(f.items.calls.isEmpty());
}

// The pane knows the setup as a callback, which in the fixture just adds one to setups.
TEST(GeneralSettingsPane, ShowSetupAgainRunsTheActionOncePerClick) {
    GeneralFixture f;
    f.pane->showSetupButton()->click();
    EXPECT_EQ(f.setups, 1);
    f.pane->showSetupButton()->click();
    EXPECT_EQ(f.setups, 2);
}

// Puts the approval row, the error row and the dimmed hover delay into one picture. The error is
// set directly on the login object, so no failed click is needed.
TEST(GeneralSettingsPane, Render) {
    GeneralFixture f(Status::requiresApproval);
    f.login->setLastError(QStringLiteral("The autostart folder is not writable"));
    f.settings.setOpenOnHover(false);
    settle();
    const QImage image = test::renderPane(*f.pane, QStringLiteral("general"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(f.pane->hoverPreviewRow()->height(), 130);
    // contentsRect() is the parent's area inside its margins, so equal widths mean that the layout
    // adds no inset around the row.
    EXPECT_EQ(f.pane->hoverPreviewRow()->width(),
              f.pane->hoverPreviewRow()->parentWidget()->contentsRect().width())
        << "the demonstration's row runs edge to edge";
    // The hover slider at its full width beside the dimmed label.
    EXPECT_EQ(f.pane->hoverDelay()->slider()->width(), 220);
    test::renderPane(*f.pane, QStringLiteral("general-whole"), 1000);
    // The platform has no haptics: the switch is not offered.
    EXPECT_TRUE(f.pane->hapticRow()->isHidden());
    EXPECT_FALSE(test::visibleTexts(*f.pane).contains("Haptic feedback when opening"));
}

// With the tray icon on and no tray on the desktop to show it, the pane says so, once, above
// the footer that says how to get back here; it follows a panel's tray (a status notifier
// watcher on the bus) as it starts and quits, and counts a watcher only while it has a host.
TEST(GeneralSettingsPane, SaysWhileNoTrayShowsTheIcon) {
    // A bus of its own with no services on it keeps the tray of the desktop that runs the tests
    // from answering.
    test::PrivateBus session(test::PrivateBus::Kind::session, test::PrivateBus::Services::none);
    ASSERT_TRUE(session.isRunning());
    // The bus alone: no X tray comes into it.
    const QByteArray display = qgetenv("DISPLAY");
    // DISPLAY is gone just while the tray host is built and is put back right after, since the
    // environment belongs to the whole process. A variable that was unset or empty stays unset.
    qunsetenv("DISPLAY");
    // Declared before the fixture so that it outlives the pane, which is given its address.
    SystemTrayHost tray(session.connect());
    if (!display.isEmpty()) qputenv("DISPLAY", display);
    GeneralFixture f(Status::notRegistered, &tray);
    // The note depends on the icon being switched on, so the test stops if that default does not
    // hold.
    ASSERT_TRUE(f.settings.showMenuBarIcon());
    f.pane->resize(520, 900);
    f.pane->show();
    settle();
    // Settles before looking, so each poll by waitUntil() sees the pane after pending bus and
    // paint events.
    const auto noted = [&] {
        settle();
        return test::shows(f.pane->noTrayRow(), *f.pane);
    };
    EXPECT_TRUE(noted());
    const QStringList texts = test::visibleTexts(*f.pane);
    EXPECT_TRUE(texts.contains("Nothing on this desktop shows tray icons now."));
    // The phrase must be found in exactly one visible text, so the note may not repeat what the
    // footer says. A failure prints all the texts.
    EXPECT_EQ(texts.filter("get back here").size(), 1) << qPrintable(texts.join('\n'));
    test::renderPane(*f.pane, QStringLiteral("general-no-tray"));

    // A watcher that a program left on the bus without a host shows nothing.
    std::optional<test::FakeStatusNotifierWatcher> watcher;
    // The watcher sits in an optional so that it can be destroyed in the middle of the test, as
    // when a panel quits.
    watcher.emplace(session.connect(), 0);
    // This wait is meant to run out: the note must still be there after a full second. The waits
    // below end as soon as their condition holds and allow up to 5 seconds.
    EXPECT_FALSE(test::waitUntil([&] { return !noted(); }, 1000)) << "a watcher without a host";
    watcher->setHosts(1);
    EXPECT_TRUE(test::waitUntil([&] { return !noted(); }, 5000)) << "the panel shows it";
    watcher->setHosts(0);
    EXPECT_TRUE(test::waitUntil(noted, 5000)) << "the panel's host went";
    // The host comes back first, so that losing the watcher next is a change from a working tray
    // to none.
    watcher->setHosts(1);
    EXPECT_TRUE(test::waitUntil([&] { return !noted(); }, 5000));
    watcher.reset();
    EXPECT_TRUE(test::waitUntil(noted, 5000)) << "the panel quit";
    // With the icon off, nothing is missing.
    f.pane->menuBarIconToggle()->click();
    settle();
    EXPECT_FALSE(f.settings.showMenuBarIcon());
    // The bus has no watcher at this point, so it is the switch alone that takes the note away.
    EXPECT_FALSE(test::shows(f.pane->noTrayRow(), *f.pane));
}
