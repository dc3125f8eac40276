#include "notch/NotchPanel.h"

#include "platform/PanelWindows.h"

#include <QApplication>
#include <QBackingStore>
#include <QGraphicsObject>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <functional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

NotchPanel::NotchPanel(PanelWindows& windows)
    : m_windows(windows) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The panel is never the active window, and Qt shows help texts only over the active
    // window unless asked otherwise.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The panel and its viewport only: the help texts shown for the scene's items are the
    // viewport's children, and would get a transparent background too (black without a
    // compositor, their black text unreadable).
    setStyleSheet(QStringLiteral("velmora--NotchPanel, velmora--NotchPanel > QWidget "
                                 "{ background: transparent }"));
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);
    // The backing store clears what is repainted to transparent before the viewport paints
    // it, and the viewport covers the whole panel: an opaque viewport spares each repaint
    // the panel's own frame paint (its style sheet and frame) beneath it, for the same pixels.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Observed items lay out while the scene asks for their bounds; a BSP index would be
    // re-entered from there.
    m_scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(&m_scene);
    setWindowTitle(QStringLiteral("Velmora"));

    winId(); // the native window, so the desktop settings are in place before it shows
    m_windows.prepare(*windowHandle());
    m_windows.setInputRegion(*windowHandle(), QRegion());
    // Where the window system takes the visible part in device pixels, the mask goes there
    // (and never through Qt as well, which would set its own over it).
    m_deviceShape = m_windows.setVisibleRegion(*windowHandle(), std::nullopt);
    // The mask follows the paints (paintEvent), not the scene's `changed` signal: a view
    // whose scene has that signal connected is sent whole item bounds through the scene
    // instead of each item's own dirty rect, for as long as the scene lives.
    connect(&m_scene, &QGraphicsScene::focusItemChanged, this,
            [this](QGraphicsItem* focus, QGraphicsItem* before, Qt::FocusReason reason) {
                fieldFocusChanged(focus, before, reason);
            });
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
    // The window takes its new size before it moves. A window manager keeps a window that
    // was wholly on the screen there as it grows (openbox moved the panel to the screen's
    // left edge when it grew wider than the screen, where it is centred beyond both edges
    // at 2x on a small screen), and still takes a move that comes afterwards.
    if (QWindow* window = windowHandle(); window && window->size() != desktop.size())
        window->resize(desktop.size());
    setGeometry(desktop);
    followScale(desktop);
}

// When the desktop's scale changes (a new Xft/DPI), Qt keeps each window's pixels, so the
// window shrinks or grows in points while the widget keeps its size and only moves, and
// the input area and the shape stay in pixels of the old scale. The window is sized
// again for the new scale, and both are set again in its pixels.
void NotchPanel::followScale(const QRect& desktop) {
    QWindow* window = windowHandle();
    if (!window) return;
    if (window->geometry() != desktop) window->setGeometry(desktop);
    const qreal ratio = window->devicePixelRatio();
    if (ratio == m_windowScale) return;
    const bool changed = m_windowScale != 0;
    m_windowScale = ratio;
    if (!changed) return;
    // The widget keeps its size in points, so Qt would keep painting into a buffer of the
    // old scale's pixels (the notch cut off where the old window ended).
    if (QBackingStore* store = backingStore()) store->resize(size());
    viewport()->update();
    applyInputArea();
    m_masked = false;
    m_shape.reset();
    updateMask();
}

void NotchPanel::setInputArea(std::optional<QRectF> area) {
    if (area == m_inputArea) return;
    m_inputArea = area;
    applyInputArea();
}

void NotchPanel::applyInputArea() {
    m_windows.setInputRegion(*windowHandle(),
                             m_inputArea ? QRegion(m_inputArea->toAlignedRect()) : QRegion());
}

void NotchPanel::setTakesFocus(bool takesFocus) {
    m_takesFocus = takesFocus;
    applyFocus();
}

void NotchPanel::setOverFullScreen(bool over) {
    if (over == m_overFullScreen) return;
    m_overFullScreen = over;
    m_windows.setOverFullScreen(*windowHandle(), over);
}

// A field that types (the prompt, a rename, the setup's name) accepts input methods.
static bool takesText(const QGraphicsItem* item) {
    return item && item->isVisible() &&
           item->flags().testFlag(QGraphicsItem::ItemAcceptsInputMethod);
}

void NotchPanel::mousePressEvent(QMouseEvent* event) {
    pressed(event, [this, event] { QGraphicsView::mousePressEvent(event); });
}

// The second press of a double click comes as a double click alone: it takes the keyboard
// as any press does (a click into the field a moment after a send, at the same spot).
void NotchPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed(event, [this, event] { QGraphicsView::mouseDoubleClickEvent(event); });
}

void NotchPanel::pressed(QMouseEvent* event, const std::function<void()>& handle) {
    m_held = Held{event->timestamp(), event->position(), event->position(), event->position()};
    // A panel asked to hold the keyboard (the setup) takes it back with any click into it,
    // wherever it lands: on a control, a title or the empty part around them.
    if (m_takesFocus) m_windows.takeKeyboard(*windowHandle(), event->timestamp());
    m_pressing = true;
    handle();
    m_pressing = false;
    // While the window is inactive the scene keeps the item the click focused for later;
    // a text field asks for the keyboard, anything else leaves it where it is.
    if (takesText(m_scene.focusItem())) {
        // Kept through a deactivation that the window system had undone, the panel may
        // count the keyboard as its own while a window manager has moved it on since.
        if (std::exchange(m_fieldTakesFocus, true) && m_appliedFocus)
            m_windows.takeKeyboard(*windowHandle(), event->timestamp());
        applyFocus();
    }
}

// Whether `time` comes after `than`: the window system's milliseconds run in 32 bits and
// wrap some 49 days after it started.
static bool later(quint64 time, quint64 than) {
    return qint32(quint32(time) - quint32(than)) > 0;
}

void NotchPanel::follow(const QMouseEvent& event) {
    if (!m_held) return;
    if (later(event.timestamp(), m_held->time)) {
        m_held->before = m_held->latest;
        m_held->time = event.timestamp();
        if ((m_held->before - m_held->press).manhattanLength() >= QApplication::startDragDistance())
            m_held->dragged = true;
    }
    m_held->latest = event.position();
}

void NotchPanel::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::NoButton) follow(*event);
    QGraphicsView::mouseMoveEvent(event);
}

// A window manager that takes the press with a grab of its own (openbox does, to focus on
// click) holds the pointer's later events until it passes the press on. The X server then
// reports the release held back meanwhile where the pointer is when it lets the events go,
// not where the button went up, though with the time it went up: a click on a row followed
// at once by one on the field came as a release on the field, which does not tap the row.
// The pointer moves there only after the release, so a release that arrives somewhere the
// pointer had not reached before the release's own time happened where the pointer was
// then (Qt moves the pointer there first, in a move of that same time). A grab holds back
// a click, not a drag: once the pointer has gone a drag's distance from the press, the
// release stays where it came, so a flick of the dial keeps its last move.
void NotchPanel::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<Held> held =
        event->buttons() == Qt::NoButton ? std::exchange(m_held, std::nullopt) : m_held;
    QPointF then = event->position();
    if (held && !held->dragged)
        then = later(event->timestamp(), held->time) ? held->latest : held->before;
    if (then == event->position()) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    QMouseEvent release(event->type(), then, viewport()->mapToGlobal(then), event->button(),
                        event->buttons(), event->modifiers(), event->pointingDevice());
    release.setTimestamp(event->timestamp());
    QGraphicsView::mouseReleaseEvent(&release);
    event->setAccepted(release.isAccepted());
}

void NotchPanel::fieldFocusChanged(QGraphicsItem* focus, QGraphicsItem* before,
                                   Qt::FocusReason reason) {
    if (takesText(focus) && m_fieldAway) disconnect(m_fieldAway, nullptr, this, nullptr);
    if (takesText(focus)) m_fieldAway = nullptr;
    if (!m_fieldTakesFocus || takesText(focus)) return;
    // The window was deactivated: the scene gives the field its focus back when the window
    // is active again. Qt lets a window go some 100 ms after the window system said it lost
    // the keyboard, so a click into the field in that gap took the keyboard back before Qt
    // read the loss: let go then, it went to the other window while the user typed. The
    // field may go meanwhile (a held turn of an agent ends with its focus), and with it
    // what the keyboard was kept for.
    if (reason == Qt::ActiveWindowFocusReason && before && before->toGraphicsObject()) {
        if (m_fieldAway) disconnect(m_fieldAway, nullptr, this, nullptr);
        m_fieldAway = before->toGraphicsObject();
        const auto check = [this] {
            QMetaObject::invokeMethod(
                this, [this] { checkKeyboardAfterDeactivation(); }, Qt::QueuedConnection);
        };
        connect(m_fieldAway, &QObject::destroyed, this, check);
        connect(m_fieldAway, &QGraphicsObject::visibleChanged, this, check);
        check();
        return;
    }
    m_fieldTakesFocus = false;
    // A press inside the panel that takes the focus from the field (a row, a button) is
    // often the first of two clicks, the second into a field: given back now, the keyboard
    // would go to the other window until the second press is read, and the keys typed
    // meanwhile with it. The field lets it go once the window events read with the press
    // have been handled, unless one of them gave a field the focus again, and the window
    // gives it back a moment later still, for a second press read later than that.
    if (m_pressing) {
        QMetaObject::invokeMethod(this, [this] { applyFocus(true); }, Qt::QueuedConnection);
        return;
    }
    applyFocus();
}

void NotchPanel::checkKeyboardAfterDeactivation() {
    if (!m_fieldTakesFocus || takesText(m_scene.focusItem())) return;
    if (m_fieldAway && takesText(m_fieldAway) && m_fieldAway->scene() == &m_scene &&
        windowHandle() && m_windows.hasKeyboard(*windowHandle()))
        return;
    if (m_fieldAway) disconnect(m_fieldAway, nullptr, this, nullptr);
    m_fieldAway = nullptr;
    m_fieldTakesFocus = false;
    applyFocus();
}

void NotchPanel::applyFocus(bool byClick) {
    const bool takesFocus = this->takesFocus();
    if (takesFocus == m_appliedFocus) return;
    m_appliedFocus = takesFocus;
    // On the window, not the widget: a widget's new flags would hide and rebuild it.
    windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, !takesFocus);
    m_windows.setTakesFocus(*windowHandle(), takesFocus, byClick);
    setFocusPolicy(takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    if (!takesFocus) return;
    // The view is made its window's focus widget before the window is activated: Qt gives
    // the keys of a window it activates to that widget (the scene then to its focus item),
    // and a panel that never had one got none while another window of the app held the
    // focus, so what the user typed went nowhere.
    setFocus(Qt::ActiveWindowFocusReason);
    windowHandle()->requestActivate();
}

// The pixels a window without a compositor shows: those drawn with at least half
// coverage, made opaque in their own colour (showOwnColours). Each pixel then shows
// whichever is nearer to the blend a compositor would show, its colour or the desktop:
// drawn against black as they are, a glow's soft edge would be a dark halo, and a faint
// shadow a black band.
static constexpr int maskAlpha = 128;

// The first pixel from `x` to `end` that is drawn (`drawn` false) or is not (`drawn`
// true), or end + 1: four pixels at a time while they all agree.
static int skipWhile(const QRgb* line, int x, int end, bool drawn) {
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi32(maskAlpha - 1);
    const int all = drawn ? 0xF : 0;
    for (; x + 3 <= end; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        const __m128i alpha = _mm_srli_epi32(pixels, 24);
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(alpha, below))) != all) break;
    }
#endif
    while (x <= end && (qAlpha(line[x]) >= maskAlpha) == drawn)
        ++x;
    return x;
}

QRegion NotchPanel::drawnRegion(const QImage& image, std::optional<QRect> area) {
    const QRect scan = area ? *area & image.rect() : image.rect();
    // Runs of drawn pixels, row by row; a row that repeats the one above grows its rects.
    std::vector<QRect> rects;
    std::size_t previous = 0, previousCount = 0;
    std::vector<std::pair<int, int>> runs;
    for (int y = scan.top(); y <= scan.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        runs.clear();
        for (int x = scan.left(); x <= scan.right();) {
            x = skipWhile(line, x, scan.right(), false);
            if (x > scan.right()) break;
            const int start = x;
            x = skipWhile(line, x, scan.right(), true);
            runs.emplace_back(start, x - start);
        }
        bool same =
            !runs.empty() && runs.size() == previousCount && rects[previous].bottom() == y - 1;
        for (std::size_t i = 0; same && i < runs.size(); ++i)
            same = rects[previous + i].left() == runs[i].first &&
                   rects[previous + i].width() == runs[i].second;
        if (same) {
            for (std::size_t i = 0; i < runs.size(); ++i)
                rects[previous + i].setBottom(y);
            continue;
        }
        previous = rects.size();
        previousCount = runs.size();
        for (const auto& [x, width] : runs)
            rects.emplace_back(x, y, width, 1);
    }
    QRegion region;
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

bool NotchPanel::isCompositing() {
    if (!m_compositingAsked.isValid() || m_compositingAsked.hasExpired(1000)) {
        m_compositing = m_windows.isCompositing();
        m_compositingAsked.start();
    }
    return m_compositing;
}

void NotchPanel::paintEvent(QPaintEvent* event) {
    m_repainting = mapToScene(event->region().boundingRect()).boundingRect();
    QGraphicsView::paintEvent(event);
    m_repainting.reset();
    updateMask(event->region());
    if (m_masked) showOwnColours(event->region());
}

std::optional<QRectF> NotchPanel::sceneAreaRepainted(const QGraphicsScene& scene) {
    for (QGraphicsView* view : scene.views())
        if (auto* panel = qobject_cast<NotchPanel*>(view); panel && panel->m_repainting)
            return panel->m_repainting;
    return std::nullopt;
}

// A rectangle of points in device pixels, its edges rounded outwards.
static QRect toPixels(const QRect& points, qreal ratio) {
    if (ratio == 1) return points;
    return QRectF(QPointF(points.topLeft()) * ratio, QSizeF(points.size()) * ratio).toAlignedRect();
}

static QPoint toPixels(const QPoint& point, qreal ratio) {
    return (QPointF(point) * ratio).toPoint();
}

// The window's pixels as painted, where they can be read: a raster backing store with an
// alpha channel.
static const QImage* paintedPixels(QWidget& widget) {
    QBackingStore* store = widget.backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    const bool readable = image->format() == QImage::Format_ARGB32_Premultiplied ||
                          image->format() == QImage::Format_ARGB32;
    return readable ? image : nullptr;
}

void NotchPanel::showOwnColours(const QRegion& painted) {
    auto* pixels = const_cast<QImage*>(paintedPixels(*viewport()));
    if (!pixels) return;
    const qreal ratio = pixels->devicePixelRatio();
    const QPoint offset = viewport()->mapTo(this, QPoint());
    uchar* bits = pixels->bits();
    for (const QRect& rect : painted& viewport()->rect()) {
        const QRect device = toPixels(rect.translated(offset), ratio) & pixels->rect();
        for (int y = device.top(); y <= device.bottom(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + y * pixels->bytesPerLine());
            for (int x = device.left(); x <= device.right(); ++x) {
                const int alpha = qAlpha(line[x]);
                if (alpha >= maskAlpha && alpha < 255)
                    line[x] = qUnpremultiply(line[x]) | 0xff000000u;
            }
        }
    }
}

qreal NotchPanel::maskScale() const {
    return m_deviceShape ? windowHandle()->devicePixelRatio() : 1;
}

void NotchPanel::updateMask() {
    // A compositor blends the transparent parts away; without one the window shows only
    // what its mask lets in, so the mask is what the scene draws now: nothing for a notch
    // that is hidden or steps aside, else the outline, its light and every bubble.
    if (isCompositing()) {
        applyMask(std::nullopt);
        return;
    }
    // The whole window is drawn once here, at the mask's scale; the repaints after it read
    // the window's own pixels, so the image goes with this call unless the repaints draw
    // into it as well (a window whose pixels cannot be read).
    const qreal scale = maskScale();
    const QSize size = viewport()->size();
    const QSize pixels = toPixels(QRect(QPoint(), size), scale).size();
    QImage scratch;
    QImage& image = m_maskImage.isNull() ? scratch : m_maskImage;
    if (image.size() != pixels || image.devicePixelRatio() != scale) {
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
    }
    image.fill(Qt::transparent);
    if (m_root && !size.isEmpty()) {
        QPainter painter(&image);
        painter.setRenderHints(renderHints());
        m_scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)),
                       QRectF(mapToScene(0, 0), QSizeF(size)));
    }
    m_maskScale = scale;
    applyMask(drawnRegion(image));
}

void NotchPanel::updateMask(const QRegion& painted) {
    if (isCompositing()) {
        applyMask(std::nullopt);
        return;
    }
    const qreal scale = maskScale();
    // Just after a compositor went away, before the first mask, or on a display with
    // another scale: all of it.
    if (!m_masked || scale != m_maskScale) {
        updateMask();
        return;
    }
    const QRegion area = painted & viewport()->rect();
    if (area.isEmpty()) return;
    const QImage* pixels = paintedPixels(*viewport());
    // Pixels of another scale than the shape's are drawn again instead.
    if (pixels && m_deviceShape && pixels->devicePixelRatio() != scale) pixels = nullptr;
    const QPoint offset = viewport()->mapTo(this, QPoint());
    // The viewport in the mask's units.
    const QRect inside = toPixels(viewport()->rect(), scale);
    // Bars moving inside the drawn notch: a repaint of one rectangle that was drawn and
    // still is, every pixel of it, leaves the mask as it is.
    if (pixels && area.rectCount() == 1) {
        const qreal ratio = pixels->devicePixelRatio();
        const QRect device =
            toPixels(area.boundingRect().translated(offset), ratio) & pixels->rect();
        // The same pixels in the mask's units: the viewport's device pixels, or its points.
        const QRect masked =
            m_deviceShape ? device.translated(-toPixels(offset, ratio)) : area.boundingRect();
        if (m_drawn.contains(masked) && inside.contains(m_drawn.boundingRect())) {
            bool all = !device.isEmpty();
            for (int y = device.top(); all && y <= device.bottom(); ++y)
                all = skipWhile(reinterpret_cast<const QRgb*>(pixels->constScanLine(y)),
                                device.left(), device.right(), true) > device.right();
            if (all) return;
        }
    }
    // What the repaint drew is in the window's pixels now: a bar that moves inside the
    // drawn outline finds the same mask there, and nothing is drawn a second time.
    QRegion drawn;
    QRegion repainted; // `area` in the mask's units
    if (pixels) {
        const qreal ratio = pixels->devicePixelRatio();
        const QPoint origin = toPixels(offset, ratio);
        for (const QRect& rect : area) {
            const QRect device = toPixels(rect.translated(offset), ratio);
            const QRegion runs = drawnRegion(*pixels, device);
            if (m_deviceShape) {
                drawn += runs.translated(-origin);
                repainted += device.translated(-origin);
                continue;
            }
            // Device pixels back to points: a partly drawn point counts as drawn.
            for (const QRect& run : runs)
                drawn += QRectF(QPointF(run.topLeft()) / ratio, QSizeF(run.size()) / ratio)
                             .toAlignedRect()
                             .translated(-offset);
        }
        if (!m_deviceShape) repainted = area;
        drawn &= repainted;
    } else {
        // Pixels that cannot be read are drawn again by the view, the repainted part only,
        // at the mask's scale.
        const QSize size = toPixels(viewport()->rect(), scale).size();
        if (m_maskImage.size() != size || m_maskImage.devicePixelRatio() != scale) {
            m_maskImage = QImage(size, QImage::Format_ARGB32_Premultiplied);
            m_maskImage.setDevicePixelRatio(scale);
        }
        QPainter painter(&m_maskImage);
        painter.setRenderHints(renderHints());
        for (const QRect& rect : area) {
            painter.setClipRect(rect);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            render(&painter, QRectF(rect), rect);
        }
        painter.end();
        for (const QRect& rect : area) {
            const QRect scaled = toPixels(rect, scale);
            drawn += drawnRegion(m_maskImage, scaled);
            repainted += scaled;
        }
    }
    // Bars moving inside the notch find just what was there: the mask stays as it is.
    if (drawn == (m_drawn & repainted) && inside.contains(m_drawn.boundingRect())) return;
    applyMask(((m_drawn & inside) - repainted) | drawn);
}

void NotchPanel::applyMask(std::optional<QRegion> drawn) {
    // On the window, not the widget: a widget's mask clips its repaints too, and what is
    // drawn outside the mask would never be painted to be found.
    QWindow& window = *windowHandle();
    m_masked = drawn.has_value();
    if (!drawn) {
        m_drawn = QRegion();
        if (!m_shape) return;
        m_shape.reset();
        if (m_deviceShape)
            m_windows.setVisibleRegion(window, std::nullopt);
        else
            window.setMask(QRegion());
        return;
    }
    if (*drawn == m_drawn && m_shape) return;
    m_drawn = std::move(*drawn);
    const QPoint offset = viewport()->mapTo(this, QPoint());
    QRegion shape;
    if (m_deviceShape) {
        // An empty shape shows nothing.
        shape = m_drawn.translated(toPixels(offset, m_maskScale));
    } else {
        // An empty mask would mean "no mask": keep a region outside the window instead.
        shape = m_drawn.isEmpty() ? QRegion(-1, -1, 1, 1) : m_drawn.translated(offset);
    }
    if (shape == m_shape) return;
    m_shape = shape;
    if (m_deviceShape)
        m_windows.setVisibleRegion(window, shape);
    else
        window.setMask(shape);
}

} // namespace velmora
