#include "PreviewFixture.h"

#include "settings/SettingsForm.h"
#include "settings/panes/AppearanceSettingsPane.h"
#include "settings/previews/DesignTile.h"
#include "settings/previews/GlassPreview.h"
#include "settings/previews/PreviewHost.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTest>

using namespace velmora;
using velmora::test::PreviewTest;

namespace {

QStringList texts(const QWidget& root) {
    QStringList out;
    for (const QLabel* label : root.findChildren<QLabel*>())
        out << label->text();
    return out;
}

} // namespace

TEST_F(PreviewTest, AppearancePaneWritesTheDesignAndTheGlassAndFollowsTheStore) {
    settings.setNotchDesign(NotchDesign::island);
    settings.setLiquidGlass(true);
    settings.setGlassClarity(0.75);
    AppearanceSettingsPane pane(settings);
    pane.resize(520, 520);
    pane.show();
    settle();

    const QStringList shown = texts(pane);
    for (const char* text :
         {"Design", "Open notch", "Liquid Glass", "Glass", "Tinted", "Clear",
          "This desktop has no glass material: the notch stays black."})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& t) {
        return t.startsWith("The notch hangs from the top edge") && t.endsWith("to see it open.");
    }));

    // No glass on this desktop: the switch is dimmed but shows the stored value, the
    // clarity row is dimmed too, and the preview shows the black notch that is drawn.
    EXPECT_FALSE(pane.liquidGlassToggle()->isEnabled());
    EXPECT_TRUE(pane.liquidGlassToggle()->isChecked());
    EXPECT_FALSE(pane.glassRow()->isEnabled());
    EXPECT_FALSE(pane.glassPreview().glassEnabled());
    EXPECT_EQ(pane.glassFooter()->text(),
              "This desktop has no glass material: the notch stays black.");
    EXPECT_LE(pane.claritySlider()->maximumWidth(), 220);
    EXPECT_EQ(pane.claritySlider()->value(), 7500);
    EXPECT_EQ(pane.glassHost()->height(), 120);
    velmora::savePng(pane.grab().toImage(), velmora::test::snapshotPath("island-glass-on"));

    // The slider's ends store 0 and 1, positions between are kept as they are.
    struct Slide {
        int position;
        double clarity;
    };
    for (const Slide& s : {Slide{0, 0}, Slide{10000, 1}, Slide{3333, 0.3333}}) {
        pane.claritySlider()->setValue(s.position);
        EXPECT_DOUBLE_EQ(settings.glassClarity(), s.clarity);
        settle();
        EXPECT_DOUBLE_EQ(pane.glassPreview().clarity(), s.clarity);
    }

    // The glass turned off elsewhere (a reset, the setup): the switch follows, the stored
    // clarity stays, and there is still no glass to preview.
    settings.setLiquidGlass(false);
    settle();
    EXPECT_FALSE(pane.liquidGlassToggle()->isChecked());
    EXPECT_FALSE(pane.glassPreview().glassEnabled());
    EXPECT_DOUBLE_EQ(settings.glassClarity(), 0.3333);
    settings.setLiquidGlass(true);
    settle();
    EXPECT_FALSE(pane.glassRow()->isEnabled());
    EXPECT_FALSE(pane.glassPreview().glassEnabled());

    // The tiles: clicking the selected one keeps the design, the other one stores it.
    DesignTileRow& tiles = pane.designTiles();
    EXPECT_TRUE(tiles.tile(NotchDesign::island).isSelected());
    tiles.tile(NotchDesign::island).activate();
    EXPECT_EQ(settings.notchDesign(), NotchDesign::island);
    const QPointF centre = tiles.tile(NotchDesign::notch).sceneBoundingRect().center();
    QTest::mouseClick(pane.designHost()->view()->viewport(), Qt::LeftButton, {},
                      pane.designHost()->view()->mapFromScene(centre));
    EXPECT_EQ(settings.notchDesign(), NotchDesign::notch);
    EXPECT_EQ(domain.string("notchDesign"), QStringLiteral("notch"));
    play(0.3);
    EXPECT_TRUE(tiles.tile(NotchDesign::notch).isSelected());
    EXPECT_FALSE(tiles.tile(NotchDesign::island).isSelected());

    settings.setLiquidGlass(false);
    settle();
    play(0.3);
    velmora::savePng(pane.grab().toImage(), velmora::test::snapshotPath("notch-glass-off"));
}

TEST_F(PreviewTest, AppearancePaneWhereGlassIsAvailable) {
    settings.setLiquidGlass(false);
    AppearanceSettingsPane pane(settings, nullptr, true);
    pane.resize(520, 520);
    pane.show();
    settle();
    EXPECT_TRUE(pane.liquidGlassToggle()->isEnabled());
    EXPECT_TRUE(pane.glassFooter()->text().startsWith("The closed notch stays black"));
    EXPECT_FALSE(pane.glassRow()->isEnabled());
    EXPECT_FALSE(pane.glassPreview().glassEnabled());
    pane.liquidGlassToggle()->click();
    EXPECT_TRUE(settings.liquidGlass());
    settle();
    EXPECT_TRUE(pane.glassRow()->isEnabled());
    EXPECT_TRUE(pane.glassPreview().glassEnabled());
    // Turned off elsewhere (a reset, the setup): the row dims and the preview goes solid.
    settings.setLiquidGlass(false);
    settle();
    EXPECT_FALSE(pane.glassRow()->isEnabled());
    EXPECT_FALSE(pane.glassPreview().glassEnabled());
}
