/*
 * Turns input into a dial position and brings it to rest on a stop. Scrolls and drags keep the
 * unresisted position in m_raw and hand it to move(), which bends it past the ends, reports pushes
 * and detents and sets the shown value. The end of a gesture, or a notch within the range, calls
 * settle(), whose chain of timed spring steps also goes through move() and closes with onRest. A
 * new scroll or drag cancels that chain before taking over the position.
 */
#include "timer/DialMotion.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Nearest integer, halves away from zero.
long roundAway(double x) {
    return std::lround(x);
}

} // namespace

DialMotion::DialMotion(Scheduler& scheduler)
    : m_scheduler(scheduler) {}

DialMotion::~DialMotion() = default;

double DialMotion::rubberBand(double d) {
    // Expects d of 0 or more. The shown part starts at 0.55 of the pull and approaches 12 stops:
    // an overshoot of 3 shows about 1.45.
    return 12 * 0.55 * d / (0.55 * d + 12);
}

int DialMotion::detent(double position) const {
    const double limited =
        std::clamp(double(roundAway(position)), double(range.lower), double(range.upper));
    return int(limited);
}

void DialMotion::move(double target, bool resisting, bool mayPushThrough) {
    double shown = target;
    if (resisting) {
        const double lo = range.lower, hi = range.upper;
        if (shown < lo) shown = lo - rubberBand(lo - shown);
        if (shown > hi) shown = hi + rubberBand(shown - hi);
        // The push is measured on the unresisted target, not on what is shown: 1.5 stops past the
        // upper end gives a progress of 0.5 at a threshold of 3.
        const double overshoot = target < lo ? target - lo : std::max(0.0, target - hi);
        m_pushProgress.set(std::clamp(overshoot / pushThreshold, -1.0, 1.0));
        if (mayPushThrough && std::abs(overshoot) >= pushThreshold && !m_hasPushedThrough &&
            onPushThrough) {
            // Set before the call, so one gesture pushes through once even if the callback feeds
            // input back. The return keeps the value and range as the callback leaves them.
            m_hasPushedThrough = true;
            onPushThrough(overshoot > 0 ? Edge::upper : Edge::lower);
            return;
        }
    } else {
        m_pushProgress.set(0);
    }
    m_value.set(shown);
    const int d = detent(shown);
    // A jump from detent 2 to 5 reports 5 alone, not the ones between.
    if (d != lastDetent) {
        lastDetent = d;
        if (onDetent) onDetent(d);
    }
}

void DialMotion::cancelSettle() {
    m_settle.cancel();
}

void DialMotion::scroll(double delta, DialInput::Phase phase) {
    using Phase = DialInput::Phase;
    switch (phase) {
    case Phase::began:
        cancelSettle();
        settleTarget.reset();
        m_hasPushedThrough = false;
        // Starts from the shown value, so a settle caught midway continues from where the user
        // sees it.
        m_raw = value() + delta;
        move(m_raw, true, true);
        break;
    case Phase::changed:
        m_raw += delta;
        move(m_raw, true, true);
        break;
    case Phase::momentum:
        m_raw += delta;
        // Momentum may stretch the band but not push through; that takes a deliberate movement.
        move(m_raw, true, false);
        break;
    case Phase::ended:
        m_raw += delta;
        move(m_raw, true, false);
        settleToNearest(0);
        break;
    }
}

void DialMotion::settleToNearest(double velocity) {
    settle(detent(value()), velocity);
}

void DialMotion::step(int notches) {
    const long current = roundAway(value());
    const bool atLower = current <= range.lower && notches < 0;
    const bool atUpper = current >= range.upper && notches > 0;
    if (!atLower && !atUpper) {
        m_wheelPushes = 0;
        m_pushProgress.set(0);
        settle(int(std::clamp(current + notches, long(range.lower), long(range.upper))), 0);
        return;
    }
    const Edge edge = atUpper ? Edge::upper : Edge::lower;
    ++m_wheelPushes;
    // The first notch against an end shows half progress, the second pushes through.
    const double p = std::min(1.0, 0.5 * m_wheelPushes);
    m_pushProgress.set(edge == Edge::upper ? p : -p);
    if (m_wheelPushes >= 2) {
        m_wheelPushes = 0;
        if (onPushThrough) onPushThrough(edge);
        return;
    }
    // The task is detached and may outlive the dial, hence the weak token. A count other than 1
    // means the push was completed or reset meanwhile.
    std::weak_ptr<DialMotion*> life = m_life;
    m_scheduler
        .after(seconds(0.6),
               [life] {
                   auto dial = life.lock();
                   if (!dial || (*dial)->m_wheelPushes != 1) return;
                   (*dial)->m_wheelPushes = 0;
                   (*dial)->m_pushProgress.set(0);
               })
        .detach();
}

void DialMotion::drag(const DialInput::DragPhase& phase, double spacing) {
    if (std::holds_alternative<DialInput::DragBegan>(phase)) {
        cancelSettle();
        settleTarget.reset();
        m_hasPushedThrough = false;
        m_dragStart = value();
        m_dragTranslation = 0;
    } else if (const auto* changed = std::get_if<DialInput::DragChanged>(&phase)) {
        m_dragTranslation = changed->translation;
        // `spacing` is points per stop: 26 points at 13 move two stops. Using the whole
        // translation keeps rounding errors from adding up.
        m_raw = m_dragStart + changed->translation / spacing;
        move(m_raw, true, true);
    } else if (const auto* ended = std::get_if<DialInput::DragEnded>(&phase)) {
        m_raw = m_dragStart + ended->translation / spacing;
        move(m_raw, true, false);
        m_dragTranslation = 0;
        const double v = ended->velocity / spacing;
        // A motion slowing by 0.998 each millisecond travels about 0.499 s of its speed.
        const double projected = value() + v / 1000 * 0.998 / (1 - 0.998);
        settle(detent(projected), v);
    }
}

void DialMotion::settle(int target, double velocity) {
    cancelSettle();
    settleTarget = target;
    // Jumps straight to the target, so onRest runs before settle() returns.
    if (reduceMotion) {
        finishSettle(target);
        return;
    }
    settleStepFrom(m_scheduler.now(), velocity, target);
}

void DialMotion::settleStepFrom(Instant last, double velocity, int target) {
    m_settle = m_scheduler.after(settleStep, [this, last, velocity, target] {
        const Instant now = m_scheduler.now();
        // A late timer counts as at most 1/30 s; a much longer step would make the spring
        // calculation diverge.
        const double dt = std::min(toSeconds(now - last), 1.0 / 30);
        const double x = value() - target;
        // Semi-implicit Euler: velocity first, then the position with the new velocity.
        const double v = velocity + (-stiffness * x - damping * velocity) * dt;
        move(value() + v * dt, false, false);
        // Both must be small, because the spring can cross the target at full speed.
        if (std::abs(x) < 0.002 && std::abs(v) < 0.02) {
            finishSettle(target);
            return;
        }
        settleStepFrom(now, v, target);
    });
}

void DialMotion::finishSettle(int target) {
    move(double(target), false, false);
    // Cleared before onRest, so that a settle started in the callback keeps its own target.
    settleTarget.reset();
    if (onRest) onRest(target);
}

void DialMotion::rebase(double spacing) {
    m_raw = value();
    // Keeps a drag under way continuous: at value 10 with 26 points dragged and a new spacing of
    // 13 the start becomes 8, and 39 points then give 11.
    m_dragStart = value() - m_dragTranslation / spacing;
    m_pushProgress.set(0);
    m_wheelPushes = 0;
}

void DialMotion::detach() {
    cancelSettle();
    onDetent = nullptr;
    onPushThrough = nullptr;
    onRest = nullptr;
}

} // namespace velmora
