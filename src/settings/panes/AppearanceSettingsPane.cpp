/*
 * Lays out two form sections, the design tiles and the glass controls with their preview, and ties
 * the glass controls to the settings store in both directions. A click or drag is written to the
 * store by the two connections near the end of the constructor. The followWhileAlive callback
 * carries the stored values back to the switch, the slider and the preview, with signals blocked
 * so that nothing it shows is written again.
 */
#include "settings/panes/AppearanceSettingsPane.h"

#include "core/AppSettings.h"
#include "settings/SettingsForm.h"
#include "settings/previews/DesignTile.h"
#include "settings/previews/GlassPreview.h"
#include "settings/previews/PreviewHost.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QLabel* calloutLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(calloutFont(label->font()));
    QPalette palette = label->palette();
    const QColor secondary = secondaryTextColor(palette);
    // The colour groups are set one by one so that the disabled group can differ: the label then
    // fades together with its row when the row is disabled. A secondary colour of alpha 0.6 is
    // drawn at 0.3.
    palette.setColor(QPalette::Active, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, secondary);
    QColor dimmed = secondary;
    dimmed.setAlphaF(secondary.alphaF() * 0.5f);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    label->setPalette(palette);
    return label;
}

} // namespace

int AppearanceSettingsPane::sliderForClarity(double clarity) {
    // Written as a negation so that NaN, which fails every comparison, also ends at 0 and never
    // reaches lround. Of the rest, 0.35 gives 3500 and 1.7 is capped to 1.0, which gives 10000.
    if (!(clarity > 0)) return 0;
    return int(std::lround(std::min(clarity, 1.0) * sliderSteps));
}

AppearanceSettingsPane::AppearanceSettingsPane(AppSettings& settings, QWidget* parent,
                                               bool glassAvailable)
    : QWidget(parent)
    , m_settings(settings)
    , m_glassAvailable(glassAvailable) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);

    // Design: the two tiles.
    SettingsSection* design = form->addSection(
        tr("Design"),
        tr("The notch hangs from the top edge, as if it grew out of a camera housing. The "
           "Dynamic Island floats just below the edge, a capsule as on iPhone, joined to the "
           "edge only in the middle. Point at either to see it open."));
    m_tiles = new DesignTileRow(settings);
    m_designHost = new PreviewHost(m_tiles);
    m_designHost->setObjectName(QStringLiteral("designTiles"));
    design->addTilesRow(m_designHost);

    // Open notch (nothing shows on the lock screen here): the glass switch, its clarity and
    // the preview.
    SettingsSection* glass = form->addSection(tr("Open notch"));
    m_toggle = new QCheckBox;
    m_toggle->setAccessibleName(tr("Liquid Glass"));
    m_toggle->setEnabled(glassAvailable);
    glass->addRow(tr("Liquid Glass"), m_toggle);

    auto* control = new QWidget;
    auto* line = new QHBoxLayout(control);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setRange(0, sliderSteps);
    m_slider->setMaximumWidth(220);
    m_slider->setMinimumWidth(60);
    m_slider->setAccessibleName(tr("Glass"));
    line->addWidget(calloutLabel(tr("Tinted")), 0, Qt::AlignVCenter);
    line->addWidget(m_slider, 1, Qt::AlignVCenter);
    line->addWidget(calloutLabel(tr("Clear")), 0, Qt::AlignVCenter);
    m_glassRow = glass->addRow(tr("Glass"), control);

    m_glass = new GlassPreview(settings.liquidGlass() && glassAvailable, settings.glassClarity());
    m_glassHost = new PreviewHost(m_glass);
    m_glassHost->setObjectName(QStringLiteral("glassPreview"));
    m_glassHost->setFixedHeight(120);
    glass->addRow(m_glassHost, false);
    glass->setFooter(glassAvailable
                         ? tr("The closed notch stays black so it blends with the camera housing. "
                              "Clear shows the most glass; tinted keeps text easy to read over "
                              "busy backgrounds.")
                         : tr("This desktop has no glass material: the notch stays black."));
    m_glassFooter = glass->footer();

    // Without glass the preview shows what the notch draws: the solid black card.
    connect(m_toggle, &QCheckBox::toggled, this,
            [this](bool on) { m_settings.setLiquidGlass(on); });
    // A drag reports each position it passes, so the store follows while the knob still moves;
    // position 2500 stores 0.25.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { m_settings.setGlassClarity(clarityForSlider(value)); });

    // The controls follow the store.
    followWhileAlive(this, [this] {
        const bool on = m_settings.liquidGlass();
        const double clarity = m_settings.glassClarity();
        {
            // Without the block, setChecked would emit toggled and write the value just read back
            // to the store.
            const QSignalBlocker block(m_toggle);
            m_toggle->setChecked(on);
        }
        // Compared as clarity, not as position. A stored 0.33333 differs from position 3333, which
        // stands for 0.3333, so the knob is set again; the block keeps that rounded value from
        // replacing the finer one in the store.
        if (clarityForSlider(m_slider->value()) != clarity) {
            const QSignalBlocker block(m_slider);
            m_slider->setValue(sliderForClarity(clarity));
        }
        // Both conditions count: with the switch stored as on but no glass available, the slider's
        // row is disabled and the preview gets no glass.
        m_glassRow->setEnabled(on && m_glassAvailable);
        m_glass->setGlassEnabled(on && m_glassAvailable);
        m_glass->setClarity(clarity);
    });
}

} // namespace velmora
