// The one outline of the notch: the black notch hanging from the top edge with concave
// flares, or the island capsule floating below it. Which one comes out depends only on
// the parameters, so one animation can morph the notch into the island.
#pragma once

#include "ui/Animatable.h"

#include <QPainterPath>
#include <QRectF>

namespace velmora {

struct NotchShape {
    // Lengths in the drawing rectangle's space, y growing downward.
    double topCornerRadius = 0; // side inset of the body; the flare in the notch design
    double bottomCornerRadius = 0;
    double shoulderRadius = 0; // convex top corners; minus the flare actually drawn
    double lift = 0;           // from the rectangle's top down to the body's top
    double roundness = 0;      // control-point placement: 0 chamfer, 1 tightest curve
    bool isOutline = false;    // an open stroke path instead of a closed area
    double cameraGap = 0;      // half the top stretch an outline with shoulders leaves out

    using AnimatableData = AnimatablePair<AnimatablePair<double, double>,
                                          AnimatablePair<AnimatablePair<double, double>, double>>;

    AnimatableData animatableData() const {
        return {{topCornerRadius, bottomCornerRadius}, {{shoulderRadius, lift}, roundness}};
    }
    void setAnimatableData(const AnimatableData& data) {
        topCornerRadius = data.first.first;
        bottomCornerRadius = data.first.second;
        shoulderRadius = data.second.first.first;
        lift = data.second.first.second;
        roundness = data.second.second;
    }

    QPainterPath path(const QRectF& rect) const;

    bool operator==(const NotchShape&) const = default;
};

// Only the five lengths move; isOutline and cameraGap take the new value at once.
template <>
struct Animatable<NotchShape> {
    using Data = NotchShape::AnimatableData;
    static constexpr std::size_t size = Animatable<Data>::size;
    static void write(const NotchShape& s, double* out) {
        Animatable<Data>::write(s.animatableData(), out);
    }
    static NotchShape read(const double* in, const NotchShape& base) {
        NotchShape s = base;
        s.setAnimatableData(Animatable<Data>::read(in, base.animatableData()));
        return s;
    }
};

} // namespace velmora
