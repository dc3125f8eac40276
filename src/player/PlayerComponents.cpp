/*
 * Provides artwork that cross-fades, symbol buttons, an entrance effect for graphics objects, and
 * helpers that cut and align a line of text. The artwork and the buttons ask a callback from their
 * maker what to show: layout() takes in the answer, and draw() paints from the animated values as
 * they stand. Entrance draws nothing itself; whenever its progress is presented, it writes
 * opacity, transform and blur onto the item it was given. That item's own transform is therefore
 * overwritten while an entrance is attached.
 */
#include "player/PlayerComponents.h"

#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

PlayerTime PlayerTime::app() {
    return {BootTimeScheduler::shared(), SystemClock::shared()};
}

// --- ArtworkView

struct ArtworkView::Layer {
    // May be empty; such a layer shows the music note instead.
    SharedImage image;
    AnimatedValue<double> presence{0};
    // Set once when the fade-out begins, so that a later change doesn't start it again and the
    // layer no longer counts as the one shown.
    bool leaving = false;
};

ArtworkView::ArtworkView(std::function<SharedImage()> image, double cornerRadius,
                         QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_image(std::move(image))
    , m_cornerRadius(cornerRadius) {}

// Defined here because destroying the owned layers needs the complete Layer type.
ArtworkView::~ArtworkView() = default;

// Ordered from the bottom layer to the top one, with those still fading out included.
std::vector<std::pair<SharedImage, double>> ArtworkView::layers() const {
    std::vector<std::pair<SharedImage, double>> out;
    for (const auto& layer : m_layers)
        out.emplace_back(layer->image, layer->presence.value());
    return out;
}

QRectF ArtworkView::layout() {
    const SharedImage image = m_image();
    // Only the top layer is compared. When A changes to B and back to A, the returning A gets a
    // new layer even if the old one is still fading out.
    const bool same =
        !m_layers.empty() && !m_layers.back()->leaving && m_layers.back()->image == image;
    if (!same) {
        // The identity is the image object: a new object (or none) replaces the old one,
        // animated from the second image on.
        const bool animate = m_hasImageIdentity;
        m_hasImageIdentity = true;
        const std::optional<Animation> spring =
            animate ? std::optional(Animation::spring(0.5, 1.0)) : std::nullopt;
        for (auto& layer : m_layers) {
            if (layer->leaving) continue;
            layer->leaving = true;
            Layer* gone = layer.get();
            layer->presence.set(0, spring, [this, gone] {
                // Dropped on the next turn: the completion runs inside the value's own tick.
                QMetaObject::invokeMethod(
                    this,
                    [this, gone] {
                        // The pointer serves only as a key to compare and is not dereferenced.
                        // Since the call is queued on this view, Qt drops it if the view is
                        // destroyed first.
                        std::erase_if(m_layers, [gone](const auto& l) { return l.get() == gone; });
                        update();
                    },
                    Qt::QueuedConnection);
            });
        }
        auto layer = std::make_unique<Layer>();
        layer->image = image;
        layer->presence.set(1, spring);
        m_layers.push_back(std::move(layer));
    }
    return QRectF(QPointF(), m_size.get());
}

// The larger of the two ratios covers the whole frame: a 200 x 100 image in a 50 x 50 frame is
// scaled by 0.5 to 100 x 50, and 25 points stick out on each side. Empty images are turned away
// first, as their size is a divisor.
static void drawFilled(QPainter& painter, const QImage& image, const QRectF& frame) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
    // Scaled to fill, the overflow cut by the clip.
    const double scale = std::max(frame.width() / image.width(), frame.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF target(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.drawImage(target, image);
}

void ArtworkView::draw(QPainter& painter) {
    const QRectF frame = boundingRect();
    QPainterPath clip;
    clip.addRoundedRect(frame, m_cornerRadius, m_cornerRadius);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(frame, QColor::fromRgbF(1, 1, 1, 0.1));
    for (const auto& layer : m_layers) {
        const double p = std::clamp(layer->presence.value(), 0.0, 1.0);
        if (p <= 0) continue;
        painter.save();
        painter.setOpacity(p);
        // A layer settles from 1.08 down to its full-size fit as it appears, and grows back as it
        // leaves; halfway the scale is 1.04. The translations around it keep the centre in place.
        const double scale = 1.08 - 0.08 * p;
        painter.translate(frame.center());
        painter.scale(scale, scale);
        painter.translate(-frame.center());
        if (layer->image)
            drawFilled(painter, *layer->image, frame);
        else
            Symbols::shared().draw(
                painter, QStringLiteral("music.note"), frame.center(),
                SymbolStyle(13, QFont::DemiBold, QColor::fromRgbF(1, 1, 1, 0.5)));
        painter.restore();
    }
}

// --- buttons

SymbolButton::SymbolButton(std::function<Look()> look, QSizeF frame, std::function<void()> action,
                           bool pressFeedback, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_look(std::move(look))
    , m_frame(frame)
    , m_action(std::move(action))
    , m_pressFeedback(pressFeedback) {
    setAcceptedMouseButtons(Qt::LeftButton);
    // Named by its help text unless its maker names it.
    AccessibleItem::declare(this, QAccessible::Button)
        .name([this] { return m_look().help; })
        .onPress([this] { activate(); });
}

QRectF SymbolButton::layout() {
    const Look look = m_look();
    setToolTip(look.help);
    m_symbol.set(look.symbol, m_replacesSymbol);
    return QRectF(QPointF(), m_frame);
}

void SymbolButton::draw(QPainter& painter) {
    // The symbol was handed to m_symbol in layout(); only the style is taken from the look here.
    const Look look = m_look();
    const QRectF frame = boundingRect();
    // Fully pressed, the symbol has opacity 0.7 and scale 0.85. Without press feedback the value
    // isn't animated by the mouse handlers.
    const double p = m_press.value();
    painter.setOpacity(1 - 0.3 * p);
    painter.translate(frame.center());
    painter.scale(1 - 0.15 * p, 1 - 0.15 * p);
    m_symbol.draw(painter, QPointF(), look.style);
}

void SymbolButton::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    m_pressed.set(true);
    if (m_pressFeedback) m_press.set(1, Animation::spring(0.2, 0.6));
    event->accept();
}

void SymbolButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // The pressed look is undone wherever the release happens, even outside the frame where no
    // action follows. The action comes last, so nothing here touches the button after it.
    m_pressed.set(false);
    if (m_pressFeedback) m_press.set(0, Animation::spring(0.2, 0.6));
    // Like an ordinary button: a release inside the frame acts.
    if (QRectF(QPointF(), m_frame).contains(event->pos())) activate();
}

ControlButton::ControlButton(std::function<QString()> systemImage, double size,
                             std::function<void()> action, QGraphicsItem* parent)
    : SymbolButton(
          [systemImage, size] {
              return Look{systemImage(), SymbolStyle(size, QFont::DemiBold, Qt::white), {}};
          },
          frameFor(size), std::move(action), true, parent) {
    setReplacesSymbol(true);
    // The look above has an empty help text, which would leave the button without a name, so the
    // name is declared anew from the symbol.
    AccessibleItem::declare(this, QAccessible::Button).name([this] {
        return transportName(symbolName());
    });
}

// The name follows the symbol shown at the moment, so one button can be "Play" and then "Pause".
// Any other symbol gives an empty name; a new transport symbol needs its own case here.
QString ControlButton::transportName(const QString& symbol) {
    if (symbol == QLatin1String("backward.fill")) return tr("Previous");
    if (symbol == QLatin1String("forward.fill")) return tr("Next");
    if (symbol == QLatin1String("play.fill")) return tr("Play");
    if (symbol == QLatin1String("pause.fill")) return tr("Pause");
    return {};
}

// --- entrance

Entrance::Entrance(QGraphicsObject* item, Kind kind, bool reduceMotion, QPointF anchor)
    : QObject(item)
    , m_item(item)
    , m_kind(kind)
    , m_reduceMotion(reduceMotion)
    , m_anchor(anchor) {
    m_progress.onPresent = [this] { apply(); };
    // Applied once at the start, so the item has its entering look before the first animated
    // frame.
    apply();
}

Animation Entrance::risingAnimation(int step, bool reduceMotion) {
    if (reduceMotion) return Animation::easeOut(0.2);
    // Each step starts 0.035 s after the one before, so step 3 waits 0.105 s. With reduced motion
    // the steps have no delay.
    return Animation::spring(0.42, 0.86).delay(0.035 * step);
}

void Entrance::show(std::optional<Animation> animation) {
    m_progress.set(1, animation);
}

// Lifts the transform while fn runs, so that fn finds the item at its resting place, then puts
// back the one for the current progress. Opacity and blur are left alone. fn runs even without an
// item and must not be empty.
void Entrance::atRest(const std::function<void()>& fn) {
    if (m_item) m_item->setTransform(QTransform());
    fn();
    apply();
}

void Entrance::apply() {
    if (!m_item) return;
    const double p = m_progress.value();
    const double away = 1 - p;
    // A spring can run past 1, which opacity can't follow. The transforms below take the unclamped
    // value: at 1.02 a rising item sits 0.16 points above its place.
    m_item->setOpacity(std::clamp(p, 0.0, 1.0));
    double blur = 0;
    if (m_kind == Kind::rising) {
        m_item->setTransform(QTransform::fromTranslate(0, m_reduceMotion ? 0 : 8 * away));
        blur = m_reduceMotion ? 0 : 3 * away;
    } else {
        const double scale = m_reduceMotion ? 1 : 0.6 + 0.4 * p;
        const QRectF b = m_item->boundingRect();
        // The anchor is a fraction of the bounding rectangle, so (0.5, 0.5) is its centre.
        const QPointF a(b.x() + b.width() * m_anchor.x(), b.y() + b.height() * m_anchor.y());
        // Qt applies these from left to right: the anchor moves to the origin, the scale is
        // applied, and the anchor moves back. In another order the item would drift while growing.
        m_item->setTransform(QTransform::fromTranslate(-a.x(), -a.y()) *
                             QTransform::fromScale(scale, scale) *
                             QTransform::fromTranslate(a.x(), a.y()));
        blur = m_reduceMotion ? 0 : 4 * away;
    }
    // The blur costs a compositing pass; only a block on its way in carries it.
    if (blur > 0.05) {
        if (!m_effect) {
            m_effect = new LayerEffect;
            // The item takes ownership of the effect. Setting another or none deletes it, which is
            // why m_effect is cleared below.
            m_item->setGraphicsEffect(m_effect);
        }
        m_effect->setBlurRadius(blur);
    } else if (m_effect) {
        m_item->setGraphicsEffect(nullptr);
        m_effect = nullptr;
    }
}

void discard(QGraphicsObject* item) {
    if (!item) return;
    item->hide();
    // Deletion waits for the event loop, so an item can be discarded from within its own event
    // handler; hiding it makes it vanish at once.
    item->deleteLater();
}

// --- text

QString elided(const TextStyle& style, const QString& text, double width) {
    if (style.width(text) <= width) return text;
    const QString ellipsis(QChar(0x2026));
    // Cut whole characters off the end until the text and the ellipsis fit.
    int lo = 0, hi = int(text.size());
    // Binary search for the longest start that fits. mid is rounded up so that lo = mid always
    // advances: with lo 3 and hi 4, rounding down would try 3 forever. If nothing fits, the
    // ellipsis alone is returned, even if it is wider than the width.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (style.width(text.left(mid).trimmed() + ellipsis) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A character outside the basic plane, such as an emoji, takes two QChars; a cut between them
    // drops the first half too.
    if (lo > 0 && text.at(lo - 1).isHighSurrogate()) --lo;
    return text.left(lo).trimmed() + ellipsis;
}

void drawLine(QPainter& painter, const TextStyle& style, const QColor& color, const QString& text,
              double left, double top, double width, Qt::Alignment align) {
    const QString shown = elided(style, text, width);
    // Measured after the cut, because alignment depends on what is really drawn. With left 10,
    // width 100 and a text 40 wide, x is 40 when centred and 70 when aligned right.
    const double w = style.width(shown);
    double x = left;
    if (align & Qt::AlignHCenter) x = left + (width - w) / 2;
    if (align & Qt::AlignRight) x = left + width - w;
    painter.setPen(color);
    // The style draws from the baseline, so the ascent is added to the top edge.
    style.draw(painter, QPointF(x, top + style.ascent()), shown);
}

} // namespace velmora
