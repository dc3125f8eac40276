/*
 * Maps a range of seconds onto a slider that counts whole steps from 0. A move by the user is
 * turned into seconds, shown by present and then announced with secondsChanged; a value from the
 * program takes the path through setSeconds to present, which blocks the slider's signal, so
 * nothing is announced.
 */
#include "settings/panes/DelaySlider.h"

#include "settings/SettingsForm.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr int kSliderMaxWidth = 220;
constexpr int kReadoutWidth = 52;

} // namespace

QString delayReadout(double seconds) {
    // std::llround rounds halves away from zero.
    return QStringLiteral("%1 ms").arg(std::llround(seconds * 1000.0));
}

// An upper bound below the lower one leaves a range of a single value, and a step that is not
// positive becomes 1, so the divisions by the step hold.
DelaySlider::DelaySlider(double lower, double upper, double step, QWidget* parent)
    : QWidget(parent)
    , m_lower(lower)
    , m_upper(std::max(lower, upper))
    , m_step(step > 0 ? step : 1)
    , m_seconds(lower) {
    setObjectName(QStringLiteral("delaySlider"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    m_slider = new QSlider(Qt::Horizontal, this);
    // From 0.1 to 1.0 in steps of 0.05 gives positions 0 to 18. Rounding keeps a quotient just
    // under 18 from losing the last step.
    m_slider->setRange(0, int(std::lround((m_upper - m_lower) / m_step)));
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setMaximumWidth(kSliderMaxWidth);
    m_slider->setMinimumWidth(60);
    m_slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_slider, 1, Qt::AlignVCenter);

    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("delayReadout"));
    // Digits of equal width, so the read-out does not jitter while the slider moves.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels reports a point size of -1; the fixed font then keeps its own size.
    digits.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() : digits.pointSizeF());
    m_readout->setFont(digits);
    QPalette palette = m_readout->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    m_readout->setPalette(palette);
    m_readout->setFixedWidth(kReadoutWidth);
    m_readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_readout, 0, Qt::AlignVCenter);

    // The cap matters when the steps do not fit the range: 0 to 1 in steps of 0.35 has 3 positions
    // above 0, and the last would be 1.05.
    connect(m_slider, &QSlider::valueChanged, this, [this](int index) {
        // Kept on the grid: 7 steps of 0.05 s store 0.35, not 0.35000000000000003.
        const double seconds =
            std::min(m_upper, std::round((m_lower + index * m_step) * 1e9) / 1e9);
        present(seconds);
        Q_EMIT secondsChanged(seconds);
    });
    present(m_lower);
}

QSize DelaySlider::sizeHint() const {
    const QSize base = QWidget::sizeHint();
    const int spacing = layout() ? layout()->spacing() : 6;
    return {kSliderMaxWidth + std::max(0, spacing) + kReadoutWidth, base.height()};
}

void DelaySlider::setSeconds(double seconds) {
    present(seconds);
}

void DelaySlider::present(double seconds) {
    m_seconds = seconds;
    m_readout->setText(delayReadout(seconds));
    // The knob's position is a step number: a screen reader says the delay instead.
    m_slider->setAccessibleDescription(m_readout->text());
    // With a lower bound of 0.1 and steps of 0.05, 0.37 puts the knob on step 5, which is 0.35,
    // while the read-out says 370 ms. Unblocked, setValue would replace the 0.37 with 0.35 and
    // announce it.
    const int index = int(std::lround((seconds - m_lower) / m_step));
    if (m_slider->value() != index) {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(index);
    }
}

} // namespace velmora
