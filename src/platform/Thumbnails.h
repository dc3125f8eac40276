// Tile images of files: an icon at once, a thumbnail later.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmora {

class Thumbnails {
public:
    virtual ~Thumbnails() = default;
    // The icon for the file at `path` (its type's theme icon); main thread, never waits.
    virtual QImage icon(const QString& path) const = 0;
    // Makes a thumbnail that fits `size` points at `scale` pixels per point, off the main
    // thread. `done` runs once, on any thread, with the image or a null image when the
    // file has none (not an image, unreadable, too large).
    virtual void requestThumbnail(const QUrl& url, QSize size, double scale,
                                  std::function<void(QImage)> done) = 0;
    // Pixels per point of the main screen; none without a screen.
    virtual std::optional<double> mainScreenScale() const = 0;
};

} // namespace velmora
