// The Appearance pane: the notch design, chosen with two live tiles that open when
// pointed at, and the glass look of the open notch and the lock-screen player, with a
// preview of the result. Every control writes straight into the settings store and
// follows it, whoever changes it.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QSlider;

namespace velmora {

class AppSettings;
class DesignTileRow;
class GlassPreview;
class PreviewHost;

class AppearanceSettingsPane final : public QWidget {
    Q_OBJECT
public:
    // The glass slider's resolution: fine enough that a drag stores values without
    // visible steps.
    static constexpr int sliderSteps = 10000;

    // `glassAvailable` says whether the desktop can draw the glass look at all (never on
    // Linux); without it the switch is dimmed and keeps its stored value.
    explicit AppearanceSettingsPane(AppSettings& settings, QWidget* parent = nullptr,
                                    bool glassAvailable = false);

    QCheckBox* liquidGlassToggle() const { return m_toggle; }
    QWidget* glassRow() const { return m_glassRow; }
    QSlider* claritySlider() const { return m_slider; }
    QLabel* glassFooter() const { return m_glassFooter; }
    DesignTileRow& designTiles() const { return *m_tiles; }
    GlassPreview& glassPreview() const { return *m_glass; }
    PreviewHost* designHost() const { return m_designHost; }
    PreviewHost* glassHost() const { return m_glassHost; }

    // The stored clarity for a slider position and back.
    static double clarityForSlider(int value) { return double(value) / sliderSteps; }
    static int sliderForClarity(double clarity);

private:
    AppSettings& m_settings;
    bool m_glassAvailable;
    DesignTileRow* m_tiles;
    GlassPreview* m_glass;
    PreviewHost* m_designHost;
    PreviewHost* m_glassHost;
    QCheckBox* m_toggle;
    QWidget* m_glassRow;
    QSlider* m_slider;
    QLabel* m_glassFooter;
};

} // namespace velmora
