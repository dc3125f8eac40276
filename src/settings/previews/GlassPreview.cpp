/*
 * Paints a picture of a player card over six circles on a gradient, with the card's surface
 * anywhere between plain black and clear glass. setGlassEnabled() moves one animated value between
 * 0 and 1, and draw() turns it into the strengths of the two surfaces; the clarity affects only
 * the glass one. The static rectangles derive from the width alone, so draw() and callers measure
 * the same card.
 */
#include "settings/previews/GlassPreview.h"

#include "notchkit/Brand.h"
#include "notchkit/GlassSurface.h"
#include "notchkit/NotchShape.h"
#include "settings/previews/PreviewDrawing.h"
#include "ui/AccessibleItem.h"
#include "ui/TextStyle.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>

namespace velmora {

GlassPreview::GlassPreview(bool enabled, double clarity, AnimationClock& clock,
                           QGraphicsItem* parent)
    : PreviewItem(parent)
    , m_enabled(enabled ? 1.0 : 0.0, clock)
    , m_clarity(clarity) {
    // A picture: one element named for what it shows.
    AccessibleItem::declare(this, QAccessible::Graphic)
        .name(QCoreApplication::translate("GlassPreview", "Glass preview"))
        .ignoresChildren();
}

void GlassPreview::setGlassEnabled(bool enabled) {
    m_enabled.set(enabled ? 1.0 : 0.0, Animation::easeInOut(0.2));
}

// Centred across and flush with the top: a width of 300 puts the 260-wide card at x = 20. Below
// 260 the left edge goes negative and the clip in draw() cuts both sides equally.
QRectF GlassPreview::cardRect(double width) {
    return QRectF(QPointF((width - cardSize.width()) / 2, 0), cardSize);
}

QRectF GlassPreview::artworkRect(double width) {
    const QRectF card = cardRect(width);
    // The row (42 pt tall, 14 pt of padding above) is centred in the card.
    const double top = card.top() + (card.height() - (42 + 14)) / 2 + 14;
    // With the 86-high card, top is (86 - 56) / 2 + 14 = 29, so the artwork runs from 29 to 71.
    return QRectF(card.left() + 26, top, 42, 42);
}

void GlassPreview::draw(QPainter& p) {
    const QSizeF s = size();
    const QRectF bounds(QPointF(0, 0), s);
    p.setClipRect(bounds, Qt::IntersectClip);
    p.fillRect(bounds, PreviewWallpaper::gradient(bounds));

    // Six circles, 28 pt apart, centred as a row and vertically.
    double widthOfRow = 5 * 28;
    // Diameters of 18, 28 and 38 twice over add 168 to the 140 of gaps; the row of 308 is clipped
    // on both sides in a narrower preview.
    for (int i = 0; i < 6; ++i)
        widthOfRow += circleDiameter(i);
    double x = (s.width() - widthOfRow) / 2;
    for (int i = 0; i < 6; ++i) {
        const double d = circleDiameter(i);
        QPainterPath circle;
        circle.addEllipse(QRectF(x, (s.height() - d) / 2, d, d));
        p.fillPath(circle, preview::white(0.55));
        x += d + 28;
    }

    const QRectF card = cardRect(s.width());
    NotchShape outline;
    outline.topCornerRadius = 10;
    outline.bottomCornerRadius = 20;
    outline.roundness = 2.0 / 3;
    const QPainterPath shape = outline.path(card);
    const double glass = std::clamp(m_enabled.value(), 0.0, 1.0);
    // At 0.25 the black goes on at 0.75 and the glass over it at 0.25; at either end only one
    // surface is painted.
    if (glass < 1) {
        p.setOpacity(1 - glass);
        p.fillPath(shape, Qt::black);
    }
    if (glass > 0) {
        p.setOpacity(glass);
        GlassSurface::Params params;
        params.clarity = m_clarity.get();
        params.style = GlassSurface::Style::clear;
        params.solidTop = solidTop;
        params.clearGlassCornerRadius = 20;
        params.clearGlassInsets = QMarginsF(10, 0, 10, 0);
        params.showsClearGlass = true;
        GlassSurface::paint(p, shape, card, params);
    }
    // The opacity stays set on the painter, so without this the artwork and the text would fade
    // with the glass.
    p.setOpacity(1);

    const QRectF art = artworkRect(s.width());
    p.fillPath(preview::roundedRect(art, 8), Brand::gradient(art));
    const TextStyle titleStyle{13, QFont::DemiBold};
    const TextStyle artistStyle{11, QFont::Normal};
    const QString title = QCoreApplication::translate("GlassPreview", "Song title");
    const QString artist = QCoreApplication::translate("GlassPreview", "Artist");
    // Both lines and the 2-point gap form one block centred on the artwork; each baseline lies one
    // ascent below its line's top.
    const double lines = titleStyle.ascent() + titleStyle.descent() + 2 + artistStyle.ascent() +
                         artistStyle.descent();
    const double textX = art.right() + 10;
    double y = art.center().y() - lines / 2;
    p.setPen(Qt::white);
    titleStyle.draw(p, QPointF(textX, y + titleStyle.ascent()), title);
    y += titleStyle.ascent() + titleStyle.descent() + 2;
    p.setPen(preview::white(0.7));
    artistStyle.draw(p, QPointF(textX, y + artistStyle.ascent()), artist);
}

} // namespace velmora
