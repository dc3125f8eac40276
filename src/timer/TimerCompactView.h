// The running or paused timer in the closed notch: a ring or a glyph beside the camera
// housing, the time left on the other side and, in the bar style, a thin bar under the
// notch; and the glowing line along the notch's outline in the outline style. Both
// redraw once a second and keep no state of their own.
#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "core/SettingEnums.h"
#include "notchkit/NotchShape.h"
#include "timer/SecondTicker.h"
#include "ui/AnimationClock.h"
#include "ui/ObservedItem.h"
#include "ui/SymbolReplace.h"

namespace velmora {

class Accessibility;
class RollingText;
class TimerController;
class TimerRing;
class TimerOutlineLayer;

class TimerCompactView final : public ObservedItem {
public:
    static constexpr double inset = 18;
    static constexpr double leadingSlot = 22;
    static constexpr double barRowHeight = 16;
    static constexpr double barHeight = 4;
    static constexpr double barInset = 24;

    TimerCompactView(TimerController& timer, TimerStyle style, double notchHeight,
                     QGraphicsItem* parent = nullptr, Clock& clock = SystemClock::shared(),
                     Scheduler& scheduler = BootTimeScheduler::shared(),
                     AnimationClock& animations = AnimationClock::shared(),
                     const Accessibility* accessibility = nullptr);

    // The closed notch's width; the row spans it.
    void setWidth(double width);
    void setStyle(TimerStyle style);
    void setNotchHeight(double height);

    // What a redraw derives from the timer.
    bool isRunning() const;
    double remaining() const;
    double fraction() const;
    QString readoutText() const;
    QColor readoutColor() const;
    // "timer" while running, "pause.fill" otherwise (glyph styles only).
    QString glyphName() const;
    // The date the readings are taken at.
    QDateTime now() const;

    RollingText& readout() { return *m_readout; }
    const SymbolReplace& glyph() const { return m_glyph; }
    TimerRing& ring() { return *m_ring; }
    QGraphicsItem* bar() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    class Bar;
    TimerController& m_timer;
    Clock& m_clock;
    SecondTicker m_ticker;
    Observable<TimerStyle> m_style;
    Observable<double> m_notchHeight;
    Observable<double> m_width{200};
    const Accessibility* m_accessibility;
    SymbolReplace m_glyph;
    TimerRing* m_ring;
    RollingText* m_readout;
    Bar* m_bar;
};

// The outline style's glowing line over the notch outline; it never takes the pointer.
class TimerOutline final : public ObservedItem {
public:
    TimerOutline(TimerController& timer, QGraphicsItem* parent = nullptr,
                 Clock& clock = SystemClock::shared(),
                 Scheduler& scheduler = BootTimeScheduler::shared(),
                 AnimationClock& animations = AnimationClock::shared());

    // The shape the notch draws now, and the rectangle it is drawn in.
    void setShape(const NotchShape& shape, QSizeF size);
    TimerOutlineLayer& layer() { return *m_layer; }

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    TimerController& m_timer;
    Clock& m_clock;
    SecondTicker m_ticker;
    Observable<NotchShape> m_shape;
    Observable<QSizeF> m_size;
    TimerOutlineLayer* m_layer;
};

} // namespace velmora
