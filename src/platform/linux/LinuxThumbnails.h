#pragma once

#include "core/SerialQueue.h"
#include "platform/Thumbnails.h"

namespace velmora {

// Icons from the icon theme by MIME type; thumbnails of image files decoded one at a
// time on a worker thread, with the size limits of BoundedImage.h.
class LinuxThumbnails final : public Thumbnails {
public:
    LinuxThumbnails();
    QImage icon(const QString& path) const override;
    void requestThumbnail(const QUrl& url, QSize size, double scale,
                          std::function<void(QImage)> done) override;
    std::optional<double> mainScreenScale() const override;

    // The icon theme's icon for the file's type (the style's file or folder icon
    // without a theme); main thread.
    static QImage themeIcon(const QString& path);

private:
    SerialQueue m_queue;
};

} // namespace velmora
