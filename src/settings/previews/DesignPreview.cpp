/*
 * Paints a small desktop with the notch or island on it from two animated numbers, how far open
 * and how far an island. geometry() blends four fixed forms by those numbers into one outline,
 * frame and shadow, and draw() paints that outline and fades the closed and open contents within
 * it. The setters move only the two numbers, so changing both at once still gives a single shape.
 */
#include "settings/previews/DesignPreview.h"

#include "notchkit/Brand.h"
#include "settings/previews/PreviewDrawing.h"

#include <QPainter>

#include <algorithm>

namespace velmora {

namespace {

// Filled by position in the constants below and in mix(), so a field added or moved here has to be
// moved there too.
struct Form {
    double top, bottom, shoulder, lift, roundness, bodyWidth, bodyHeight, shadowOpacity,
        shadowRadius;
};

constexpr Form notchClosed{4, 7, 0, 0, 2.0 / 3, 156, 17, 0.20, 2};
constexpr Form notchOpen{8, 18, 0, 0, 2.0 / 3, 214, 82, 0.35, 6};
constexpr Form islandClosed{0, 8.5, 8.5, 3.5, 0.5523, 156, 17, 0.20, 2};
constexpr Form islandOpen{0, 24, 24, 5, 0.5523, 214, 82, 0.35, 6};

double mix(double a, double b, double t) {
    // t is not clamped, so a spring's overshoot carries on past the form: 17 to 82 at 1.02 gives
    // 83.3.
    return a + (b - a) * t;
}

Form mix(const Form& a, const Form& b, double t) {
    return {mix(a.top, b.top, t),
            mix(a.bottom, b.bottom, t),
            mix(a.shoulder, b.shoulder, t),
            mix(a.lift, b.lift, t),
            mix(a.roundness, b.roundness, t),
            mix(a.bodyWidth, b.bodyWidth, t),
            mix(a.bodyHeight, b.bodyHeight, t),
            mix(a.shadowOpacity, b.shadowOpacity, t),
            mix(a.shadowRadius, b.shadowRadius, t)};
}

// The closed contents: artwork at the left, three sound bars at the right.
void drawClosed(QPainter& p, const QRectF& area) {
    // Fixed sizes, not shares of `area`, so the row does not stretch while the notch grows.
    const double rowHeight = 17, inset = 9;
    const double mid = area.top() + rowHeight / 2;
    const QRectF art(area.left() + inset, mid - 5, 10, 10);
    p.fillPath(preview::roundedRect(art, 3), Brand::gradient(art));
    const double heights[] = {5, 9, 6};
    // Three 2-point bars with two 2-point gaps take 10 points, so the last bar ends at the inset.
    // x then moves by 4, a bar and a gap.
    double x = area.right() - inset - (3 * 2 + 2 * 2);
    for (double h : heights) {
        p.fillPath(preview::capsule(QRectF(x, mid - h / 2, 2, h)), preview::soundBarPink());
        x += 4;
    }
}

// The open contents: artwork, title and artist lines, three control dots.
void drawOpen(QPainter& p, const QRectF& area) {
    const double top = area.top() + 22, left = area.left() + 18;
    const QRectF art(left, top, 40, 40);
    p.fillPath(preview::roundedRect(art, 8), Brand::gradient(art));
    // 31 in all: title 6, gap 5, artist 5, gap 5 + 4, dots 6. The column starts (40 - 31) / 2 =
    // 4.5 below the artwork's top, which centres it. The steps of y below must match these terms.
    const double columnHeight = 6 + 5 + 5 + 5 + 4 + 6;
    const double x = art.right() + 10;
    double y = top + (40 - columnHeight) / 2;
    p.fillPath(preview::capsule(QRectF(x, y, 78, 6)), preview::white(0.85));
    y += 6 + 5;
    p.fillPath(preview::capsule(QRectF(x, y, 50, 5)), preview::white(0.40));
    y += 5 + 5 + 4;
    for (int i = 0; i < 3; ++i)
        p.fillPath(preview::capsule(QRectF(x + i * 15, y, 6, 6)), preview::white(0.75));
}

} // namespace

DesignPreview::DesignPreview(NotchDesign design, bool isOpen, AnimationClock& clock,
                             QGraphicsItem* parent)
    : PreviewItem(parent)
    , m_island(design == NotchDesign::island ? 1.0 : 0.0, clock)
    , m_open(isOpen ? 1.0 : 0.0, clock) {}

void DesignPreview::setDesign(NotchDesign design, std::optional<Animation> animation) {
    m_island.set(design == NotchDesign::island ? 1.0 : 0.0, animation);
}

void DesignPreview::setOpen(bool isOpen, std::optional<Animation> animation) {
    m_open.set(isOpen ? 1.0 : 0.0, animation);
}

DesignNotchGeometry DesignPreview::geometry(double island, double open) {
    // Opening is blended within each design first, then between the designs. A half-open notch has
    // a top radius of 6 and a body of 185 by 49.5, hence a frame 2 * 6 + 185 = 197 wide.
    const Form f =
        mix(mix(notchClosed, notchOpen, open), mix(islandClosed, islandOpen, open), island);
    DesignNotchGeometry g;
    g.shape.topCornerRadius = f.top;
    g.shape.bottomCornerRadius = f.bottom;
    g.shape.shoulderRadius = f.shoulder;
    g.shape.lift = f.lift;
    g.shape.roundness = f.roundness;
    g.frame = QSizeF(2 * f.top + f.bodyWidth, f.bodyHeight + f.lift);
    g.shadowOpacity = std::clamp(f.shadowOpacity, 0.0, 1.0);
    g.shadowRadius = std::max(0.0, f.shadowRadius);
    return g;
}

QRectF DesignPreview::notchFrame(double width, const DesignNotchGeometry& geometry) {
    return QRectF(QPointF((width - geometry.frame.width()) / 2, 0), geometry.frame);
}

void DesignPreview::draw(QPainter& p) {
    const QSizeF s = size();
    const QRectF bounds(QPointF(0, 0), s);
    p.fillRect(bounds, PreviewWallpaper::gradient(bounds));
    p.fillRect(QRectF(0, 0, s.width(), menuBarHeight), preview::white(0.22));
    const QRectF housing(QPointF((s.width() - housingSize.width()) / 2, 0), housingSize);
    p.fillPath(preview::bottomRoundedRect(housing, 4), Qt::black);

    const double open = m_open.value();
    const DesignNotchGeometry g = geometry(m_island.value(), open);
    const QRectF frame = notchFrame(s.width(), g);
    const QPainterPath shape = g.shape.path(frame);
    preview::drawShadow(p, shape, 2, g.shadowRadius, g.shadowOpacity);
    p.fillPath(shape, Qt::black);

    p.save();
    // The open contents keep their full size while the shape is still small, so the clip hides
    // what does not fit yet.
    p.setClipPath(shape, Qt::IntersectClip);
    const double t = g.shape.topCornerRadius;
    // The frame's width includes a top corner radius on either side and its height the lift.
    // Taking them off leaves the body: 164 - 2 * 4 = 156 for the closed notch.
    const QRectF content(frame.left() + t, frame.top() + g.shape.lift, frame.width() - 2 * t,
                         frame.height() - g.shape.lift);
    const double openOpacity = std::clamp(open, 0.0, 1.0);
    if (openOpacity < 1) {
        p.setOpacity(1 - openOpacity);
        drawClosed(p, content);
    }
    if (openOpacity > 0) {
        p.setOpacity(openOpacity);
        drawOpen(p, content);
    }
    p.restore();
}

} // namespace velmora
