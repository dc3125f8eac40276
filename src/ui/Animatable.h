// How a value type is animated: as a short vector of doubles that animations move
// component by component. A type opts in by specialising Animatable<T>.
#pragma once

#include "core/Geometry.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <cstddef>

namespace velmora {

template <class T>
struct Animatable;

template <class T>
inline constexpr std::size_t animatableSize = Animatable<T>::size;

template <class T>
using AnimatableVector = std::array<double, animatableSize<T>>;

// Two animatable values side by side; pairs nest to hold more.
template <class A, class B>
struct AnimatablePair {
    A first{};
    B second{};
    bool operator==(const AnimatablePair&) const = default;
};

// The vector of a value, and a value from a vector. `base` supplies what is not
// animated (the new value's, so non-animatable fields switch at once).
template <class T>
AnimatableVector<T> toVector(const T& value) {
    AnimatableVector<T> v{};
    Animatable<T>::write(value, v.data());
    return v;
}
template <class T>
T fromVector(const AnimatableVector<T>& v, const T& base) {
    return Animatable<T>::read(v.data(), base);
}

template <>
struct Animatable<double> {
    static constexpr std::size_t size = 1;
    static void write(double v, double* out) { out[0] = v; }
    static double read(const double* in, double) { return in[0]; }
};

template <class A, class B>
struct Animatable<AnimatablePair<A, B>> {
    static constexpr std::size_t size = Animatable<A>::size + Animatable<B>::size;
    static void write(const AnimatablePair<A, B>& p, double* out) {
        Animatable<A>::write(p.first, out);
        Animatable<B>::write(p.second, out + Animatable<A>::size);
    }
    static AnimatablePair<A, B> read(const double* in, const AnimatablePair<A, B>& base) {
        return {Animatable<A>::read(in, base.first),
                Animatable<B>::read(in + Animatable<A>::size, base.second)};
    }
};

template <>
struct Animatable<QPointF> {
    static constexpr std::size_t size = 2;
    static void write(QPointF p, double* out) { out[0] = p.x(), out[1] = p.y(); }
    static QPointF read(const double* in, QPointF) { return {in[0], in[1]}; }
};

template <>
struct Animatable<QSizeF> {
    static constexpr std::size_t size = 2;
    static void write(QSizeF s, double* out) { out[0] = s.width(), out[1] = s.height(); }
    static QSizeF read(const double* in, QSizeF) { return {in[0], in[1]}; }
};

template <>
struct Animatable<QRectF> {
    static constexpr std::size_t size = 4;
    static void write(const QRectF& r, double* out) {
        out[0] = r.x(), out[1] = r.y(), out[2] = r.width(), out[3] = r.height();
    }
    static QRectF read(const double* in, const QRectF&) { return {in[0], in[1], in[2], in[3]}; }
};

template <>
struct Animatable<Point> {
    static constexpr std::size_t size = 2;
    static void write(Point p, double* out) { out[0] = p.x, out[1] = p.y; }
    static Point read(const double* in, Point) { return {in[0], in[1]}; }
};

template <>
struct Animatable<Size> {
    static constexpr std::size_t size = 2;
    static void write(Size s, double* out) { out[0] = s.width, out[1] = s.height; }
    static Size read(const double* in, Size) { return {in[0], in[1]}; }
};

// Colours move in premultiplied sRGB, so a fade to clear does not pass through a
// dark fringe of the clear colour's own RGB.
template <>
struct Animatable<QColor> {
    static constexpr std::size_t size = 4;
    static void write(const QColor& c, double* out) {
        const double a = c.alphaF();
        out[0] = c.redF() * a, out[1] = c.greenF() * a, out[2] = c.blueF() * a, out[3] = a;
    }
    static QColor read(const double* in, const QColor&);
};

} // namespace velmora
