// The geometry of the lock-screen player's canvas: the whole screen in points, origin at
// its top-left corner, y growing downward. Both looks (the small card and the expanded
// canvas) take every frame from here, so the card lands on the same screen point in both
// panels.
#pragma once

#include <QRectF>
#include <QSizeF>

#include <vector>

namespace velmora {

struct LockScreenLayout {
    QSizeF size;

    explicit LockScreenLayout(QSizeF canvas)
        : size(canvas) {}

    // The small card, 300 x 166, at 62 % of the height.
    QRectF card() const;
    // The large artwork square of the expanded canvas.
    QRectF artwork() const;
    // The wider card 18 points below the large artwork.
    QRectF expandedCard() const;
    // The lyrics column, in the artwork's vertical band.
    QRectF lyrics() const;

    struct Stop {
        double location = 0;
        double opacity = 0;
        bool operator==(const Stop&) const = default;
    };
    // Gradient stops of a soft edge: clear before `lo`, a smoothstep rise to opaque at
    // `hi`, opaque after. 19 stops, neither sorted nor merged.
    static std::vector<Stop> fade(double lo, double hi);
};

} // namespace velmora
