/*
 * Paints the layers behind the lock-screen player. LockScreenBackdrop::layout hands its size and
 * fade to the BlurView child and starts a new wash when the artwork changes; draw then composes
 * the washes in a reduced image, masks it and stretches it over the canvas. BlurView and
 * WallpaperPatch build their images in layout and only paint them in draw, so they show what the
 * last layout left. The blurred artworks are instead made in draw on first need and kept in their
 * Wash. BlurView::fadeMask serves both the dark layer and the wash.
 */
#include "lockscreen/LockScreenBackdrop.h"

#include "lockscreen/LockScreenLayout.h"
#include "ui/LayerEffect.h"

#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

// The wash is a blur of 80 points: drawing it at a quarter of the canvas loses nothing.
constexpr double washScale = 0.25;
constexpr double washBlur = 80;
constexpr double washSaturation = 1.3;
constexpr double washOpacity = 0.75;

// Rounds up and never goes below one pixel, so a tiny canvas still gives a usable image: 1000 x
// 601 at 0.25 becomes 250 x 151.
QSize scaled(QSizeF size, double scale) {
    return QSize(std::max(1, int(std::ceil(size.width() * scale))),
                 std::max(1, int(std::ceil(size.height() * scale))));
}

// Works in place and expects opaque pixels: QColor::fromRgb drops the alpha, so a translucent
// pixel would come out solid. A saturation of 0.5 times 1.3 becomes 0.65, while 0.9 would reach
// 1.17 and is held at 1.
void saturate(QImage& image, double factor) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QColor c = QColor::fromRgb(line[x]);
            float h, s, v, a;
            c.getHsvF(&h, &s, &v, &a);
            if (h < 0) continue; // grey stays grey
            c.setHsvF(h, std::min(1.0f, float(s * factor)), v, a);
            line[x] = c.rgba();
        }
    }
}

} // namespace

// --- BlurView

BlurView::BlurView(QGraphicsItem* parent)
    : ObservedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
}

// Only the alpha of the result matters, since the colour is black throughout. That lets one mask
// be painted directly as a dark layer or be used to cut another image.
QImage BlurView::fadeMask(QSize size, FadeRange fade) {
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    QLinearGradient gradient(0, 0, 0, size.height());
    for (const auto& stop : LockScreenLayout::fade(fade.first, fade.second))
        gradient.setColorAt(std::clamp(stop.location, 0.0, 1.0),
                            QColor::fromRgbF(0, 0, 0, float(stop.opacity)));
    painter.fillRect(QRect(QPoint(), size), gradient);
    return mask;
}

QRectF BlurView::layout() {
    const QSizeF size = m_size.get();
    const auto fade = m_fade.get();
    if (!fade) {
        // Dropping the mask makes draw fill the whole rectangle, and makes the next fade build a
        // fresh mask even at an unchanged size.
        m_mask = QImage();
    } else if (m_mask.isNull() || QSizeF(m_mask.size()) != size) {
        m_mask = fadeMask(size.toSize(), *fade);
        ++m_masksMade;
    }
    return QRectF(QPointF(), size);
}

void BlurView::draw(QPainter& painter) {
    const QRectF rect = boundingRect();
    const QColor dark = QColor::fromRgbF(0, 0, 0, darkness);
    if (m_mask.isNull()) {
        painter.fillRect(rect, dark);
        return;
    }
    // The mask is black with the fade's alpha: drawn at the darkness it is the dark layer.
    painter.setOpacity(darkness);
    // The painter's opacity multiplies the mask's alpha: where the mask is at 0.5 the layer ends
    // up at 0.275, and where it is clear nothing is drawn.
    painter.drawImage(rect, m_mask);
}

// --- LockScreenBackdrop

struct LockScreenBackdrop::Wash {
    SharedImage artwork; // none: the accent tint
    AnimatedValue<double> presence{0};
    bool leaving = false;
    mutable QImage blurred; // the artwork filled, blurred and saturated at the wash scale
};

LockScreenBackdrop::LockScreenBackdrop(Inputs inputs, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_inputs(std::move(inputs))
    , m_blur(new BlurView(this)) {
    // Qt paints children over their parent by default; this flag puts the dark layer under the
    // wash that the backdrop itself draws.
    m_blur->setFlag(ItemStacksBehindParent);
    setAcceptedMouseButtons(Qt::LeftButton);
}

// Defined here because Wash is complete only in this source file, and destroying the unique_ptr
// elements needs the complete type.
LockScreenBackdrop::~LockScreenBackdrop() = default;

std::optional<FadeRange> LockScreenBackdrop::blurFade(bool coversClock) {
    if (coversClock) return std::nullopt;
    return FadeRange{0.16, 0.46};
}

// The wash's range starts higher and ends slightly lower than the dark layer's: on a canvas 800
// points high it spans 48 to 384, against 128 to 368.
std::optional<FadeRange> LockScreenBackdrop::washFade(bool coversClock) {
    if (coversClock) return std::nullopt;
    return FadeRange{0.06, 0.48};
}

std::vector<std::pair<SharedImage, double>> LockScreenBackdrop::washLayers() const {
    std::vector<std::pair<SharedImage, double>> out;
    for (const auto& wash : m_washes)
        out.emplace_back(wash->artwork, wash->presence.value());
    return out;
}

QRectF LockScreenBackdrop::layout() {
    const QSizeF size = m_inputs.size();
    m_blur->setSize(size);
    m_blur->setFade(blurFade(m_inputs.coversClock()));

    // A new artwork object (or none) cross-fades in over 0.8 s; the first shows at once.
    const SharedImage artwork = m_inputs.artwork();
    // Only the newest wash counts. Going from A to B and back to A during the fade adds a second
    // wash for A rather than reviving the leaving one, so three layers can be present at once.
    const bool same =
        !m_washes.empty() && !m_washes.back()->leaving && m_washes.back()->artwork == artwork;
    if (!same) {
        // Without an animation the first wash is set straight to full presence. The flag is set
        // even if that wash has no artwork, so a first image arriving after the accent tint does
        // fade in.
        const std::optional<Animation> fade =
            m_hasArtworkIdentity ? std::optional(Animation::easeInOut(0.8)) : std::nullopt;
        m_hasArtworkIdentity = true;
        for (auto& wash : m_washes) {
            // A wash already on its way out keeps its running fade and its completion; setting it
            // again would restart both.
            if (wash->leaving) continue;
            wash->leaving = true;
            Wash* gone = wash.get();
            // Removal is queued because erasing the wash at once would destroy the AnimatedValue
            // whose completion is still running. With this object as the context, Qt drops the
            // queued call if the backdrop is destroyed first.
            wash->presence.set(0, fade, [this, gone] {
                QMetaObject::invokeMethod(
                    this,
                    [this, gone] {
                        // The pointer is only compared, not followed, so a wash that is already
                        // gone simply matches nothing.
                        std::erase_if(m_washes, [gone](const auto& w) { return w.get() == gone; });
                        update();
                    },
                    Qt::QueuedConnection);
            });
        }
        auto wash = std::make_unique<Wash>();
        wash->artwork = artwork;
        wash->presence.set(1, fade);
        // Appended last so that draw paints it over the washes that are leaving.
        m_washes.push_back(std::move(wash));
    }
    return QRectF(QPointF(), size);
}

// Needs a wash that has an artwork; draw paints the accent tint itself for the others. A wash's
// artwork is not replaced once set, so the size alone tells whether the kept image still fits.
QImage LockScreenBackdrop::washImage(const Wash& wash, QSize size) const {
    if (!wash.blurred.isNull() && wash.blurred.size() == size) return wash.blurred;
    const QImage& art = *wash.artwork;
    // Filled beyond the edges before blurring, so the blur stays opaque up to them.
    const int margin = int(std::ceil(washBlur * washScale * 1.5));
    // The margin is 80 * 0.25 * 1.5 = 30 pixels on each side, so a wash of 250 x 150 is prepared
    // at 310 x 210 and cropped back after the blur.
    const QSize padded(size.width() + 2 * margin, size.height() + 2 * margin);
    QImage image(padded, QImage::Format_ARGB32_Premultiplied);
    // The black ground keeps the image opaque under artwork with transparent parts, and stands in
    // for an artwork without pixels.
    image.fill(Qt::black);
    if (!art.isNull() && art.width() > 0 && art.height() > 0) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The larger ratio fills the area and lets the excess run over. A 100 x 100 artwork on 310
        // x 210 is scaled by 3.1 to 310 x 310 and placed 50 pixels above the top edge.
        const double scale =
            std::max(double(padded.width()) / art.width(), double(padded.height()) / art.height());
        const QSizeF drawn(art.width() * scale, art.height() * scale);
        painter.drawImage(QRectF(QPointF((padded.width() - drawn.width()) / 2,
                                         (padded.height() - drawn.height()) / 2),
                                 drawn),
                          art);
    }
    // The blur length is reduced along with the image: 80 / 2 * 0.25 = 10.
    gaussianBlur(image, washBlur / 2 * washScale);
    QImage cropped = image.copy(margin, margin, size.width(), size.height());
    saturate(cropped, washSaturation);
    wash.blurred = cropped;
    return cropped;
}

void LockScreenBackdrop::draw(QPainter& painter) {
    const QRectF rect = boundingRect();
    if (rect.isEmpty()) return;
    const QSize small = scaled(rect.size(), washScale);
    QImage wash(small, QImage::Format_ARGB32_Premultiplied);
    wash.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the finished wash is drawn to the screen.
        QPainter p(&wash);
        for (const auto& layer : m_washes) {
            const double presence = std::clamp(layer->presence.value(), 0.0, 1.0);
            if (presence <= 0) continue;
            if (layer->artwork) {
                p.setOpacity(washOpacity * presence);
                p.drawImage(0, 0, washImage(*layer, small));
            } else {
                p.setOpacity(presence);
                QColor tint = m_inputs.accent();
                tint.setAlphaF(0.4f);
                p.fillRect(QRect(QPoint(), small), tint);
            }
        }
        // The loop leaves the opacity of the last layer behind; without this reset the darkening
        // and the mask would depend on how far a cross-fade has come.
        p.setOpacity(1);
        p.fillRect(QRect(QPoint(), small), QColor::fromRgbF(0, 0, 0, 0.25));
        if (const auto fade = washFade(m_inputs.coversClock())) {
            if (!m_washMask || m_washMask->size != small || m_washMask->fade != *fade)
                m_washMask = WashMask{small, *fade, BlurView::fadeMask(small, *fade)};
            // DestinationIn multiplies what is already painted by the mask's alpha. It comes last
            // so that the darkening fades out with the artwork instead of leaving a grey veil at
            // the top.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, m_washMask->image);
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, wash);

    // The shade: clear at the middle, black at 0.25 at the bottom.
    QLinearGradient shade(0, rect.center().y(), 0, rect.bottom());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.25));
    painter.fillRect(QRectF(rect.left(), rect.center().y(), rect.width(), rect.height() / 2),
                     shade);
}

void LockScreenBackdrop::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Qt sends the release only to the item that accepted the press, so the tap depends on this.
    event->accept();
}

void LockScreenBackdrop::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // Releasing outside the backdrop cancels the tap.
    if (boundingRect().contains(event->pos()) && onTap) onTap();
}

// --- WallpaperPatch

WallpaperPatch::WallpaperPatch(std::function<SharedImage()> image, std::function<QRectF()> around,
                               std::function<QSizeF()> canvas, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_image(std::move(image))
    , m_around(std::move(around))
    , m_canvas(std::move(canvas)) {
    // The item's rectangle spans the whole canvas, so it must let clicks pass to the items beneath
    // it.
    setAcceptedMouseButtons(Qt::NoButton);
}

QRectF WallpaperPatch::layout() {
    const SharedImage image = m_image();
    const QRectF around = m_around();
    const QSizeF canvas = m_canvas();
    if (image != m_cache.image || around != m_cache.around || canvas != m_cache.canvas) {
        // The old patch is discarded before the checks below, so a missing wallpaper or an empty
        // area draws nothing rather than a stale patch.
        m_cache = {image, around, canvas, QImage()};
        const QRectF patchFrame = patch(around);
        // The soft edge reaches a few points past the patch's outline.
        const QRectF area = patchFrame.adjusted(-softening, -softening, softening, softening);
        // For a card at (100, 200) of 300 x 166 the patch is (88, 188) of 324 x 190, and the area
        // with its soft edge is (83, 183) of 334 x 200. Only that area is kept as an image.
        if (image && !image->isNull() && !area.isEmpty()) {
            QImage out(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            out.fill(Qt::transparent);
            QPainter painter(&out);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Stretched to the canvas, so every wallpaper pixel lies at its screen position.
            painter.drawImage(QRectF(-area.topLeft(), canvas), *image);
            QImage mask(out.size(), QImage::Format_ARGB32_Premultiplied);
            mask.fill(Qt::transparent);
            {
                QPainter m(&mask);
                m.setRenderHint(QPainter::Antialiasing);
                QPainterPath rounded;
                rounded.addRoundedRect(patchFrame.translated(-area.topLeft()), cornerRadius,
                                       cornerRadius);
                m.fillPath(rounded, Qt::black);
            }
            // The outline is blurred on its own mask, which softens the edge while the wallpaper
            // inside stays sharp.
            gaussianBlur(mask, softening / 2);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.drawImage(0, 0, mask);
            painter.end();
            m_cache.patch = out;
        }
    }
    return QRectF(QPointF(), canvas);
}

void WallpaperPatch::draw(QPainter& painter) {
    if (m_cache.patch.isNull()) return;
    // Placed from the cached frame, the one the pixels were cut for, so the image and its position
    // cannot disagree.
    const QRectF area =
        patch(m_cache.around).adjusted(-softening, -softening, softening, softening);
    painter.drawImage(area.topLeft(), m_cache.patch);
}

} // namespace velmora
