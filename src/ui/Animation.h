// How a change moves from its old value to its new one: a spring, a timing curve over
// a duration, or a custom curve, each optionally delayed. Animations are values; an
// animated value (AnimatedValue.h) runs one on the animation clock.
#pragma once

#include "ui/Spring.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>

namespace velmora {

// A curve supplied by a view of its own: the fraction of the change done `elapsed`
// seconds in, or nothing once it is finished. It reports no velocity.
class CustomCurve {
public:
    virtual ~CustomCurve() = default;
    virtual std::optional<double> fraction(double elapsed) const = 0;
};

// A cubic Bézier from (0, 0) to (1, 1), as the standard ease curves are given.
struct TimingCurve {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    double operator()(double progress) const;
    double slope(double progress) const;
    bool operator==(const TimingCurve&) const = default;

    static constexpr TimingCurve linear() { return {0, 0, 1, 1}; }
    static constexpr TimingCurve easeIn() { return {0.42, 0, 1, 1}; }
    static constexpr TimingCurve easeOut() { return {0, 0, 0.58, 1}; }
    static constexpr TimingCurve easeInOut() { return {0.42, 0, 0.58, 1}; }
};

class Animation {
public:
    static Animation spring(double response = 0.55, double dampingFraction = 0.825);
    static Animation spring(Spring spring);
    static Animation springWithDuration(double duration, double bounce = 0);
    static Animation timing(TimingCurve curve, double duration);
    static Animation easeIn(double duration = 0.35);
    static Animation easeOut(double duration = 0.35);
    static Animation easeInOut(double duration = 0.35);
    static Animation linear(double duration = 0.35);
    static Animation custom(std::shared_ptr<const CustomCurve> curve);

    // The same animation, started `seconds` later.
    Animation delay(double seconds) const;
    double delaySeconds() const { return m_delay; }

    const Spring* asSpring() const { return std::get_if<Spring>(&m_kind); }

    // Moves `n` components from `from` to `to`, begun with velocity `v0`, to where they
    // stand `elapsed` seconds after the start; writes value and velocity and returns
    // whether the animation is logically complete (a spring once it has settled).
    bool evaluate(double elapsed, std::size_t n, const double* from, const double* to,
                  const double* v0, double* value, double* velocity) const;

    bool operator==(const Animation&) const = default;

private:
    struct Timed {
        TimingCurve curve;
        double duration = 0;
        bool operator==(const Timed&) const = default;
    };
    using Kind = std::variant<Spring, Timed, std::shared_ptr<const CustomCurve>>;
    explicit Animation(Kind kind)
        : m_kind(std::move(kind)) {}

    Kind m_kind;
    double m_delay = 0;
};

} // namespace velmora
