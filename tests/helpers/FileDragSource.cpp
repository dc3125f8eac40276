// velmora_file_drag_source: another program's window holding one file, dragged out as a
// file manager or an editor drags it (Qt's own XDND source), for end-to-end tests.
//
//   velmora_file_drag_source FILE press|distance|html|target X Y
//
// The window is placed with its top-left corner at (X, Y). With "press" the drag begins
// as the left button goes down on the window; with "distance" it begins once the pressed
// pointer has moved the drag distance, as file managers do. With "html" the drag begins
// at the press and offers FILE's path as HTML only, no file (one type, so no type list).
// With "target" the window takes whatever is dropped on it. Lines on standard output:
//   ready X Y          the window is shown; (X, Y) is its centre in root pixels
//   dragging           the drag began
//   action ACTION      the drop target under the pointer now answers ACTION (as above)
//   ended ACTION       the drag ended: copy, move, link or none
//   entered            (target) a drag came over the window, which takes it
//   dropped TYPES      (target) a drop came, offering these types
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class FileItem final : public QWidget {
public:
    FileItem(QString path, QString mode)
        : m_path(std::move(path))
        , m_mode(std::move(mode)) {
        setWindowTitle(QStringLiteral("Files"));
        setFixedSize(160, 120);
        if (m_mode == QLatin1String("target")) {
            setAcceptDrops(true);
            setFixedSize(300, 200);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(230, 230, 240));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("file"));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        m_pressedAt = event->position().toPoint();
        m_pressed = true;
        if (m_mode == QLatin1String("press") || m_mode == QLatin1String("html")) drag();
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        event->acceptProposedAction();
        std::printf("entered\n");
        std::fflush(stdout);
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        event->acceptProposedAction();
        std::printf("dropped %s\n", qPrintable(event->mimeData()->formats().join(',')));
        std::fflush(stdout);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_mode != QLatin1String("distance") || !m_pressed ||
            !(event->buttons() & Qt::LeftButton))
            return;
        if ((event->position().toPoint() - m_pressedAt).manhattanLength() >=
            QApplication::startDragDistance())
            drag();
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_pressed = false; }

private:
    void drag() {
        m_pressed = false;
        auto* data = new QMimeData;
        if (m_mode == QLatin1String("html"))
            data->setHtml(m_path.toHtmlEscaped());
        else
            data->setUrls({QUrl::fromLocalFile(m_path)});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        std::printf("dragging\n");
        std::fflush(stdout);
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) {
            std::printf("action %s\n", name(action));
            std::fflush(stdout);
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                                                 Qt::CopyAction);
        std::printf("ended %s\n", name(action));
        std::fflush(stdout);
    }
    static const char* name(Qt::DropAction action) {
        return action == Qt::CopyAction   ? "copy"
               : action == Qt::MoveAction ? "move"
               : action == Qt::LinkAction ? "link"
                                          : "none";
    }

    QString m_path;
    QString m_mode;
    bool m_pressed = false;
    QPoint m_pressedAt;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList modes{"press", "distance", "html", "target"};
    if (args.size() != 5 || !modes.contains(args[2])) {
        std::fprintf(stderr, "usage: velmora_file_drag_source FILE press|distance|html|target X Y\n");
        return 2;
    }
    FileItem item(args[1], args[2]);
    item.move(args[3].toInt(), args[4].toInt());
    item.show();
    // Ready once the window is shown and has stayed in one place for a few tenths of a
    // second (a window manager may take a moment to place its frame).
    QTimer ready;
    QPoint last(-1, -1);
    int still = 0;
    QObject::connect(&ready, &QTimer::timeout, &item, [&] {
        if (!item.windowHandle() || !item.windowHandle()->isExposed()) return;
        const QPoint centre = item.mapToGlobal(item.rect().center());
        still = centre == last ? still + 1 : 0;
        last = centre;
        if (still < 3) return;
        const qreal scale = item.devicePixelRatioF();
        std::printf("ready %d %d\n", qRound(centre.x() * scale), qRound(centre.y() * scale));
        std::fflush(stdout);
        ready.stop();
    });
    ready.start(100);
    return app.exec();
}
