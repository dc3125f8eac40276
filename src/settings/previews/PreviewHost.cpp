#include "settings/previews/PreviewHost.h"

#include "settings/previews/PreviewItem.h"
#include "settings/previews/PreviewTile.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsScene>

#include <algorithm>
#include <cmath>
#include <functional>

namespace velmora {

static bool holdsFocusableItem(const QGraphicsItem& item) {
    if (item.flags() & QGraphicsItem::ItemIsFocusable) return true;
    const QList<QGraphicsItem*> children = item.childItems();
    return std::any_of(children.begin(), children.end(),
                       [](const QGraphicsItem* child) { return holdsFocusableItem(*child); });
}

// The selected tile, else the first focusable item.
static QGraphicsItem* firstFocusable(QGraphicsItem& item) {
    QGraphicsItem* first = nullptr;
    std::function<bool(QGraphicsItem&)> visit = [&](QGraphicsItem& at) {
        if (at.flags() & QGraphicsItem::ItemIsFocusable) {
            const auto* tile = dynamic_cast<const PreviewTile*>(&at);
            if (tile && tile->isSelected()) {
                first = &at;
                return true;
            }
            if (!first) first = &at;
        }
        for (QGraphicsItem* child : at.childItems())
            if (visit(*child)) return true;
        return false;
    };
    visit(item);
    return first;
}

PreviewHost::PreviewHost(PreviewItem* item, QWidget* parent)
    : QWidget(parent)
    , m_scene(new QGraphicsScene(this))
    , m_view(new QGraphicsView(m_scene, this))
    , m_item(item) {
    // No layout of its own: a layout would answer the height-for-width question for the
    // host, and the view has no answer to give.
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_view->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The view and its viewport only: the help texts shown for the scene's items are the
    // viewport's children, and would be see-through too.
    m_view->setObjectName(QStringLiteral("previewHostView"));
    m_view->setStyleSheet(QStringLiteral("QGraphicsView#previewHostView, "
                                         "QGraphicsView#previewHostView > QWidget "
                                         "{ background: transparent; }"));
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setBackgroundBrush(Qt::NoBrush);
    m_view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // A tab stop only where the keyboard has something to do: a picture alone would be a
    // stop that shows no focus and does nothing.
    m_view->setFocusPolicy(holdsFocusableItem(*item) ? Qt::StrongFocus : Qt::NoFocus);
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Shown with the host, not before.
    m_item->setVisible(false);
    m_scene->addItem(m_item);
}

PreviewHost::~PreviewHost() {
    // The item goes first, while the view it may still ask about exists.
    delete m_item;
}

bool PreviewHost::hasHeightForWidth() const {
    return m_item->heightForWidth(100).has_value();
}

void PreviewHost::setSideRoom(int room) {
    m_sideRoom = std::max(0, room);
    updateGeometry();
    fitItem();
}

int PreviewHost::heightForWidth(int width) const {
    const auto height = m_item->heightForWidth(std::max(0, width - 2 * m_sideRoom));
    return height ? int(std::ceil(*height)) : QWidget::heightForWidth(width);
}

QSize PreviewHost::sizeHint() const {
    const int width = 320;
    return {width, hasHeightForWidth() ? heightForWidth(width) : 120};
}

void PreviewHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    fitItem();
}

bool PreviewHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport() && event->type() == QEvent::Resize) fitItem();
    // Tab into a picker lands on its chosen tile (Qt's scene tabs between widgets only),
    // once the view has taken the focus.
    if (watched == m_view && event->type() == QEvent::FocusIn)
        QMetaObject::invokeMethod(
            this,
            [this, reason = static_cast<QFocusEvent*>(event)->reason()] {
                if (m_view->hasFocus() && !m_scene->focusItem())
                    if (QGraphicsItem* target = firstFocusable(*m_item)) target->setFocus(reason);
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void PreviewHost::fitItem() {
    const QSizeF size = m_view->viewport()->size();
    m_item->setPos(m_sideRoom, 0);
    m_item->setSize(QSizeF(std::max(0.0, size.width() - 2 * m_sideRoom), size.height()));
    m_scene->setSceneRect(QRectF(QPointF(0, 0), size));
}

void PreviewHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_item->setVisible(true);
}

void PreviewHost::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_item->setVisible(false);
}

} // namespace velmora
