// The setup's frame in a scene on manual time: the footer of every step, walking forward
// and back through all twelve steps with the pages sliding the right way, the choices
// written as they are made, and the ways out.
#include "SetupViewFixture.h"
#include "agents/AgentHooks.h"
#include "setup/SetupAccessStep.h"
#include "support/AccessibleTree.h"
#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"
#include "ui/SystemColors.h"
#include "ui/TransitionHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace velmora;
using namespace velmora::test;
using Step = SetupModel::Step;
using Style = SetupButton::Style;

namespace {

// How far the page on screen sits to the right of its place (its centre, so that the
// blur-replace's scaling does not count).
double shift(SetupView* view) {
    QGraphicsItem* page = view->page();
    const QPointF centre = page->boundingRect().center();
    return page->mapToItem(view->pages(), centre).x() - centre.x();
}

QStringList labels(const SetupFooter& footer) {
    QStringList list{footer.leading.label};
    for (const auto& b : footer.primary)
        list << b.label;
    return list;
}

class SetupFrameTest : public SetupViewTest {
protected:
    SetupView* show(Step step) {
        model = makeModel(step);
        view = new SetupView(model, services, false);
        scene.addItem(view);
        view->setPos(20, 20);
        settle();
        return view;
    }
    void press(const QString& label) {
        SetupButton* button = view->footerButton(label);
        ASSERT_NE(button, nullptr) << label.toStdString();
        button->click();
        settle();
    }

    // A key as the window system delivers it: a press, then its release, each with its
    // time (a later one than the key before).
    void type(int code, Qt::KeyboardModifiers modifiers = {}) {
        sendKey(QEvent::KeyPress, code, modifiers, keyTime += 90);
        sendKey(QEvent::KeyRelease, code, modifiers, keyTime += 60);
        settle();
    }
    void sendKey(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers, quint64 at,
                 bool flaggedRepeat = false) {
        QKeyEvent key(type, code, modifiers, 36, 0, 0, QString(), flaggedRepeat);
        key.setTimestamp(at);
        QCoreApplication::sendEvent(&scene, &key);
        processPostedEvents();
    }
    // Holds the key down for `ms`: after X's repeat delay (660 ms) it repeats 25 times a
    // second, each repeat a release and a press of one timestamp; `flagged` tells which of
    // them Qt marks as repeats (under load, not all).
    void hold(int code, int ms, const std::function<bool(int)>& flagged) {
        const quint64 start = keyTime += 90;
        sendKey(QEvent::KeyPress, code, {}, start);
        int n = 0;
        for (quint64 at = start + 660; at < start + quint64(ms); at += 40, ++n) {
            sendKey(QEvent::KeyRelease, code, {}, at, flagged(n));
            sendKey(QEvent::KeyPress, code, {}, at, flagged(n));
            // The steps move on the next turn, and their pages slide in meanwhile.
            if (n % 5 == 0) settle(0.2);
        }
        sendKey(QEvent::KeyRelease, code, {}, keyTime = start + quint64(ms));
        settle();
    }
    QString focusedLabel() const {
        QGraphicsItem* item = scene.focusItem();
        if (auto* button = dynamic_cast<SetupButton*>(item)) return button->label();
        return item == view ? "setup" : "other";
    }

    std::shared_ptr<SetupModel> model;
    SetupView* view = nullptr;
    quint64 keyTime = 1000;
};

} // namespace

TEST(SetupFooterTable, EachStepHasItsButtons) {
    const struct {
        Step step;
        bool agents, missing;
        QStringList labels;
    } cases[] = {
        {Step::welcome, false, false, {"Set Up Later", "Get Started"}},
        {Step::name, false, false, {"Back", "Continue"}},
        {Step::look, false, false, {"Back", "Continue"}},
        {Step::calendar, false, false, {"Back", "Not Now", "Turn On"}},
        {Step::status, false, false, {"Back", "Not Now", "Turn On"}},
        {Step::keys, false, false, {"Back", "Continue"}},
        {Step::agents, false, false, {"Back", "Skip"}},
        {Step::agents, true, false, {"Back", "Continue"}},
        {Step::access, false, true, {"Back", "Skip for Now"}},
        {Step::access, false, false, {"Back", "Continue"}},
        {Step::done, false, false, {"Back", "Done"}},
    };
    for (const auto& c : cases) {
        const auto footer = SetupFooter::at(c.step, c.agents, c.missing);
        EXPECT_EQ(labels(footer), c.labels) << toRaw(c.step).toStdString();
        // Skip-like labels are translucent; the main action is white.
        for (const auto& b : footer.primary) {
            const bool light =
                b.label == "Skip" || b.label == "Skip for Now" || b.label == "Not Now";
            EXPECT_EQ(b.style, light ? Style::secondary : Style::primary) << b.label.toStdString();
        }
        EXPECT_EQ(footer.leading.style, Style::quiet);
    }
    EXPECT_EQ(SetupFooter::at(Step::welcome, false, false).leading.action,
              FooterAction::setUpLater);
    EXPECT_EQ(SetupFooter::at(Step::done, false, false).primary[0].action, FooterAction::finish);
}

TEST(SetupDots, OpacityAndSpokenLabel) {
    EXPECT_EQ(SetupView::dotsAccessibilityLabel(Step::welcome), "Step 1 of 12");
    EXPECT_EQ(SetupView::dotsAccessibilityLabel(Step::done), "Step 12 of 12");
    EXPECT_DOUBLE_EQ(SetupView::dotOpacity(0, 3), 0.55);
    EXPECT_DOUBLE_EQ(SetupView::dotOpacity(3, 3), 0.22);
    EXPECT_DOUBLE_EQ(SetupView::dotOpacity(7, 3), 0.22);
}

TEST_F(SetupFrameTest, SetUpLaterEndsTheSetupAndLeavesTheLoginItemAlone) {
    show(Step::welcome);
    model->setOpensAtLogin(true);
    ASSERT_FALSE(launchAtLogin.isEnabled());
    press("Set Up Later");
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(launchAtLogin.isEnabled());
    EXPECT_TRUE(loginItems.calls.isEmpty());
}

// The setup by keyboard alone: Tab reaches the step's default button, then its controls
// and the footer's other buttons, Shift+Tab goes back, Space presses the focused control
// and Return the default button, and the control Tab reached wears its ring (a click's
// focus does not).
TEST_F(SetupFrameTest, TheKeyboardAloneWalksTheSetup) {
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    show(Step::welcome);
    const auto key = [this](int code, Qt::KeyboardModifiers modifiers = {}) {
        type(code, modifiers);
    };
    const auto focused = [this]() -> QString {
        QGraphicsItem* item = scene.focusItem();
        if (auto* button = dynamic_cast<SetupButton*>(item)) return button->label();
        if (dynamic_cast<SetupChoice*>(item)) return "choice";
        if (dynamic_cast<SetupSwitchRow*>(item)) return "switch";
        if (dynamic_cast<NameField*>(item)) return "field";
        return item == view ? "setup" : "other";
    };
    EXPECT_EQ(focused(), "setup");
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "Get Started") << "the default first";
    EXPECT_TRUE(view->footerButton("Get Started")->showsFocusRing());
    shot("get-started-focused", {0, 0, 520, 340});
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "Set Up Later");
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "Get Started") << "round again";
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "Set Up Later");
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "Get Started");
    // Return presses the button the keyboard brought the focus to.
    key(Qt::Key_Return);
    ASSERT_EQ(model->step(), Step::name);
    EXPECT_EQ(finished, 0);

    // The name field takes the keys; Tab leaves it for the footer.
    settle(0.5);
    EXPECT_EQ(focused(), "field");
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "Back");
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "Continue");
    key(Qt::Key_Space);
    ASSERT_EQ(model->step(), Step::look);

    // The design cards, then the footer; Space picks a card.
    settings.setNotchDesign(NotchDesign::island);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "choice");
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "choice");
    key(Qt::Key_Space);
    EXPECT_EQ(settings.notchDesign(), NotchDesign::notch);
    // Continue still has the focus from the page before, and Return moves on.
    view->footerButton("Continue")->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(view->footerButton("Continue")->showsFocusRing()) << "a click's focus";
    key(Qt::Key_Return);
    ASSERT_EQ(model->step(), Step::calendar);
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Return);
    ASSERT_EQ(model->step(), Step::keys);

    // The keys step's switch: Tab reaches it first, Space flips it.
    ASSERT_TRUE(settings.replaceSystemHUD());
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "switch");
    shot("switch-focused", {0, 0, 520, 340});
    key(Qt::Key_Space);
    EXPECT_FALSE(settings.replaceSystemHUD());
}

// Tab then Space on the first step goes on into the setup: the way out comes last.
TEST_F(SetupFrameTest, TabThenSpaceStartsTheSetupRatherThanEndingIt) {
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    show(Step::welcome);
    for (int code : {int(Qt::Key_Tab), int(Qt::Key_Space)}) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene, &press);
        settle();
    }
    EXPECT_EQ(model->step(), Step::name);
    EXPECT_EQ(finished, 0);
}

// Return and Enter press each step's default button where no button has the keyboard's
// focus: its main action, or the button that moves on where that is the only one.
TEST_F(SetupFrameTest, ReturnPressesTheStepsDefaultButton) {
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    const struct {
        Step step;
        const char* label;
        Step after;
    } cases[] = {
        {Step::welcome, "Get Started", Step::name}, {Step::look, "Continue", Step::calendar},
        {Step::timer, "Turn On", Step::shelf},      {Step::keys, "Continue", Step::agents},
        {Step::agents, "Skip", Step::access},
    };
    settings.setTimerPage(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(toRaw(c.step).toStdString());
        show(c.step);
        EXPECT_EQ(view->defaultButton()->label(), c.label);
        // A press Qt flags as a repeat belongs to a key held since before.
        sendKey(QEvent::KeyPress, Qt::Key_Return, {}, keyTime += 100, true);
        settle();
        EXPECT_EQ(model->step(), c.step) << "a repeat of a held key";
        sendKey(QEvent::KeyRelease, Qt::Key_Return, {}, keyTime += 100);
        type(Qt::Key_Return);
        EXPECT_EQ(model->step(), c.after);
        scene.removeItem(view);
        delete view;
    }
    EXPECT_TRUE(settings.timerPage()) << "Turn On";

    show(Step::done);
    type(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(finished, 1);
}

// A held Return is one press however long it is held, whichever of X's repeats (release
// and press pairs of one timestamp) Qt flags: none, every other one, or all.
TEST_F(SetupFrameTest, AHeldReturnMovesOneStep) {
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    const std::vector<std::pair<const char*, std::function<bool(int)>>> flags{
        {"none flagged", [](int) { return false; }},
        {"some flagged", [](int n) { return n % 2 == 1; }},
        {"all flagged", [](int) { return true; }},
    };
    for (const auto& [name, flagged] : flags) {
        SCOPED_TRACE(name);
        show(Step::welcome);
        hold(Qt::Key_Return, 3000, flagged);
        EXPECT_EQ(model->step(), Step::name);
        EXPECT_EQ(finished, 0);
        // Held on the name field, Return moves on once too.
        settle(0.5);
        hold(Qt::Key_Return, 1500, flagged);
        EXPECT_EQ(model->step(), Step::look);
        // Space held on the focused default presses it once.
        view->defaultButton()->setFocus(Qt::TabFocusReason);
        hold(Qt::Key_Space, 2000, flagged);
        EXPECT_EQ(model->step(), Step::calendar);
        // Two quick presses are two presses.
        type(Qt::Key_Return);
        type(Qt::Key_Return);
        EXPECT_EQ(model->step(), Step::shelf);
        scene.removeItem(view);
        delete view;
    }
}

// Return presses the button that wears the keyboard's ring, as on the desktop; a focus a
// click gave shows no ring, and Return then takes the default.
TEST_F(SetupFrameTest, ReturnPressesTheButtonTheKeyboardFocused) {
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    show(Step::calendar);
    ASSERT_TRUE(settings.calendarPage());
    // Tab reaches the default first, then the page's controls, then Not Now.
    for (int i = 0; i < 8 && focusedLabel() != "Not Now"; ++i)
        type(Qt::Key_Tab);
    ASSERT_EQ(focusedLabel(), "Not Now");
    shot("not-now-focused", {0, 0, 520, 340});
    type(Qt::Key_Return);
    EXPECT_EQ(model->step(), Step::timer);
    EXPECT_FALSE(settings.calendarPage()) << "Not Now, not the default";
    EXPECT_FALSE(settings.meetingAlerts());

    // The ring stays on the button the next step shows there.
    ASSERT_EQ(focusedLabel(), "Not Now");
    view->footerButton("Not Now")->clearFocus();
    view->footerButton("Not Now")->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(view->footerButton("Not Now")->showsFocusRing());
    type(Qt::Key_Return);
    EXPECT_EQ(model->step(), Step::shelf);
    EXPECT_TRUE(settings.timerPage()) << "the default, Turn On";

    // Back, by the keyboard: Shift+Tab from the default's ring goes round to Back.
    view->defaultButton()->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focusedLabel(), "Back");
    type(Qt::Key_Return);
    EXPECT_EQ(model->step(), Step::timer);
}

// A click beside the step, on nothing that takes the focus, leaves the keyboard with the
// setup at once: the keys typed right after it come in the same batch of window events,
// with no turn of the loop between, and reach it (Tab brings the ring to the default,
// Return presses it), whether the setup or one of its controls had the focus before.
TEST_F(SetupFrameTest, KeysRightAfterAClickBesideTheStepReachTheSetup) {
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    show(Step::welcome);
    ASSERT_EQ(scene.focusItem(), view);
    const auto clickBesideThenKey = [&](int code) {
        for (QEvent::Type type :
             {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
            QGraphicsSceneMouseEvent click(type);
            click.setScenePos(QPointF(5, 100)); // left of the column
            click.setButton(Qt::LeftButton);
            click.setButtons(type == QEvent::GraphicsSceneMousePress ? Qt::LeftButton
                                                                     : Qt::NoButton);
            QCoreApplication::sendEvent(&scene, &click);
        }
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene, &press);
        settle();
    };
    clickBesideThenKey(Qt::Key_Tab);
    ASSERT_EQ(focusedLabel(), "Get Started");
    EXPECT_TRUE(view->defaultButton()->showsFocusRing());
    clickBesideThenKey(Qt::Key_Return);
    EXPECT_EQ(model->step(), Step::name);
}

TEST_F(SetupFrameTest, WalksEveryStepForwardAndBackWithTheColumnSizeAndPageDirection) {
    accessibility.trusted = false; // the keys are held elsewhere: the access step skips
    show(Step::welcome);
    shot("welcome", {0, 0, 520, 340});
    // Forward: the new page comes in from the right.
    const std::vector<std::pair<QString, Step>> forward{
        {"Get Started", Step::name}, {"Continue", Step::look},    {"Continue", Step::calendar},
        {"Turn On", Step::timer},    {"Not Now", Step::shelf},    {"Turn On", Step::lyrics},
        {"Turn On", Step::status},   {"Not Now", Step::keys},     {"Continue", Step::agents},
        {"Skip", Step::access},      {"Skip for Now", Step::done}};
    for (const auto& [label, expected] : forward) {
        SCOPED_TRACE(label.toStdString());
        SetupButton* button = view->footerButton(label);
        ASSERT_NE(button, nullptr);
        button->click();
        processPostedEvents();
        ASSERT_EQ(model->step(), expected);
        time.advance(0.05);
        // Part of the way in, the arriving page still sits to the right of its place.
        EXPECT_GT(shift(view), 0.5);
        settle();
        // The access step holds three cards (no Bluetooth: the status step was declined),
        // a card's room less than its full height.
        EXPECT_EQ(view->size(), expected == Step::access ? QSizeF(480, 248)
                                                         : SetupView::stepSize(expected));
        shot(toRaw(expected), {0, 0, 520, 340});
    }
    // The answers of the feature steps are stored.
    EXPECT_TRUE(settings.calendarPage());
    EXPECT_TRUE(settings.meetingAlerts());
    EXPECT_FALSE(settings.timerPage());
    EXPECT_TRUE(settings.shelfPage());
    EXPECT_TRUE(settings.lyricsEnabled());
    EXPECT_TRUE(settings.lyricsVisible());
    EXPECT_FALSE(settings.chargingActivity());
    EXPECT_FALSE(settings.deviceActivity());
    EXPECT_FALSE(settings.agentsPage());
    EXPECT_FALSE(settings.replaceSystemHUD()); // left without the keys

    // Back: the arriving page comes in from the left, one step at a time.
    for (int i = int(Step::done); i > int(Step::welcome); --i) {
        SCOPED_TRACE(i);
        press("Back");
        time.advance(0.0);
        processPostedEvents();
        EXPECT_EQ(model->step(), Step(i - 1));
        EXPECT_TRUE(model->isGoingBack());
        settle();
    }
    EXPECT_EQ(view->footerButton("Back"), nullptr);
    EXPECT_NE(view->footerButton("Set Up Later"), nullptr);
}

TEST_F(SetupFrameTest, GoingBackSlidesTheNewPageInFromTheLeft) {
    show(Step::timer);
    view->footerButton("Back")->click();
    processPostedEvents();
    processPostedEvents();
    ASSERT_EQ(model->step(), Step::calendar);
    time.advance(0.05);
    EXPECT_LT(shift(view), -0.5);
    shot("going-back-early", {0, 0, 520, 340});
    time.advance(0.1);
    shot("going-back-midway", {0, 0, 520, 340});
}

TEST_F(SetupFrameTest, ReduceMotionCrossFadesInPlace) {
    parts.accessibility.setReduceMotion(true);
    show(Step::name);
    view->footerButton("Continue")->click();
    processPostedEvents();
    time.advance(0.1);
    EXPECT_NEAR(shift(view), 0, 1e-6);
    const auto* fade = static_cast<LayerEffect*>(view->page()->parentItem()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(fade->opacity(), 1);
    // The size eases over 0.2 s.
    EXPECT_GT(view->size().width(), 400);
    EXPECT_LT(view->size().width(), 440);
    time.advance(0.11);
    EXPECT_EQ(view->size(), QSizeF(440, 220));
}

TEST_F(SetupFrameTest, DoneFinishesAndAppliesTheLoginChoice) {
    show(Step::done);
    ASSERT_TRUE(model->opensAtLogin());
    const QImage image = shot("done", {0, 0, 520, 340});
    // The last slot of the dots is the bright one, the first eleven half-bright.
    const QRectF dots = view->dotsRect().translated(20, 20);
    EXPECT_GT(countPixels(image, {dots.right() - 12, dots.top(), 12, 4}, brighterThan(230)), 8);
    EXPECT_EQ(countPixels(image, {dots.left(), dots.top(), 30, 4}, brighterThan(230)), 0);
    EXPECT_GT(countPixels(image, {dots.left(), dots.top(), 30, 4}, brighterThan(100)), 4);
    press("Done");
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(launchAtLogin.isEnabled());
}

TEST_F(SetupFrameTest, TheStepDotsKeepClearOfTheFooterButtons) {
    for (int i = int(Step::welcome); i <= int(Step::done); ++i) {
        const Step step = Step(i);
        SCOPED_TRACE(toRaw(step).toStdString());
        show(step);
        settle();
        const QRectF dots = view->dotsRect();
        for (SetupButton* button : view->footerButtons()) {
            if (!button->isVisible()) continue;
            const QRectF frame = button->mapRectToParent(button->boundingRect());
            EXPECT_TRUE(frame.right() + 8 <= dots.left() || dots.right() + 8 <= frame.left())
                << button->label().toStdString() << " meets the dots";
        }
        scene.removeItem(view);
        delete view;
        view = nullptr;
    }
}

TEST_F(SetupFrameTest, TheFirstStepsDotIsTheBrightOne) {
    show(Step::welcome);
    const QImage image = shot("dots-first", {0, 0, 520, 340});
    const QRectF dots = view->dotsRect().translated(20, 20);
    EXPECT_GT(countPixels(image, {dots.left(), dots.top(), 12, 4}, brighterThan(230)), 8);
    EXPECT_EQ(
        countPixels(image, {dots.left() + 16, dots.top(), dots.width() - 16, 4}, brighterThan(230)),
        0);
}

TEST_F(SetupFrameTest, TheAgentsAndAccessButtonsFollowTheirState) {
    show(Step::access);
    settings.setReplaceSystemHUD(true);
    accessibility.trusted = false;
    settle(0.6);
    EXPECT_NE(view->footerButton("Skip for Now"), nullptr);
    accessibility.trusted = true;
    settings.setCalendarPage(false);
    settings.setMeetingAlerts(false);
    settings.setCalendarEnabled(false);
    settings.setDeviceActivity(false);
    settings.setLiveVisualizer(false);
    settle(0.6);
    // The visualizer never keeps it on Skip for Now.
    EXPECT_NE(view->footerButton("Continue"), nullptr);
    EXPECT_EQ(view->footerButton("Skip for Now"), nullptr);
}

// The access step is as tall as its cards: whichever of them the chosen features ask for,
// the last card stands as far above the footer as with all four, less than a card's height,
// never over an empty band where a card would be.
TEST_F(SetupFrameTest, TheAccessStepIsAsTallAsItsCards) {
    show(Step::access);
    const struct {
        const char* name;
        std::function<void()> choose;
        double height;
    } cases[] = {
        {"four", [] {}, 300},
        {"three", [&] { settings.setDeviceActivity(false); }, 248},
        {"two",
         [&] {
             settings.setCalendarPage(false);
             settings.setMeetingAlerts(false);
             settings.setCalendarEnabled(false);
         },
         196},
        {"one", [&] { settings.setReplaceSystemHUD(false); }, 144},
    };
    std::optional<double> fullBand;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.choose();
        settle();
        EXPECT_EQ(view->size(), QSizeF(480, c.height));
        const QRectF column(view->scenePos(), view->size());
        const QImage image = shot(QStringLiteral("access-%1-cards").arg(c.name), column);
        // From the footer's top upwards, the rows where nothing is drawn.
        const double footerTop = view->footerButtons().front()->sceneBoundingRect().top();
        int row = int((footerTop - column.top()) * 2) - 1;
        const auto drawn = [&](int y) {
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 10) return true;
            return false;
        };
        while (row > 0 && !drawn(row))
            --row;
        const double band = (footerTop - column.top()) - (row + 1) / 2.0;
        EXPECT_LT(band, AccessStep::cardHeight);
        if (!fullBand) fullBand = band;
        EXPECT_NEAR(band, *fullBand, 1);
    }
}

// Each page as a screen reader meets it: the words a sighted user reads, every control
// with its role, state and action, the step dots as one element, and no demo.
TEST_F(SetupFrameTest, EachPageReadsAsItsWordsAndControls) {
    settings.setShelfPage(false);
    settings.setNotchDesign(NotchDesign::island);
    const QString footer = "Button 'Back' [Press]\n";
    const struct {
        Step step;
        QString tree;
    } pages[] = {
        {Step::welcome,
         "StaticText 'Step 1 of 12'\n"
         "Graphic 'hello'\n"
         "Heading 'Welcome to Velmora'\n"
         "StaticText 'Let's set up your notch, right here in it. It takes a minute.'\n"
         "Button 'Set Up Later' [Press]\n"
         "Button 'Get Started' [Press]"},
        {Step::name, "StaticText 'Step 2 of 12'\n"
                     "Heading 'What's your name?'\n"
                     "StaticText 'The notch says hello to you each time it starts.'\n"
                     "EditableText 'Your name' = Ada\n"
                     "StaticText 'It stays on this computer.'\n" +
                         footer + "Button 'Continue' [Press]"},
        {Step::look, "StaticText 'Step 3 of 12'\n"
                     "Heading 'Notch or Dynamic Island?'\n"
                     "StaticText 'This notch changes as you choose.'\n"
                     "Button 'Notch' [Press]\n"
                     "Button 'Dynamic Island' [Press] {selected}\n" +
                         footer + "Button 'Continue' [Press]"},
        // The demo is skipped.
        {Step::timer, "StaticText 'Step 5 of 12'\n"
                      "Heading 'A timer you turn like a dial'\n"
                      "StaticText 'Turn it with two fingers or the mouse wheel in the open notch. "
                      "Closed, the notch shows the time left.'\n" +
                          footer + "Button 'Not Now' [Press]\nButton 'Turn On' [Press]"},
        {Step::keys, "StaticText 'Step 9 of 12'\n"
                     "Heading 'Volume and brightness'\n"
                     "StaticText 'Show the keys you press with Velmora, in place of the desktop's "
                     "overlay.'\n"
                     "CheckBox 'Show them with Velmora' [Toggle] {checked}\n"
                     "Button 'Notch' [Press] {selected}\n"
                     "Button 'Left Edge' [Press]\n"
                     "Button 'Right Edge' [Press]\n"
                     "StaticText 'Other apps must leave the keys free; you'll see in a moment.'\n" +
                         footer + "Button 'Continue' [Press]"},
        {Step::agents, "StaticText 'Step 10 of 12'\n"
                       "Heading 'Connect your coding agent'\n"
                       "StaticText 'See here what it's doing, when it needs you, and when it's "
                       "done.'\n"
                       "Grouping 'Claude Code' = Not found on this computer\n"
                       "  Button 'Connect' {disabled}\n"
                       "Grouping 'Codex' = Not found on this computer\n"
                       "  Button 'Connect' {disabled}\n"
                       "StaticText 'Adds a hook next to yours and keeps a copy of the file. Skip, "
                       "and the agents page stays hidden.'\n" +
                           footer + "Button 'Skip' [Press]"},
        {Step::done, "StaticText 'Step 12 of 12'\n"
                     "Heading 'You're all set, Ada'\n"
                     "StaticText 'A few things to know.'\n"
                     "StaticText 'Point at the notch to open it'\n"
                     "StaticText 'Swipe with two fingers or click the dots to turn pages'\n"
                     "StaticText 'Settings are in the tray icon'\n"
                     "CheckBox 'Open Velmora when you log in' [Toggle] {checked}\n" +
                         footer + "Button 'Done' [Press]"},
    };
    // Each page in a scene of its own, read through the graphics view that shows it.
    std::unique_ptr<QGraphicsScene> pageScene;
    std::unique_ptr<QGraphicsView> window;
    for (const auto& page : pages) {
        window.reset();
        pageScene = std::make_unique<QGraphicsScene>(0, 0, 520, 340);
        window = std::make_unique<QGraphicsView>(pageScene.get());
        model = makeModel(page.step);
        view = new SetupView(model, services, false);
        pageScene->addItem(view);
        view->setPos(20, 20);
        settle(3); // the welcome title is in place at 2.7 s
        render(*pageScene, pageScene->sceneRect(),
               QStringLiteral("accessible-") + toRaw(page.step));
        EXPECT_EQ(accessibleTree(QAccessible::queryAccessibleInterface(window.get()))
                      .join('\n')
                      .toStdString(),
                  page.tree.toStdString());
    }

    // The switch toggles through its action, and a screen reader hears it.
    std::vector<QAccessible::Event> events;
    AccessibleItem::setSink([&](QAccessibleEvent& e) { events.push_back(e.type()); });
    QAccessibleInterface* login = findAccessible(
        QAccessible::queryAccessibleInterface(window.get()), "Open Velmora when you log in");
    ASSERT_NE(login, nullptr);
    accessiblePress(login, QAccessibleActionInterface::toggleAction());
    settle(0.1);
    AccessibleItem::setSink(nullptr);
    EXPECT_FALSE(model->opensAtLogin());
    EXPECT_FALSE(login->state().checked);
    EXPECT_NE(std::find(events.begin(), events.end(), QAccessible::StateChanged), events.end());
    window.reset();
    pageScene.reset();
    view = nullptr;
}

// The setup leaves a scene that a view shows: on its own (deleted once it has ended), and
// as the notch shows it, in a transition host that swaps it for a page. The scene, the
// view's paint and the accessible tree go on without the setup's items.
TEST_F(SetupFrameTest, LeavesAShownSceneWhenTheSetupEnds) {
    for (const bool hosted : {false, true})
        for (const Step step : {Step::welcome, Step::done}) {
            SCOPED_TRACE(toRaw(step).toStdString() + (hosted ? " hosted" : ""));
            QGraphicsScene shown(0, 0, 520, 340);
            QGraphicsView window(&shown);
            window.resize(560, 380);
            auto* host = new TransitionHost(nullptr, parts.animations);
            shown.addItem(host);
            model = makeModel(step);
            if (hosted)
                host->show(
                    QStringLiteral("setup"),
                    [&] { return view = new SetupView(model, services, false); },
                    Transition::opacity(), Animation::easeInOut(0.3));
            else
                shown.addItem(view = new SetupView(model, services, false));
            settle();
            render(shown, shown.sceneRect(), QStringLiteral("leaving-before-") + toRaw(step));
            EXPECT_FALSE(accessibleTree(QAccessible::queryAccessibleInterface(&window)).isEmpty());
            press(step == Step::done ? "Done" : "Set Up Later");
            EXPECT_EQ(finished, 1);
            finished = 0;
            if (hosted) {
                host->show(
                    QStringLiteral("page"), [] { return new QGraphicsRectItem(0, 0, 40, 40); },
                    Transition::opacity(), Animation::easeInOut(0.3));
                settle();
                ASSERT_EQ(host->leavingCount(), 0u);
            } else {
                delete view;
            }
            view = nullptr;
            render(shown, shown.sceneRect(), QStringLiteral("leaving-after-") + toRaw(step));
            window.viewport()->repaint();
            EXPECT_TRUE(accessibleTree(QAccessible::queryAccessibleInterface(&window)).isEmpty());
            // The host, and the page's slot and the page.
            EXPECT_EQ(shown.items().size(), hosted ? 3 : 1);
        }
}

// A Claude Code settings file that is not JSON: Connect's red footnote names the file and
// says what is wrong in a line or two, and the step keeps clear of the dots and buttons.
TEST_F(SetupFrameTest, AFailedConnectionIsToldAboveTheFooter) {
    const QString claudeFile = AgentHooks::settingsURL(CodingAgent::claude);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(claudeFile).path()));
    QFile file(claudeFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[1,2");
    file.close();
    show(Step::agents);
    auto* page = dynamic_cast<AgentsStep*>(view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isPresent(CodingAgent::claude));
    page->connectButton(CodingAgent::claude)->click();
    settle();
    ASSERT_TRUE(page->showsFailure());
    const QString failure = page->shownFootnote();
    EXPECT_TRUE(failure.startsWith("settings.json couldn't be changed: ")) << failure.toStdString();
    EXPECT_FALSE(failure.contains(QDir::homePath())) << "no path";
    EXPECT_FALSE(failure.contains("parse")) << "no parser text";

    const QImage image = shot("agents-failed-frame", QRectF(0, 0, 520, 340));
    const QRectF step = page->mapRectToScene(page->boundingRect());
    const double footerTop =
        view->mapToScene(0, view->size().height() - SetupView::footerHeight).y();
    EXPECT_LE(step.bottom(), footerTop);
    // The red words are drawn in the step, none in the footer's band.
    const auto red = near(SystemColors::red(), 60);
    EXPECT_GT(countPixels(image, QRectF(step.left(), step.bottom() - 30, step.width(), 30), red),
              10);
    EXPECT_EQ(countPixels(image,
                          QRectF(step.left(), footerTop, step.width(), SetupView::footerHeight),
                          red),
              0);
    // Claude Code is still offered for connecting.
    EXPECT_TRUE(page->connectButton(CodingAgent::claude)->isVisible());
}
