#include "PreviewFixture.h"
#include "support/AccessibleTree.h"

#include "settings/previews/DesignTile.h"
#include "settings/previews/HUDPlacementChoices.h"
#include "settings/previews/PreviewChoices.h"
#include "settings/previews/PreviewHost.h"
#include "settings/previews/TimerStyleChoices.h"
#include "ui/TextStyle.h"

#include <QApplication>
#include <QGraphicsView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace velmora;
using velmora::test::PreviewTest;

namespace {

// A plain miniature: a filled screen.
PreviewItem* screen() {
    return new MiniScreen(false);
}

// The three timer styles, bound to the settings' timer style, each a plain miniature.
PreviewChoices<TimerStyle>* timerChoices(AppSettings& settings, AnimationClock& animations) {
    return new PreviewChoices<TimerStyle>(
        {TimerStyle::ring, TimerStyle::outline, TimerStyle::bar},
        [&settings] { return settings.timerStyle(); },
        [&settings](TimerStyle style) { settings.setTimerStyle(style); },
        [](TimerStyle style) { return QString::number(int(style)); },
        [](TimerStyle) { return screen(); }, animations);
}

// Clicks the centre of `item` through the host's view, as a user does.
void click(PreviewHost& host, const QGraphicsItem& item, QPointF at = {}) {
    const QPointF scenePoint =
        at.isNull() ? item.sceneBoundingRect().center() : item.mapToScene(at);
    const QPoint viewPoint = host.view()->mapFromScene(scenePoint);
    QTest::mouseClick(host.view()->viewport(), Qt::LeftButton, {}, viewPoint);
}

} // namespace

TEST(PreviewChoices, TilesShareTheRowEqually) {
    EXPECT_NEAR(ChoiceRow::tileWidth(600, 3), (600 - 2 * 14) / 3.0, 1e-9);
    EXPECT_NEAR(ChoiceRow::tileWidth(600, 3), 190.67, 0.01);
    EXPECT_DOUBLE_EQ(ChoiceRow::tileWidth(300, 2), 143);
    EXPECT_DOUBLE_EQ(ChoiceRow::tileWidth(10, 3), 0);
}

TEST(PreviewTile, LooksAndAccessibilityFollowTheSelection) {
    struct Case {
        double selected, border, shadowOpacity, shadowRadius;
    };
    for (const Case& c : {Case{0, 1, 0.08, 4}, Case{1, 3, 0.18, 8}, Case{0.5, 2, 0.13, 6}}) {
        EXPECT_DOUBLE_EQ(PreviewTile::borderWidth(c.selected), c.border);
        EXPECT_NEAR(PreviewTile::shadowOpacity(c.selected), c.shadowOpacity, 1e-12);
        EXPECT_DOUBLE_EQ(PreviewTile::shadowRadius(c.selected), c.shadowRadius);
    }
    EXPECT_EQ(PreviewTile::symbolName(true), "checkmark.circle.fill");
    EXPECT_EQ(PreviewTile::symbolName(false), "circle");

    // A long title stays on one line within the tile's width.
    const QString longTitle = QStringLiteral("A title far too long for a tile this narrow");
    const QString fitted = PreviewTile::fittedTitle(longTitle, true, 80);
    EXPECT_NE(fitted, longTitle);
    EXPECT_LE((TextStyle{12, QFont::DemiBold}).width(fitted), 80 + 1);
    EXPECT_EQ(PreviewTile::fittedTitle(QStringLiteral("Bar"), false, 80), "Bar");

    struct Label {
        NotchDesign design;
        const char* title;
    };
    for (const Label& l :
         {Label{NotchDesign::notch, "Notch"}, Label{NotchDesign::island, "Dynamic Island"}})
        EXPECT_EQ(DesignTile::title(l.design), l.title);
}

// The miniature stays inside the tile's rounded frame: its corners show what is behind
// the tile, whatever the miniature clips itself to (a screen, a full-screen screen).
TEST_F(PreviewTest, TheMiniatureIsCutToTheRoundedFrame) {
    auto* choices = new PreviewChoices<int>(
        {0, 1}, [] { return 0; }, [](int) {}, [](int) { return QStringLiteral("Screen"); },
        [](int fullScreen) { return new MiniScreen(fullScreen == 1); }, animations);
    show(choices, QSizeF(600, *choices->heightForWidth(600)));
    const QImage image = render(*choices, "tiles", Qt::white);
    for (const int choice : {0, 1}) {
        SCOPED_TRACE(choice);
        const PreviewTile* tile = choices->tile(choice);
        const QRectF frame = tile->mapRectToItem(choices, tile->previewRect());
        // White, or the light grey of the tile's shadow.
        const auto light = [](QColor c) { return std::min({c.red(), c.green(), c.blue()}) > 220; };
        EXPECT_TRUE(light(at(image, frame.topLeft() + QPointF(1, 1))));
        EXPECT_TRUE(light(at(image, frame.bottomRight() - QPointF(1.5, 1.5))));
        EXPECT_FALSE(light(at(image, frame.center()))) << "the miniature is drawn";
    }
}

// Tab into a picker that nothing was clicked in lands on the chosen tile, which shows
// its ring, so that the arrows and Space work at once.
TEST_F(PreviewTest, TabIntoAPickerFocusesTheChosenTile) {
    settings.setTimerStyle(TimerStyle::bar);
    auto* choices = timerChoices(settings, animations);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    column->addWidget(before);
    auto* host = new PreviewHost(choices, &window);
    column->addWidget(host);
    window.resize(600, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::OtherFocusReason);
    settle();
    ASSERT_EQ(host->view()->scene()->focusItem(), nullptr);
    QTest::keyClick(before, Qt::Key_Tab);
    settle();
    ASSERT_TRUE(host->view()->hasFocus());
    EXPECT_EQ(host->view()->scene()->focusItem(), choices->tile(TimerStyle::bar));
    QTest::keyClick(host->view()->viewport(), Qt::Key_Left);
    settle();
    EXPECT_EQ(settings.timerStyle(), TimerStyle::outline);
}

TEST_F(PreviewTest, ClickingAndKeysSelectATileAndTheSettingFollows) {
    auto* choices = timerChoices(settings, animations);
    PreviewHost host(choices);
    host.resize(600, int(*choices->heightForWidth(600)));
    host.show();
    settle();
    ASSERT_EQ(settings.timerStyle(), TimerStyle::outline);

    // A click anywhere on the tile, the caption and the gap included.
    PreviewTile* ring = choices->tile(TimerStyle::ring);
    click(host, *ring, QPointF(ring->previewRect().center().x(), ring->previewRect().bottom() + 4));
    settle();
    EXPECT_EQ(settings.timerStyle(), TimerStyle::ring);
    EXPECT_TRUE(ring->isSelected());
    EXPECT_FALSE(choices->tile(TimerStyle::outline)->isSelected());
    EXPECT_TRUE(ring->accessibilityIsSelected());
    EXPECT_FALSE(choices->tile(TimerStyle::outline)->accessibilityIsSelected());
    EXPECT_TRUE(ring->accessibilityIsButton());
    EXPECT_EQ(ring->accessibilityLabel(), "0");
    EXPECT_EQ(test::accessibleLineOf(ring), "Button '0' [Press] {selected}");
    EXPECT_EQ(test::accessibleLineOf(choices->tile(TimerStyle::outline)), "Button '1' [Press]");

    // Both tiles animate over 0.2 s: halfway through, neither has finished.
    settle(0.1);
    EXPECT_GT(ring->selectionProgress(), 0.1);
    EXPECT_LT(ring->selectionProgress(), 0.9);
    EXPECT_GT(choices->tile(TimerStyle::outline)->selectionProgress(), 0.1);
    settle(0.15);
    EXPECT_DOUBLE_EQ(ring->selectionProgress(), 1);
    EXPECT_DOUBLE_EQ(choices->tile(TimerStyle::outline)->selectionProgress(), 0);

    // Clicking the selected tile sets the same value again; nothing changes.
    int writes = 0;
    auto* counted = new PreviewTile(
        QStringLiteral("x"), true, [&] { ++writes; }, screen(), animations);
    scene.addItem(counted);
    counted->activate();
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(counted->isSelected());

    // Keys: Right chooses the next tile, Left the previous, Space the focused one.
    host.activateWindow();
    host.view()->setFocus();
    ring->setFocus();
    QTest::keyClick(host.view()->viewport(), Qt::Key_Right);
    settle();
    EXPECT_EQ(settings.timerStyle(), TimerStyle::outline);
    QTest::keyClick(host.view()->viewport(), Qt::Key_Right);
    QTest::keyClick(host.view()->viewport(), Qt::Key_Right); // stays on the last
    settle();
    EXPECT_EQ(settings.timerStyle(), TimerStyle::bar);
    QTest::keyClick(host.view()->viewport(), Qt::Key_Left);
    settle();
    EXPECT_EQ(settings.timerStyle(), TimerStyle::outline);
    choices->tile(TimerStyle::ring)->setFocus();
    QTest::keyClick(host.view()->viewport(), Qt::Key_Space);
    settle();
    EXPECT_EQ(settings.timerStyle(), TimerStyle::ring);

    // The store changed elsewhere: the tiles follow.
    settings.setTimerStyle(TimerStyle::bar);
    settle();
    EXPECT_TRUE(choices->tile(TimerStyle::bar)->isSelected());
    EXPECT_FALSE(ring->isSelected());
}

TEST_F(PreviewTest, DesignTileOpensWhileThePointerRestsOnIt) {
    struct Case {
        NotchDesign design;
        bool reduce;
        Animation animation;
    };
    for (const Case& c : {Case{NotchDesign::island, false, Animation::spring(0.46, 0.72)},
                          Case{NotchDesign::notch, false, Animation::spring(0.42, 0.85)},
                          Case{NotchDesign::island, true, Animation::easeInOut(0.2)},
                          Case{NotchDesign::notch, true, Animation::easeInOut(0.2)}})
        EXPECT_EQ(DesignTile::openingAnimation(c.design, c.reduce), c.animation);

    settings.setNotchDesign(NotchDesign::notch);
    auto* row = new DesignTileRow(settings, nullptr, env);
    PreviewHost host(row);
    host.resize(520, int(*row->heightForWidth(520)));
    host.show();
    settle();
    DesignTile& notch = row->tile(NotchDesign::notch);
    DesignTile& island = row->tile(NotchDesign::island);
    EXPECT_TRUE(notch.isSelected());
    EXPECT_DOUBLE_EQ(notch.previewRect().height(), 118);

    // The pointer enters the island tile: it opens, the selection stays.
    const QPoint inside = host.view()->mapFromScene(island.sceneBoundingRect().center());
    QTest::mouseMove(host.view()->viewport(), inside);
    settle();
    EXPECT_TRUE(island.isOpen());
    EXPECT_FALSE(notch.isOpen());
    EXPECT_EQ(settings.notchDesign(), NotchDesign::notch);
    play(1.0);
    EXPECT_NEAR(island.designPreview().openProgress(), 1, 0.01);
    velmora::savePng(host.grab().toImage(), velmora::test::snapshotPath("island-hovered"));

    // In and straight out again: the opening reverses and it ends closed.
    island.setPointerInside(false);
    notch.setPointerInside(true);
    play(0.05);
    notch.setPointerInside(false);
    play(1.5);
    EXPECT_FALSE(notch.isOpen());
    EXPECT_NEAR(notch.designPreview().openProgress(), 0, 0.01);
    EXPECT_NEAR(island.designPreview().openProgress(), 0, 0.01);

    // A click selects it.
    click(host, island);
    settle();
    EXPECT_EQ(settings.notchDesign(), NotchDesign::island);
    play(0.3);
    EXPECT_TRUE(island.isSelected());
    EXPECT_FALSE(notch.isSelected());
    velmora::savePng(host.grab().toImage(), velmora::test::snapshotPath("island-selected"));
}
