#include "lockscreen/LockScreenPanel.h"

#include <QResizeEvent>
#include <QWindow>

namespace velmora {

LockScreenPanel::LockScreenPanel(LockScreenPlayerView::Services services, bool fillsContainer)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint)
    , m_fills(fillsContainer)
    , m_container(new QWidget(this))
    , m_host(new QGraphicsView(m_container)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // What screen readers call the window.
    setWindowTitle(tr("Lock screen player"));
    // Hidden panels are kept until the owner closes and drops them.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_container->setAttribute(Qt::WA_TranslucentBackground);

    m_host->setScene(&m_scene);
    m_host->setFrameShape(QFrame::NoFrame);
    m_host->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_host->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_host->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_host->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The view and its viewport only: the help texts shown for the scene's items are the
    // viewport's children, and would be see-through too.
    m_host->setObjectName(QStringLiteral("lockScreenHost"));
    m_host->setStyleSheet(QStringLiteral("QGraphicsView#lockScreenHost, "
                                         "QGraphicsView#lockScreenHost > QWidget "
                                         "{ background: transparent }"));
    m_host->viewport()->setAutoFillBackground(false);
    m_host->setFocusPolicy(Qt::NoFocus);
    // Observed items lay out while the scene asks for bounds: no index.
    m_scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    m_player = new LockScreenPlayerView(services);
    m_scene.addItem(m_player);
}

LockScreenPanel::~LockScreenPanel() {
    m_scene.clear();
}

void LockScreenPanel::setHostFrame(const QRect& frame) {
    m_host->setGeometry(frame);
    m_scene.setSceneRect(QRectF(QPointF(), frame.size()));
}

void LockScreenPanel::resizeEvent(QResizeEvent* event) {
    m_container->setGeometry(QRect(QPoint(), event->size()));
    if (m_fills) setHostFrame(QRect(QPoint(), event->size()));
    QWidget::resizeEvent(event);
}

void LockScreenPanel::setAlphaValue(double alpha) {
    m_alpha = alpha;
    setWindowOpacity(alpha);
}

void LockScreenPanel::setIgnoresMouseEvents(bool ignores) {
    m_ignoresMouse = ignores;
    m_container->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
    if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowTransparentForInput, ignores);
}

void LockScreenPanel::orderFrontRegardless() {
    show();
    raise();
}

void LockScreenPanel::orderOut() {
    QWidget::hide();
}

} // namespace velmora
