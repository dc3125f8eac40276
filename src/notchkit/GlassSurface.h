// The backdrop drawn under a shape: the notch outline, the lock-screen card, the settings
// miniatures. Where the desktop offers a glass material it would show that; Linux has
// none, so the surface draws the look made for that case: a translucent black fill whose
// tint follows the clarity, a solid black band along the top, and a thin light edge.
#pragma once

#include <QImage>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>

#include <optional>

class QPainter;

namespace velmora {

class GlassSurface {
public:
    enum class Style { regular, clear };

    struct Params {
        double clarity = 0.5; // 0 most tint ... 1 clearest; clamped
        Style style = Style::regular;
        double solidTop = 0; // fraction of the height from the top drawn solid black
        double clearGlassCornerRadius = 0;
        QMarginsF clearGlassInsets; // left = leading, right = trailing
        bool showsClearGlass = false;
        bool reduceTransparency = false;
        bool increasedContrast = false;
        bool operator==(const Params&) const = default;
    };

    // Whether this system draws the glass material at all: never on Linux.
    static bool glassAvailable() { return false; }

    static double clampedClarity(double clarity);
    // Opacities of the black tints: the regular glass tint, the clear look's underlay and
    // the fill drawn where there is no glass (the regular tint plus 0.15).
    static double regularTint(double clarity) { return 0.72 - 0.68 * clampedClarity(clarity); }
    static double clearUnderlay(double clarity) { return 0.45 * (1 - clampedClarity(clarity)); }
    static double fallbackFill(double clarity) { return regularTint(clarity) + 0.15; }
    // The edge's white opacity, or 0 for no edge.
    static double edgeOpacity(bool increasedContrast, bool glass = glassAvailable());
    // Where the solid band's gradient turns clear; none when there is no band.
    static std::optional<double> solidBandEnd(double solidTop);

    // Draws the surface of `shape` (laid out in `rect`) with `params`.
    static void paint(QPainter& painter, const QPainterPath& shape, const QRectF& rect,
                      const Params& params);
};

// The mask of the clear look's glass rim: opaque along the outer edge, fading inward over
// about 7 points from an inner edge 9 points in, and empty inside. One image serves every
// size: only its middle 2-point band stretches.
struct RimMask {
    QImage image;      // side x side points at the image's device pixel ratio
    double side = 0;   // in points: 2 (r + 16) + 2
    double centre = 0; // the stretchable middle begins at this fraction on both axes

    static constexpr double inset = 9;
    static constexpr double feather = 7;

    // For corner radius `radius`, drawn at `scale` pixels per point.
    static RimMask make(double radius, double scale = 2);
};

} // namespace velmora
