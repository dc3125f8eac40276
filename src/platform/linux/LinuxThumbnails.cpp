/*
 * Turns a file into a picture in two ways: an icon looked up at once on the calling thread, and a
 * thumbnail decoded later in a job on m_queue, which passes its result to the caller's callback.
 * The two paths share no state, and a thumbnail request uses the scale it is given rather than
 * asking for the screen's.
 */
#include "platform/linux/LinuxThumbnails.h"

#include "platform/BoundedImage.h"
#include "platform/LocalFile.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QScreen>

namespace velmora {

namespace {
constexpr int iconPixels = 128;
} // namespace

LinuxThumbnails::LinuxThumbnails()
    : m_queue(QStringLiteral("com.tarrow.velmora.thumbnails")) {}

QImage LinuxThumbnails::icon(const QString& path) const {
    return themeIcon(path);
}

QImage LinuxThumbnails::themeIcon(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // fromTheme returns its second argument when the theme lacks the first name, so the exact
    // type's icon wins over the generic one.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    // Without an icon theme the style's own file and folder icons stand in.
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileInfo(path));
    if (icon.isNull()) icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return icon.pixmap(iconPixels, iconPixels).toImage();
}

void LinuxThumbnails::requestThumbnail(const QUrl& url, QSize size, double scale,
                                       std::function<void(QImage)> done) {
    const std::optional<QString> path = localFilePath(url);
    const QSize box(qRound(size.width() * scale), qRound(size.height() * scale));
    // done runs inside the queued job, not in this call, and gets a null image when the URL gives
    // no local path.
    m_queue.async([path, box, done = std::move(done)] {
        done(path ? decodeBoundedImage(*path, box) : QImage());
    });
}

std::optional<double> LinuxThumbnails::mainScreenScale() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->devicePixelRatio();
}

} // namespace velmora
