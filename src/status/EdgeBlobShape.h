// The black outline that grows out of a screen edge: the notch outline turned on its
// side, its flat top lying along the left or right edge of the rectangle it fills and
// its body reaching into the screen, with concave flares where it meets the edge.
#pragma once

#include "ui/Animatable.h"

#include <QPainterPath>
#include <QRectF>

namespace velmora {

struct EdgeBlobShape {
    enum class Edge { leading, trailing };

    double ear = 0;    // size of the flares at the screen edge
    double corner = 0; // radius of the two corners at the far end
    Edge edge = Edge::leading;

    using AnimatableData = AnimatablePair<double, double>;
    AnimatableData animatableData() const { return {ear, corner}; }
    void setAnimatableData(const AnimatableData& data) {
        ear = data.first;
        corner = data.second;
    }

    // The outline in `rect`'s coordinates (y down).
    QPainterPath path(const QRectF& rect) const;

    bool operator==(const EdgeBlobShape&) const = default;
};

} // namespace velmora
