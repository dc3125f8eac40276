/*
 * Computes the canvas frames from the screen size alone, centred horizontally; the expanded card
 * and the lyrics column are derived from the artwork square.
 */
#include "lockscreen/LockScreenLayout.h"

#include <algorithm>

namespace velmora {

namespace {

// For 1440 x 900 this is min(420, 489.6, 360) = 360, so the expanded card starts at 243 + 360 + 18
// = 621.
double artworkSide(QSizeF size) {
    return std::min(420.0, std::min(0.34 * size.width(), 0.4 * size.height()));
}

} // namespace

QRectF LockScreenLayout::card() const {
    return {size.width() / 2 - 150, 0.62 * size.height(), 300, 166};
}

QRectF LockScreenLayout::artwork() const {
    const double s = artworkSide(size);
    return {size.width() / 2 - s / 2, 0.27 * size.height(), s, s};
}

QRectF LockScreenLayout::expandedCard() const {
    return {size.width() / 2 - 190, artwork().bottom() + 18, 380, 166};
}

QRectF LockScreenLayout::lyrics() const {
    const QRectF square = artwork();
    const double width = std::min(640.0, 0.55 * size.width());
    return {size.width() / 2 - width / 2, square.top(), width, square.height()};
}

// Halfway, at k = 8, the opacity is 0.5; k = 16 lands exactly on `hi` with 1.
std::vector<LockScreenLayout::Stop> LockScreenLayout::fade(double lo, double hi) {
    std::vector<Stop> stops{{0, 0}, {lo, 0}};
    for (int k = 1; k <= 16; ++k) {
        const double t = k / 16.0;
        stops.push_back({lo + t * (hi - lo), t * t * (3 - 2 * t)});
    }
    stops.push_back({1, 1});
    return stops;
}

} // namespace velmora
