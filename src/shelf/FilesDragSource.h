// Drags shelf files out of the notch: into the file manager, a browser's upload field, a
// terminal, anywhere outside Velmora, and nowhere inside it.
//
// The item covers whatever should start the drag (the header's handle). At the first
// move of a press that finds files it asks its owner for them, tells the owner that a
// drag begins and runs one drag of their URLs (text/uri-list), piled under the pointer.
// One press starts at most one drag.
#pragma once

#include <QGraphicsObject>
#include <QImage>
#include <QList>
#include <QMimeData>
#include <QUrl>

#include <functional>
#include <memory>

class QDrag;

namespace velmora {

class FilesDragSource final : public QGraphicsObject {
public:
    using Urls = std::function<QList<QUrl>()>;
    using Icon = std::function<QImage(const QUrl&)>;
    // Runs a drag to its end and returns what the destination did.
    using Runner = std::function<Qt::DropAction(QDrag&)>;

    FilesDragSource(Urls urls, std::function<void()> onBegin, QGraphicsItem* parent = nullptr);

    // The owner's current pair; the drag state lives on.
    void setActions(Urls urls, std::function<void()> onBegin);
    void setSize(QSizeF size);
    // The icon of a file in the pile; the file type's icon unless set.
    void setIcon(Icon icon) { m_icon = std::move(icon); }
    bool isDragging() const { return m_isDragging; }

    QRectF boundingRect() const override { return {QPointF(), m_size}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // What a destination outside the app may do with the files; inside the app nothing.
    static Qt::DropActions operations(bool withinApplication);
    // text/uri-list of the files.
    static std::unique_ptr<QMimeData> mimeData(const QList<QUrl>& urls);
    // The pile of up to four icons, with the pointer on the first icon's centre.
    static QPixmap pile(const QList<QUrl>& urls, const Icon& icon, double scale);
    // Runs `drag` with every drop inside this application refused; returns the outcome.
    static Qt::DropAction run(QDrag& drag);
    // Replaces how drags are run (tests, where no real drag can run); returns the old way.
    static Runner setRunner(Runner runner);
    // The file type's icon.
    static QImage fileIcon(const QUrl& url);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    Urls m_urls;
    std::function<void()> m_onBegin;
    Icon m_icon;
    QSizeF m_size;
    bool m_isDragging = false;
    // Qt still sends moves after a drag cancelled with the button held: they must not
    // start another drag in the same press.
    bool m_pressDragged = false;
};

// Runs a drag of `mime`, showing `pile` under the pointer.
Qt::DropAction dragFiles(std::unique_ptr<QMimeData> mime, const QPixmap& pile);

} // namespace velmora
