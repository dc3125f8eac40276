// What lies behind the lock-screen player. Expanded, `LockScreenBackdrop` covers the
// canvas: a dark layer over the lock screen (`BlurView`), a wash tinted by the artwork
// (or the accent colour) and a shade toward the bottom; unless the panel hosts the
// system clock, the dark layer and the wash fade out toward the top and leave the top of
// the lock screen uncovered. Compact, `WallpaperPatch` redraws the lock-screen wallpaper
// in a soft rounded patch slightly larger than the card, at its exact screen position.
#pragma once

#include "platform/ApplicationIcons.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <QColor>
#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

using FadeRange = std::pair<double, double>; // fractions of the height from the top

// The layer that stands for a blur of whatever lies behind the panel: the desktop draws
// no blur behind a window, so it is a dark translucent fill under the same fade mask.
class BlurView final : public ObservedItem {
public:
    explicit BlurView(QGraphicsItem* parent = nullptr);

    void setSize(QSizeF size) { m_size.set(size); }
    void setFade(std::optional<FadeRange> fade) { m_fade.set(fade); }

    // The fade mask in use (null for none); remade only when the size changes or the
    // fade comes back after having been absent.
    const QImage& maskImage() const { return m_mask; }
    int masksMade() const { return m_masksMade; }

    static constexpr double darkness = 0.55;

    // A mask `size` large whose alpha follows LockScreenLayout::fade from top to bottom.
    static QImage fadeMask(QSize size, FadeRange fade);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Observable<QSizeF> m_size{QSizeF(0, 0)};
    Observable<std::optional<FadeRange>> m_fade;
    QImage m_mask;
    int m_masksMade = 0;
};

class LockScreenBackdrop final : public ObservedItem {
public:
    struct Inputs {
        std::function<QSizeF()> size;
        std::function<SharedImage()> artwork;
        std::function<QColor()> accent;
        std::function<bool()> coversClock;
    };
    explicit LockScreenBackdrop(Inputs inputs, QGraphicsItem* parent = nullptr);
    ~LockScreenBackdrop() override;

    // Called on a single click anywhere on the backdrop.
    std::function<void()> onTap;

    BlurView& blur() const { return *m_blur; }
    // The fades of the dark layer and of the wash; none when the clock is covered.
    static std::optional<FadeRange> blurFade(bool coversClock);
    static std::optional<FadeRange> washFade(bool coversClock);
    // The artworks of the wash drawn now, newest last, with how far each is present.
    std::vector<std::pair<SharedImage, double>> washLayers() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    struct Wash;
    QImage washImage(const Wash& wash, QSize size) const;

    Inputs m_inputs;
    BlurView* m_blur;
    std::vector<std::unique_ptr<Wash>> m_washes;
    // The wash's fade mask, made again only for another size or fade.
    struct WashMask {
        QSize size;
        FadeRange fade;
        QImage image;
    };
    std::optional<WashMask> m_washMask;
    bool m_hasArtworkIdentity = false;
};

class WallpaperPatch final : public ObservedItem {
public:
    // `around` is the card's frame on the canvas; the patch reaches 12 points beyond it.
    WallpaperPatch(std::function<SharedImage()> image, std::function<QRectF()> around,
                   std::function<QSizeF()> canvas, QGraphicsItem* parent = nullptr);

    static constexpr double outset = 12;
    static constexpr double cornerRadius = 38;
    static constexpr double softening = 5;
    static QRectF patch(const QRectF& around) {
        return around.adjusted(-outset, -outset, outset, outset);
    }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    std::function<SharedImage()> m_image;
    std::function<QRectF()> m_around;
    std::function<QSizeF()> m_canvas;
    // The patch drawn once per wallpaper, frame and canvas.
    struct Cache {
        SharedImage image;
        QRectF around;
        QSizeF canvas;
        QImage patch;
    } m_cache;
};

} // namespace velmora
