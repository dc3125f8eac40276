/*
 * Renders a scene area, or an item with its descendants, into an image, and writes images as PNG.
 * The item version passes its bounds to the scene version, so other items overlapping that area
 * appear too.
 */
#include "ui/Snapshot.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPainter>

#include <cmath>

namespace velmora {

QImage snapshot(QGraphicsScene& scene, const QRectF& source, double scale, QColor background) {
    // Rounded up to whole pixels: a width of 10.2 at scale 2 gives 21, and the source is stretched
    // slightly to fill them.
    const QSize pixels(int(std::ceil(source.width() * scale)),
                       int(std::ceil(source.height() * scale)));
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)), source, Qt::IgnoreAspectRatio);
    return image;
}

namespace {
QRectF treeBounds(const QGraphicsItem& item) {
    // An item's own bounds leave out its children, which may reach beyond it.
    QRectF bounds = item.sceneBoundingRect();
    for (const QGraphicsItem* child : item.childItems())
        bounds |= treeBounds(*child);
    return bounds;
}
} // namespace

QImage snapshot(const QGraphicsItem& item, double scale, QColor background) {
    if (!item.scene()) return {};
    return snapshot(*item.scene(), treeBounds(item), scale, background);
}

bool savePng(const QImage& image, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (image.save(path, "PNG")) return true;
    qCWarning(lcUI) << "Could not write the picture" << path;
    return false;
}

} // namespace velmora
