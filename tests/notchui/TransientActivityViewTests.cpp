/*
 * Checks how short-lived activities such as volume, power, agent and meeting notices are laid out,
 * drawn and animated, both beside the camera housing and as a centred pill. A test builds a view
 * for one activity, sizes it and adds it to the scene, which starts the entrance of its pieces.
 * After some time has passed it inspects the leading, trailing and detail pieces by class and
 * counts pixels of a colour inside their rectangles. Later values go to the same view through
 * setActivity. Views stay at the scene's origin, so one must be deleted before another is
 * pictured.
 */
#include "ActivityViewFixture.h"

#include "agents/AgentDoneLine.h"

#include "notchui/ActivityContent.h"
#include "notchui/ActivitySymbols.h"
#include "notchui/LevelBar.h"
#include "notchui/SwitchColumn.h"
#include "notchui/TransientActivityView.h"
#include "ui/SystemColors.h"

#include <QGraphicsEffect>

using namespace velmora;
using T = TransientActivity;

namespace {

constexpr double notchHeight = 32;

class TransientActivityViewTest : public test::ActivityViewTest {
protected:
    // A body as the model sizes it: the housing plus room at the sides, and the
    // detail row below it beside the camera.
    TransientActivityView* show(const T& activity, bool centered, double width = 300) {
        // The view is built and sized before it joins the scene, because joining starts its
        // animations. A centred pill is a single row, max(32, 36) = 36 high; beside the camera the
        // detail row is added, giving 32 + 32 = 64 for volume. The scene owns the view, and the
        // two settled seconds bring the entrance to its end.
        auto* view = new TransientActivityView(activity, notchHeight, centered, actions, env);
        const double height =
            centered ? std::max(notchHeight, 36.0) : notchHeight + detailRowHeight(activity);
        view->setSize({width, height});
        scene.addItem(view);
        settle(2);
        return view;
    }
    // Renders the view's own rectangle. As views stay at the origin, a piece's scene rectangle
    // also serves as its rectangle in the picture.
    QImage shot(TransientActivityView* view, const QString& name) {
        return render(view->sceneBoundingRect(), name);
    }
    // Gives null when the piece is missing or of another class, so a test can use it both to check
    // the kind of piece and to read it.
    static TextItem* text(QGraphicsObject* piece) { return dynamic_cast<TextItem*>(piece); }
    static SymbolItem* symbol(QGraphicsObject* piece) { return dynamic_cast<SymbolItem*>(piece); }

    TransientActivityView::Actions actions;
};

Meeting meetingAt(const QDateTime& start) {
    Meeting m;
    m.id = "m1";
    m.title = "Design review";
    m.start = start;
    m.end = start.addSecs(1800);
    m.joinURL = QUrl("https://meet.example.com/abc");
    return m;
}

} // namespace

TEST_F(TransientActivityViewTest, MutedVolumeBesideTheCameraIsAnEmptyDimmedBarBelowIt) {
    // The level passed is 0.5, yet mute wins over it: the fill must be 0 and not 88.
    auto* view = show(T::volume(0.5f, true), false);
    EXPECT_EQ(view->leading(), nullptr);
    EXPECT_EQ(view->trailing(), nullptr);
    auto* row = dynamic_cast<LevelRow*>(view->detail());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->glyph().symbol(), "speaker.slash.fill");
    EXPECT_NEAR(row->glyph().color().alphaF(), 0.6, 0.01);
    EXPECT_TRUE(row->bar().isDimmed());
    EXPECT_EQ(row->bar().fillWidth(), 0);

    const QImage image = shot(view, "volume-muted");
    // The top row is empty; the 32-point detail row holds the glyph and the bar.
    EXPECT_EQ(ink(image, {0, 0, 300, notchHeight}), 0);
    const QRectF bar = row->bar().sceneBoundingRect();
    EXPECT_GE(bar.top(), notchHeight);
    // The bar has to lie within the first 24 of the detail row's 32 points, which leaves at least
    // 8 free beneath it.
    EXPECT_LE(bar.bottom(), notchHeight + 24);
    EXPECT_GT(ink(image, row->glyph().sceneBoundingRect()), 10);
    // Only the faint track: nothing bright along the bar.
    EXPECT_EQ(countNear(image, bar.adjusted(2, 2, -2, -2), Qt::white, 40), 0);
}

TEST_F(TransientActivityViewTest, VolumeBarGrowsToTheLevelOnItsSpringWhenTheViewAppears) {
    auto* view =
        new TransientActivityView(T::volume(0.5f, false), notchHeight, false, actions, env);
    // The view is built by hand here because show would add it and wait two seconds, and both the
    // empty bar and its growth have to be seen. The 64 is the 32-point top row plus the 32-point
    // detail row.
    view->setSize({300, 64});
    auto* row = dynamic_cast<LevelRow*>(view->detail());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->bar().fillWidth(), 0); // not yet shown: empty
    scene.addItem(view);
    EXPECT_TRUE(view->hasAppeared());
    // The target jumps to the level at once, half of the 176-point track, while the drawn width
    // follows over time.
    EXPECT_DOUBLE_EQ(row->bar().targetFillWidth(), 88);

    settle(0.05);
    const double early = row->bar().fillWidth();
    settle(0.1);
    const double later = row->bar().fillWidth();
    // The widths were read 0.05 and 0.15 seconds after the view appeared. Both must be on the way
    // to 88, so a bar that jumped straight to its level would fail here.
    EXPECT_GT(early, 0);
    EXPECT_GT(later, early);
    EXPECT_LT(later, 88);
    settle(2);
    EXPECT_NEAR(row->bar().fillWidth(), 88, 0.1);

    // A new value of the same case moves the same bar.
    EXPECT_TRUE(view->setActivity(T::volume(1.5f, false)));
    settle(2);
    // A level of 1.5 is held to the full track of 176 points and does not run on to 264.
    EXPECT_NEAR(row->bar().fillWidth(), 176, 0.1);
    const QImage image = shot(view, "volume-full");
    EXPECT_GT(
        countNear(image, row->bar().sceneBoundingRect().adjusted(4, 1, -4, -1), Qt::white, 30),
        300);
    // Another case is not this view's to show.
    EXPECT_FALSE(view->setActivity(T::brightness(0.2f)));
}

TEST_F(TransientActivityViewTest, CenteredVolumeIsTheLevelRowAloneInTheMiddle) {
    auto* view = show(T::volume(0.25f, false), true, 320);
    EXPECT_EQ(view->boundingRect().height(), 36);
    auto* row = dynamic_cast<LevelRow*>(view->detail());
    ASSERT_NE(row, nullptr);
    const QImage image = shot(view, "volume-centered");
    const QRectF bar = row->bar().sceneBoundingRect();
    EXPECT_NEAR(bar.center().y(), 18, 1);
    // Glyph (24) + 14 + bar (176) centred in the width.
    EXPECT_NEAR(row->glyph().sceneBoundingRect().left(), (320 - 214) / 2.0, 1);
    // A quarter of 176 is 44 filled points, so the strip from 2 to 42 lies wholly in the filled
    // part. The bar itself starts near 53 + 24 + 14 = 91.
    EXPECT_GT(countNear(image, QRectF(bar.left() + 2, bar.top(), 40, bar.height()), Qt::white, 30),
              40);
}

TEST_F(TransientActivityViewTest, PowerShowsBatteryAndPercentInThePowerColour) {
    // The colour follows the power state and not the percentage: 12 % on battery stays white while
    // 88 % in the low state is red. The symbol follows the level off the charger, empty for 12 and
    // full for 88, but plugged in at 40 % it is the full battery with a bolt.
    struct Case {
        qint64 percent;
        PowerState state;
        const char* symbol;
        QColor color;
    } cases[] = {
        {12, PowerState::onBattery(), "battery.0percent", Qt::white},
        {88, PowerState::low(), "battery.100percent", SystemColors::red()},
        {40, PowerState::pluggedIn(true), "battery.100percent.bolt", SystemColors::green()},
    };
    for (bool centered : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.symbol);
            auto* view = show(T::power(c.percent, c.state), centered);
            EXPECT_EQ(view->detail(), nullptr);
            ASSERT_NE(symbol(view->leading()), nullptr);
            EXPECT_EQ(symbol(view->leading())->symbol(), c.symbol);
            ASSERT_NE(text(view->trailing()), nullptr);
            EXPECT_EQ(text(view->trailing())->shownText(), percentText(c.percent));
            const QImage image =
                shot(view, QStringLiteral("power-%1-%2").arg(c.percent).arg(centered));
            EXPECT_GT(countNear(image, view->leading()->sceneBoundingRect(), c.color), 8);
            EXPECT_GT(countNear(image, view->trailing()->sceneBoundingRect(), c.color), 8);
            if (!centered) { // no detail row, the pieces at the ends of the housing's row
                EXPECT_EQ(view->boundingRect().height(), notchHeight);
                EXPECT_LT(view->leading()->sceneBoundingRect().right(), 44.5);
                EXPECT_NEAR(view->trailing()->sceneBoundingRect().right(), 300 - 18, 1);
            } else { // the two side pieces next to each other, 10 points apart
                EXPECT_NEAR(view->trailing()->sceneBoundingRect().left() -
                                view->leading()->sceneBoundingRect().right(),
                            10, 1);
            }
            // Deleting the view also takes it out of the scene. Left there, it would lie at the
            // same place as the next case's view and its pixels would be counted too.
            delete view;
        }
    }
}

TEST_F(TransientActivityViewTest, HeadphonesShowTheirLowestBatteryOrAGreenCheck) {
    auto* withBattery =
        show(T::deviceConnected("Buds", "airpods.pro", HeadphoneBattery{40, 70, {}, {}}), false);
    EXPECT_EQ(text(withBattery->detail())->shownText(), "Buds");
    const QImage battery = shot(withBattery, "headphones-battery");
    // White ink with no green means that the trailing piece is the number and not the check.
    EXPECT_GT(countNear(battery, withBattery->trailing()->sceneBoundingRect(), Qt::white), 10);
    EXPECT_EQ(
        countNear(battery, withBattery->trailing()->sceneBoundingRect(), SystemColors::green()), 0);
    delete withBattery;

    // No battery level is given in any field, and that is what brings up the check in place of a
    // number.
    auto* without = show(T::deviceConnected("Buds", "airpods.pro", HeadphoneBattery{}), true);
    const QImage check = shot(without, "headphones-check");
    EXPECT_GT(countNear(check, without->trailing()->sceneBoundingRect(), SystemColors::green()),
              10);
    // Updating in place to a reported level swaps the check for the number.
    without->setActivity(
        T::deviceConnected("Buds", "airpods.pro", HeadphoneBattery{{}, {}, {}, 55}));
    // Lets the swap finish first, since a check still fading out could leave green pixels to be
    // counted.
    settle(1);
    const QImage number = shot(without, "headphones-single");
    EXPECT_EQ(countNear(number, without->trailing()->sceneBoundingRect(), SystemColors::green()),
              0);
    EXPECT_GT(countNear(number, without->trailing()->sceneBoundingRect(), Qt::white), 10);
}

TEST_F(TransientActivityViewTest, MediaUpdatesInPlaceWithoutEmergingAgain) {
    auto* view = show(T::media(T::MediaAction::play, "Song", ""), false);
    EXPECT_EQ(symbol(view->leading())->symbol(), "pause.fill");
    auto* line = view->detail();
    ASSERT_NE(line, nullptr);
    shot(view, "media-title");
    // Kept for comparison after the update. The entrance is over by now, so starting it again
    // would show as a different transform or an opacity below 1.
    const QTransform settled = view->leading()->transform();

    view->setActivity(T::media(T::MediaAction::next, "Other", "Band"));
    // Short on purpose of the check: the bounce has to be still playing, and a restarted entrance
    // would be over again after a long wait.
    settle(0.05);
    EXPECT_EQ(symbol(view->leading())->symbol(), "forward.fill");
    EXPECT_TRUE(symbol(view->leading())->isPlayingEffect()); // the bounce
    EXPECT_EQ(view->leading()->transform(), settled);        // no second emergence
    EXPECT_DOUBLE_EQ(view->leading()->opacity(), 1);
    settle(2);
    const QImage image = shot(view, "media-title-artist");
    EXPECT_GT(ink(image, view->detail()->sceneBoundingRect()), 50);
    EXPECT_GT(view->detail()->sceneBoundingRect().top(), notchHeight - 0.5);
}

TEST_F(TransientActivityViewTest, FocusRollsToTheModeAndSaysOn) {
    const QString mode = "com.apple.focus.work";
    auto* view = show(T::focus(mode, true), false);
    auto* column = dynamic_cast<SwitchColumn*>(view->leading());
    ASSERT_NE(column, nullptr);
    // The column rests at 3 when the focus is on and at 0 when it is off; the settled time brings
    // it within a thousandth of either.
    EXPECT_NEAR(*column->position(), 3, 1e-3);
    EXPECT_EQ(text(view->detail())->shownText(), "Work");
    EXPECT_EQ(text(view->trailing())->shownText(), "ON");
    const QImage on = shot(view, "focus-on");
    EXPECT_GT(countNear(on, view->trailing()->sceneBoundingRect(), FocusStyle(mode).color), 5);

    // The same case with the same mode, so the view keeps its pieces: the column pointer taken
    // above is read again after the update.
    view->setActivity(T::focus(mode, false));
    settle(2);
    EXPECT_NEAR(*column->position(), 0, 1e-3);
    EXPECT_EQ(text(view->trailing())->shownText(), "OFF");
    shot(view, "focus-off");
}

TEST_F(TransientActivityViewTest, AgentMeetingNoticeAndTimerPieces) {
    const QDateTime now = time.clock.now();
    // The height is that of the detail row alone and is checked only beside the camera, where the
    // meeting's view is 32 + 52 = 84 high and the others 64. A meeting 90 seconds away reads "2
    // min", so the part of a minute is not dropped.
    struct Case {
        const char* name;
        T activity;
        QString trailing;
        QColor trailingColor;
        double height;
    } cases[] = {
        {"agent-needs", T::agent({CodingAgent::claude, "app", AgentActivity::NeedsInput{}}),
         "NEEDS YOU", SystemColors::orange(), 32},
        {"agent-done", T::agent({CodingAgent::codex, "app", AgentActivity::Done{}}), "DONE",
         Qt::white, 32},
        {"meeting", T::meeting(meetingAt(now.addSecs(90))), "2 min",
         QColor::fromRgbF(1, 1, 1, 0.85f), 52},
        {"notice", T::notice("Update", "Restart to finish", "exclamationmark.triangle.fill"),
         "Update", SystemColors::orange(), 32},
        {"keys-reminder",
         T::notice("Volume", "Free the keys another app holds", "exclamationmark.triangle.fill"),
         "Volume", SystemColors::orange(), 32},
        {"timer", T::timerFinished(), "0:00", SystemColors::orange(), 32},
    };
    for (bool centered : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto* view = show(c.activity, centered, 340);
            ASSERT_NE(text(view->trailing()), nullptr);
            EXPECT_EQ(text(view->trailing())->shownText(), c.trailing);
            const QImage image =
                shot(view, QString::fromLatin1(c.name) + (centered ? "-centered" : ""));
            EXPECT_GT(countNear(image, view->trailing()->sceneBoundingRect(), c.trailingColor), 8);
            if (!centered) {
                EXPECT_EQ(view->boundingRect().height(), notchHeight + c.height);
            }
            delete view;
        }
    }
}

// A long reason in the 400-point pill of a display without a camera housing is cut short
// between the agent's mark and its status word, never drawn over them.
TEST_F(TransientActivityViewTest, ALongAgentReasonIsCutShortBetweenItsNeighbours) {
    const QString reason = QStringLiteral("Claude needs your permission to use Bash");
    auto* view = show(T::agent({CodingAgent::claude, "proj-n2", AgentActivity::NeedsInput{reason}}),
                      true, 400);
    auto* row = dynamic_cast<RowPiece*>(view->detail());
    ASSERT_NE(row, nullptr);
    TextItem* line = nullptr;
    // Looks at the row's direct children and passes over hidden texts, so that the line measured
    // is one that is shown. If several are visible, the last one counts.
    for (QGraphicsItem* child : row->childItems())
        if (auto* t = dynamic_cast<TextItem*>(child); t && t->isVisible()) line = t;
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->text().contains(reason)) << qPrintable(line->text());
    // text() still holds the whole reason, while shownText() is the shortened form that ends with
    // the ellipsis.
    EXPECT_TRUE(line->shownText().endsWith(QChar(0x2026))) << qPrintable(line->shownText());
    // From here on this name hides the fixture's text() helper. In the pill all three pieces share
    // one row, so the line's ends may not pass its neighbours' edges; half a point is allowed for
    // rounding.
    const QRectF text = line->sceneBoundingRect();
    EXPECT_LE(view->leading()->sceneBoundingRect().right(), text.left() + 0.5);
    EXPECT_LE(text.right(), view->trailing()->sceneBoundingRect().left() + 0.5);
    shot(view, "agent-long-reason-centered");
}

// A last answer of about 55 characters: the done line takes the room the mark and "Done"
// leave it (the warm line cut short with "…", the streamed one ending with "…" after its
// last whole word), in the pill of a display without a housing and below a housing.
TEST_F(TransientActivityViewTest, ALongDoneLineStaysBetweenTheMarkAndTheWord) {
    const QString answer = "Fixed the flaky upload test and tidied up its retry loop";
    for (const CodingAgent agent : {CodingAgent::claude, CodingAgent::codex}) {
        for (const bool centered : {true, false}) {
            const QString name = QString(agent == CodingAgent::claude ? "claude" : "codex") +
                                 (centered ? "-centered" : "-housing");
            SCOPED_TRACE(name.toStdString());
            auto* view =
                show(T::agent({agent, "app", AgentActivity::Done{answer, 42}}), centered, 400);
            // The done line is a child of the detail piece and not the detail piece itself, so it
            // has to be searched for.
            AgentDoneLine* line = nullptr;
            for (QGraphicsItem* child : view->detail()->childItems())
                if (auto* done = dynamic_cast<AgentDoneLine*>(child)) line = done;
            ASSERT_NE(line, nullptr);
            const QImage image = shot(view, "done-line-" + name);
            const QRectF text = line->sceneBoundingRect();
            const QRectF body = view->sceneBoundingRect();
            if (centered) {
                // In the pill the line keeps 10 points clear of the mark and of the word. Below a
                // housing it has a row to itself and is held 24 points inside the body instead,
                // from 24 to 376 in a width of 400.
                EXPECT_LE(view->leading()->sceneBoundingRect().right() + 10, text.left() + 0.5);
                EXPECT_LE(text.right() + 10, view->trailing()->sceneBoundingRect().left() + 0.5);
            } else {
                EXPECT_GE(text.left(), body.left() + 24 - 0.5);
                EXPECT_LE(text.right(), body.right() - 24 + 0.5);
            }
            // The picture begins at the body's corner, so the line's scene rectangle is shifted by
            // that corner before its pixels are counted.
            EXPECT_GT(ink(image, text.translated(-body.topLeft())), 100) << "the line is drawn";
            if (agent == CodingAgent::codex) {
                // The last piece is the ellipsis. The pieces before it, joined, must be the
                // beginning of the accessible label, so nothing is lost or changed ahead of the
                // cut.
                const QStringList shown = line->shownPieces();
                EXPECT_EQ(shown.last(), QString(QChar(0x2026)));
                EXPECT_TRUE(
                    line->accessibleLabel().startsWith(shown.mid(0, shown.size() - 1).join("")))
                    << shown.join('|').toStdString();
            }
            delete view;
        }
    }
}

TEST_F(TransientActivityViewTest, SilentAndTheaterHaveOnlyTheirSidePieces) {
    auto* silent = show(T::silent(true), false);
    EXPECT_EQ(silent->detail(), nullptr);
    EXPECT_NE(dynamic_cast<SwitchColumn*>(silent->leading()), nullptr);
    EXPECT_NE(dynamic_cast<SilentWords*>(silent->trailing()), nullptr);
    const QImage on = shot(silent, "silent-on");
    EXPECT_GT(countNear(on, silent->trailing()->sceneBoundingRect(), SilentColor::red()), 10);
    EXPECT_GT(countNear(on, silent->leading()->sceneBoundingRect(), SilentColor::red()), 5);

    delete silent;
    auto* theater = show(T::theater(true), true);
    EXPECT_EQ(theater->detail(), nullptr);
    auto* masks = dynamic_cast<TheaterMasks*>(theater->leading());
    ASSERT_NE(masks, nullptr);
    EXPECT_TRUE(masks->lit()); // appeared: shows the new state
    const QImage lit = shot(theater, "theater-on");
    EXPECT_GT(countNear(lit, masks->sceneBoundingRect(), TheaterStyle::color()), 5);
}

TEST_F(TransientActivityViewTest, UnderReduceMotionPiecesOnlyFadeIn) {
    // Set before the view is made, so that its entrance runs under this setting from the first
    // frame.
    accessibility.setReduceMotion(true);
    auto* view = new TransientActivityView(T::notice("Update", "Restart", "info.circle"),
                                           notchHeight, false, actions, env);
    view->setSize({300, 64});
    scene.addItem(view);
    settle(0.1);
    QGraphicsObject* leading = view->leading();
    EXPECT_GT(leading->opacity(), 0);
    EXPECT_LT(leading->opacity(), 1);
    // About halfway through the fade the transform is already the identity, which shows that the
    // piece neither grows nor moves.
    EXPECT_TRUE(leading->transform().isIdentity());
    settle(0.15);
    EXPECT_DOUBLE_EQ(leading->opacity(), 1); // a 0.2 s ease-out

    // The counterpart: the same notice with motion allowed must be scaled down at the same 0.1
    // seconds. The first view may stay in the scene, as no picture is taken in this test.
    accessibility.setReduceMotion(false);
    auto* moving = new TransientActivityView(T::notice("Update", "Restart", "info.circle"),
                                             notchHeight, false, actions, env);
    moving->setSize({300, 64});
    scene.addItem(moving);
    settle(0.1);
    EXPECT_LT(moving->leading()->transform().m11(), 1); // still growing from 60 %
    EXPECT_GT(moving->leading()->transform().m11(), 0.6);
}

// The pieces' emergence (and the done line's reveal) moves on the animation's own
// per-frame path: the views lay out once when they arrive, not on every frame.
TEST_F(TransientActivityViewTest, AnAppearingActivityLaysOutOnceNotOnEveryFrame) {
    for (bool centered : {false, true}) {
        SCOPED_TRACE(centered ? "centered" : "beside the camera");
        auto* view = new TransientActivityView(
            T::agent({CodingAgent::claude, "app", AgentActivity::Done{"Tests pass", 42}}),
            notchHeight, centered, actions, env);
        view->setSize({340, centered ? 36 : notchHeight + 32});
        scene.addItem(view);
        // Lets the arrival's own layout happen before the counts are taken; it would otherwise be
        // mistaken for one caused by the animation.
        settle();
        std::vector<std::pair<ObservedItem*, quint64>> items;
        // A stack takes the place of recursion. Children are followed for every item, observed or
        // not, so an observed item below a plain one is found as well.
        std::vector<QGraphicsItem*> walk{view};
        while (!walk.empty()) {
            QGraphicsItem* item = walk.back();
            walk.pop_back();
            if (auto* observed = dynamic_cast<ObservedItem*>(item))
                items.emplace_back(observed, observed->layoutCount());
            for (QGraphicsItem* child : item->childItems())
                walk.push_back(child);
        }
        // Without enough items found, the comparison at the end would pass while proving nothing.
        ASSERT_GT(items.size(), 4u);
        const QGraphicsObject* leading = view->leading();
        // A value below 1 shows that the entrance was still running when the counting began. The
        // 40 frames last about 0.67 seconds, and the opacity must have reached 1 by their end.
        const double startOpacity = leading->opacity();
        for (int frame = 0; frame < 40; ++frame) {
            // The bounds are read after each frame as well, and that must not bring about a layout
            // either.
            settle(1.0 / 60);
            (void)view->boundingRect();
        }
        EXPECT_LT(startOpacity, 1);
        EXPECT_DOUBLE_EQ(leading->opacity(), 1) << "the pieces came in";
        EXPECT_TRUE(leading->transform().isIdentity());
        // Equal counts mean that no observed item was laid out during the whole entrance. The
        // stored pointers are used here before the view, and its children with it, is deleted.
        for (const auto& [item, layouts] : items)
            EXPECT_EQ(item->layoutCount(), layouts) << typeid(*item).name();
        delete view;
    }
}
