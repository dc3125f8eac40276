// The permissions page: its cards and summary, asking, the half-second poll, the guide
// where the desktop can open the privacy panes, and the guide's own timeline.
#include "SetupViewFixture.h"
#include "setup/SetupAccessStep.h"
#include "setup/SetupGuide.h"
#include "setup/SetupSystemChecks.h"
#include "support/AccessibleTree.h"
#include "ui/AccessibleItem.h"
#include "ui/SystemColors.h"

#include <QGraphicsView>
#include <QPainter>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using Kind = SetupAccess::Kind;
using Status = SetupAccess::Status;

namespace {

class AccessStepTest : public SetupViewTest {
protected:
    void SetUp() override {
        settings.setReplaceSystemHUD(false);
        settings.setCalendarPage(false);
        settings.setMeetingAlerts(false);
        settings.setCalendarEnabled(false);
        settings.setDeviceActivity(false);
        settings.setLiveVisualizer(false);
    }
    AccessStep* show(bool canOpenSettings = false) {
        model = makeModel(SetupModel::Step::access);
        step = new AccessStep(*model, services, canOpenSettings);
        scene.addItem(step);
        step->setPos(20, 20);
        step->setWidth(480);
        settle(0.1);
        return step;
    }
    QString subtitle() {
        for (QGraphicsItem* child : step->childItems())
            if (auto* header = dynamic_cast<StepHeader*>(child)) return header->subtitle();
        return {};
    }

    std::shared_ptr<SetupModel> model;
    AccessStep* step = nullptr;
};

} // namespace

TEST(AccessSummary, CountsWhatIsMissingAndSaysItStaysOff) {
    EXPECT_EQ(AccessStep::summary(0), "Everything your features need is allowed.");
    EXPECT_EQ(AccessStep::summary(1),
              "1 still to allow. Skip, and that feature stays off until you do.");
    EXPECT_EQ(AccessStep::summary(2),
              "2 still to allow. Skip, and those features stay off until you do.");
    EXPECT_EQ(AccessStep::summary(12),
              "12 still to allow. Skip, and those features stay off until you do.");
    EXPECT_EQ(AccessStep::summary(0, 1),
              "Everything is allowed. Your day shows once the calendar server answers.");
    EXPECT_EQ(AccessStep::summary(1, 1),
              "1 still to allow. Skip, and that feature stays off until you do.");
}

TEST(AccessCards, ActionsFollowTheStatusAndWhatTheDesktopCanOpen) {
    EXPECT_EQ(AccessStep::actionLabel(Kind::accessibility, Status::notAsked, false), "Allow");
    EXPECT_EQ(AccessStep::actionLabel(Kind::visualizer, Status::notAsked, false), "Turn On");
    EXPECT_EQ(AccessStep::actionLabel(Kind::calendar, Status::asking, true), std::nullopt);
    EXPECT_EQ(AccessStep::actionLabel(Kind::calendar, Status::allowed, true), std::nullopt);
    EXPECT_EQ(AccessStep::actionLabel(Kind::calendar, Status::denied, true), "Open Settings");
    EXPECT_EQ(AccessStep::actionLabel(Kind::calendar, Status::denied, false), "Allow");
    EXPECT_EQ(AccessStep::actionLabel(Kind::bluetooth, Status::denied, false), std::nullopt);
    EXPECT_EQ(AccessStep::actionLabel(Kind::calendar, Status::unreachable, false), "Try Again");
    EXPECT_EQ(AccessStep::explanation(Kind::calendar, Status::unreachable),
              "Allowed, but the calendar server can't be reached now");
    EXPECT_EQ(AccessStep::explanation(Kind::calendar, Status::denied), "Calendar access is off");
    EXPECT_EQ(AccessStep::explanation(Kind::bluetooth, Status::notAsked),
              "To show your Bluetooth headphones' battery as they connect");
}

TEST_F(AccessStepTest, WithNothingNeededOnlySystemAudioShowsAndAllIsAllowed) {
    for (bool visualizer : {false, true}) {
        settings.setLiveVisualizer(visualizer);
        show();
        EXPECT_EQ(subtitle(), "Everything your features need is allowed.");
        EXPECT_EQ(access.kinds(settings), std::vector<Kind>{Kind::visualizer});
        EXPECT_EQ(step->cardButton(Kind::visualizer) != nullptr, !visualizer);
        shot(visualizer ? "visualizer-on" : "visualizer-off", {0, 0, 520, 200});
        delete step;
    }
}

TEST_F(AccessStepTest, TurnOnSwitchesTheVisualizerWithoutADialog) {
    show();
    SetupButton* button = step->cardButton(Kind::visualizer);
    button->click();
    time.advance(0.06);
    processPostedEvents();
    EXPECT_TRUE(settings.liveVisualizer());
    EXPECT_EQ(step->cardButton(Kind::visualizer), nullptr) << "nothing left to press";
    EXPECT_TRUE(urlOpener.opened.isEmpty());

    // The change eases over 0.25 s: the button fades out as the green "On" fades in.
    const QRectF trailing(380, 60, 120, 60); // the card's right end
    auto green = [&](const char* name) {
        return countPixels(shot(name, {0, 0, 520, 120}), trailing, near(SystemColors::green(), 40));
    };
    EXPECT_TRUE(button->isVisible());
    EXPECT_GT(button->opacity(), 0.5);
    const int early = green("turning-on");
    settle(0.3);
    EXPECT_FALSE(button->isVisible());
    const int done = green("turned-on");
    EXPECT_GT(done, 20);
    EXPECT_LT(early, done / 2);
}

TEST_F(AccessStepTest, CardsFollowThePollAndTheCountDrops) {
    settings.setReplaceSystemHUD(true);
    settings.setCalendarPage(true);
    settings.setDeviceActivity(true);
    accessibility.trusted = false;
    calendarStore.authorization = CalendarStore::Authorization::notDetermined;
    bluetooth.status = BluetoothAuthorization::Status::restricted;
    show();
    EXPECT_TRUE(subtitle().startsWith("3 still to allow."));
    const QImage cards = shot("three-missing", {0, 0, 520, 320});
    // A denied card explains itself in orange and, with no pane to open, has no button.
    EXPECT_EQ(step->cardButton(Kind::bluetooth), nullptr);
    EXPECT_GT(countPixels(cards, {60, 170, 250, 65}, near(SystemColors::orange(), 60)), 10);

    // Asking for the calendar shows the waiting state the next time the card is drawn;
    // the Allow button fades out as it comes in.
    SetupButton* allow = step->cardButton(Kind::calendar);
    allow->click();
    settle(0.1);
    EXPECT_EQ(access.status(Kind::calendar, settings), Status::asking);
    EXPECT_EQ(step->cardButton(Kind::calendar), nullptr);
    EXPECT_TRUE(allow->isVisible());
    EXPECT_FALSE(allow->isEnabled());
    EXPECT_GT(allow->opacity(), 0);
    EXPECT_LT(allow->opacity(), 1);
    // Its spinner turns while the card waits.
    const QImage asking = shot("calendar-asking", {0, 0, 520, 320});
    time.advance(0.5 - 1e-3); // half a turn (and not quite the next poll)
    processPostedEvents();
    const QImage later = shot("calendar-asking-later", {0, 0, 520, 320});
    const QRect spinner(395 * 2, 145 * 2, 40 * 2, 30 * 2);
    EXPECT_NE(asking.copy(spinner), later.copy(spinner));
    EXPECT_FALSE(allow->isVisible());

    // The keys become free: the next poll (within 0.5 s) shows the card allowed.
    accessibility.trusted = true;
    time.advance(0.25 + 1e-3);
    processPostedEvents();
    EXPECT_FALSE(access.isTrusted());
    time.advance(0.3);
    processPostedEvents();
    EXPECT_TRUE(access.isTrusted());
    EXPECT_EQ(step->cardButton(Kind::accessibility), nullptr);
    // The calendar was allowed: only its server's answer is awaited.
    EXPECT_TRUE(subtitle().startsWith("1 still to allow.")) << subtitle().toStdString();
    EXPECT_FALSE(step->showsGuide()); // nothing can be opened here
}

TEST_F(AccessStepTest, AllowForTheKeysReadsAgainWhereNoPaneOpensAndOpensThePaneWhereOneDoes) {
    settings.setReplaceSystemHUD(true);
    accessibility.trusted = false;
    show(false);
    accessibility.trusted = true;
    step->cardButton(Kind::accessibility)->click();
    EXPECT_TRUE(access.isTrusted());
    EXPECT_TRUE(urlOpener.opened.isEmpty());
    EXPECT_FALSE(step->showsGuide());
    delete step;

    accessibility.trusted = false;
    access.refresh();
    show(true);
    step->cardButton(Kind::accessibility)->click();
    settle(0.1);
    ASSERT_EQ(urlOpener.opened.size(), 1);
    EXPECT_EQ(urlOpener.opened[0], *SetupAccess::settingsURL(Kind::accessibility));
    EXPECT_TRUE(step->showsGuide());
    EXPECT_EQ(step->guide()->pane(), "Accessibility");
}

TEST_F(AccessStepTest, WhereThePaneOpensTheGuideReplacesTheCardsUntilAllowed) {
    settings.setCalendarPage(true);
    calendarStore.authorization = CalendarStore::Authorization::denied;
    show(true);
    SetupButton* open = step->cardButton(Kind::calendar);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->label(), "Open Settings");
    open->click();
    // The cards fade out as the guide fades in over 0.25 s.
    processPostedEvents();
    time.advance(0.1);
    processPostedEvents();
    ASSERT_NE(step->guide(), nullptr);
    const double arriving = step->guide()->opacity();
    EXPECT_GT(arriving, 0.1);
    EXPECT_LT(arriving, 0.9);
    EXPECT_TRUE(open->isVisible());
    EXPECT_NEAR(open->opacity(), 1 - arriving, 1e-9);
    shot("guide-arriving", {0, 0, 520, 320});
    settle(0.2);
    EXPECT_DOUBLE_EQ(step->guide()->opacity(), 1);
    EXPECT_FALSE(open->isVisible());
    ASSERT_EQ(urlOpener.opened.size(), 1);
    EXPECT_EQ(urlOpener.opened[0], *SetupAccess::settingsURL(Kind::calendar));
    ASSERT_TRUE(step->showsGuide());
    EXPECT_EQ(step->guide()->pane(), "Calendars");
    EXPECT_EQ(subtitle(), "Your desktop only allows this in its settings. They're open now.");
    shot("guide", {0, 0, 520, 320});
    // Reopen opens the pane again and keeps the guide; Not Now goes back to the cards.
    step->guide()->openSettingsButton()->click();
    EXPECT_EQ(urlOpener.opened.size(), 2);
    EXPECT_TRUE(step->showsGuide());
    step->guide()->notNowButton()->click();
    settle(0.1);
    EXPECT_FALSE(step->showsGuide());
    // Sent again, then allowed: the next poll brings the cards back.
    step->cardButton(Kind::calendar)->click();
    settle(0.1);
    ASSERT_TRUE(step->showsGuide());
    calendarStore.authorization = CalendarStore::Authorization::fullAccess;
    settle(0.5);
    EXPECT_FALSE(step->showsGuide());
    EXPECT_EQ(subtitle(), "Everything your features need is allowed.");
    // Losing it again brings the guide back, since it still names that kind.
    calendarStore.authorization = CalendarStore::Authorization::denied;
    settle(0.5);
    EXPECT_TRUE(step->showsGuide());
}

// A desktop without the calendar server: Allow is the consent, and the card shows that it
// asks before it says the server can't be reached, with Try Again. A server that is down
// is no refusal: nothing counts as missing and leaving the step keeps the calendar on;
// once the server answers the card turns Allowed.
TEST_F(AccessStepTest, ACalendarServerThatIsAwayIsNoRefusal) {
    settings.setCalendarPage(true);
    settings.setMeetingAlerts(true);
    calendarStore.authorization = CalendarStore::Authorization::notDetermined;
    show();
    EXPECT_TRUE(subtitle().startsWith("1 still to allow."));
    step->cardButton(Kind::calendar)->click();
    ASSERT_EQ(calendarStore.pendingRequests.size(), 1);
    // No server: the answer comes at once.
    calendarStore.unreachable = true;
    calendarStore.answer(CalendarStore::Authorization::denied);
    settle(0.3);
    EXPECT_EQ(step->shownStatus(Kind::calendar), Status::asking);
    EXPECT_EQ(step->cardButton(Kind::calendar), nullptr);
    shot("calendar-checking", {0, 0, 520, 200});
    settle(CalendarController::leastChecking);
    EXPECT_EQ(access.status(Kind::calendar, settings), Status::unreachable);
    EXPECT_EQ(step->shownStatus(Kind::calendar), Status::unreachable);
    SetupButton* again = step->cardButton(Kind::calendar);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->label(), "Try Again");
    settle(0.3);
    // Allow, which left as the card began to wait, does not come back.
    int buttons = 0;
    for (QGraphicsItem* item : scene.items())
        if (auto* button = dynamic_cast<SetupButton*>(item); button && button->isVisible()) {
            ++buttons;
            EXPECT_NE(button->label(), "Allow");
        }
    EXPECT_EQ(buttons, 2) << "Try Again and Turn On";
    EXPECT_TRUE(access.missingKinds(settings).empty());
    EXPECT_EQ(subtitle(),
              "Everything is allowed. Your day shows once the calendar server answers.");
    const QImage unreachable = shot("calendar-unreachable", {0, 0, 520, 200});
    EXPECT_GT(countPixels(unreachable, {60, 60, 300, 120}, near(SystemColors::orange(), 60)), 10);

    // Try Again asks again, and says so before the same answer.
    again->click();
    ASSERT_EQ(calendarStore.pendingRequests.size(), 1);
    calendarStore.answer(CalendarStore::Authorization::denied);
    settle(0.3);
    EXPECT_EQ(step->shownStatus(Kind::calendar), Status::asking);
    settle(CalendarController::leastChecking);
    EXPECT_EQ(step->shownStatus(Kind::calendar), Status::unreachable);

    // Leaving the step switches nothing off for a server that is down.
    model->next();
    processPostedEvents();
    EXPECT_EQ(model->step(), SetupModel::Step::done);
    EXPECT_TRUE(settings.calendarPage());
    EXPECT_TRUE(settings.meetingAlerts());
    delete step;

    // The server comes: the next poll shows the card allowed.
    show();
    calendarStore.unreachable = false;
    calendarStore.authorization = CalendarStore::Authorization::fullAccess;
    settle(AccessStep::pollInterval);
    EXPECT_EQ(step->shownStatus(Kind::calendar), Status::allowed);
    EXPECT_EQ(subtitle(), "Everything your features need is allowed.");
}

TEST(SettingsGuideMoment, ThePointerGlidesPressesAndGlidesBack) {
    using M = SettingsGuide::Moment;
    const struct {
        double t;
        QPointF pointer;
        bool on, pressing;
    } cases[] = {{0.0, {214, 50}, false, false}, {0.5, {214, 50}, false, false},
                 {0.9, {245, 55}, false, false}, {1.3, {276, 60}, false, true},
                 {1.45, {276, 60}, true, false}, {2.89, {276, 60}, true, false},
                 {2.9, {276, 60}, false, false}};
    for (const auto& c : cases) {
        const M m = M::atPhase(c.t);
        EXPECT_NEAR(m.pointer.x(), c.pointer.x(), 1e-9) << c.t;
        EXPECT_NEAR(m.pointer.y(), c.pointer.y(), 1e-9) << c.t;
        EXPECT_EQ(m.isOn, c.on) << c.t;
        EXPECT_EQ(m.isPressing, c.pressing) << c.t;
    }
    const M nearlyBack = M::atPhase(3.3999);
    EXPECT_NEAR(nearlyBack.pointer.x(), 214, 0.01);
    // The phase follows the wall clock from the start of 2001, before it too.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(M::at(reference.addMSecs(3400 * 5 + 900)), M::atPhase(0.9));
    EXPECT_EQ(M::at(reference.addMSecs(-3400 * 2 + 1450)), M::atPhase(1.45));
}

TEST(SettingsGuideMoment, TheSwitchSpringsAfterEachFlip) {
    using M = SettingsGuide::Moment;
    // Off and at rest before the click, on its way over just after each flip, settled
    // well before the next one.
    EXPECT_NEAR(M::atPhase(0.0).knob, 0, 1e-3);
    EXPECT_NEAR(M::atPhase(1.3).knob, 0, 1e-3);
    EXPECT_NEAR(M::atPhase(1.45).knob, 0, 1e-9);
    const double rising = M::atPhase(1.5).knob;
    EXPECT_GT(rising, 0.1);
    EXPECT_LT(rising, 0.9);
    EXPECT_GT(M::atPhase(1.55).knob, rising);
    EXPECT_NEAR(M::atPhase(2.5).knob, 1, 1e-3);
    EXPECT_NEAR(M::atPhase(2.9).knob, 1, 1e-9);
    const double falling = M::atPhase(2.95).knob;
    EXPECT_GT(falling, 0.1);
    EXPECT_LT(falling, 0.9);
    EXPECT_NEAR(M::atPhase(3.39).knob, 0, 0.01);
    EXPECT_EQ(M::still().knob, 1);
}

TEST(SettingsGuideWindow, DrawsTheAppsSwitchOnAndThePaneName) {
    QImage image(600, 2 * int(SettingsGuide::windowHeight()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.scale(2, 2);
        SettingsGuide::paintWindow(p, "Accessibility", SettingsGuide::Moment::still());
    }
    savePng(image, snapshotPath("window-still"));
    // Both switches are on (blue); the light window fills the rest.
    const auto blue = [](QColor c) { return c.blue() > 200 && c.red() < c.blue() - 60; };
    EXPECT_GT(countPixels(image, {250, 24, 40, 26}, blue), 20);
    EXPECT_GT(countPixels(image, {250, 51, 40, 26}, blue), 20);
    EXPECT_GT(countPixels(image, {5, 30, 50, 10}, brighterThan(220)), 100);
    EXPECT_EQ(SettingsGuide::instruction("Calendars"),
              "Privacy → Calendars. Your desktop may ask for your password.");
}

TEST(SetupSystemChecks, KeysAndAdapterStandForThePermissions) {
    bool caught = false;
    KeyGrabTrust keys([&] { return caught; });
    EXPECT_FALSE(keys.isTrusted());
    caught = true;
    EXPECT_TRUE(keys.isTrusted());
    std::optional<bool> adapter;
    AdapterBluetoothAuthorization bluetooth([&] { return adapter; });
    using S = BluetoothAuthorization::Status;
    EXPECT_EQ(bluetooth.authorization(), S::unavailable);
    adapter = false;
    EXPECT_EQ(bluetooth.authorization(), S::unavailable);
    adapter = true;
    EXPECT_EQ(bluetooth.authorization(), S::allowedAlways);
}

// The cards as a screen reader meets them: each card one element with its state as value
// and its button inside; the words of the guide, without its picture.
TEST_F(AccessStepTest, CardsAndGuideReadAsTheyShow) {
    QGraphicsView window(&scene);
    settings.setReplaceSystemHUD(true);
    settings.setCalendarPage(true);
    settings.setDeviceActivity(true);
    accessibility.trusted = false;
    calendarStore.authorization = CalendarStore::Authorization::notDetermined;
    bluetooth.status = BluetoothAuthorization::Status::restricted;
    show(true);
    shot("accessible-cards", {0, 0, 520, 320});
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    EXPECT_EQ(accessibleTree(root).join('\n'),
              "Heading 'Give Velmora access'\n"
              "StaticText '3 still to allow. Skip, and those features stay off until you do.'\n"
              "Grouping 'Media keys' = Not allowed yet\n"
              "  Button 'Allow' [Press]\n"
              "Grouping 'Calendars' = Not allowed yet\n"
              "  Button 'Allow' [Press]\n"
              "Grouping 'Bluetooth' = Not allowed\n"
              "  Button 'Open Settings' [Press]\n"
              "Grouping 'System audio' = Off\n"
              "  Button 'Turn On' [Press]");
    EXPECT_EQ(findAccessible(root, "Bluetooth")->text(QAccessible::Description),
              "Not allowed. Turn on Velmora under Bluetooth");
    EXPECT_EQ(findAccessible(root, "System audio")->text(QAccessible::Description),
              "Optional. Bars that move with the music, from the sound server");

    // Asking from the card's button says "Checking…", though what asking changed is not
    // observed; the keys turning free are heard at the next poll.
    std::vector<std::pair<QString, QAccessible::Event>> heard;
    AccessibleItem::setSink([&](QAccessibleEvent& e) {
        if (e.type() == QAccessible::ValueChanged)
            heard.emplace_back(QAccessible::queryAccessibleInterface(e.object())
                                   ->text(QAccessible::Name),
                               e.type());
    });
    QAccessibleInterface* calendar = findAccessible(root, "Calendars");
    accessiblePress(calendar->child(0), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calendar->text(QAccessible::Value), "Checking…");
    shot("accessible-asking", {0, 0, 520, 320}); // the next frame takes the button away
    EXPECT_EQ(calendar->childCount(), 0);
    accessibility.trusted = true;
    settle(0.5);
    AccessibleItem::setSink(nullptr);
    EXPECT_EQ(findAccessible(root, "Media keys")->text(QAccessible::Value), "Allowed");
    using Heard = std::vector<std::pair<QString, QAccessible::Event>>;
    EXPECT_EQ(heard, (Heard{{"Calendars", QAccessible::ValueChanged},
                            {"Media keys", QAccessible::ValueChanged}}));

    // The guide: its words and buttons, the cards gone.
    accessiblePress(findAccessible(root, "Bluetooth")->child(0),
                    QAccessibleActionInterface::pressAction());
    settle(0.3);
    ASSERT_TRUE(step->showsGuide());
    shot("accessible-guide", {0, 0, 520, 320});
    EXPECT_EQ(accessibleTree(root).join('\n'),
              "Heading 'Switch on Velmora'\n"
              "StaticText 'Your desktop only allows this in its settings. They're open now.'\n"
              "StaticText 'In Settings, switch on Velmora.'\n"
              "StaticText 'Privacy → Bluetooth. Your desktop may ask for your password.'\n"
              "StaticText 'Waiting for the switch…'\n"
              "Button 'Not Now' [Press]\n"
              "Button 'Open Settings' [Press]");
}
