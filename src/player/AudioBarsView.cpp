#include "player/AudioBarsView.h"

#include "platform/Accessibility.h"

#include <QBackingStore>
#include <QGraphicsEffect>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QWindow>

#include <cmath>
#include <utility>

namespace velmora {

struct AudioBarsLayerView::Bar {
    AnimatedValue<double> scale{restScale};
    KeyframePlayer<double> bounce{restScale};
    bool bouncing = false;
    // Seconds into its pattern at the instant the bounce began, for resuming.
    double phase = 0;
    Instant bounceStart{};
    int pattern = 0;
};

const std::vector<double>& AudioBarsLayerView::stillScales() {
    static const std::vector<double> scales{0.55, 0.9, 0.7, 0.45};
    return scales;
}

const std::vector<AudioBarsLayerView::Pattern>& AudioBarsLayerView::patterns() {
    // Each pattern ends where it begins, so the loop has no jump.
    static const std::vector<Pattern> all{
        {{0.3, 0.9, 0.45, 1.0, 0.35, 0.7, 0.3}, 1.3},
        {{0.6, 0.3, 1.0, 0.5, 0.85, 0.4, 0.6}, 1.1},
        {{0.4, 1.0, 0.6, 0.3, 0.9, 0.55, 0.4}, 1.45},
        {{0.8, 0.45, 0.7, 1.0, 0.3, 0.65, 0.8}, 1.2},
    };
    return all;
}

static KeyframeTrack<double> bounceTrack(const AudioBarsLayerView::Pattern& pattern) {
    KeyframeTrack<double> track(pattern.scales.front());
    const double step = pattern.duration / double(pattern.scales.size() - 1);
    for (std::size_t k = 1; k < pattern.scales.size(); ++k)
        track.cubic(pattern.scales[k], step);
    return track.repeating();
}

AudioBarsLayerView::AudioBarsLayerView(int barCount, double maxHeight, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_maxHeight(maxHeight) {
    Q_ASSERT(barCount >= 0);
    for (int i = 0; i < barCount; ++i)
        m_bars.push_back(std::make_unique<Bar>());
}

AudioBarsLayerView::~AudioBarsLayerView() = default;

QSizeF AudioBarsLayerView::intrinsicContentSize() const {
    const int n = barCount();
    return {n > 0 ? barWidth * n + barGap * (n - 1) : 0, m_maxHeight};
}

double AudioBarsLayerView::presentedScale(int i) const {
    const Bar& bar = *m_bars.at(std::size_t(i));
    return bar.bouncing ? bar.bounce.value() : bar.scale.value();
}

void AudioBarsLayerView::settle(Bar& bar, double from, double to) {
    bar.scale.set(from);
    bar.scale.set(to, Animation::easeOut(0.3));
}

void AudioBarsLayerView::update(Mode mode, const QColor& color) {
    m_color.set(color);
    if (m_mode == mode) return;
    m_mode = mode;
    const auto now = AnimationClock::shared().now();
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        Bar& bar = *m_bars[i];
        // Every change starts from where the bar is seen now.
        const double current = presentedScale(int(i));
        bar.bounce.stop();
        bar.bouncing = false;
        switch (mode) {
        case Mode::resting:
            settle(bar, current, restScale);
            break;
        case Mode::still:
            settle(bar, current, stillScales()[i % stillScales().size()]);
            break;
        case Mode::animated:
            // Each bar runs 0.17 s further into its cycle than the one on its left.
            bar.pattern = int(i % patterns().size());
            bar.phase = 0.17 * double(i);
            bar.bounceStart = now;
            bar.bouncing = true;
            if (isVisible()) bar.bounce.play(bounceTrack(patterns()[bar.pattern]), bar.phase);
            break;
        case Mode::live:
            bar.scale.set(current); // frozen where it is seen
            break;
        }
    }
    if (mode == Mode::live) m_shownLevels.clear();
    if (mode == Mode::animated)
        m_shown.watch();
    else
        m_shown.release();
}

void AudioBarsLayerView::audioLevelsChanged(const std::vector<float>& levels) {
    if (m_mode != Mode::live || levels.empty() || !isShownOnScreen(*this)) return;
    if (levels.size() == m_shownLevels.size()) {
        bool same = true;
        for (std::size_t i = 0; i < levels.size() && same; ++i)
            same = std::abs(levels[i] - m_shownLevels[i]) <= 0.01f;
        if (same) return;
    }
    m_shownLevels = levels;
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        const double level = levels[i % levels.size()];
        m_bars[i]->scale.set(restScale + 0.78 * level, Animation::linear(0.07));
    }
}

void AudioBarsLayerView::pauseBounce() {
    for (auto& bar : m_bars)
        bar->bounce.stop();
}

void AudioBarsLayerView::resumeBounce() {
    const auto now = AnimationClock::shared().now();
    for (auto& bar : m_bars) {
        if (!bar->bouncing) continue;
        const Pattern& pattern = patterns()[bar->pattern];
        const double offset =
            std::fmod(bar->phase + toSeconds(now - bar->bounceStart), pattern.duration);
        bar->bounce.play(bounceTrack(pattern), offset);
    }
}

QVariant AudioBarsLayerView::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Hidden bars do not bounce; shown again, they pick up their cycle where the clock is.
    if (change == ItemVisibleHasChanged && m_mode == Mode::animated) {
        if (!value.toBool()) {
            pauseBounce();
        } else {
            resumeBounce();
            m_shown.watch();
        }
    }
    return ObservedItem::itemChange(change, value);
}

void AudioBarsLayerView::paintInputsChanged() {
    AnimationClock& clock = AnimationClock::shared();
    if (!clock.isInFrame()) {
        QGraphicsItem::update();
        return;
    }
    // The paint's observation calls once: one repaint for the frame, however many bars move.
    clock.atFrameEnd([guard = QPointer<AudioBarsLayerView>(this)] {
        if (guard) guard->repaintNow();
    });
}

// The area of `widget` in whole points whose repaint covers every device pixel that
// `rect` (in the widget's points) touches. A window's paint and flush take whole points
// and round them to device pixels, a rectangle's position and size each on its own: at a
// fractional scale the whole points around the bars may begin after a device pixel they
// touch, or end before one, which then keeps what an earlier frame drew there.
static QRect coveringArea(const QRectF& rect, const QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    const QPoint offset = widget.mapTo(widget.window(), QPoint());
    const QRectF onWindow = rect.translated(offset);
    const QRect device =
        QRectF(onWindow.topLeft() * ratio, onWindow.size() * ratio).toAlignedRect();
    // Whole points from `from` to `to` (device pixels, end excluded), by the rounding the
    // window applies.
    const auto cover = [ratio](int from, int to) {
        int first = int(std::floor(from / ratio));
        while (qRound(first * ratio) > from)
            --first;
        int last = std::max(first, int(std::ceil(to / ratio)));
        while (qRound(first * ratio) + qRound((last - first) * ratio) < to ||
               qRound(last * ratio) < to)
            ++last;
        return std::pair(first, last);
    };
    const auto [left, right] = cover(device.left(), device.left() + device.width());
    const auto [top, bottom] = cover(device.top(), device.top() + device.height());
    return QRect(left, top, right - left, bottom - top).translated(-offset) & widget.rect();
}

void AudioBarsLayerView::repaintNow() {
    // An effect above the bars keeps a picture of what it draws, which only the scene's
    // update renews: then, and for bars the scene cannot show, the scene's way.
    bool direct = scene() && isVisible();
    for (const QGraphicsItem* item = this; direct && item; item = item->parentItem())
        direct = !(item->graphicsEffect() && item->graphicsEffect()->isEnabled());
    if (!direct) {
        QGraphicsItem::update();
        return;
    }
    const quint64 draws = m_draws;
    const auto follow = qScopeGuard([this, draws] {
        if (m_draws == draws) followUndrawn();
    });
    // Only the bars that moved repaint, over where they were and where they are; a frame
    // that moves none by a 64th of a device pixel (the finest step the raster engine
    // draws) repaints nothing. Until the bars have been drawn, all of them repaint.
    const QTransform toDevice = sceneTransform();
    QRectF moved;
    const bool known = m_shownRects.size() == m_bars.size();
    std::vector<QRectF> now;
    now.reserve(m_bars.size());
    for (int i = 0; i < barCount(); ++i)
        now.push_back(barRect(i));
    const QList<QGraphicsView*> views = scene()->views();
    for (QGraphicsView* view : views) {
        QWidget* viewport = view->viewport();
        if (!viewport->isVisible() || !viewport->updatesEnabled()) continue;
        const QTransform transform = toDevice * view->viewportTransform();
        const double step = 1.0 / (64 * std::max(1e-6, std::abs(transform.m22()) *
                                                            viewport->devicePixelRatioF()));
        if (moved.isNull()) {
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (known && std::abs(now[i].top() - m_shownRects[i].top()) < step &&
                    std::abs(now[i].bottom() - m_shownRects[i].bottom()) < step)
                    continue;
                moved |= known ? now[i] | m_shownRects[i] : now[i];
                if (known) m_shownRects[i] = now[i];
            }
            if (moved.isNull()) return;
            // Within the bars' bounds, as a repaint of the whole bars would be.
            moved = known ? moved & boundingRect() : boundingRect();
        }
        // The moved bars' bounds in whole points around every device pixel they touch: the
        // bars draw inside them, antialiased edges included. The two more pixels around
        // them that the view's own update of an item adds reach past the notch's rounded
        // corner here, and would draw the light and clip to the outline again for pixels
        // that never change.
        const QRect area = coveringArea(transform.mapRect(moved), *viewport);
        if (area.isEmpty()) continue;
        m_repaintingMoved = known;
        // Bars that one view shows draw straight onto its window where they can.
        if (views.size() > 1 || !paintStraight(*view, moved)) {
            m_repaintingOwn = true;
            viewport->repaint(area);
            m_repaintingOwn = false;
        }
        m_repaintingMoved = false;
    }
}

void AudioBarsLayerView::followUndrawn() {
    m_undrawn = withObservationTracking(
        [this] {
            for (int i = 0; i < barCount(); ++i)
                (void)barRect(i);
            (void)m_color.get();
        },
        [guard = QPointer<AudioBarsLayerView>(this)] {
            if (guard) guard->paintInputsChanged();
        });
}

// The pixels of a backing store, where they can be read and written.
static QImage* storePixels(QBackingStore* store) {
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<QImage*>(device)
                                                           : nullptr;
}

bool AudioBarsLayerView::paintStraight(QGraphicsView& view, const QRectF& moved) {
    QWidget* viewport = view.viewport();
    QWidget* window = viewport->window();
    QWindow* handle = window->windowHandle();
    QBackingStore* store = window->backingStore();
    const QImage* pixels = storePixels(store);
    // A window that composes textures over its pixels (an OpenGL widget in it) shows them
    // only through the widgets' own flush.
    if (!pixels || !handle || !handle->isExposed() ||
        handle->surfaceType() != QSurface::RasterSurface || viewport->paintingActive()) {
        dropBackdrop();
        return false;
    }
    Backdrop& kept = m_backdrop;
    const QPoint offset = viewport->mapTo(window, QPoint());
    const bool same = kept.viewport == viewport && kept.scene == sceneTransform() &&
                      kept.view == view.viewportTransform() && kept.offset == offset &&
                      kept.bits == pixels->constBits() && kept.size == pixels->size() &&
                      kept.ratio == pixels->devicePixelRatio();
    if (!same) {
        dropBackdrop();
        // The bars' whole area on the viewport, so that all of it is kept.
        const QTransform toViewport = sceneTransform() * view.viewportTransform();
        keepBackdrop(view, toViewport.mapRect(boundingRect()).toAlignedRect() & viewport->rect());
        return true; // that repaint drew the frame
    }
    if (!kept.kept) return false;

    // The moved bars' pixels: the backdrop there, and the bars over it.
    const QTransform toViewport = sceneTransform() * view.viewportTransform();
    const QRect points = toViewport.mapRect(moved).toAlignedRect() & kept.points;
    if (points.isEmpty()) return true;
    const int ratio = int(kept.ratio);
    const QRect onWindow = points.translated(offset);
    const QRect device(onWindow.topLeft() * ratio, onWindow.size() * ratio);
    store->beginPaint(QRegion(onWindow));
    if (QImage* target = storePixels(store)) {
        QPainter painter(target);
        const QTransform toPixels = QTransform::fromScale(1.0 / ratio, 1.0 / ratio);
        painter.setWorldTransform(toPixels);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Pixel for pixel: the kept pixels carry the window's density, which would draw
        // them at a fraction of their size at a point.
        painter.drawImage(device, kept.beneath, device.translated(-kept.area.topLeft()));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setClipRect(device);
        painter.setRenderHints(kept.hints);
        painter.setOpacity(kept.opacity);
        painter.setWorldTransform(kept.toDevice * toPixels);
        drawObserved(painter);
    }
    store->endPaint();
    store->flush(QRegion(onWindow), handle);
    return true;
}

void AudioBarsLayerView::keepBackdrop(QGraphicsView& view, const QRect& points) {
    QWidget* viewport = view.viewport();
    QWidget* window = viewport->window();
    const QImage* pixels = storePixels(window->backingStore());
    Backdrop& kept = m_backdrop;
    kept.viewport = viewport;
    kept.scene = sceneTransform();
    kept.view = view.viewportTransform();
    kept.offset = viewport->mapTo(window, QPoint());
    kept.bits = pixels->constBits();
    kept.size = pixels->size();
    kept.ratio = pixels->devicePixelRatio();
    kept.points = points;
    const int ratio = int(kept.ratio);
    const QRect onWindow = points.translated(kept.offset);
    kept.area = QRect(onWindow.topLeft() * ratio, onWindow.size() * ratio);
    kept.refused = true;
    viewport->installEventFilter(this);
    if (points.isEmpty()) return;
    // The repaint keeps what it draws beneath the bars (keepBeneath), on a window whose
    // pixels lie on whole points (a fractional scale rounds the repainted area).
    const bool whole = kept.ratio == ratio && ratio >= 1 && pixels->rect().contains(kept.area);
    m_repaintingOwn = true;
    m_keeping = whole;
    viewport->repaint(points);
    m_keeping = false;
    m_repaintingOwn = false;
    if (!whole || kept.beneath.isNull()) return;

    // The bars drawn over what was beneath them must give the pixels the repaint left.
    pixels = storePixels(window->backingStore());
    if (!pixels || pixels->constBits() != kept.bits) return;
    if (kept.beneath.hasAlphaChannel()) {
        for (int y = 0; y < kept.beneath.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(kept.beneath.constScanLine(y));
            for (int x = 0; x < kept.beneath.width(); ++x)
                if (qAlpha(line[x]) != 255) return;
        }
    }
    QImage drawn = kept.beneath.copy();
    drawn.setDevicePixelRatio(kept.ratio);
    {
        QPainter painter(&drawn);
        painter.setRenderHints(kept.hints);
        painter.setOpacity(kept.opacity);
        painter.setWorldTransform(
            kept.toDevice *
            QTransform::fromTranslate(-kept.area.left(), -kept.area.top()) *
            QTransform::fromScale(1 / kept.ratio, 1 / kept.ratio));
        drawObserved(painter);
    }
    QImage shown = pixels->copy(kept.area);
    shown.setDevicePixelRatio(kept.ratio);
    kept.kept = drawn == shown;
    kept.refused = !kept.kept;
}

void AudioBarsLayerView::keepBeneath(QPainter& painter) {
    Backdrop& kept = m_backdrop;
    const QPaintEngine* engine = painter.paintEngine();
    const QImage* pixels = storePixels(kept.viewport->window()->backingStore());
    // The whole area repainted now, in the scene's plain drawing.
    if (!engine || !pixels || !engine->systemClip().contains(kept.area) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return;
    kept.beneath = pixels->copy(kept.area);
    kept.toDevice = painter.deviceTransform();
    kept.hints = painter.renderHints();
    kept.opacity = painter.opacity();
}

void AudioBarsLayerView::dropBackdrop() {
    if (m_backdrop.viewport) m_backdrop.viewport->removeEventFilter(this);
    m_backdrop = Backdrop();
}

bool AudioBarsLayerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_backdrop.viewport || m_repaintingOwn) return false;
    // Anything else the view paints over the bars may change what lies beneath them: the
    // next frame keeps the backdrop again (or finds it cannot).
    if (event->type() == QEvent::Paint &&
        static_cast<QPaintEvent*>(event)->region().intersects(m_backdrop.points))
        dropBackdrop();
    return false;
}

QRectF AudioBarsLayerView::barRect(int i) const {
    const double h = m_maxHeight * std::max(0.0, presentedScale(i));
    return {(barWidth + barGap) * i, (m_maxHeight - h) / 2, barWidth, h};
}

QRectF AudioBarsLayerView::layout() {
    return QRectF(QPointF(), intrinsicContentSize());
}

void AudioBarsLayerView::draw(QPainter& painter) {
    m_shown.painted();
    ++m_draws;
    m_undrawn.cancel(); // the paint follows the bars again
    if (m_keeping && painter.device() == m_backdrop.viewport.data()) keepBeneath(painter);
    m_barRects.clear();
    for (int i = 0; i < barCount(); ++i)
        m_barRects.push_back(barRect(i));
    m_painter.draw(painter, m_barRects, m_color.get());
    // A repaint of the moved bars leaves the others' pixels as they were shown.
    if (!m_repaintingMoved) m_shownRects = m_barRects;
}

AudioBarsLayerView::Mode audioBarsMode(bool isPlaying, bool reduceMotion, bool isReceivingAudio) {
    using Mode = AudioBarsLayerView::Mode;
    if (!isPlaying) return Mode::resting;
    if (reduceMotion) return Mode::still;
    return isReceivingAudio ? Mode::live : Mode::animated;
}

// Hands the visualizer's levels to the bars for as long as both exist; the visualizer
// holds it weakly, the bars view owns it.
class AudioBarsView::Relay final : public AudioLevelObserver {
public:
    explicit Relay(AudioBarsLayerView* bars)
        : m_bars(bars) {}
    void audioLevelsChanged(const std::vector<float>& levels) override {
        if (m_bars) m_bars->audioLevelsChanged(levels);
    }

private:
    QPointer<AudioBarsLayerView> m_bars;
};

AudioBarsView::AudioBarsView(std::function<bool()> isPlaying, std::function<QColor()> color,
                             AudioVisualizer& visualizer, const Accessibility* accessibility,
                             QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_isPlaying(std::move(isPlaying))
    , m_color(std::move(color))
    , m_visualizer(visualizer)
    , m_accessibility(accessibility)
    , m_bars(new AudioBarsLayerView(barCount, height, this))
    , m_relay(std::make_shared<Relay>(m_bars)) {
    setFlag(ItemHasNoContents); // the bars draw; each frame of theirs skips this holder
    m_visualizer.addObserver(m_relay);
}

QRectF AudioBarsView::layout() {
    const bool playing = m_isPlaying();
    const bool reduceMotion = m_accessibility && m_accessibility->reduceMotion();
    // The receiving flag is read (and followed) only while the bars play in motion.
    const bool receiving = playing && !reduceMotion && m_visualizer.isReceivingAudio();
    m_bars->update(audioBarsMode(playing, reduceMotion, receiving), m_color());
    return QRectF(QPointF(), m_bars->intrinsicContentSize());
}

} // namespace velmora
