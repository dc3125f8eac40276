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
    // Whether `area` lies wholly inside the outline. The surface and the light ask this of
    // every repaint, and a still notch whose bars move asks the same each frame.
    bool outlineContains(const QRectF& area) const { return within(area).contained; }
    // The part of the outline inside `area`: what a repaint of `area` fills and clips to,
    // a few edges instead of the whole outline (the whole area when it lies inside).
    QPainterPath outlineWithin(const QRectF& area) const { return within(area).path; }

private:
    struct Within {
        NotchFrame* frame = nullptr; // none yet
        QRectF area;
        bool contained = false;
        QPainterPath path;
    };
    // The last two areas asked about (the surface's and the clip's of one repaint) are kept.
    const Within& within(const QRectF& area) const {
        thread_local NotchFrame frames[2];
        thread_local Within kept[2];
        thread_local int next = 0;
        for (const Within& w : kept)
            if (w.frame && w.area == area && *w.frame == *this) return w;
        Within& w = kept[next];
        NotchFrame& frame = frames[next];
        next = 1 - next;
        frame = *this;
        w.frame = &frame;
        w.area = area;
        const QPainterPath whole = outline();
        w.contained = whole.contains(area);
        QPainterPath box;
        box.addRect(area);
        w.path = w.contained ? box : whole.intersected(box);
        return w;
    }

public:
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
