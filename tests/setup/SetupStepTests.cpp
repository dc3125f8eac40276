// The setup's controls and pages: the header and buttons, the cards and switch rows, and
// what each page shows and writes.
#include "SetupViewFixture.h"
#include "settings/previews/PreviewTile.h"
#include "settings/previews/HUDPlacementChoices.h"
#include "agents/AgentHooks.h"
#include "setup/SetupDemos.h"
#include "ui/AccessibleItem.h"
#include "support/ManualScheduler.h"
#include "ui/AnimationClock.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>

#include <QPointer>

#include <QSet>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using Step = SetupModel::Step;
using Style = SetupButton::Style;

// Checks the setup's controls and pages at two levels: static helpers are asked directly for
// sizes, colours and texts, and live items are placed in an offscreen scene, driven by clicks,
// keys and settings, then measured. Nothing moves by itself: a change is first handed to its
// observers by processing posted events, and only then does advancing the manual time carry the
// animation it started. The fixture's settle() does both, while tests that look inside a fade do
// the steps by hand. Pages share the fixture's settings and services, so a value stored before a
// page is built decides how it opens. Saved images are also probed for pixels of a given colour or
// brightness.
TEST(SetupControls, ButtonsKeepTheirLeastWidthAndPressedLooks) {
    EXPECT_EQ(SetupButton::sizeFor(Style::primary, "OK"), QSizeF(86, 28));
    EXPECT_EQ(SetupButton::sizeFor(Style::secondary, "OK"), QSizeF(72, 28));
    // The quiet style does not share the other two styles' least widths. A range is checked
    // because the exact width depends on the font's measure of "OK".
    EXPECT_GT(SetupButton::sizeFor(Style::quiet, "OK").width(), 12);
    EXPECT_LT(SetupButton::sizeFor(Style::quiet, "OK").width(), 40);
    const QSizeF long_ = SetupButton::sizeFor(Style::primary, "A much longer label here");
    EXPECT_GT(long_.width(), 86);
    // Fill opacity at rest and pressed. The prominent styles dim when pressed while the
    // translucent ones grow stronger; quiet has no fill in either state, so its press shows in the
    // label's alpha instead.
    const struct {
        Style style;
        double up, down;
    } fills[] = {{Style::primary, 1.0, 0.7},
                 {Style::secondary, 0.14, 0.22},
                 {Style::quiet, 0, 0},
                 {Style::accessProminent, 1.0, 0.7},
                 {Style::accessPlain, 0.14, 0.22}};
    for (const auto& f : fills) {
        EXPECT_DOUBLE_EQ(SetupButton::fillOpacity(f.style, false), f.up);
        EXPECT_DOUBLE_EQ(SetupButton::fillOpacity(f.style, true), f.down);
    }
    // The tolerance leaves room for alpha kept in 8 bits: 0.55 of 255 is 140.25, and 140/255 reads
    // back as 0.549.
    EXPECT_NEAR(SetupButton::labelColor(Style::quiet, false).alphaF(), 0.55, 0.01);
    EXPECT_NEAR(SetupButton::labelColor(Style::quiet, true).alphaF(), 0.35, 0.01);
    EXPECT_EQ(SetupButton::labelColor(Style::primary, true), QColor(Qt::black));
}

TEST(SetupControls, ALongTitleShrinksThenIsCutAndALongSubtitleWraps) {
    const auto fits = StepHeader::fitTitle("Short", 300);
    EXPECT_DOUBLE_EQ(fits.scale, 1);
    EXPECT_EQ(fits.text, "Short");
    const QString longTitle = "A title that is far too long to fit on one line of this header";
    const auto cut = StepHeader::fitTitle(longTitle, 200);
    // Shrinking comes first and stops at the least scale; the ellipsis appears only because the
    // title is still too wide there.
    EXPECT_DOUBLE_EQ(cut.scale, StepHeader::minimumTitleScale);
    EXPECT_TRUE(cut.text.endsWith(QStringLiteral("…")));
    TextStyle scaled = StepHeader::titleStyle();
    // The cut text has to be measured at the shrunken size. At full size it would come out wider
    // than what is drawn and could fail the limit wrongly.
    scaled.size *= cut.scale;
    EXPECT_LE(scaled.width(cut.text), 200);
    StepHeader header("Title",
                      "A subtitle long enough that it has to wrap onto more lines than one");
    header.setWidth(160);
    const QStringList lines = header.subtitleLines();
    EXPECT_GE(lines.size(), 3);
    for (const QString& line : lines)
        EXPECT_LE(StepHeader::subtitleStyle().width(line), 160);
    // Joining with single spaces must give back the whole subtitle, which proves that wrapping
    // neither drops nor repeats a word and leaves no stray space at a line's end.
    EXPECT_EQ(lines.join(' '), header.subtitle());
}

// The view fixture with a helper for putting a single item on the scene; each TEST_F gets a fresh
// instance, so settings and time do not carry over from one test to the next.
class SetupStepTest : public SetupViewTest {
protected:
    // Returns the item with its own type, so a test can build and keep it in one expression. The
    // scene takes ownership and deletes it, so tests must not.
    template <class Item>
    Item* place(Item* item) {
        scene.addItem(item);
        // Crops that start at 0,0 therefore show a 20 point margin, and rectangles worked out by
        // hand have to add these 20 points.
        item->setPos(20, 20);
        return item;
    }
};

// The ring Tab brings runs along the inside of the control's outline, two points wide:
// round at a capsule's ends and at a card's corners, nothing of it outside the outline,
// at every scale and wherever the device's pixels fall.
TEST_F(SetupStepTest, TheFocusRingRunsInsideTheOutline) {
    // No view is there to activate the scene, and in an inactive scene an item does not really
    // receive the keyboard focus. The event stands in for the window's activation.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    auto* card = place(new SetupChoice("Island", [] { return false; }, [] {}, {}, parts.animations));
    card->setSize({120, 70});
    struct Control {
        SetupControl* item;
        double radius;
    };
    // A radius of 14 is half the 28 point height of the primary and secondary buttons, which makes
    // their ends half circles.
    const std::vector<Control> controls{
        {place(new SetupButton("Continue", Style::primary, {})), 14},
        {place(new SetupButton("Not Now", Style::secondary, {})), 14},
        {place(new SetupButton("Open Settings", Style::accessPlain, {})), 14},
        {place(new SetupButton("Back", Style::quiet, {})), 6},
        {card, SetupChoice::cornerRadius},
    };
    // How far a point lies inside the rounded rectangle (negative outside).
    const auto depth = [](const QRectF& rect, double radius, QPointF p) {
        // qx and qy tell how far the point lies beyond the rectangle shrunk by the radius. For an
        // 86 by 28 capsule of radius 14, the point (43, 1) gives qx -29 and qy 13, so its depth is
        // 14 - 13 = 1, within the ring. The corner (0, 0) gives 14 and 14, so 14 - 19.8 = -5.8,
        // outside.
        const double qx = std::abs(p.x() - rect.center().x()) - (rect.width() / 2 - radius);
        const double qy = std::abs(p.y() - rect.center().y()) - (rect.height() / 2 - radius);
        // The last term counts only when both distances are negative, deep inside the shape.
        // Without it the depth would stop growing at the radius, and a middle pixel of a shape
        // with a small radius could pass for part of the ring.
        return radius - std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) -
               std::min(std::max(qx, qy), 0.0);
    };
    // Blue must also stand well above red, so white and grey do not count: for white, 255 is not
    // greater than 255 + 90.
    const auto blue = [](QColor c) { return c.blue() > 150 && c.blue() > c.red() + 90; };
    // The controls were all placed on the same spot, so only the one being measured may be visible
    // in the picture.
    for (const Control& control : controls)
        control.item->setVisible(false);
    for (const Control& control : controls) {
        control.item->setVisible(true);
        // A fractional position puts the edges between device pixels: 20.3 points is 25.375 pixels
        // at scale 1.25.
        control.item->setPos(20.3, 12.6);
        for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
            // The reason matters, as the ring belongs to focus that Tab brings. The control has to
            // be visible by now, since hiding an item takes its focus away.
            control.item->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control.item->showsFocusRing());
            settle(0.5);
            const QRectF rect = control.item->boundingRect();
            // The extra 4 points on each side bring pixels beyond the outline into the image;
            // without them the outside count would have little to look at.
            const QRectF area = control.item->sceneBoundingRect().adjusted(-4, -4, 4, 4);
            const QImage image = snapshot(scene, area, scale, Qt::black);
            const QString name = QStringLiteral("focus-ring-%1-%2x")
                                     .arg(control.item->boundingRect().width())
                                     .arg(scale);
            savePng(image, snapshotPath(name));
            SCOPED_TRACE(name.toStdString());
            // Pixels clearly outside show no blue; pixels wholly within the ring's width are blue.
            const double margin = 0.75 / scale;
            // The margin is three quarters of a device pixel, a little over the 0.71 from a
            // pixel's centre to its corner, so a counted pixel lies wholly on one side of an edge.
            // At scale 1 the ring's pixels are those with a depth between 0.75 and 1.25, at scale
            // 2 between 0.375 and 1.625.
            int outside = 0, missing = 0, ring = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    // Half a pixel leads to the pixel's centre, dividing by the scale turns pixels
                    // into points, and the mapping gives the item's own coordinates, in which the
                    // outline is described.
                    const QPointF point = control.item->mapFromScene(
                        area.topLeft() + QPointF(x + 0.5, y + 0.5) / scale);
                    const double d = depth(rect, control.radius, point);
                    const bool isBlue = blue(image.pixelColor(x, y));
                    if (d < -margin && isBlue) ++outside;
                    if (d > margin && d < 2 - margin) {
                        ++ring;
                        if (!isBlue) ++missing;
                    }
                }
            // Guards the check for gaps: if no pixel fell within the ring's band, nothing could be
            // missing and that check would pass without testing anything.
            EXPECT_GT(ring, 0);
            EXPECT_EQ(outside, 0) << "blue outside the outline";
            EXPECT_EQ(missing, 0) << "gaps in the ring, of " << ring;
        }
        control.item->setVisible(false);
    }
}

TEST_F(SetupStepTest, TheSelectedCardFollowsTheStoredDesignAndCrossFades) {
    settings.setNotchDesign(NotchDesign::notch);
    auto* look = place(new LookStep(settings, services));
    look->setWidth(440);
    settle();
    EXPECT_DOUBLE_EQ(look->notchCard()->selection(), 1);
    EXPECT_DOUBLE_EQ(look->islandCard()->selection(), 0);
    const QImage notch = shot("look-notch", {0, 0, 480, 200});
    look->islandCard()->click();
    // Checked before any event is processed: the click itself writes the setting, and only the
    // card's look follows later.
    EXPECT_EQ(settings.notchDesign(), NotchDesign::island);
    // Delivers the change to the page so that the fade begins now. Otherwise the time advanced
    // next would pass before there was anything to animate.
    processPostedEvents();
    time.advance(0.09);
    EXPECT_GT(look->islandCard()->selection(), 0.1);
    EXPECT_LT(look->islandCard()->selection(), 0.9);
    // This makes 0.19 s since the click, by which the fade must have ended.
    time.advance(0.1);
    EXPECT_DOUBLE_EQ(look->islandCard()->selection(), 1);
    // Clicking the selected card calls its action again and changes nothing.
    look->islandCard()->click();
    EXPECT_EQ(settings.notchDesign(), NotchDesign::island);
    // A change made elsewhere moves the selection too.
    settings.setNotchDesign(NotchDesign::notch);
    settle();
    EXPECT_DOUBLE_EQ(look->notchCard()->selection(), 1);
    // Taken after the design went back to notch, so here the notch card is the selected one.
    const QImage island = shot("look-island", {0, 0, 480, 200});
    // The selected card has a visible border; the other only its faint fill.
    const QRectF card = look->notchCard()->sceneBoundingRect();
    // A strip 1.5 points high along the card's top edge, begun 20 points in to stay away from the
    // rounded corner.
    EXPECT_GT(countPixels(island, {card.left() + 20, card.top(), 60, 1.5}, brighterThan(60)), 20);
    const QRectF other = look->islandCard()->sceneBoundingRect();
    EXPECT_EQ(countPixels(island, {other.left() + 20, other.top(), 60, 1.5}, brighterThan(60)), 0);
    (void)notch;
}

TEST_F(SetupStepTest, TheNameFieldStoresEveryKeystrokeAndReturnMovesOn) {
    auto model = makeModel(Step::name, "");
    auto* step = place(new NameStep(*model, services));
    step->setWidth(400);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    settle(0.1);
    // The field waits before taking the focus: not yet after 0.1 s, but by 0.25 s in all.
    EXPECT_FALSE(step->field()->hasFieldFocus());
    settle(0.15);
    EXPECT_TRUE(step->field()->hasFieldFocus());
    shot("name-empty", {0, 0, 440, 200});
    for (QChar c : QStringLiteral("  Grace ")) {
        // The key code is 0 and only the text is filled in, so the field has to work from the
        // event's text. The scene passes the event on to whichever item has the focus.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&scene, &key);
    }
    EXPECT_EQ(model->name(), "  Grace ");
    shot("name-typed", {0, 0, 440, 200});
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene, &enter);
    EXPECT_EQ(model->step(), Step::look);
    // The model keeps the name exactly as typed, spaces included; the trimmed form appears only in
    // what is stored when the step moves on.
    EXPECT_EQ(settings.userName(), "Grace");
    EXPECT_EQ(model->name(), "  Grace "); // one line: Return broke nothing
}

TEST_F(SetupStepTest, TheKeysSwitchWritesAtOnceAndFoldsTheNoteAway) {
    settings.setReplaceSystemHUD(true);
    auto* keys = place(new KeysStep(settings, services));
    keys->setWidth(470);
    settle();
    EXPECT_DOUBLE_EQ(keys->revealed(), 1);
    // Kept to compare with twice: folded, the page must be lower than this, and unfolded again
    // exactly as high.
    const double open = keys->boundingRect().height();
    shot("keys-on", {0, 0, 520, 200});
    keys->switchRow()->toggle();
    EXPECT_FALSE(settings.replaceSystemHUD());
    processPostedEvents();
    // The fold is caught midway at 0.12 s and must be complete by 0.32 s.
    time.advance(0.12);
    EXPECT_GT(keys->revealed(), 0);
    EXPECT_LT(keys->revealed(), 1);
    time.advance(0.2);
    EXPECT_DOUBLE_EQ(keys->revealed(), 0);
    processPostedEvents();
    EXPECT_LT(keys->boundingRect().height(), open);
    shot("keys-off", {0, 0, 520, 200});
    // Switched on again, a new picker fades in and its demonstration starts afresh.
    const QPointer<HUDPlacementChoices> before = keys->placement();
    keys->switchRow()->toggle();
    processPostedEvents();
    // A QPointer turns null when its object is deleted, so this shows that the old picker is
    // really gone and not reused.
    EXPECT_TRUE(before.isNull());
    ASSERT_NE(keys->placement(), nullptr);
    // Nothing has been advanced since the toggle, so the new picker must still be unshown and its
    // level untouched.
    EXPECT_FALSE(keys->placement()->isShown());
    EXPECT_DOUBLE_EQ(keys->placement()->level(), HUDPlacementChoices::initialLevel);
    time.advance(0.12);
    processPostedEvents();
    EXPECT_GT(keys->revealed(), 0);
    EXPECT_LT(keys->revealed(), 1);
    EXPECT_GT(keys->placement()->opacity(), 0);
    EXPECT_LT(keys->placement()->opacity(), 1);
    settle();
    EXPECT_DOUBLE_EQ(keys->boundingRect().height(), open);
}

TEST_F(SetupStepTest, ThePlacementCaptionsAreLightOnTheBlackNotch) {
    settings.setReplaceSystemHUD(true);
    auto* keys = place(new KeysStep(settings, services));
    keys->setWidth(470);
    settle();
    HUDPlacementChoices* picker = keys->placement();
    // Taken from the picker's laid-out size, because the caption row is measured upwards from its
    // bottom edge.
    const QRectF frame = picker->mapRectToScene(QRectF(QPointF(), picker->size()));
    const QImage image = shot("keys-captions", {0, 0, 520, 340});
    // The caption row: the marks and "Notch", "Left Edge", "Right Edge".
    const QRectF captions(frame.left(), frame.bottom() - PreviewTile::captionHeight, frame.width(),
                          PreviewTile::captionHeight);
    EXPECT_GT(countPixels(image, captions, brighterThan(200)), 150) << "white titles";
}

TEST_F(SetupStepTest, FeaturePagesShowTheirDemoInTheStoredDesign) {
    settings.setNotchDesign(NotchDesign::island);
    const struct {
        Step step;
        const char* title;
    } pages[] = {{Step::calendar, "Your day, and your next call"},
                 {Step::timer, "A timer you turn like a dial"},
                 {Step::shelf, "A shelf for your files"},
                 {Step::lyrics, "Lyrics as the song plays"},
                 {Step::status, "Battery and headphones"},
                 {Step::keys, "Battery and headphones"}};
    // The keys step gets the same texts as status, which is why the last two rows of the table
    // carry one title.
    for (const auto& p : pages)
        EXPECT_EQ(FeatureStep::texts(p.step).title, p.title);
    EXPECT_TRUE(FeatureStep::texts(Step::lyrics).subtitle.contains("LRCLIB"));

    auto* page = place(new FeatureStep(Step::shelf, settings, services));
    page->setWidth(460);
    settle();
    // The cast gives null for a demo of another kind, so this ties the shelf step to the shelf's
    // demo.
    EXPECT_NE(dynamic_cast<ShelfDemo*>(page->demo()), nullptr);
    EXPECT_EQ(page->demo()->design(), NotchDesign::island);
    // The page is already built here, so its demo has to follow the setting and not just read it
    // once.
    settings.setNotchDesign(NotchDesign::notch);
    settle(0.1);
    EXPECT_EQ(page->demo()->design(), NotchDesign::notch);
    shot("feature-shelf", {0, 0, 500, 260});
}

TEST_F(SetupStepTest, AgentsPageRowsFootnoteAndFailure) {
    // Of these three pairs only (false, true) gives Codex: Claude is preferred when both flags are
    // set and is also the fallback when neither is.
    EXPECT_EQ(AgentsStep::demoAgent(false, false), CodingAgent::claude);
    EXPECT_EQ(AgentsStep::demoAgent(false, true), CodingAgent::codex);
    EXPECT_EQ(AgentsStep::demoAgent(true, true), CodingAgent::claude);
    using Agents = SetupModel::Agents;
    EXPECT_TRUE(AgentsStep::footnote({}).endsWith("the agents page stays hidden."));
    // With both agents connected, the hint about trusting Codex's hooks takes the place of the
    // Claude text.
    EXPECT_EQ(AgentsStep::footnote(Agents{CodingAgent::codex, CodingAgent::claude}),
              "Codex runs new hooks once you trust them: type /hooks in Codex.");
    EXPECT_TRUE(AgentsStep::footnote(Agents{CodingAgent::claude})
                    .endsWith("Nothing leaves this computer."));

    // Codex's settings folder makes it present; its hooks file is a folder, so connecting
    // fails.
    const QString hooks = AgentHooks::settingsURL(CodingAgent::codex);
    QDir().mkpath(hooks);
    auto model = makeModel(Step::agents);
    auto* page = place(new AgentsStep(*model, services));
    page->setWidth(460);
    settle();
    EXPECT_EQ(page->demo()->agent(), CodingAgent::codex);
    EXPECT_FALSE(page->connectButton(CodingAgent::claude)->isEnabled());
    EXPECT_DOUBLE_EQ(page->connectButton(CodingAgent::claude)->opacity(), 0.4);
    EXPECT_TRUE(page->connectButton(CodingAgent::codex)->isEnabled());
    page->connectButton(CodingAgent::claude)->click(); // disabled: nothing happens
    EXPECT_FALSE(model->agentFailure());
    page->connectButton(CodingAgent::codex)->click();
    settle();
    ASSERT_TRUE(page->showsFailure());
    EXPECT_TRUE(page->shownFootnote().startsWith("hooks.json couldn't be changed: "));
    const QImage failed = shot("agents-failed", {0, 0, 500, 320});
    // The page starts at y 20, so this is its lowest 12 points, where the end of the footnote is
    // drawn.
    const QRectF foot(20, 20 + page->boundingRect().height() - 12, 460, 12);
    EXPECT_GT(countPixels(failed, foot, near(SystemColors::red(), 60)), 10);
    // Once the file can be written, connecting succeeds and clears the failure; the
    // label springs in as the button fades away.
    QDir(hooks).removeRecursively();
    page->connectButton(CodingAgent::codex)->click();
    processPostedEvents();
    time.advance(0.06);
    processPostedEvents();
    // One value drives both sides of the change: the label's share shown and the button's opacity
    // add up to 1, so a label at 0.4 means a button at 0.6.
    const double midway = page->connectedShown(CodingAgent::codex);
    EXPECT_GT(midway, 0.1);
    EXPECT_LT(midway, 0.9);
    EXPECT_TRUE(page->connectButton(CodingAgent::codex)->isVisible());
    // The button is still visible while it fades but already disabled, so another click on it does
    // nothing.
    EXPECT_FALSE(page->connectButton(CodingAgent::codex)->isEnabled());
    EXPECT_NEAR(page->connectButton(CodingAgent::codex)->opacity(), 1 - midway, 1e-9);
    shot("agents-connecting", {0, 0, 500, 320});
    settle();
    EXPECT_FALSE(page->showsFailure());
    EXPECT_TRUE(model->connectedAgents().contains(CodingAgent::codex));
    EXPECT_FALSE(page->connectButton(CodingAgent::codex)->isVisible());
    EXPECT_EQ(page->shownFootnote(),
              "Codex runs new hooks once you trust them: type /hooks in Codex.");
    shot("agents-connected", {0, 0, 500, 320});
}

TEST_F(SetupStepTest, DonePageTitleTipsAndLoginSwitch) {
    // The name is trimmed before use, so one made only of blanks counts as no name and leaves out
    // the comma too.
    EXPECT_EQ(DoneStep::title(" \n "), "You're all set");
    EXPECT_EQ(DoneStep::title("  Ada \n"), "You're all set, Ada");
    using Tip = DoneStep::Tip;
    // With the three flags off there are three tips. Turning them all on rewords the first and the
    // last and puts the one about files between, at index 2.
    EXPECT_EQ(DoneStep::tips(false, false, false),
              (std::vector<Tip>{{"cursorarrow.click", "Click the notch to open it"},
                                {"hand.draw",
                                 "Swipe with two fingers or click the dots to turn pages"},
                                {"gearshape", "Open the app again for Settings"}}));
    const auto four = DoneStep::tips(true, true, true);
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0].title, "Point at the notch to open it");
    EXPECT_EQ(four[2].title, "Drop files on it to keep them");
    EXPECT_EQ(four[3].title, "Settings are in the tray icon");
    for (const Tip& tip : four)
        EXPECT_TRUE(Symbols::shared().contains(tip.symbol)) << tip.symbol.toStdString();

    auto model = makeModel(Step::done);
    auto* page = place(new DoneStep(*model, services));
    page->setWidth(470);
    settle();
    const QImage image = shot("done", {0, 0, 510, 220});
    // The tips' symbols are drawn in the brand's colours.
    EXPECT_GT(countPixels(image, {20, 70, 470, 30}, [](QColor c) { return c.saturation() > 80; }),
              20);
    page->loginRow()->toggle();
    // The switch changes only the model's answer, which began as true in makeModel().
    EXPECT_FALSE(model->opensAtLogin());
    EXPECT_TRUE(loginItems.calls.isEmpty()); // only finish() changes the login item
}

// The last tip says where Settings are on this desktop: in the tray icon only while a tray
// shows it; a second launch otherwise. It follows a panel that quits or starts.
TEST_F(SetupStepTest, DonePageSaysWhereSettingsAreAsTheTrayComesAndGoes) {
    settings.setShelfPage(false);
    // The tray tip needs both the icon setting and an available tray, so the test first makes sure
    // the setting is on.
    ASSERT_TRUE(settings.showMenuBarIcon());
    auto model = makeModel(Step::done);
    auto* page = place(new DoneStep(*model, services));
    page->setWidth(470);
    settle();
    // Gathers the names of the page's visible accessible areas. Hidden ones are left out, so a tip
    // that is no longer shown does not count.
    const auto spoken = [&] {
        QStringList words;
        for (QGraphicsItem* child : page->childItems())
            if (auto* area = dynamic_cast<AccessibleArea*>(child); area && area->isVisible())
                words << AccessibleItem::of(area)->nameText();
        return words;
    };
    EXPECT_TRUE(spoken().contains("Settings are in the tray icon"));
    tray.isAvailable.set(false);
    settle();
    EXPECT_FALSE(spoken().contains("Settings are in the tray icon"));
    EXPECT_TRUE(spoken().contains("Open the app again for Settings"));
    shot("done-without-tray", {0, 0, 510, 220});
    tray.isAvailable.set(true);
    settle();
    EXPECT_TRUE(spoken().contains("Settings are in the tray icon"));
    // With the icon turned off, the tray's coming changes nothing.
    settings.setShowMenuBarIcon(false);
    // The tray is available at this point, so the setting alone must be enough to bring back the
    // other wording.
    settle();
    EXPECT_TRUE(spoken().contains("Open the app again for Settings"));
}

TEST_F(SetupStepTest, WelcomeDrawsTheHelloThenRaisesTheTitle) {
    auto* welcome = place(new WelcomeStep(services));
    welcome->setWidth(400);
    settle(0.4);
    // After 0.4 s the stroke has not begun.
    EXPECT_DOUBLE_EQ(welcome->written(), 0);
    time.advance(1.1); // 1.5 s: halfway through the stroke
    EXPECT_NEAR(welcome->written(), 0.5, 0.05);
    time.advance(1.0);
    // At 2.5 s the stroke is complete while the title is still on its way; 0.25 s later the title
    // must be fully in place.
    EXPECT_NEAR(welcome->written(), 1, 1e-9);
    EXPECT_LT(welcome->textShown(), 1);
    time.advance(0.25);
    EXPECT_DOUBLE_EQ(welcome->textShown(), 1);
    const QImage image = shot("welcome", {0, 0, 440, 220});
    // White and grey have a saturation of 0, so only the coloured stroke is counted here, not the
    // title.
    EXPECT_GT(countPixels(image, {115, 24, 210, 88}, [](QColor c) { return c.saturation() > 80; }),
              100);

    parts.accessibility.setReduceMotion(true);
    auto* still = place(new WelcomeStep(services));
    // With reduced motion the stroke is complete from the start, before any time passes, and only
    // the text still fades in.
    EXPECT_DOUBLE_EQ(still->written(), 1);
    time.advance(0.41);
    EXPECT_NEAR(still->textShown(), 1, 1e-9);
}

// A header on screen fades a changed text over 0.25 s: the old title fades out, then the
// new one fades in, so the two never show over each other; the first texts and a header
// not yet shown change at once.
TEST(SetupControls, HeaderTextsFadeOneAfterTheOther) {
    ManualScheduler frames;
    AnimationClock clock(frames);
    // Declared after the clock and so destroyed before it: the scene deletes the header while the
    // clock the header uses still exists.
    QGraphicsScene scene;
    auto* header = new StepHeader("Give Velmora access", "2 permissions missing", nullptr, clock);
    header->setWidth(300);
    header->setTexts("Switch on Velmora", "Open System Settings");
    EXPECT_EQ(header->crossFade(), 1) << "not shown yet: no fade";
    scene.addItem(header);
    // The pixels the texts light at all.
    const auto ink = [&](const QString& name) {
        const QImage image = snapshot(*header, 2, Qt::black);
        EXPECT_TRUE(savePng(image, snapshotPath(name)));
        // Each lit pixel is kept as one number, its row times the width plus its column: in an
        // image 600 pixels wide, column 5 of row 2 is 1205. Sets can be compared only between
        // images of the same width.
        QSet<int> lit;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 12) lit.insert(y * image.width() + x);
        return lit;
    };
    const QSet<int> before = ink("header-before");
    header->setTexts("Give Velmora access", "1 permission missing");
    // The fade is at 0 as soon as the texts are set, before any frame has run.
    EXPECT_EQ(header->crossFade(), 0);
    std::vector<std::pair<double, QSet<int>>> frameInk;
    // Twelve frames of 0.02 s reach 0.24 s, just short of the whole fade, so each picture is taken
    // while it is under way.
    for (int i = 1; i <= 12; ++i) {
        frames.advance(0.02);
        frameInk.emplace_back(header->crossFade(), ink(QStringLiteral("header-%1").arg(i)));
    }
    frames.advance(0.1);
    EXPECT_EQ(header->crossFade(), 1);
    const QSet<int> after = ink("header-after");
    EXPECT_FALSE(after.isEmpty());
    // The two sets have to differ, or the checks below could not tell the old texts from the new.
    EXPECT_NE(after, before);
    bool leaving = false, arriving = false;
    for (const auto& [fade, lit] : frameInk) {
        // contains() with a set asks whether all of its members are present. A frame showing only
        // the old or only the new texts lies within one set, a mixture fits neither, and an empty
        // frame between the two passes.
        EXPECT_TRUE(before.contains(lit) || after.contains(lit))
            << "the old and the new texts at once, at " << fade;
        // A lit pixel that the final picture lacks can only come from the old texts, and one the
        // first picture lacks only from the new. Seeing both kinds rules out a header that just
        // goes blank and then jumps.
        leaving = leaving || (!lit.isEmpty() && !after.contains(lit));
        arriving = arriving || (fade < 1 && !lit.isEmpty() && !before.contains(lit));
    }
    EXPECT_TRUE(leaving && arriving) << "each fades";
}
