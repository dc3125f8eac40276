// The physics of the timer page's ruler dial: a position in stop units that follows
// scrolling, wheel notches and drags, resists like a rubber band past the ends of its
// range, reports each detent it crosses and settles onto a whole stop with a spring.
// Main thread only; the settle and the wheel-push undo run on the injected scheduler.
#pragma once

#include "core/Observable.h"
#include "core/Scheduler.h"
#include "timer/DialInput.h"

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class DialMotion final {
public:
    enum class Edge { lower, upper };
    struct Range {
        int lower = 0;
        int upper = 1;
        bool operator==(const Range&) const = default;
    };

    explicit DialMotion(Scheduler& scheduler);
    ~DialMotion();
    DialMotion(const DialMotion&) = delete;
    DialMotion& operator=(const DialMotion&) = delete;

    // Observed.
    double value() const { return m_value.get(); }
    void setValue(double value) { m_value.set(value); }
    // How hard the user pushes past an end, -1 (lower) to 1 (upper). Observed.
    double pushProgress() const { return m_pushProgress.get(); }

    Range range;
    bool reduceMotion = false;
    std::function<void(int)> onDetent;
    std::function<void(Edge)> onPushThrough;
    std::function<void(int)> onRest;
    std::optional<int> settleTarget;
    int lastDetent = 0;
    double pushThreshold = 3.0;

    // The unresisted position scrolling accumulates, and the push state.
    double raw() const { return m_raw; }
    bool hasPushedThrough() const { return m_hasPushedThrough; }
    int wheelPushes() const { return m_wheelPushes; }
    bool isSettling() const { return m_settle.isPending(); }

    void scroll(double delta, DialInput::Phase phase);
    void step(int notches);
    void drag(const DialInput::DragPhase& phase, double spacing);
    // Animates onto `target` (the caller limits it to the range).
    void settle(int target, double velocity);
    void rebase(double spacing);
    void detach();
    void cancelSettle();

    // The stop a position rests on: rounded half away from zero, limited to the range.
    int detent(double position) const;
    // The rubber band's shown overshoot for an overshoot of `d` stops.
    static double rubberBand(double d);

    // Spring of the settle: response 0.4 s, damping ratio 0.86, per unit mass.
    static constexpr double stiffness = 246.74011002723395;
    static constexpr double damping = 27.017696820872217;
    static constexpr Duration settleStep = std::chrono::milliseconds(8);

private:
    void move(double target, bool resisting, bool mayPushThrough);
    void settleToNearest(double velocity);
    void settleStepFrom(Instant last, double velocity, int target);
    void finishSettle(int target);

    Scheduler& m_scheduler;
    Observable<double> m_value{0};
    Observable<double> m_pushProgress{0};
    double m_raw = 0;
    double m_dragStart = 0;
    double m_dragTranslation = 0;
    bool m_hasPushedThrough = false;
    int m_wheelPushes = 0;
    ScheduledTask m_settle;
    // Wheel-push undo tasks are not tracked; they check this token before acting.
    std::shared_ptr<DialMotion*> m_life = std::make_shared<DialMotion*>(this);
};

} // namespace velmora
