// Pictures of what a user sees: a scene or an item rendered to an image, for tests and
// for looking at a view while working on it. Animations show their presented values,
// so advancing the animation clock first gives the picture at that moment.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QGraphicsItem;
class QGraphicsScene;

namespace velmora {

// `source` in scene coordinates, drawn at `scale` pixels per point.
QImage snapshot(QGraphicsScene& scene, const QRectF& source, double scale = 2,
                QColor background = Qt::transparent);
// The item with its children, as its scene draws it (the item must be in a scene).
QImage snapshot(const QGraphicsItem& item, double scale = 2, QColor background = Qt::transparent);
// Writes a PNG, creating the folder; false when it cannot be written.
bool savePng(const QImage& image, const QString& path);

} // namespace velmora
