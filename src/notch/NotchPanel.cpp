#include "notch/NotchPanel.h"

#include "platform/PanelWindows.h"

#include <QGraphicsObject>
#include <QWindow>

namespace velmora {

NotchPanel::NotchPanel(PanelWindows& windows)
    : m_windows(windows) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setStyleSheet(QStringLiteral("background: transparent"));
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Observed items lay out while the scene asks for their bounds; a BSP index would be
    // re-entered from there.
    m_scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(&m_scene);
    setWindowTitle(QStringLiteral("Velmora"));

    winId(); // the native window, so the desktop settings are in place before it shows
    m_windows.prepare(*windowHandle());
    m_windows.setInputRegion(*windowHandle(), QRegion());
    connect(&m_scene, &QGraphicsScene::changed, this, [this] { updateMask(); });
}

NotchPanel::~NotchPanel() {
    // The root item belongs to the scene, which goes before the view's own teardown.
    m_scene.clear();
}

void NotchPanel::setRootItem(std::unique_ptr<QGraphicsObject> item) {
    delete m_root;
    m_root = item.release();
    if (!m_root) return;
    m_root->setPos(0, 0);
    m_scene.addItem(m_root);
    updateMask();
}

void NotchPanel::setFrame(const QRect& desktop) {
    m_scene.setSceneRect(0, 0, desktop.width(), desktop.height());
    setGeometry(desktop);
}

void NotchPanel::setInputArea(std::optional<QRectF> area) {
    if (area == m_inputArea) return;
    m_inputArea = area;
    m_windows.setInputRegion(*windowHandle(), area ? QRegion(area->toAlignedRect()) : QRegion());
}

void NotchPanel::setTakesFocus(bool takesFocus) {
    if (takesFocus == m_takesFocus) return;
    m_takesFocus = takesFocus;
    // On the window, not the widget: a widget's new flags would hide and rebuild it.
    windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, !takesFocus);
    m_windows.setTakesFocus(*windowHandle(), takesFocus);
    setFocusPolicy(takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    if (takesFocus) windowHandle()->requestActivate();
}

bool NotchPanel::isCompositing() {
    if (!m_compositingAsked.isValid() || m_compositingAsked.hasExpired(1000)) {
        m_compositing = m_windows.isCompositing();
        m_compositingAsked.start();
    }
    return m_compositing;
}

void NotchPanel::updateMask() {
    // A compositor blends the transparent parts away; without one the window shows only
    // what the root item's shape masks in.
    if (isCompositing()) return;
    QRegion region;
    if (m_root) {
        const QPolygonF outline = m_root->mapToScene(m_root->shape()).toFillPolygon();
        region = QRegion(outline.toPolygon());
    }
    // An empty mask would mean "no mask": keep a region outside the window instead.
    if (region.isEmpty()) region = QRegion(-1, -1, 1, 1);
    if (region != mask()) setMask(region);
}

} // namespace velmora
