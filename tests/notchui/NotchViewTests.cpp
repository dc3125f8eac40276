/*
 * Drives a real notch view through its model and services and checks what comes out: geometry, the
 * animation chosen, the light, the content picked, what a screen reader reads, and rendered
 * pixels. A test usually builds a view with view(), or just a model where no drawing matters,
 * changes a service, and calls turn() so that the pending updates are delivered. Targets can be
 * read right after that; presented values move only as settle() or time.advance() runs the shared
 * manual clock. Each call of view() deletes the view before it, so references taken from an
 * earlier view must not be used afterwards. The services live as long as the test, not the view,
 * so loops over cases have to reset what they changed.
 */
#include "NotchViewFixture.h"

#include "calendar/CalendarPageView.h"
#include "notchui/ActivityBadge.h"
#include "notchui/HousingBounce.h"
#include "notchui/NotchContent.h"
#include "notchui/NotchLight.h"
#include "notchui/NotchPalette.h"
#include "notchui/PageDots.h"
#include "notchui/ProductScene.h"
#include "notchui/SideBubbleLayer.h"
#include "notchui/TheaterButton.h"
#include "notchui/TransientActivityView.h"
#include "player/AudioBarsView.h"
#include "player/ExpandedPlayerView.h"
#include "shelf/ShelfHintView.h"
#include "support/AccessibleTree.h"
#include "support/ShownBars.h"
#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>

using namespace velmora;
using namespace velmora::test;
using State = NotchViewModel::State;
using Page = NotchViewModel::Page;

namespace {

// Builds a finished activity in which only the agent differs between calls, so that cases for two
// agents differ by nothing else.
AgentActivity agentDone(CodingAgent agent) {
    return AgentActivity{agent, "app", AgentActivity::Done{}};
}

} // namespace

TEST_F(NotchViewTest, FrameAndOutlineFollowTheDesignAndState) {
    // inset is the expected width added on each side of the body, and it is checked against the
    // outline's top corner radius as well; the other two numbers are compared with the outline
    // alone.
    struct Case {
        const char* name;
        NotchDesign design;
        bool open;
        double inset, shoulder, roundness;
    };
    const Case cases[] = {
        {"notch closed", NotchDesign::notch, false, 6, 0, 2.0 / 3},
        {"notch open", NotchDesign::notch, true, 14, 0, 2.0 / 3},
        // Closed at the bare housing size over a camera, the island is drawn as the notch.
        {"island closed over the housing", NotchDesign::island, false, 6, 0, 2.0 / 3},
        {"island open", NotchDesign::island, true, 0, 34, 0.5523},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The design is set before the view is made, so each case starts in its design instead of
        // passing through a change of design.
        settings.setNotchDesign(c.design);
        NotchView& nv = view();
        if (c.open) vm().open();
        turn();
        // Needed for the last check of the loop: targets are already right after turn(), but the
        // presented frame reaches them only when the springs have run out.
        settle();
        const Size body = vm().bodySize();
        const NotchShape s = nv.notchShape();
        EXPECT_EQ(nv.sideInset(), c.inset);
        // The inset counts twice in the width and the lift once in the height: the open notch with
        // an inset of 14 is 28 points wider than its body, while the open island is exactly as
        // wide as its body.
        EXPECT_EQ(nv.frameSize(), QSizeF(body.width + 2 * c.inset, body.height + vm().lift()));
        EXPECT_EQ(s.topCornerRadius, c.inset);
        EXPECT_EQ(s.shoulderRadius, c.shoulder);
        EXPECT_DOUBLE_EQ(s.roundness, c.roundness);
        EXPECT_EQ(s.bottomCornerRadius, vm().bottomCornerRadius());
        EXPECT_EQ(s.lift, vm().lift());
        // A gap of 95 stands for a housing 190 points wide. The number is the same for closed and
        // open, since the housing does not change with the state.
        EXPECT_EQ(s.cameraGap, 95) << "half the housing's width on a display with one";
        // Compared exactly, not within a tolerance: an animation that has ended must leave the
        // target value itself behind, not something close to it.
        EXPECT_EQ(nv.presentedFrame(), nv.targetFrame()) << "settled";
    }
    // No housing, no camera gap.
    settings.setNotchDesign(NotchDesign::notch);
    // Read straight from the new view without a turn, so the outline must already be right when
    // the view has just been built.
    EXPECT_EQ(view(externalDisplay()).notchShape().cameraGap, 0);
}

TEST_F(NotchViewTest, EachChangeGetsTheAnimationOfTheFirstRowThatChanged) {
    // before brings the notch to the starting state and its animations are run out; change is the
    // step whose animation is compared with expected.
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> change;
        std::optional<Animation> expected;
    };
    // For cases that start from the quiet closed notch made at the top of the loop.
    auto none = [] {};
    auto opened = [this] { vm().open(); };
    const Case cases[] = {
        {"opening", none, opened, Animation::spring(0.32, 0.9)},
        {"opening the island",
         [this] {
             // The view is made again once the design is set, so the change of design is over
             // before opening is measured.
             settings.setNotchDesign(NotchDesign::island);
             view();
         },
         opened, Animation::spring(0.36, 0.86)},
        {"closing into the housing", opened, [this] { vm().close(); }, HousingBounce::closing()},
        {"the page and the state together: the state wins", none,
         [this] {
             // Both changes are made before the next turn, so the view meets them in one update
             // and has to settle on a single animation.
             vm().setPage(Page::calendar);
             vm().open();
         },
         Animation::spring(0.32, 0.9)},
        {"the page alone", opened, [this] { vm().setPage(Page::timer); },
         Animation::spring(0.32, 0.9)},
        {"the live activity arrives", none, [this] { play(); }, Animation::spring(0.3, 0.88)},
        {"the live activity goes", [this] { play(); }, [this] { pause(); },
         Animation::spring(0.32, 0.96)},
        {"a volume level", none,
         [this] { activities.show(TransientActivity::volume(0.5f, false)); },
         Animation::spring(0.3, 0.88)},
        {"a finished agent", none,
         [this] { activities.show(TransientActivity::agent(agentDone(CodingAgent::codex))); },
         Animation::spring(0.46, 0.58)},
        {"the activity ends", [this] { activities.show(TransientActivity::volume(0.5f, false)); },
         [this] { activities.hide(); }, Animation::spring(0.32, 0.96)},
        {"the greeting", none, [this] { vm().greet(); }, Animation::spring(0.32, 0.9)},
        {"a badge on the open notch", opened,
         [this] { activities.show(TransientActivity::brightness(0.2f)); },
         Animation::spring(0.3, 0.88)},
        {"a timer starts", none, [this] { timer.start(5); }, Animation::spring(0.32, 0.96)},
        {"the design changes", none, [this] { settings.setNotchDesign(NotchDesign::island); },
         Animation::spring(0.36, 0.86)},
        {"the setup's step", [this] { vm().beginSetup(setupAt(SetupModel::Step::welcome)); },
         [this] { vm().setup()->next(); }, Animation::spring(0.32, 0.9)},
        {"the calendar's mode", opened,
         [this] { calendar.setMode(CalendarController::Mode::week); },
         Animation::spring(0.32, 0.9)},
        {"agents at work", none, [this] { agentWorks("a", 2); }, Animation::spring(0.32, 0.96)},
        {"Reduce Motion", [this] { accessibility.setReduceMotion(true); }, opened,
         Animation::easeOut(0.16)},
        // Last: the files stay on the shelf.
        {"files on the shelf", none, [this] { shelve(1); }, Animation::spring(0.32, 0.96)},
    };
    // The order of the cases matters: the reset below clears the timer, the activity, the agents,
    // the design and Reduce Motion, but not the shelf.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The services outlive each view: start every case from a quiet notch.
        settings.setNotchDesign(NotchDesign::notch);
        accessibility.setReduceMotion(false);
        timer.cancel();
        activities.hide();
        // Sessions left by the case with agents at work would otherwise still be there when the
        // next view is built, and its change would start from a notch that is not quiet.
        agents.sessions.mutate([](auto& sessions) { sessions.clear(); });
        view();
        c.before();
        // Delivers what before did and lets it play, so that the animation read at the end belongs
        // to change and not to the preparation.
        turn();
        settle(1);
        c.change();
        // One turn and no time: the animation is picked when the update is handled, so it can be
        // read before a single frame of it has run.
        turn();
        EXPECT_EQ(v().lastAnimation(), c.expected);
    }
}

TEST_F(NotchViewTest, OpeningSpringsTheOutlineOpenAndClosingNeverPassesTheHousing) {
    NotchView& nv = view();
    // Taken as a copy before opening; it is the floor that the closing half of the test measures
    // against.
    const NotchFrame closed = nv.targetFrame();
    vm().open();
    turn();
    const NotchFrame open = nv.targetFrame();
    ASSERT_GT(open.width, closed.width);
    // A tenth of a second lies inside the opening spring, so the width must be strictly between
    // closed and open. A jump to either end would fail one of the two checks below.
    time.advance(0.1);
    processPostedEvents();
    EXPECT_GT(nv.presentedFrame().width, closed.width);
    EXPECT_LT(nv.presentedFrame().width, open.width);
    EXPECT_GT(nv.presentedFrame().shape.topCornerRadius, 6) << "the flare grows with it";
    settle();
    EXPECT_EQ(nv.presentedFrame(), open);

    vm().close();
    turn();
    // Starts at the open height and keeps the smallest height seen, so a dip below the housing in
    // a single frame is caught even if the spring recovers from it.
    double lowest = open.height;
    // 90 frames at 60 per second are 1.5 seconds, long enough for the closing to end, because the
    // frame is compared exactly with the closed one after the loop. The 1e-9 only absorbs
    // rounding.
    for (int i = 0; i < 90; ++i) {
        time.advance(1.0 / 60);
        lowest = std::min(lowest, nv.presentedFrame().height);
        EXPECT_GE(nv.presentedFrame().width, closed.width - 1e-9) << "frame " << i;
    }
    EXPECT_GE(lowest, closed.height - 1e-9) << "no overshoot into the housing";
    EXPECT_EQ(nv.presentedFrame(), closed);
    // A clock that kept running after the last animation would go on scheduling frames for a notch
    // at rest.
    EXPECT_FALSE(animations.isRunning()) << "nothing moves, nothing is scheduled";
}

TEST_F(NotchViewTest, StepsAsideFullyTransparentButKeepsItsFrameAndBubbles) {
    NotchView& nv = view(externalDisplay());
    timer.start(5);
    turn();
    settle();
    // Proves that the notch was visible with the timer running, so the opacity of 0 further down
    // comes from theater mode and not from the start.
    ASSERT_EQ(nv.presentedOpacity(), 1);
    settings.setTheaterMode(true); // a closed notch without activity hides in theater mode
    turn();
    settle();
    EXPECT_EQ(nv.presentedOpacity(), 0);
    // Hiding is done by opacity alone: the frame must not shrink or move, and it has to have
    // arrived at its target like that of a visible notch.
    EXPECT_EQ(nv.presentedFrame(), nv.targetFrame());
    EXPECT_EQ(nv.bubbleLayer(false, 0).opacity(), 1) << "the bubbles are outside the fade";
}

TEST_F(NotchViewTest, ClicksInsideTheOutlineOpenItOnTheNotchsOwnPage) {
    NotchView& nv = view();
    turn();
    // Sends a press, and then a release, straight to the view and returns whether the press was
    // accepted. Item and scene positions are both filled in because an event sent this way reaches
    // the item without the scene working them out.
    auto click = [&](QPointF point) {
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setButton(Qt::LeftButton);
        press.setScenePos(nv.mapToScene(point));
        press.setPos(point);
        QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
        release.setButton(Qt::LeftButton);
        release.setScenePos(nv.mapToScene(point));
        release.setPos(point);
        scene.sendEvent(&nv, &press);
        // Mirrors what Qt does with a real mouse: an item that ignores the press does not become
        // the grabber and gets no release.
        if (press.isAccepted()) scene.sendEvent(&nv, &release);
        return press.isAccepted();
    };
    const QRectF frame = nv.presentedFrame().rect();
    // Beside the flare, inside the frame but outside the outline.
    EXPECT_FALSE(click(QPointF(frame.left() + 2, frame.bottom() - 2)));
    EXPECT_EQ(vm().state(), State::closed);

    // A track in the notch and a timer in a bubble: the click opens on the player.
    play();
    timer.start(5);
    // Leaves the model on another page than the one the click should open, so opening on whatever
    // page was last set would fail the final check.
    vm().setPage(Page::calendar);
    turn();
    ASSERT_FALSE(vm().bubbleActivities().empty());
    const Page own = vm().notchOwnPage();
    EXPECT_EQ(own, Page::player);
    EXPECT_TRUE(click(QPointF(0, frame.height() / 2)));
    EXPECT_EQ(vm().state(), State::open);
    EXPECT_EQ(vm().page(), own);
}

// --- light -----------------------------------------------------------------------------------

TEST(NotchLightColor, EachActivityHasItsColour) {
    // Passed to lightColor with each case, but expected back only for media, so a case that
    // wrongly picked up the accent would show.
    const QColor accent(10, 200, 30);
    auto rgb = [](double r, double g, double b) {
        return QColor::fromRgbF(float(r), float(g), float(b));
    };
    using T = TransientActivity;
    Meeting meeting;
    // A colour that belongs to this meeting alone, to show that the light takes it from the
    // meeting and not from a palette.
    meeting.color = QColor(1, 2, 3);
    const std::pair<TransientActivity, QColor> cases[] = {
        {T::volume(0.4f, false), rgb(1, 0.85, 0.7)},
        {T::volume(0.4f, true), rgb(0.5, 0.5, 0.5)},
        {T::brightness(0.4f), rgb(1, 0.72, 0.3)},
        {T::media(T::MediaAction::play, "a", "b"), accent},
        {T::focus("x", true), NotchPalette::focusColor("x")},
        {T::focus("x", false), rgb(0.5, 0.5, 0.5)},
        {T::silent(true), rgb(1, 0.27, 0.23)},
        {T::silent(false), rgb(0.85, 0.85, 0.85)},
        {T::power(50, PowerState::pluggedIn(false)), NotchPalette::systemGreen()},
        {T::power(50, PowerState::onBattery()), Qt::white},
        {T::power(5, PowerState::low()), NotchPalette::systemRed()},
        {T::deviceConnected("AirPods", "airpods", std::nullopt), rgb(0.6, 0.8, 1)},
        {T::theater(true), NotchPalette::theater()},
        {T::theater(false), rgb(0.85, 0.85, 0.85)},
        {T::agent({CodingAgent::claude, "p", AgentActivity::NeedsInput{}}),
         NotchPalette::systemOrange()},
        {T::agent(agentDone(CodingAgent::claude)), NotchPalette::claudeCheck()},
        {T::agent(agentDone(CodingAgent::codex)), Qt::white},
        {T::meeting(meeting), QColor(1, 2, 3)},
        {T::notice("t", "d", "bell"), NotchPalette::systemOrange()},
        {T::timerFinished(), NotchPalette::systemOrange()},
    };
    // The variant's index in the message tells which kind of activity failed, since several rows
    // expect the same colour.
    for (const auto& [activity, colour] : cases)
        EXPECT_EQ(NotchView::lightColor(activity, accent), colour) << activity.value.index();
}

TEST_F(NotchViewTest, TheLightShowsWhatTheClosedNotchShowsAndHidesOverFullScreen) {
    NotchView& nv = view();
    turn();
    // A default Light stands for no light at all; the same comparison is used below for the
    // full-screen and the open notch.
    EXPECT_EQ(nv.lightInputs().light, NotchView::Light{});
    EXPECT_FALSE(nv.lightInputs().castsShadow) << "a bare closed notch casts none";

    activities.show(TransientActivity::volume(0.5f, false));
    turn();
    EXPECT_EQ(nv.lightInputs().light.intensity, 1.0);
    EXPECT_TRUE(nv.lightInputs().castsShadow);

    // A full-screen space over the camera: no light and no shadow, even with an activity.
    settings.setFullScreenBehavior(FullScreenBehavior::menuBar);
    vm().setIsInFullScreen(true);
    activities.show(TransientActivity::volume(0.5f, false));
    turn();
    // Without this the next check could pass for the wrong reason: the activity must still be
    // there, so that the missing light is due to full screen.
    ASSERT_TRUE(vm().closedActivity());
    EXPECT_EQ(nv.lightInputs().light, NotchView::Light{});
    EXPECT_FALSE(nv.lightInputs().castsShadow);

    // The same without a camera housing keeps both.
    view(externalDisplay());
    // The view made just above has replaced the one nv refers to, so from here on the checks go
    // through v().
    vm().setIsInFullScreen(true);
    activities.show(TransientActivity::volume(0.5f, false));
    turn();
    EXPECT_EQ(v().lightInputs().light.intensity, 1.0);
    EXPECT_TRUE(v().lightInputs().castsShadow);
}

TEST_F(NotchViewTest, TheOpenNotchsLightAndTheTheaterFade) {
    NotchView& nv = view();
    vm().open();
    vm().setPage(Page::timer);
    turn();
    // light() still gives the open page's light, although the inputs handed on to the light item
    // carry none while no closed activity exists. The two checks together keep that difference.
    EXPECT_EQ(nv.light(), (NotchView::Light{NotchPalette::timerDeep(), 0.55}));
    EXPECT_EQ(nv.lightInputs().light, NotchView::Light{}) << "no closed activity: hidden";
    EXPECT_TRUE(nv.lightInputs().castsShadow);
    EXPECT_EQ(nv.lightInputs().fade, Animation::easeOut(0.12));

    vm().close();
    settings.setTheaterMode(true);
    turn();
    // Theater mode takes the slow fade of 1.1 seconds in place of the 0.12 used otherwise, so fade
    // depends on the mode and has to be read after the turn.
    EXPECT_EQ(nv.lightInputs().fade, Animation::easeInOut(1.1));
}

TEST_F(NotchViewTest, TheLightFadesToItsTargetsAndRedrawsItsImagesOnlyWhenTheyChange) {
    NotchView& nv = view();
    NotchLight& light = nv.notchLight();
    activities.show(TransientActivity::volume(0.5f, false));
    turn();
    // 0.05 seconds ends inside the fade, which is why the strength must be strictly between 0 and
    // 1. The later settle(0.3) is long enough to finish it.
    time.advance(0.05);
    shot("volume");
    EXPECT_GT(light.displayedStrength(), 0);
    EXPECT_LT(light.displayedStrength(), 1) << "it fades in";
    settle(0.3);
    EXPECT_EQ(light.displayedStrength(), 1);
    shot("volume-settled");
    // Counted after a shot has been taken of the settled light, so images still owed to the fade
    // in are not mistaken for renders caused by muting.
    const int renders = light.imageRenders();

    // Muting changes the colour alone: the strength stays where it is.
    activities.show(TransientActivity::volume(0.5f, true));
    turn();
    // Read right after the turn, with no time passed: if a new colour restarted the fade, the
    // strength would be below 1 here.
    EXPECT_EQ(light.displayedStrength(), 1);
    shot("muted");
    const int muted = light.imageRenders();
    EXPECT_GT(muted, renders) << "the glow in its new colour";
    shot("muted-again");
    EXPECT_EQ(light.imageRenders(), muted) << "nothing changed, nothing redrawn";

    // The light fades with the opacity it is given from above, never brighter than that.
    auto colour = [](const QImage& image) {
        // Sums colour weighted by alpha over the whole picture. pixelColor gives colour that is
        // not premultiplied, so without the factor a nearly transparent pixel would count as much
        // as a solid one.
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                sum += (c.redF() + c.greenF() + c.blueF()) * c.alphaF();
            }
        return sum;
    };
    // Measures the rest of the scene with the light hidden. Subtracting that sum from the later
    // ones leaves the light's own share, which the black notch and its content would otherwise
    // dilute.
    light.setVisible(false);
    const double others = colour(shot("muted-unlit"));
    light.setVisible(true);
    const double full = colour(shot("muted-full")) - others;
    ASSERT_GT(full, 0);
    light.setOpacity(0.25);
    const double faded = colour(shot("muted-faded")) - others;
    // A quarter of the opacity should give about a quarter of the sum; 0.4 leaves room for
    // rounding and blending but still fails if the opacity is ignored.
    EXPECT_LT(faded, 0.4 * full);
    light.setOpacity(1);

    // Under glass the glow is weaker and there is no shadow, whatever is asked.
    NotchLight::Inputs glass = light.inputs();
    glass.isUnderGlass = true;
    glass.castsShadow = true;
    light.setInputs(glass);
    settle(0.3);
    EXPECT_LE(light.glowOpacity(), 0.25);
    EXPECT_EQ(light.displayedShadow(), 0);
}

// The light drawn in slices matches its whole image, for the open notch (sliced both
// ways), the closed one (too small to slice) and the island, lit and faded.
TEST_F(NotchViewTest, TheSlicedLightMatchesItsWholeImage) {
    struct Case {
        const char* name;
        NotchGeometry geometry;
        bool open;
    };
    const Case cases[] = {{"open", designDisplay(), true},
                          {"closed", designDisplay(), false},
                          {"island-open", externalDisplay(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotchView& nv = view(c.geometry);
        if (c.open) vm().open();
        turn();
        settle();
        // A copy of the settled frame. The light under test is given this fixed value, so nothing
        // can move between the sliced drawing and the whole image it is compared with.
        const NotchFrame frame = nv.presentedFrame();
        const QColor glow(40, 160, 255);

        for (const double opacity : {1.0, 0.5}) {
            QGraphicsScene stage;
            // Stands alone in a scene of its own: the view's surface and content would cover or
            // tint the pixels that are to be compared.
            auto* light = new NotchLight([frame] { return frame; }, nullptr, animations);
            stage.addItem(light);
            light->setPos(400, 0);
            light->setOpacity(opacity);
            light->setInputs({glow, 1, false, true});
            // Scaled by the painter, and on a dense screen.
            const QImage scaled =
                snapshot(stage, QRectF(0, 0, 800, 420), 2).convertToFormat(QImage::Format_ARGB32);
            // 1600 x 840 pixels at a ratio of 2 make 800 x 420 points, the same area as the scaled
            // snapshot. The painter starts unscaled here, and the density comes from the device
            // instead.
            QImage dense(1600, 840, QImage::Format_ARGB32_Premultiplied);
            dense.setDevicePixelRatio(2);
            dense.fill(Qt::transparent);
            {
                QPainter p(&dense);
                stage.render(&p, QRectF(0, 0, 800, 420), QRectF(0, 0, 800, 420));
            }
            dense = dense.convertToFormat(QImage::Format_ARGB32);
            // Saved on white for looking at, because shadow and glow are hard to judge on a
            // transparent ground; no check depends on this picture.
            savePng(snapshot(stage, QRectF(0, 0, 800, 420), 2, Qt::white),
                    snapshotPath(QStringLiteral("light-%1-%2").arg(c.name).arg(opacity)));

            // The reference: both layers drawn as single unsliced images, the shadow first and the
            // glow over it, to be matched by the sliced drawing.
            QImage whole(scaled.size(), QImage::Format_ARGB32_Premultiplied);
            whole.fill(Qt::transparent);
            {
                QPainter p(&whole);
                // Scale before translate, so the 400 is in points and lands at pixel 800, where
                // the light item's position puts the notch's middle in the other two images.
                p.scale(2, 2);
                p.translate(400, 0);
                // Uses the strength the light shows at this moment rather than its target, so the
                // comparison holds even though the fade has not been run to its end.
                p.setOpacity(opacity * light->displayedShadow());
                QPointF origin;
                QImage image = NotchLight::layerImage(NotchLight::Layer::shadow, frame, Qt::black,
                                                      {2, 2}, &origin);
                // layerImage fills in origin, the image's top left in points, so it has to be
                // called before this line. Its pixels are halved because the image was made at 2
                // pixels per point.
                p.drawImage(QRectF(origin, QSizeF(image.size()) / 2), image);
                p.setOpacity(opacity * light->glowOpacity());
                image =
                    NotchLight::layerImage(NotchLight::Layer::glow, frame, glow, {2, 2}, &origin);
                p.drawImage(QRectF(origin, QSizeF(image.size()) / 2), image);
            }
            whole = whole.convertToFormat(QImage::Format_ARGB32);
            for (const QImage& sliced : {scaled, dense}) {
                // Outside the outline (the rim and, when opaque, the surface own the inside).
                QImage inside(whole.size(), QImage::Format_ARGB32_Premultiplied);
                inside.fill(Qt::transparent);
                {
                    QPainter p(&inside);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.scale(2, 2);
                    p.translate(400, 0);
                    p.fillPath(frame.outline(), Qt::black);
                    // The pen is 2 points wide and centred on the outline, so the mask reaches 1
                    // point, or 2 pixels, beyond it and leaves out the antialiased edge.
                    p.strokePath(frame.outline(), QPen(Qt::black, 2));
                }
                // The largest difference of a single channel in any compared pixel, with its place
                // for the message. The limit is 3 steps of 255, so an offset slice or a visible
                // seam fails while rounding passes.
                int worst = 0;
                QPoint where;
                for (int y = 0; y < sliced.height(); ++y)
                    for (int x = 0; x < sliced.width(); ++x) {
                        if (qAlpha(inside.pixel(x, y)) > 0) continue;
                        const QRgb a = sliced.pixel(x, y), b = whole.pixel(x, y);
                        const int d = std::max(
                            {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                        if (d > worst) worst = d, where = QPoint(x, y);
                    }
                EXPECT_LE(worst, 3)
                    << "at " << where.x() << "," << where.y() << " opacity " << opacity;
            }
            // Deleting the item takes it out of the stage, which then does not delete it a second
            // time when it goes out of scope.
            delete light;
        }
    }
}

// --- content -----------------------------------------------------------------------------------

TEST_F(NotchViewTest, TheClosedNotchShowsTheFirstThatApplies) {
    // No view is needed, since the choice is made from the model. The steps build on each other:
    // most of them leave the earlier reasons in place, so each check shows that the newcomer
    // outranks what is already there.
    NotchViewModel& m = model();
    EXPECT_EQ(NotchContent::choice(m), std::nullopt) << "nothing to show";
    shelve(1);
    EXPECT_EQ(NotchContent::choice(m), "shelfHint");
    play();
    EXPECT_EQ(NotchContent::choice(m), "live");
    timer.start(5);
    pause();
    // The timer was started while the track played; it is checked here once pause() has ended the
    // live activity.
    EXPECT_EQ(NotchContent::choice(m), "timer");
    activities.show(TransientActivity::volume(0.3f, false));
    // The name is kept instead of written out, because what matters is whether it changes: level
    // 0.3 and a muted 0.9 must give the same one, and brightness another.
    const QString volume = *NotchContent::choice(m);
    activities.show(TransientActivity::volume(0.9f, true));
    EXPECT_EQ(NotchContent::choice(m), volume) << "the same case keeps its identity";
    activities.show(TransientActivity::brightness(0.3f));
    EXPECT_NE(NotchContent::choice(m), volume);
    m.greet();
    EXPECT_EQ(NotchContent::choice(m), "greeting") << "the greeting hides everything else";
    // The greeting has not been ended, so this also shows that an open notch outranks it.
    m.open();
    EXPECT_EQ(NotchContent::choice(m), "open");
}

TEST_F(NotchViewTest, ANewerValueOfTheSameCaseChangesTheViewInPlace) {
    using T = TransientActivity;
    NotchView& nv = view();
    activities.show(T::volume(0.3f, false));
    turn();
    // The cast checks the kind of view, and the pointer is kept to show later that the newer level
    // went into this same object.
    auto* closed = dynamic_cast<TransientActivityView*>(nv.content().host().current());
    ASSERT_NE(closed, nullptr);
    activities.show(T::volume(0.7f, false));
    turn();
    EXPECT_EQ(nv.content().host().current(), closed) << "the same view";
    EXPECT_EQ(closed->activity(), T::volume(0.7f, false)) << "showing the newer level";

    vm().open();
    turn();
    settle(1);
    activities.show(T::brightness(0.2f));
    turn();
    // An activity on the open notch does not replace the open content; it is looked for as a badge
    // inside it.
    NotchContent::Open* open = nv.content().open();
    ASSERT_NE(open, nullptr);
    auto* badge = dynamic_cast<ActivityBadge*>(open->badges().current());
    ASSERT_NE(badge, nullptr);
    activities.show(T::brightness(0.6f));
    turn();
    EXPECT_EQ(open->badges().current(), badge);
    EXPECT_EQ(badge->activity(), T::brightness(0.6f));
}

TEST_F(NotchViewTest, TheOpenBadgeSitsCentred16AboveTheBottomWhateverItsWidth) {
    using T = TransientActivity;
    NotchView& nv = view();
    vm().open();
    turn();
    settle(1);
    // A short badge, then a long one of another case, then a longer value of that case.
    const T activities_[] = {
        T::brightness(0.4f),
        T::agent(
            {CodingAgent::codex, "other", AgentActivity::NeedsInput{QString("Wants to use Edit")}}),
        T::agent({CodingAgent::codex, "other",
                  AgentActivity::NeedsInput{
                      QString("Wants to run rm -rf build && cmake -S . -B build")}}),
    };
    // All three run in the same open notch without closing in between, so a badge placed by the
    // width of the one before it would be off centre.
    for (const T& activity : activities_) {
        activities.show(activity);
        turn();
        settle(1);
        QGraphicsItem* badge = nv.content().open()->badges().current();
        ASSERT_NE(badge, nullptr);
        // Badge and frame are brought to scene coordinates before comparing, since they belong to
        // different parents. The frame is read again for each badge in case it has changed.
        const QRectF frame = nv.mapRectToScene(nv.presentedFrame().rect());
        const QRectF capsule = badge->sceneBoundingRect();
        EXPECT_NEAR(capsule.center().x(), frame.center().x(), 0.5) << activity.value.index();
        EXPECT_NEAR(capsule.bottom(), frame.bottom() - 16, 0.5) << activity.value.index();
        EXPECT_GT(capsule.width(), 100);
        EXPECT_TRUE(frame.contains(capsule)) << "drawn inside the open notch";
    }
    shot("open-badge");
}

TEST_F(NotchViewTest, AClosedViewLeavingAsTheNotchOpensStaysCentred) {
    NotchView& nv = view();
    vm().greet();
    turn();
    settle(0.5);
    QGraphicsItem* frame = nv.content().host().current();
    ASSERT_NE(frame, nullptr);
    // value(0) gives null for an empty list, which the next line catches, where indexing would
    // fail hard.
    QGraphicsItem* greeting = frame->childItems().value(0); // centred in its frame
    ASSERT_NE(greeting, nullptr);
    const double centre = nv.mapToScene(QPointF()).x();
    EXPECT_NEAR(greeting->sceneBoundingRect().center().x(), centre, 1);
    vm().open();
    turn();
    // Eight frames, about 0.13 seconds, all while the greeting is still leaving. The counter hides
    // the item called frame outside the loop; greeting is the pointer that is followed.
    for (int frame = 0; frame < 8; ++frame) {
        time.advance(1.0 / 60);
        processPostedEvents();
        // Must stay an ASSERT placed before the line that uses greeting: the item can be relied on
        // only while its view is still among those leaving.
        ASSERT_EQ(nv.content().host().leavingCount(), 1u);
        EXPECT_NEAR(greeting->sceneBoundingRect().center().x(), centre, 1) << frame;
    }
    // Makes the centring worth something: a notch that had not grown would keep the greeting in
    // place by itself.
    EXPECT_GT(nv.presentedFrame().width, 300) << "the notch has grown meanwhile";
}

// On a display without a camera housing the shelf hint's tray and count stand together in
// the middle of the closed notch; beside a housing they hug its two ends.
TEST_F(NotchViewTest, TheShelfHintSitsInTheMiddleOfANotchWithoutAHousing) {
    for (const bool housing : {false, true}) {
        SCOPED_TRACE(housing ? "housing" : "no housing");
        NotchView& nv = view(housing ? designDisplay() : externalDisplay());
        ASSERT_EQ(vm().geometry().hasPhysicalNotch, housing);
        shelve(3);
        turn();
        settle();
        auto* hint = dynamic_cast<ShelfHintView*>(nv.content().host().current());
        ASSERT_NE(hint, nullptr);
        const QRectF body = nv.mapRectToScene(nv.presentedFrame().rect());
        const QRectF tray = hint->symbol().sceneBoundingRect();
        const QRectF count = hint->number().sceneBoundingRect();
        const QImage image = shot(housing ? "shelf-hint-housing" : "shelf-hint-centred");
        if (housing) {
            // Beside a housing the test only asks that tray and count lie within 40 points of
            // their ends; without one it fixes the gap of 7 between them and equal margins
            // outside.
            EXPECT_LT(tray.left() - body.left(), 40);
            EXPECT_LT(body.right() - count.right(), 40);
        } else {
            EXPECT_NEAR(count.left() - tray.right(), 7, 0.5);
            EXPECT_NEAR(tray.left() - body.left(), body.right() - count.right(), 1);
        }
        // The tray is drawn where it is laid out.
        int lit = 0;
        // Steps of half a point visit each pixel once at 2 pixels per point. The tray is already
        // in scene coordinates, so the offset of 400 that at() adds is not wanted here.
        for (double y = tray.top(); y < tray.bottom(); y += 0.5)
            for (double x = tray.left(); x < tray.right(); x += 0.5)
                lit += qGray(image.pixel(int(x * 2), int(y * 2))) > 100;
        EXPECT_GT(lit, 20);
        // The list is copied first, so the items passed to remove() do not depend on the shelf
        // that is being emptied. Emptying it keeps the second round at its own three files.
        const std::vector<ShelfItem> shelved = shelf.items();
        shelf.remove(shelved);
    }
}

TEST_F(NotchViewTest, AMeetingWithoutPhaseFallsThroughToTheLiveActivity) {
    NotchViewModel& m = model();
    meetingAhead();
    ASSERT_TRUE(m.showsMeeting());
    ASSERT_TRUE(meetings.phase());
    EXPECT_EQ(NotchContent::choice(m), "meeting");
    // Agents at work are added while the meeting shows, so there is something to fall through to
    // later; the meeting must keep its place until then.
    agentWorks("a", 3);
    EXPECT_EQ(NotchContent::choice(m), "meeting");
    // The order counts: the store is emptied, the calendar reads it again, and only then do the
    // meetings look at the calendar. Updating them earlier would work from the old event.
    calendarStore.items = {};
    calendar.refresh(time.clock.now());
    meetings.update(time.clock.now());
    EXPECT_EQ(NotchContent::choice(m), "agents");
}

TEST_F(NotchViewTest, PagesPushInTheirDirectionAndFadeWhereTheyCannot) {
    NotchViewModel& m = model();
    m.open();
    // Samples the transition halfway in a box of 100 x 100. Only the sign of the horizontal shift
    // is used: above 0 is from the right, below 0 from the left, and 0 means no push.
    auto kind = [&](bool reduce) {
        return NotchContent::pageTransition(m, reduce).look(0.5, QSizeF(100, 100), true);
    };
    // go() needs the following turn before page() changes, hence the ASSERT before the transition
    // is looked at.
    m.go(Page::shelf);
    turn();
    ASSERT_EQ(m.page(), Page::shelf);
    const auto onward = kind(false);
    EXPECT_GT(onward.transform.dx(), 0) << "in from the trailing edge";
    m.go(Page::player);
    turn();
    EXPECT_LT(kind(false).transform.dx(), 0) << "back: in from the leading edge";
    EXPECT_EQ(kind(true).transform.dx(), 0) << "Reduce Motion fades";
    m.go(Page::outputs);
    turn();
    EXPECT_EQ(kind(false).transform.dx(), 0) << "the outputs page fades";
}

TEST_F(NotchViewTest, TheFirstPageComesInWithTheOpenContentNotOnItsOwn) {
    NotchView& nv = view();
    vm().open();
    turn();
    // Just one frame into the opening, when a page with a push of its own would still be well off
    // its resting place.
    time.advance(1.0 / 60);
    processPostedEvents();
    NotchContent::Open* open = nv.content().open();
    ASSERT_NE(open, nullptr);
    QGraphicsItem* page = open->pages().current();
    ASSERT_NE(page, nullptr);
    // Where it rests from the first frame: no push of its own while the notch opens.
    EXPECT_EQ(page->mapToItem(open, QPointF()), open->pageOrigin());
    // The effect that fades a page sits on the item around it, not on the page, so both position
    // and opacity have to be checked to rule out a transition.
    EXPECT_EQ(static_cast<LayerEffect*>(page->parentItem()->graphicsEffect())->opacity(), 1);
}

// The calendar's mode changes the notch's width while its page is shown: the page shown
// takes the new width in place, or the week would sit in the old day-wide box.
TEST_F(NotchViewTest, TheShownCalendarPageFollowsTheWidthOfItsMode) {
    // An empty factory brings the real pages back. With the fixture's flat test pages the cast to
    // the calendar's view would give null.
    NotchViews::setPageFactoryForTesting({});
    NotchView& nv = view();
    // Set before opening, so the width measured first is the day's, whatever mode the calendar was
    // left in.
    calendar.setMode(CalendarController::Mode::day);
    vm().open();
    turn();
    vm().go(Page::calendar);
    turn();
    ASSERT_EQ(vm().page(), Page::calendar);
    NotchContent::Open* open = nv.content().open();
    ASSERT_NE(open, nullptr);
    auto* page = dynamic_cast<CalendarPageView*>(open->pages().current());
    ASSERT_NE(page, nullptr);
    const double day = page->width();
    calendar.setMode(CalendarController::Mode::week);
    turn();
    ASSERT_EQ(open->pages().current(), page) << "the same page, not a new one";
    // The week is 680 wide against 540 for the day, so the page must gain exactly 140 points.
    EXPECT_EQ(page->width(), day + 680 - 540);
    calendar.setMode(CalendarController::Mode::day);
    turn();
    EXPECT_EQ(page->width(), day);
}

// Hiding the lyrics panel, or the player quitting under it, takes the panel's height off
// the open notch: the page follows, so the music row keeps its place and nothing falls
// below the body, in both layouts.
TEST_F(NotchViewTest, ThePlayerPageFollowsTheHeightOfTheOpenNotch) {
    NotchViews::setPageFactoryForTesting({});
    // Lyrics are enabled once for both rounds, while their visibility is set again in each,
    // because the button pressed below turns it off.
    settings.setLyricsEnabled(true);
    for (const bool calendarOn : {false, true}) {
        SCOPED_TRACE(calendarOn ? "beside the calendar" : "alone");
        const QString layout = calendarOn ? "-calendar" : "";
        settings.setCalendarEnabled(calendarOn);
        settings.setLyricsVisible(true);
        NotchView& nv = view();
        play();
        vm().open();
        turn();
        settle();
        NotchContent::Open* open = nv.content().open();
        ASSERT_NE(open, nullptr);
        auto* page = dynamic_cast<ExpandedPlayerView*>(open->pages().current());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->pieces().lyricsPanel);
        // Kept in scene coordinates, so the check after the panel has gone sees the artwork move
        // whether the page shifts inside the notch or the artwork inside the page.
        const double artworkTop = page->pieces().artwork->sceneBoundingRect().top();
        shot("player-lyrics" + layout);

        page->pieces().lyricsButton->activate();
        turn();
        settle();
        ASSERT_EQ(open->pages().current(), page) << "the same page, not a new one";
        // Fetched again after the change: the panel is gone by now, and pieces looked up before it
        // went need not be the current ones.
        const auto& p = page->pieces();
        EXPECT_FALSE(p.lyricsPanel);
        EXPECT_NEAR(p.artwork->sceneBoundingRect().top(), artworkTop, 0.5);
        const QRectF body = nv.mapRectToScene(nv.presentedFrame().rect());
        for (const QGraphicsItem* item : std::initializer_list<const QGraphicsItem*>{
                 p.artwork, p.previous, p.playPause, p.next, p.lyricsButton, p.outputButton})
            EXPECT_TRUE(body.contains(item->sceneBoundingRect()))
                << "body " << body.bottom() << ", piece " << item->sceneBoundingRect().bottom();
        shot("player-lyrics-hidden" + layout);

        // The player quits while the panel shows: "Nothing playing" stands in the middle of
        // the page, inside the body.
        settings.setLyricsVisible(true);
        turn();
        settle();
        ASSERT_TRUE(page->pieces().lyricsPanel);
        // An empty payload is how the test's source says that nothing plays any more.
        nowPlayingSource->deliver(NowPlayingPayload{});
        turn();
        settle();
        ASSERT_EQ(open->pages().current(), page);
        ASSERT_EQ(page->arrangement().music, PlayerArrangement::Music::placeholder);
        const QImage quit = shot("player-quit-under-lyrics" + layout);
        const QRectF shrunk = nv.mapRectToScene(nv.presentedFrame().rect());
        const double pageTop = page->scenePos().y();
        // The page layer ends 16 above the body's bottom.
        const double pageMiddle = (pageTop + shrunk.bottom() - 16) / 2;
        const QRectF pageArea = page->sceneBoundingRect();
        // With the calendar on, the music part ends 18 + 176 = 194 points before the page's right
        // edge, so its middle lies 97 points left of the page's middle. Without it the page's own
        // middle is used.
        const double x = calendarOn ? (pageArea.left() + pageArea.right() - 18 - 176) / 2
                                    : pageArea.center().x();
        // The note and the words, whole and in the middle of the page.
        int lit = 0;
        double sumY = 0;
        // Scans a strip 100 points wide around that middle, pixel by pixel, from the page's top to
        // the body's bottom. The mean height of the lit pixels is then the middle of the
        // placeholder as drawn.
        for (double y = pageTop; y < shrunk.bottom(); y += 0.5)
            for (double dx = -50; dx <= 50; dx += 0.5)
                if (qGray(quit.pixel(int((x + dx) * 2), int(y * 2))) > 60) {
                    ++lit;
                    sumY += y;
                }
        ASSERT_GT(lit, 200) << "the placeholder is seen";
        // Had the page kept the height it had with the lyrics panel, the placeholder would be
        // centred on the taller page and its mean would lie too low. The 6 points allow for the
        // uneven weight of note and words.
        EXPECT_NEAR(sumY / lit, pageMiddle, 6);
    }
}

// The player quits and starts again while the notch stays open on its page: one set of
// bars shows, at the end of the title row, and the artwork in its place, in every frame
// of their coming back and after.
TEST_F(NotchViewTest, ThePlayerComingBackWhileOpenShowsOneSetOfBars) {
    NotchViews::setPageFactoryForTesting({});
    settings.setLyricsEnabled(false);
    NotchView& nv = view();
    play();
    vm().open();
    turn();
    settle();
    const auto shownBars = [&] { return test::shownBars(scene); };
    // Looked up anew at each use rather than stored, because the test does not demand that the
    // page object survive the player's quitting.
    const auto page = [&] {
        return dynamic_cast<ExpandedPlayerView*>(nv.content().open()->pages().current());
    };
    ASSERT_NE(page(), nullptr);
    ASSERT_EQ(shownBars().size(), 1u);
    // Where bars and artwork stand in normal playing. Each later frame is held against these first
    // values, so a drift that builds up over the rounds would show too.
    const QRectF place = shownBars().front();
    const QRectF artwork = page()->pieces().artwork->sceneBoundingRect();
    shot("playing");
    // Repeated because a leftover from one return, such as a second set of bars, might only show
    // at the next.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        nowPlayingSource->deliver(NowPlayingPayload{});
        turn();
        settle();
        EXPECT_TRUE(shownBars().empty());
        play();
        turn();
        // The checks come before the step of time, so frame 0 is the state right after the turn.
        // 90 frames cover 1.5 seconds of the return.
        for (int frame = 0; frame < 90; ++frame) {
            const auto shown = shownBars();
            ASSERT_EQ(shown.size(), 1u) << "frame " << frame;
            EXPECT_NEAR(shown.front().left(), place.left(), 0.5) << "frame " << frame;
            EXPECT_NEAR(shown.front().top(), place.top(), 0.5) << "frame " << frame;
            ASSERT_NE(page(), nullptr);
            ASSERT_TRUE(page()->pieces().artwork);
            const QRectF art = page()->pieces().artwork->sceneBoundingRect();
            EXPECT_NEAR(art.top(), artwork.top(), 0.5) << "frame " << frame;
            EXPECT_NEAR(art.left(), artwork.left(), 0.5) << "frame " << frame;
            if (frame == 3) shot(QStringLiteral("back-%1").arg(round));
            // Exactly one frame: the loop in settle() runs for t = 0 and stops when t reaches
            // 1/60.
            settle(1.0 / 60);
        }
        EXPECT_EQ(page()->arrangement().music, PlayerArrangement::Music::full);
    }
    shot("back");
}

TEST(NotchPageContainer, HeightsByPageAndShelfCount) {
    // The shelf grows by 84 for each further row of six: 1 to 6 files give 108, 7 to 12 give 192
    // and 13 give 276, which is the limit, as 40 files show. An empty shelf has 104, and the
    // player has no fixed height.
    const std::tuple<Page, int, std::optional<double>> cases[] = {
        {Page::outputs, 0, 96}, {Page::shelf, 0, 104},  {Page::shelf, 1, 108},
        {Page::shelf, 6, 108},  {Page::shelf, 7, 192},  {Page::shelf, 12, 192},
        {Page::shelf, 13, 276}, {Page::shelf, 40, 276}, {Page::player, 3, std::nullopt},
    };
    for (const auto& [page, count, height] : cases)
        EXPECT_EQ(NotchViews::pageContainerHeight(page, count), height) << count;
}

TEST_F(NotchViewTest, TheTopRowHidesOnSetupAndTheDotsWithOnePage) {
    NotchView& nv = view();
    vm().open();
    turn();
    NotchContent::Open* open = nv.content().open();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->showsTopRow());
    // Worked out from the model, so the check holds whichever pages the fixture has switched on.
    const bool several = vm().pages().size() >= 2;
    EXPECT_EQ(open->showsPageDots(), several);
    vm().setPage(Page::setup);
    turn();
    EXPECT_FALSE(open->showsTopRow());
    EXPECT_FALSE(open->showsPageDots());
}

TEST_F(NotchViewTest, ARefusedTurnNudgesThePageAndSpringsBack) {
    NotchView& nv = view();
    vm().open();
    turn();
    settle(1);
    NotchContent::Open* open = nv.content().open();
    ASSERT_NE(open, nullptr);
    const auto pages = vm().pages();
    // Goes to the last page directly, so the step of +1 below has nowhere to go and must be
    // refused.
    vm().setPage(pages.back());
    turn();
    vm().turnPage(+1); // past the last page
    turn();
    ASSERT_EQ(vm().pageEdgeDirection(), 1);
    // The bump is negative to the left, so the smallest value is the far point of the nudge. It
    // has to pass 5 points to be noticed and stay under 14; a second of frames also covers the way
    // back.
    double least = 0;
    for (int i = 0; i < 60; ++i) {
        time.advance(1.0 / 60);
        processPostedEvents();
        least = std::min(least, open->edgeBump());
    }
    EXPECT_LT(least, -5) << "nudged left";
    EXPECT_GT(least, -14);
    EXPECT_NEAR(open->edgeBump(), 0, 0.5) << "and back";
}

// --- renders -----------------------------------------------------------------------------------

TEST_F(NotchViewTest, RendersTheClosedNotchBlackInsideAndClearOutside) {
    NotchView& nv = view();
    turn();
    const QImage bare = shot("closed-bare");
    QRectF f = nv.presentedFrame().rect();
    EXPECT_EQ(at(bare, 0, f.height() / 2), QColor(Qt::black));
    // Inside the frame's rectangle but outside its outline, like the point of the refused click:
    // the corner has to be transparent.
    EXPECT_EQ(at(bare, f.left() + 1, f.bottom() - 1).alpha(), 0) << "beside the flare";
    EXPECT_EQ(at(bare, 0, f.bottom() + 20).alpha(), 0) << "no light without activity";

    activities.show(TransientActivity::brightness(0.6f));
    turn();
    settle(0.5);
    const QImage lit = shot("closed-brightness");
    // Read again, because the activity may have changed the size, and the points for the glow are
    // measured from its edges.
    f = nv.presentedFrame().rect();
    EXPECT_EQ(at(lit, 0, f.height() / 2), QColor(Qt::black));
    const QColor glow = at(lit, 0, f.bottom() + 6);
    EXPECT_GT(glow.alpha(), 20) << "the glow below the notch";
    EXPECT_GT(glow.red(), glow.blue()) << "in the brightness amber";
    // 60 points to the side there must be nothing left, so the glow stays near the notch instead
    // of filling the scene.
    EXPECT_EQ(at(lit, f.left() - 60, f.bottom() + 6).alpha(), 0);
}

TEST_F(NotchViewTest, TheOpenNotchsTopRowReachesTheScreenReader) {
    view();
    // Qt reads a scene through a widget that shows it, so a view is made for its accessible root,
    // though it is never put on screen.
    QGraphicsView window(&scene);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    EXPECT_EQ(test::accessibleTree(root).join('\n').toStdString(), "") << "closed: nothing";
    vm().open();
    turn();
    settle();
    // The whole tree is compared as text, including order and nesting, so an extra unnamed item
    // fails as well as a missing one.
    EXPECT_EQ(test::accessibleTree(root).join('\n').toStdString(),
              "Button 'Theater Mode' = Off [Press]\n"
              "PageTabList 'Pages'\n"
              "  PageTab 'Now Playing' [Press] {selected}\n"
              "  PageTab 'Calendar' [Press]\n"
              "  PageTab 'Timer' [Press]\n"
              "  PageTab 'Shelf' [Press]");
    QAccessibleInterface* theater = test::findAccessible(root, "Theater Mode");
    EXPECT_EQ(theater->text(QAccessible::Description),
              "Theater Mode: the notch stays hidden until you point at it");
    test::accessiblePress(theater, QAccessibleActionInterface::pressAction());
    // The setting follows the press at once, without a turn; the page change below does need one.
    EXPECT_TRUE(settings.theaterMode());
    EXPECT_EQ(theater->text(QAccessible::Value), "On");

    // Pressing a dot turns to its page, which becomes the selected one.
    QAccessibleInterface* timerTab = test::findAccessible(root, "Timer");
    test::accessiblePress(timerTab, QAccessibleActionInterface::pressAction());
    turn();
    settle();
    EXPECT_EQ(vm().page(), Page::timer);
    EXPECT_TRUE(test::findAccessible(root, "Timer")->state().selected);
    EXPECT_FALSE(test::findAccessible(root, "Now Playing")->state().selected);
}

TEST_F(NotchViewTest, RendersTheOpenNotchWithItsPageClippedToTheBody) {
    NotchView& nv = view();
    vm().open();
    turn();
    settle();
    const QImage open = shot("open-player");
    const QRectF f = nv.presentedFrame().rect();
    const QRectF content = nv.presentedFrame().contentRect();
    // The page starts 4 points under the housing's height; the band above it belongs to the top
    // row and must stay black.
    const double pageTop = vm().geometry().notchSize.height + 4;
    EXPECT_EQ(at(open, 0, pageTop + 20), pageColour(Page::player)) << "the page inside";
    // The test page is 400 points tall with a blue of 255, so without clipping the pixel 4 points
    // below the body would be full blue. Below 40 still allows for the notch's light.
    EXPECT_LT(at(open, 0, f.bottom() + 4).blue(), 40) << "the tall page is clipped at the body";
    EXPECT_EQ(at(open, content.left() + 10, 8), QColor(Qt::black)) << "the top row's band";

    NotchContent::Open* row = nv.content().open();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->showsPageDots());
    // The current dot: a white pill at the row's right.
    const QPointF pill = row->pageDots()->mapToItem(&nv, QPointF(8, 7));
    EXPECT_EQ(at(open, pill.x(), pill.y()), QColor(Qt::white));
    const QPointF masks = row->theaterButton()->mapToItem(&nv, QPointF(13, 10));
    // Cuts out 32 x 32 pixels, 16 points each way, around the button's middle. The 400 turns the
    // notch's x into the scene's, as at() does for single pixels.
    QImage button = open.copy(int((400 + masks.x() - 8) * 2), int((masks.y() - 8) * 2), 32, 32);
    bool drawn = false;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x)
            drawn |= qGray(button.pixel(x, y)) > 60;
    EXPECT_TRUE(drawn) << "the theater masks";
}

TEST_F(NotchViewTest, RendersAPageTransitionHalfway) {
    NotchView& nv = view();
    vm().open();
    turn();
    settle();
    vm().go(Page::calendar);
    turn();
    // The second turn handles whatever the first one posted, so the transition has begun before
    // time moves.
    turn();
    ASSERT_EQ(vm().page(), Page::calendar);
    // Short enough for both pages to be on screen, which the leaving count of 1 confirms.
    time.advance(0.08);
    processPostedEvents();
    NotchContent::Open* open = nv.content().open();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->pages().leavingCount(), 1u);
    const QImage mid = shot("page-transition");
    const QRectF content = nv.presentedFrame().contentRect();
    const double y = vm().geometry().notchSize.height + 40;
    // The new page comes in from the right while the old one leaves to the left.
    const QColor left = at(mid, content.left() + 30, y);
    const QColor right = at(mid, content.right() - 30, y);
    // Channels are compared instead of exact colours, as the pages may be partly faded: the
    // player's colour has more blue than red, the calendar's more red than blue.
    EXPECT_GT(left.blue(), left.red()) << "the player page still at the left";
    EXPECT_GT(right.red(), right.blue()) << "the calendar page arriving at the right";
    settle();
    shot("page-after");
    EXPECT_EQ(open->pages().leavingCount(), 0u);
}

// --- side bubbles ------------------------------------------------------------------------------

TEST_F(NotchViewTest, BubbleLayersTakeTheirBoxMirrorAndOffset) {
    NotchViewModel& m = model();
    auto layer = [&](int i) { return SideBubbleLayer::values(m, i); };
    EXPECT_EQ(layer(0).progress, 0);
    EXPECT_EQ(SideBubbleLayer::animation(m, false), Animation::spring(0.5, 0.9));

    play(); // the track in the notch, the timer beside it
    timer.start(5);
    ASSERT_EQ(m.bubbleActivities().size(), 1u);
    const auto first = layer(0);
    const double w = first.bubble.width();
    EXPECT_EQ(first.progress, 1);
    EXPECT_EQ(first.box, QSizeF(w + 79, 32 + 16));
    // The 6 taken off is the correction for the notch design; drawn as the island, the same layer
    // is expected at the full width plus 35.
    EXPECT_EQ(first.offset, w + 35 - 6);
    EXPECT_EQ(first.top, 3);
    EXPECT_FALSE(first.mirrored);
    const auto second = layer(1);
    EXPECT_EQ(second.progress, 0);
    EXPECT_TRUE(second.mirrored);
    // The mirrored layer has the same offset with its sign turned: 35 - 6 = 29 beyond its bubble's
    // width, to the left.
    EXPECT_EQ(second.offset, -(second.bubble.width() + 29));
    // The spring depends on whether a bubble is there: the same call gave the calmer (0.5, 0.9)
    // before the timer was started beside the track.
    EXPECT_EQ(SideBubbleLayer::animation(m, false), Animation::spring(0.62, 0.66));
    EXPECT_EQ(SideBubbleLayer::animation(m, true), Animation::easeInOut(0.25));

    // Drawn as the island: its lift on top and no offset correction.
    settings.setNotchDesign(NotchDesign::island);
    ASSERT_TRUE(m.isIsland());
    EXPECT_EQ(layer(0).top, m.lift());
    EXPECT_EQ(layer(0).offset, w + 35);
}

TEST_F(NotchViewTest, ABubbleWhoseActivityIsGoneOpensNothing) {
    NotchView& nv = view();
    play();
    timer.start(5);
    turn();
    // The layer stays the same object when its activity goes, so this reference can still be used
    // after the cancel, when open() is called on an empty bubble.
    SideBubbleLayer& bubble = nv.bubbleLayer(false, 0);
    EXPECT_EQ(bubble.progressTarget(), 1);
    timer.cancel();
    turn();
    EXPECT_EQ(bubble.progressTarget(), 0);
    bubble.open();
    EXPECT_EQ(vm().state(), State::closed);
}

// The closed notch's activities read as the words they show; the level bar as its value.
TEST_F(NotchViewTest, ClosedActivitiesReadAsTheirWords) {
    view();
    QGraphicsView window(&scene);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    using Media = TransientActivity::MediaAction;
    const std::pair<TransientActivity, std::string> cases[] = {
        {TransientActivity::media(Media::play, "Hey Jude", "The Beatles"),
         "StaticText 'Hey Jude · The Beatles'"},
        {TransientActivity::power(12, PowerState{PowerState::OnBattery{}}), "StaticText '12%'"},
        {TransientActivity::focus("Do Not Disturb", true), "StaticText 'Focus'\nStaticText 'On'"},
        {TransientActivity::volume(0.5f, false), "ProgressBar '' = 50 percent"},
    };
    for (const auto& [activity, tree] : cases) {
        activities.show(activity);
        turn();
        // Gives the view of the activity before time to leave; its words would otherwise still be
        // in the tree next to the new ones.
        settle(1);
        EXPECT_EQ(test::accessibleTree(root).join('\n').toStdString(), tree);
    }
}

// The setup ends in the open notch the way the app ends it: the hosted setup goes, the
// notch closes, and the scene a window shows goes on painting and reading without it,
// with a screen reader that has read the setup and without one.
TEST_F(NotchViewTest, TheEndedSetupLeavesTheShownNotch) {
    NotchViews::setPageFactoryForTesting({}); // the real pages
    for (const bool screenReader : {false, true}) {
        SCOPED_TRACE(screenReader ? "with a screen reader" : "without one");
        // One window per round, so the round with a screen reader does not inherit anything from
        // the window of the round without.
        QGraphicsView window(&scene);
        window.resize(800, 420);
        std::vector<QAccessible::Event> events;
        if (screenReader)
            AccessibleItem::setSink([&](QAccessibleEvent& e) { events.push_back(e.type()); });
        view();
        // Counts calls of the setup's closing callback, which the button must make exactly once.
        // In the plain round nothing is pressed, and the setup is simply taken away.
        int ended = 0;
        vm().beginSetup(std::make_shared<SetupModel>(SetupModel::Step::welcome, QString(), false,
                                                     SetupModel::Agents{}, settings, launchAtLogin,
                                                     calendar, setupAccess, [&] { ++ended; }));
        vm().open();
        settle();
        shot(QStringLiteral("setup-ending-before-") + (screenReader ? "reader" : "plain"));
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
        if (screenReader) {
            QAccessibleInterface* later = findAccessible(root, "Set Up Later");
            ASSERT_NE(later, nullptr);
            accessiblePress(later, QAccessibleActionInterface::pressAction());
            EXPECT_EQ(ended, 1);
        }
        // The model lets go of the setup before the notch closes, so its page has to leave the
        // scene while its model is no longer held here.
        vm().setSetup(nullptr);
        vm().close();
        turn();
        shot(QStringLiteral("setup-ending-during-") + (screenReader ? "reader" : "plain"));
        // repaint() paints at once instead of queueing, so the scene is drawn in the middle of the
        // transition and not only after it.
        window.viewport()->repaint();
        // The result is not used: the point is to walk the tree while the items of the setup are
        // leaving. The tree's content is checked after settling.
        if (screenReader) accessibleTree(root);
        settle();
        shot(QStringLiteral("setup-ending-after-") + (screenReader ? "reader" : "plain"));
        window.viewport()->repaint();
        EXPECT_FALSE(accessibleTree(root).join('\n').contains("Set Up Later"));
        // The sink writes into events, which ends with this round, so it has to be removed before
        // then.
        AccessibleItem::setSink(nullptr);
        destroyView();
    }
}

// A hook event rewrites its session even when nothing shown changes (a tool call within
// the same second of a turn): the closed notch then lays out none of its views.
TEST_F(NotchViewTest, AHookEventThatChangesNothingShownLaysOutNoView) {
    // Set before the view exists, so that drawing the session for the first time belongs to the
    // layouts counted as before.
    agentWorks("claude:a", 2);
    view();
    turn();
    settle(1);
    // Adds up the layout counters of the observed items now in the scene, so one extra layout
    // anywhere changes the total.
    auto layouts = [&] {
        quint64 total = 0;
        for (QGraphicsItem* item : scene.items())
            if (auto* observed = dynamic_cast<ObservedItem*>(item))
                total += observed->layoutCount();
        return total;
    };
    const quint64 before = layouts();
    // Guards against a comparison of 0 with 0, which would pass even if no view were counted.
    ASSERT_GT(before, 0u);
    for (int i = 0; i < 3; ++i) {
        // Writes to the session's time stamps and nothing else, so the model is told of a change
        // while the shown state and count of agents stay the same.
        agents.sessions.mutate([&](auto& map) {
            map["claude:a"].updated = time.clock.now();
            map["claude:a"].lastActivity = time.clock.now();
        });
        turn();
    }
    EXPECT_EQ(layouts(), before);
    // A change that shows still lays out: a second session at work.
    agentWorks("codex:b", 1);
    turn();
    EXPECT_GT(layouts(), before);
}

// The headphone card's display time counts from its model's entrance: a card that the
// notch could not draw at once, or whose 3-D scene took long to prepare, is not cut short
// by the wait. (Here the test program has no 3-D module: the entrance begins once the
// scene's thread has found that out, and the flat picture makes it.)
TEST_F(NotchViewTest, TheProductCardsTimeStartsWithItsModelsEntrance) {
    view();
    activities.show(TransientActivity::deviceConnected("Pods", "airpodspro", std::nullopt));
    turn();
    ASSERT_TRUE(vm().productCard());
    // If the time ran from the moment of showing, these 1.5 seconds and the 2.4 below would make
    // 3.9 and the card would be gone at the first check.
    time.advance(1.5); // no frame drawn meanwhile
    shot("product-card-first-seen");
    ProductSceneView* model = nullptr;
    for (QGraphicsItem* item : scene.items())
        if (auto* found = dynamic_cast<ProductSceneView*>(item)) model = found;
    ASSERT_TRUE(model);
    // Waits in real time, because the answer comes from another thread that the manual clock does
    // not drive.
    ASSERT_TRUE(waitUntil([&] { return model->hasEntered(); }));
    // 2.4 seconds and then 0.1 more close in on the card's 2.5 seconds from both sides: still
    // there before, gone at the end.
    time.advance(2.4);
    EXPECT_TRUE(activities.current.peek()) << "2.4 s after the entrance began";
    shot("product-card-seen-again"); // later frames add nothing
    time.advance(0.1);
    EXPECT_FALSE(activities.current.peek()) << "2.5 s after the entrance began";
}
