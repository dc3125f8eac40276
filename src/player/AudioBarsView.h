// The four small bars beside the artwork that show that music plays: they follow the
// visualizer's band levels while it receives sound, bounce on fixed patterns while it
// does not, hold a still pose under reduced motion and sink to a low rest when nothing
// plays.
#pragma once

#include "player/AudioVisualizer.h"
#include "ui/AnimatedValue.h"
#include "ui/KeyframeTrack.h"
#include "ui/ObservedItem.h"
#include "ui/RoundBars.h"
#include "ui/ShownGuard.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QGraphicsView;
class QWidget;

namespace velmora {

class Accessibility;

// The bars themselves. Each bar scales about its vertical middle; the motion runs on
// the animation clock, so it never relays out anything around it.
class AudioBarsLayerView final : public ObservedItem, public AudioLevelObserver {
public:
    enum class Mode { resting, still, animated, live };

    static constexpr double restScale = 0.22;
    static constexpr double barWidth = 3;
    static constexpr double barGap = 2;

    AudioBarsLayerView(int barCount, double maxHeight, QGraphicsItem* parent = nullptr);
    ~AudioBarsLayerView() override;

    void update(Mode mode, const QColor& color);
    void audioLevelsChanged(const std::vector<float>& levels) override;

    std::optional<Mode> mode() const { return m_mode; }
    const std::vector<float>& shownLevels() const { return m_shownLevels; }
    QColor color() const { return m_color.get(); }
    int barCount() const { return int(m_bars.size()); }
    double maxHeight() const { return m_maxHeight; }
    // The vertical scale of bar `i` as drawn now.
    double presentedScale(int i) const;
    // Width 3n + 2(n - 1), height the full bar height.
    QSizeF intrinsicContentSize() const;

    // The still pose and the bounce patterns (seven scales and a period each).
    static const std::vector<double>& stillScales();
    struct Pattern {
        std::vector<double> scales;
        double duration;
    };
    static const std::vector<Pattern>& patterns();

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    // A frame that moves the bars repaints them as it ends, on the frame's own turn of
    // the main loop (see repaintNow).
    void paintInputsChanged() override;
    // Watches the view's paints over the bars (see Backdrop).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bar;
    // Repaints the bars' area on each view that shows them, now, instead of through the
    // scene's update: that takes two more turns of the main loop, each woken by a
    // posted event, for every frame the bars move.
    void repaintNow();
    void settle(Bar& bar, double from, double to);
    // The bounce stops where it stands, and picks up its cycle where the clock is.
    void pauseBounce();
    void resumeBounce();

    double m_maxHeight;
    std::vector<std::unique_ptr<Bar>> m_bars;
    std::optional<Mode> m_mode;
    std::vector<float> m_shownLevels;
    Observable<QColor> m_color{QColor(Qt::transparent)};
    // Each frame draws the bars from ends kept from the frames before.
    RoundBarPainter m_painter;
    std::vector<QRectF> m_barRects; // kept for its room
    // Each bar as it was last drawn on screen, and whether a paint under way repaints only
    // the bars that moved (see repaintNow).
    std::vector<QRectF> m_shownRects;
    bool m_repaintingMoved = false;

    // What lies beneath the bars on their window, kept while nothing else paints there.
    // A frame then puts those pixels back and draws the bars over them straight onto the
    // window's backing store, and sends just those pixels: the view's repaint would draw
    // again everything under the bars (the notch, its light, the player around them) and
    // go through the widget's whole paint for a few pixels that change. The pixels are
    // kept from a repaint of the view, and only when the bars drawn over them give the
    // very pixels that repaint left: nothing above the bars, no clip through them, no
    // change after the paint, and all of them opaque (the window's mask stays as it is).
    struct Backdrop {
        QPointer<QWidget> viewport;
        QTransform scene, view;  // the bars' and the view's transforms when kept
        QPoint offset;           // the viewport in its window
        const uchar* bits = nullptr; // the backing store's pixels, and their size
        QSize size;
        qreal ratio = 1;
        QRect points;            // the bars' area on the viewport
        QRect area;              // the same in the backing store's pixels
        QTransform toDevice;     // the bars' space to the backing store's pixels
        QPainter::RenderHints hints;
        qreal opacity = 1;
        QImage beneath;          // the pixels of `area` beneath the bars
        bool kept = false;       // checked: frames draw straight
        bool refused = false;    // checked and found otherwise: frames repaint the view
    } m_backdrop;
    // The view repaints for the bars themselves (paints that leave the backdrop as it is),
    // and whether that repaint keeps the backdrop.
    bool m_repaintingOwn = false;
    bool m_keeping = false;
    // Draws a frame over the kept backdrop, or repaints to keep one; false when the view
    // is to repaint the frame.
    bool paintStraight(QGraphicsView& view, const QRectF& moved);
    void keepBackdrop(QGraphicsView& view, const QRect& points);
    void keepBeneath(QPainter& painter);
    void dropBackdrop();
    QRectF barRect(int i) const;
    // The paint's observation of the bars ends with the paint that made it: a frame that
    // draws nothing (no bar moved far enough) watches what the paint reads until the next
    // draw, so that the bars go on following their levels.
    void followUndrawn();
    quint64 m_draws = 0;
    ObservationToken m_undrawn;
    // The bounce runs only while the bars can be seen.
    ShownGuard m_shown{*this, [this] { pauseBounce(); }, [this] { resumeBounce(); }};
};

// Which motion the bars show.
AudioBarsLayerView::Mode audioBarsMode(bool isPlaying, bool reduceMotion, bool isReceivingAudio);

// The bars as the players place them: they pick their mode from the inputs, which are
// read (and so followed) whenever they lay out. 18 x 14 points.
class AudioBarsView final : public ObservedItem {
public:
    AudioBarsView(std::function<bool()> isPlaying, std::function<QColor()> color,
                  AudioVisualizer& visualizer, const Accessibility* accessibility,
                  QGraphicsItem* parent = nullptr);

    AudioBarsLayerView& bars() const { return *m_bars; }

    static constexpr int barCount = 4;
    static constexpr double height = 14;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    class Relay;
    std::function<bool()> m_isPlaying;
    std::function<QColor()> m_color;
    AudioVisualizer& m_visualizer;
    const Accessibility* m_accessibility;
    AudioBarsLayerView* m_bars;
    std::shared_ptr<Relay> m_relay;
};

} // namespace velmora
