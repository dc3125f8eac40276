// A delay in seconds on a slider, with its value read out in whole milliseconds beside
// it. The slider moves in steps; a value off the steps (stored elsewhere) is read out as
// it is until the slider is moved.
#pragma once

#include <QWidget>

class QLabel;
class QSlider;

namespace velmora {

// "350 ms": seconds × 1000 rounded to the nearest whole number, halves away from zero.
QString delayReadout(double seconds);

class DelaySlider final : public QWidget {
    Q_OBJECT
public:
    // `lower` to `upper` seconds in steps of `step` (> 0).
    DelaySlider(double lower, double upper, double step, QWidget* parent = nullptr);

    double seconds() const { return m_seconds; }
    // Shows `seconds` (the slider clamps its knob to the range; the read-out shows the
    // value as given); emits nothing.
    void setSeconds(double seconds);

    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    double step() const { return m_step; }

    QSlider* slider() const { return m_slider; }
    // Room for the slider at its full 220 pt and the read-out.
    QSize sizeHint() const override;
    QLabel* readout() const { return m_readout; }

Q_SIGNALS:
    // The user moved the slider to a new step.
    void secondsChanged(double seconds);

private:
    void present(double seconds);

    double m_lower;
    double m_upper;
    double m_step;
    double m_seconds;
    QSlider* m_slider = nullptr;
    QLabel* m_readout = nullptr;
};

} // namespace velmora
