#include "shelf/FilesDragSource.h"

#include "shelf/ShelfViewRules.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace velmora {

namespace {

// How long a drag's data stays for a target that asks for it late: as long as Qt's X11
// drag keeps an unfinished drop.
constexpr auto dragDataLifetime = std::chrono::minutes(10);

// While a drag from the shelf runs, no window of the app takes it.
class InAppDropRefusal final : public QObject {
public:
    InAppDropRefusal() { qApp->installEventFilter(this); }
    ~InAppDropRefusal() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            static_cast<QDropEvent*>(event)->setDropAction(Qt::IgnoreAction);
            event->ignore();
            return true;
        default:
            return false;
        }
    }
};

FilesDragSource::Runner& runner() {
    static FilesDragSource::Runner current = [](QDrag& drag) {
        return drag.exec(FilesDragSource::operations(false), Qt::CopyAction);
    };
    return current;
}

double pixelRatio(const QGraphicsSceneMouseEvent* event) {
    const QWidget* widget = event->widget();
    return widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
}

} // namespace

FilesDragSource::FilesDragSource(Urls urls, std::function<void()> onBegin, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_urls(std::move(urls))
    , m_onBegin(std::move(onBegin))
    , m_icon(&FilesDragSource::fileIcon) {
    setAcceptedMouseButtons(Qt::LeftButton);
}

void FilesDragSource::setActions(Urls urls, std::function<void()> onBegin) {
    m_urls = std::move(urls);
    m_onBegin = std::move(onBegin);
}

void FilesDragSource::setSize(QSizeF size) {
    if (size == m_size) return;
    prepareGeometryChange();
    m_size = size;
}

Qt::DropActions FilesDragSource::operations(bool withinApplication) {
    if (withinApplication) return {};
    return Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
}

std::unique_ptr<QMimeData> FilesDragSource::mimeData(const QList<QUrl>& urls) {
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);
    return mime;
}

QImage FilesDragSource::fileIcon(const QUrl& url) {
    return QFileIconProvider().icon(QFileInfo(url.toLocalFile())).pixmap(64).toImage();
}

QPixmap FilesDragSource::pile(const QList<QUrl>& urls, const Icon& icon, double scale) {
    // Frames are laid out around a pointer at (20, 20), so the pile starts at (0, 0).
    const QPointF pointer(20, 20);
    QRectF bounds;
    for (int i = 0; i < urls.size(); ++i)
        bounds |= shelf::dragItemFrame(i, pointer);
    QPixmap pixmap((bounds.size() * scale).toSize());
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn back to front, so the first file lies on top.
    for (int i = int(std::min<qsizetype>(urls.size(), 4)) - 1; i >= 0; --i) {
        if (!shelf::dragItemHasImage(i)) continue;
        const QImage image = icon(urls[i]);
        if (image.isNull()) continue;
        const QRectF frame = shelf::dragItemFrame(i, pointer);
        const QSizeF fitted = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(frame.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted), image);
    }
    return pixmap;
}

Qt::DropAction FilesDragSource::run(QDrag& drag) {
    InAppDropRefusal refusal;
    return runner()(drag);
}

FilesDragSource::Runner FilesDragSource::setRunner(Runner next) {
    return std::exchange(runner(), std::move(next));
}

Qt::DropAction dragFiles(std::unique_ptr<QMimeData> mime, const QPixmap& pile) {
    // Owned by the application, not by the item that starts it: the item may go (its
    // page closes, its file leaves the shelf) while the drag runs.
    auto* drag = new QDrag(qApp);
    drag->setMimeData(mime.release());
    if (!pile.isNull()) {
        drag->setPixmap(pile);
        drag->setHotSpot(QPoint(20, 20));
    }
    const Qt::DropAction result = FilesDragSource::run(*drag);
    // The drop target may ask for the files after the drag has ended here (on X11 it asks
    // once it has the drop, and may take its time): the drag and its data must outlive
    // the run. The platform deletes it once the target is done; whatever is still here
    // after the X11 drop transaction's own limit goes then.
    QTimer::singleShot(dragDataLifetime, drag, &QObject::deleteLater);
    return result;
}

void FilesDragSource::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    m_isDragging = false;
    m_pressDragged = false;
    event->accept();
}

void FilesDragSource::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (m_isDragging || m_pressDragged) return;
    const QList<QUrl> urls = m_urls ? m_urls() : QList<QUrl>();
    if (urls.isEmpty()) return;
    m_isDragging = true;
    m_pressDragged = true;
    if (m_onBegin) m_onBegin();
    QPointer<FilesDragSource> self(this);
    dragFiles(mimeData(urls), pile(urls, m_icon, pixelRatio(event)));
    if (self) m_isDragging = false;
}

void FilesDragSource::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    event->accept();
}

} // namespace velmora
