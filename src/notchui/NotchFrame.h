// What the root view animates as one value: the W x H frame of the notch and its outline.
#pragma once

#include "notchkit/NotchShape.h"

#include <QPainterPath>
#include <QRectF>

namespace velmora {

struct NotchFrame {
    double width = 0;
    double height = 0;
    NotchShape shape;

    // The frame in the root view's space: centred on x = 0, top at y = 0.
    QRectF rect() const { return {-width / 2, 0, width, height}; }
    // A frame is drawn from the same outline several times (the surface, the clip of the
    // content, the light), and a still notch from the same one every frame: the last
    // outline built is kept.
    QPainterPath outline() const {
        thread_local NotchFrame built;
        thread_local QPainterPath path;
        thread_local bool valid = false;
        if (!valid || !(built == *this)) {
            path = shape.path(rect());
            built = *this;
            valid = true;
        }
        return path;
    }
    // The content area: inside the side insets (the top corner radius) and below the lift.
    QRectF contentRect() const {
        const QRectF r = rect();
        return r.adjusted(shape.topCornerRadius, shape.lift, -shape.topCornerRadius, 0);
    }

    bool operator==(const NotchFrame&) const = default;
};

template <>
struct Animatable<NotchFrame> {
    static constexpr std::size_t size = 2 + Animatable<NotchShape>::size;
    static void write(const NotchFrame& f, double* out) {
        out[0] = f.width;
        out[1] = f.height;
        Animatable<NotchShape>::write(f.shape, out + 2);
    }
    static NotchFrame read(const double* in, const NotchFrame& base) {
        NotchFrame f = base;
        f.width = in[0];
        f.height = in[1];
        f.shape = Animatable<NotchShape>::read(in + 2, base.shape);
        return f;
    }
};

} // namespace velmora
