/*
 * Tests the pages pane, where a strip of chips sets the order of the notch's pages and switches
 * them on and off, and the link that leads there from other panes. PagesFixture ties a pane to a
 * store over its own preference domain, and the tests move chips by direct drag calls, mouse
 * events, accessibility actions and the store itself. The order is written to the store during a
 * drag, while the chips slide to their places afterwards, so finishAnimations() comes before
 * positions at rest are compared. The last tests compare rendered pictures.
 */
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "settings/PaneTestSupport.h"
#include "settings/SettingsPane.h"
#include "settings/panes/PagesLink.h"
#include "settings/panes/PagesSettingsPane.h"
#include "support/ManualScheduler.h"
#include "ui/AnimationClock.h"
#include "ui/LayerEffect.h"
#include "ui/Symbols.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::settle;
using P = NotchPage;

// The link opens no window itself. It writes the selected pane into the settings, and whoever
// reads that selection moves to Pages.
TEST(PagesLink, ItsButtonSelectsThePagesPaneThroughTheStoredSelection) {
    PreferenceDomain domain;
    AppSettings settings(domain);
    // Starts from another pane, so that the change to Pages can be seen.
    settings_pane::select(settings, SettingsPane::timer);
    PagesLink link(settings);
    EXPECT_EQ(link.button()->text(), QStringLiteral("Show in Pages…"));
    ASSERT_NE(link.findChild<QLabel*>(), nullptr);
    EXPECT_EQ(link.findChild<QLabel*>()->text(), QStringLiteral("Page in the open notch"));

    link.button()->click();
    EXPECT_EQ(settings_pane::selected(settings), SettingsPane::pages);
    EXPECT_EQ(domain.string(QStringLiteral("settingsPane")), QStringLiteral("pages"));
    // Another store over the same domain (the app started again) comes back on Pages.
    AppSettings restarted(domain);
    EXPECT_EQ(settings_pane::selected(restarted), SettingsPane::pages);
}

namespace {

// The pane is built over settings, and strip refers to a widget inside the pane, so the order of
// declaration has to stay.
struct PagesFixture {
    PreferenceDomain domain;
    AppSettings settings{domain};
    PagesSettingsPane pane{settings};
    PageOrderStrip& strip = *pane.strip();

    PagesFixture() {
        // A fixed size followed by settle() gives the chips their layout before a test reads slot
        // positions.
        pane.resize(520, 520);
        settle();
    }
    // Reads the order as raw strings from the domain. If no order has been written, the list is
    // empty, which is not the same as the default order.
    QStringList stored() const {
        QStringList names;
        for (const QVariant& v : domain.array(QStringLiteral("pageOrder")).value_or(QVariantList()))
            names << v.toString();
        return names;
    }
};

const PageOrder kDefault{P::player, P::calendar, P::timer, P::agents, P::shelf};

} // namespace

// Covers the four pages that have a switch, and last the player, which has none. The store is
// changed first and the chip must follow, then the chip's switch puts the page back.
TEST(PagesSettingsPane, ChipsShowTheirSwitchesAndWriteThem) {
    PagesFixture f;
    struct Row {
        NotchPage page;
        const char* title;
        std::function<bool()> read;
        std::function<void(bool)> write;
    };
    AppSettings& s = f.settings;
    const Row rows[] = {
        {P::calendar, "Calendar", [&] { return s.calendarPage(); },
         [&](bool v) { s.setCalendarPage(v); }},
        {P::timer, "Timer", [&] { return s.timerPage(); }, [&](bool v) { s.setTimerPage(v); }},
        {P::agents, "Coding Agents", [&] { return s.agentsPage(); },
         [&](bool v) { s.setAgentsPage(v); }},
        {P::shelf, "Shelf", [&] { return s.shelfPage(); }, [&](bool v) { s.setShelfPage(v); }},
    };
    for (const Row& r : rows) {
        PageChip* chip = f.strip.chip(r.page);
        ASSERT_NE(chip, nullptr);
        ASSERT_NE(chip->toggle(), nullptr);
        EXPECT_EQ(chip->accessibleName(), QString::fromUtf8(r.title));
        EXPECT_TRUE(chip->toggle()->isChecked());
        r.write(false);
        settle();
        EXPECT_FALSE(chip->isOn()) << r.title;
        EXPECT_FALSE(chip->toggle()->isChecked()) << r.title;
        // The cast is unchecked and relies on the chip's graphics effect being a LayerEffect. A
        // chip that is off is drawn at 0.45 opacity.
        EXPECT_EQ(static_cast<LayerEffect*>(chip->graphicsEffect())->opacity(), 0.45);
        EXPECT_EQ(chip->toolTip(),
                  QString::fromUtf8(r.title) +
                      QStringLiteral(" isn't in the notch. The switch puts it back, here."));
        chip->toggle()->click();
        // Read before settle(), as the click must write to the store at once.
        EXPECT_TRUE(r.read()) << r.title;
        settle();
        EXPECT_TRUE(chip->isOn());
        EXPECT_EQ(static_cast<LayerEffect*>(chip->graphicsEffect())->opacity(), 1.0);
        EXPECT_EQ(chip->toolTip(), QStringLiteral("Drag to move ") + QString::fromUtf8(r.title) +
                                       QStringLiteral("; the switch takes it out of the notch."));
    }
    // Switched off, a page keeps its place.
    f.settings.setShelfPage(false);
    settle();
    EXPECT_EQ(f.settings.pageOrder(), kDefault);

    PageChip* player = f.strip.chip(P::player);
    EXPECT_EQ(player->toggle(), nullptr) << "the player is always on";
    EXPECT_EQ(
        player->toolTip(),
        QStringLiteral("The notch opens on what's playing. Drag it to put pages on either side."));
}

// Slots are 84 pt apart, so a page changes places once its offset passes 42 pt. Each move takes 84
// off the offset, and the rule is applied again to what is left.
TEST(PagesSettingsPane, DraggingMovesThePageASlotPastEachHalfSlot) {
    struct Case {
        const char* name;
        NotchPage page;
        // Each number is the whole distance from where the drag began, not an addition to the one
        // before: {30, 100} ends at an offset of 100, not 130.
        std::vector<double> changes;
        PageOrder order;
        double offset;
    };
    // Worked through: 43 moves one slot and leaves 43 - 84 = -41. 130 leaves 46, still past 42, so
    // it moves again and leaves -38. 200 leaves 116 and then 32, but from the second to last slot
    // it stops at 116 because there is no further slot. {50, 0} swaps at 50, leaving -34; at 0 the
    // offset would be -84, so the page moves back and ends at 0.
    const Case cases[] = {
        {"43 pt swaps",
         P::calendar,
         {43},
         {P::player, P::timer, P::calendar, P::agents, P::shelf},
         -41},
        {"42 pt does not", P::calendar, {42}, kDefault, 42},
        {"-43 pt swaps left",
         P::calendar,
         {-43},
         {P::calendar, P::player, P::timer, P::agents, P::shelf},
         41},
        {"first goes no further left", P::player, {-100}, kDefault, -100},
        {"last goes no further right", P::shelf, {30, 100}, kDefault, 100},
        {"a jump of 130 pt moves twice",
         P::calendar,
         {130},
         {P::player, P::timer, P::agents, P::calendar, P::shelf},
         -38},
        {"200 pt moves two slots",
         P::calendar,
         {200},
         {P::player, P::timer, P::agents, P::calendar, P::shelf},
         32},
        {"200 pt from second to last moves one",
         P::agents,
         {200},
         {P::player, P::calendar, P::timer, P::shelf, P::agents},
         116},
        {"back past the mark moves back", P::timer, {50, 0}, kDefault, 0},
        {"the player can go anywhere",
         P::player,
         {84 * 4},
         {P::calendar, P::timer, P::agents, P::shelf, P::player},
         0},
    };
    for (const Case& c : cases) {
        PagesFixture f;
        int writes = 0;
        PageOrder last = f.settings.pageOrder();
        for (double t : c.changes) {
            const PageOrder before = f.settings.pageOrder();
            f.strip.dragChanged(c.page, t);
            EXPECT_EQ(f.strip.dragging(), c.page) << c.name;
            if (f.settings.pageOrder() != before) ++writes;
        }
        EXPECT_EQ(f.settings.pageOrder(), c.order) << c.name;
        EXPECT_DOUBLE_EQ(f.strip.offset(), c.offset) << c.name;
        // Written during the drag, not on release.
        QStringList raw;
        for (NotchPage p : c.order)
            raw << toRaw(p);
        // A drag that never changed the order has written nothing, so stored() would be empty. The
        // timer's drag there and back ends at the default order but did write, so it is compared
        // as well.
        if (c.order != kDefault || writes) {
            EXPECT_EQ(f.stored(), raw) << c.name;
        }

        // The held chip is drawn at its slot plus the offset, enlarged about its centre.
        PageChip* held = f.strip.chip(c.page);
        EXPECT_TRUE(held->isHeld());
        // The chip's place in the expected order is the number of its slot.
        const auto index = std::find(c.order.begin(), c.order.end(), c.page) - c.order.begin();
        // Widget geometry is in whole pixels while the offsets are doubles, hence the tolerance of
        // one.
        EXPECT_NEAR(held->geometry().center().x(),
                    f.strip.slotX(int(index)) + c.offset + pages_pane::kChipWidth / 2, 1.0)
            << c.name;
        EXPECT_GT(held->width(), int(pages_pane::kChipWidth));

        f.strip.dragEnded();
        // Ends the slide into the slot, so that the resting rectangle below can be compared
        // exactly.
        f.strip.finishAnimations();
        EXPECT_EQ(f.strip.dragging(), std::nullopt);
        EXPECT_EQ(f.strip.moved(), 0);
        EXPECT_EQ(f.strip.offset(), 0);
        EXPECT_FALSE(held->isHeld());
        EXPECT_EQ(f.settings.pageOrder(), c.order) << "release moves nothing: " << c.name;
        // At rest a chip is back to 76 by 102 at y 10. With 84 pt from slot to slot, that leaves a
        // gap of 8.
        EXPECT_EQ(held->geometry(), QRect(int(f.strip.slotX(int(index))), 10, 76, 102)) << c.name;
    }
}

// Sends real mouse events to a chip, so that recognising the drag is tested along with the
// movement.
TEST(PagesSettingsPane, PointerDragOnAChipRecognisedAfterThreePoints) {
    PagesFixture f;
    f.pane.show();
    settle();
    PageChip* calendar = f.strip.chip(P::calendar);
    const QPointF start(20, 20);
    const auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, calendar->mapToGlobal(local), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(calendar, &event);
    };
    // Positions are given against the chip as it was when pressed: the pointer's own path.
    const QPointF origin = calendar->mapToGlobal(QPointF(0, 0));
    // The held chip moves under the pointer. The global position is therefore worked out from the
    // chip's origin at the press, and the local one is mapped afresh for each event.
    const auto sendAt = [&](QEvent::Type type, double dx, Qt::MouseButtons buttons) {
        const QPointF global = origin + start + QPointF(dx, 0);
        QMouseEvent event(type, calendar->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(calendar, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendAt(QEvent::MouseMove, 2, Qt::LeftButton);
    EXPECT_EQ(f.strip.dragging(), std::nullopt) << "under 3 pt is no drag yet";
    // The distance counts from the press, not from where the drag was recognised: 43 passes the 42
    // pt mark, whereas 40 would not.
    sendAt(QEvent::MouseMove, 43, Qt::LeftButton);
    EXPECT_EQ(f.strip.dragging(), P::calendar);
    EXPECT_EQ(f.settings.pageOrder(),
              (PageOrder{P::player, P::timer, P::calendar, P::agents, P::shelf}));
    // On a release, Qt's set of held buttons no longer includes the one let go, hence NoButton.
    sendAt(QEvent::MouseButtonRelease, 43, Qt::NoButton);
    EXPECT_EQ(f.strip.dragging(), std::nullopt);
    // The strip's own state is cleared on release, although the chip is still drawn away from its
    // slot until the slide ends.
    EXPECT_EQ(f.strip.offset(), 0);
    // Let go 41 pt left of its new slot, it loses its held size there at once and then
    // slides into the slot.
    EXPECT_EQ(calendar->size(), QSize(76, 102));
    EXPECT_NEAR(calendar->x(), f.strip.slotX(2) - 41, 1);
    EXPECT_EQ(calendar->y(), 10);
    f.strip.finishAnimations();
    EXPECT_EQ(calendar->pos(), QPoint(int(std::lround(f.strip.slotX(2))), 10));
}

// Moves pages through the accessibility interface, as a screen reader would. At either end of the
// strip the outward action is still listed, but it leaves the order as it is.
TEST(PagesSettingsPane, AccessibilityActionsMoveLikeTheStore) {
    PagesFixture f;
    const auto act = [&](NotchPage page, const QString& name) {
        // The ASSERTs return from the lambda alone, so after a failure the test itself carries on
        // with its next step.
        QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(f.strip.chip(page));
        ASSERT_NE(chip, nullptr);
        ASSERT_NE(chip->actionInterface(), nullptr);
        EXPECT_TRUE(chip->actionInterface()->actionNames().contains(name));
        EXPECT_EQ(chip->text(QAccessible::Name), pages_pane::title(page));
        chip->actionInterface()->doAction(name);
    };
    act(P::player, QStringLiteral("Move left"));
    act(P::shelf, QStringLiteral("Move right"));
    EXPECT_EQ(f.settings.pageOrder(), kDefault);
    // Takes the timer from slot 2 to slot 3, past the agents page, and the next action undoes it.
    act(P::timer, QStringLiteral("Move right"));
    EXPECT_EQ(f.settings.pageOrder(),
              (PageOrder{P::player, P::calendar, P::agents, P::timer, P::shelf}));
    act(P::timer, QStringLiteral("Move left"));
    EXPECT_EQ(f.settings.pageOrder(), kDefault);
    // The switch inside the chip stays reachable on its own.
    QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(f.strip.chip(P::timer));
    EXPECT_GE(chip->childCount(), 1);
}

// The button is enabled just while the order differs from the default, whoever changed it.
TEST(PagesSettingsPane, DefaultOrderIsOfferedOnlyAwayFromIt) {
    PagesFixture f;
    EXPECT_FALSE(f.pane.defaultOrderButton()->isEnabled());
    // Four places to the left takes the shelf from the last slot to slot 0.
    f.settings.movePage(P::shelf, -4);
    settle();
    EXPECT_TRUE(f.pane.defaultOrderButton()->isEnabled());
    f.strip.finishAnimations();
    EXPECT_EQ(f.strip.chip(P::shelf)->x(), int(f.strip.slotX(0)));
    f.pane.defaultOrderButton()->click();
    EXPECT_EQ(f.settings.pageOrder(), kDefault);
    // settle() comes first so that the strip takes up the restored order, and finishAnimations()
    // then ends the slides it started.
    settle();
    f.strip.finishAnimations();
    EXPECT_FALSE(f.pane.defaultOrderButton()->isEnabled());
    for (size_t i = 0; i < kDefault.size(); ++i)
        EXPECT_EQ(f.strip.chip(kDefault[i])->x(), int(f.strip.slotX(int(i))));
}

// Shows one page off and one moved: the calendar goes from slot 1 to slot 3.
TEST(PagesSettingsPane, Render) {
    PagesFixture f;
    f.settings.setShelfPage(false);
    f.settings.movePage(P::calendar, 2);
    settle();
    const QImage idle = test::renderPane(f.pane, QStringLiteral("pages"));
    ASSERT_FALSE(idle.isNull());
    // 30 pt is under the 42 pt mark, so the order stays as it was and the two pictures differ by
    // the held chip alone.
    f.strip.dragChanged(P::timer, 30);
    settle();
    const QImage held = test::renderPane(f.pane, QStringLiteral("pages-held"));
    ASSERT_FALSE(held.isNull());
    EXPECT_NE(idle, held);
}

// The chips draw their badges' symbols alike on every paint, the held one (drawn through
// its shadow) too, at one and two pixels per point.
TEST(PagesSettingsPane, ChipsDrawAlikeOnTheirFirstAndLaterPaints) {
    // The clock runs on manual time, so animation and the age of kept pictures move on just when
    // the test says so.
    test::ManualTime time;
    AnimationClock clock(time.scheduler);
    AnimationClock::setShared(&clock);
    // Placed after the clock and before the fixture: on the way out the pane goes first, then the
    // shared pointer is cleared, and the clock is destroyed last.
    const auto unshare = qScopeGuard([] { AnimationClock::setShared(nullptr); });
    PagesFixture f;
    f.pane.show();
    // The drag is not ended in this test, so the timer's chip stays held for each paint.
    f.strip.dragChanged(P::timer, 30);
    settle();
    for (const int density : {1, 2}) {
        SCOPED_TRACE(density);
        // The symbols' pictures go a second after the last one was drawn.
        time.advance(1.5);
        settle();
        // With no picture kept, the first paint has to make them and the second can use them
        // again. Without this check both paints might draw from kept pictures and prove nothing.
        ASSERT_EQ(symbolPicturesKept(), 0u);
        QImage paints[2];
        for (QImage& paint : paints) {
            // The image has density times as many pixels each way, and the device pixel ratio
            // makes the pane draw in points over all of them. A new QImage starts uninitialised,
            // so without the fill any pixel left unpainted could differ at random.
            paint = QImage(f.pane.size() * density, QImage::Format_ARGB32_Premultiplied);
            paint.setDevicePixelRatio(density);
            paint.fill(Qt::transparent);
            f.pane.render(&paint);
        }
        const QString path = test::snapshotPath(QStringLiteral("held-%1x-later").arg(density));
        QDir().mkpath(QFileInfo(path).path());
        paints[1].save(path);
        // Holds the largest difference found in any channel of any pixel. Up to 3 of 255 is let
        // through as rounding, so a single badly drawn pixel is enough to fail.
        int worst = 0;
        for (int y = 0; y < paints[0].height(); ++y)
            for (int x = 0; x < paints[0].width(); ++x) {
                const QRgb a = paints[0].pixel(x, y), b = paints[1].pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                                  std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_LE(worst, 3);
    }
}
