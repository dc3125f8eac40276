/*
 * Draws the capsule that slides out from under the notch and the neck that joins the two. For the
 * capsule, layout() ticks the clock, makes or keeps the inner readout, places it and settles the
 * bounds; draw() then paints glow, body and rim beneath it. Both items take the capsule's position
 * from capsuleX(), so the neck follows the slide. The free functions turn the content into the
 * value, label and colour that the capsule shows or announces.
 */
#include "notchui/StatusBubble.h"

#include "timer/TickLayers.h"
#include "timer/TimerColor.h"
#include "timer/TimerController.h"
#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"
#include "ui/RollingText.h"
#include "ui/Symbols.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

using Content = BubbleContent;

// A corner radius of half the height makes both ends half circles.
QPainterPath capsulePath(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    return path;
}

} // namespace

QString bubbleValue(const BubbleContent& content, const QDateTime& date) {
    return std::visit(
        [&](const auto& c) -> QString {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Content::Timer>) {
                return TimerController::format(c.timer ? c.timer->remaining(date) : 0);
            } else if constexpr (std::is_same_v<T, Content::MeetingCard>) {
                // A phase that has not started must hold Upcoming, or the std::get below throws.
                if (c.phase.isStarted()) return QStringLiteral("Now");
                return QStringLiteral("%1 min").arg(
                    std::get<MeetingAlerts::Phase::Upcoming>(c.phase.value).minutes);
            } else if constexpr (std::is_same_v<T, Content::Agents>) {
                double elapsed = 0;
                // Only the first session counts. A start later than `date` gives 0 instead of a
                // negative time, and so does a session without a start.
                if (!c.sessions.isEmpty() && c.sessions.front().workingSince)
                    elapsed =
                        std::max(0.0, c.sessions.front().workingSince->msecsTo(date) / 1000.0);
                return TimerController::format(elapsed);
            } else {
                if (c.count == 1) return QStringLiteral("One file waiting");
                return QStringLiteral("%1 files waiting").arg(c.count);
            }
        },
        content.value);
}

QString bubbleLabel(const std::optional<BubbleContent>& content) {
    if (!content) return {};
    return std::visit(
        [](const auto& c) -> QString {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Content::Timer>)
                return QStringLiteral("Timer");
            else if constexpr (std::is_same_v<T, Content::MeetingCard>)
                return c.meeting.title;
            else if constexpr (std::is_same_v<T, Content::Agents>)
                return QStringLiteral("Coding agents at work");
            else
                return QStringLiteral("Shelf");
        },
        content->value);
}

// An empty capsule takes the timer's colour, so the glow and rim have a valid colour even without
// content.
QColor bubbleAccent(const std::optional<BubbleContent>& content) {
    if (!content || std::holds_alternative<Content::Timer>(content->value))
        return TimerColor::deep();
    if (const auto* m = std::get_if<Content::MeetingCard>(&content->value)) return m->meeting.color;
    return QColor::fromRgbF(1, 1, 1, 0.45f);
}

// --- the capsule's inside

class TimerBubble::Inside final : public QGraphicsObject {
public:
    Inside(QGraphicsItem* parent, AnimationClock& animations)
        : QGraphicsObject(parent)
        , m_animations(animations) {}

    // Called once on a fresh object, and it settles which one of the three kinds of readout
    // exists: ring with optional text, shelf glyph, or an item from the factory. Without a factory
    // the other contents leave the capsule blank. A change of kind needs a new Inside, as nothing
    // here removes an earlier readout.
    void build(const Content& content, bool minimal, const BubbleReadoutFactory& others) {
        if (std::holds_alternative<Content::Timer>(content.value)) {
            ring = new TimerRing(this, m_animations);
            ring->setSize({14, 14});
            if (!minimal) text = new RollingText(this, m_animations);
        } else if (std::holds_alternative<Content::Shelf>(content.value) && minimal) {
            shelfGlyph = true;
        } else if (others) {
            other = others(content, minimal, this);
        }
    }

    void update(const Content& content, const QDateTime& now, QSizeF size, bool reduceMotion) {
        // boundingRect() returns m_size, so the scene has to be told before the size changes.
        prepareGeometryChange();
        m_size = size;
        if (const auto* t = std::get_if<Content::Timer>(&content.value); t && t->timer && ring) {
            const bool running =
                std::holds_alternative<TimerController::Running>(t->timer->state());
            // A timer that is not running is dimmed to 0.55, but only where the text is there too;
            // a ring alone stays at full strength.
            const double emphasis = running || !text ? 1.0 : 0.55;
            ring->update(t->timer->fractionRemaining(now), 2.2);
            ring->setOpacity(text ? emphasis : 1);
            if (!text) {
                ring->setPos((size.width() - 14) / 2, (size.height() - 14) / 2);
                return;
            }
            text->update(bubbleValue(content, now), 12.5,
                         TimerColor::withOpacity(TimerColor::light(), emphasis), true,
                         reduceMotion);
            const QSizeF t2 = text->textSize();
            // Ring, gap and text are centred as one row. With text 40 wide in a capsule 90 wide
            // the row is 60, so the ring stands at 15 and the text at 35.
            const double rowWidth = 14 + 6 + t2.width();
            const double x = (size.width() - rowWidth) / 2;
            ring->setPos(x, (size.height() - 14) / 2);
            text->setPos(x + 20, (size.height() - t2.height()) / 2);
        } else if (other) {
            // The item's bounds need not start at its origin, so their left and top are taken off
            // again to centre what is seen.
            const QRectF r = other->boundingRect();
            other->setPos((size.width() - r.width()) / 2 - r.left(),
                          (size.height() - r.height()) / 2 - r.top());
        }
    }

    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        if (shelfGlyph)
            Symbols::shared().draw(
                *painter, QStringLiteral("tray.full.fill"), boundingRect().center(),
                SymbolStyle(12, QFont::DemiBold, QColor::fromRgbF(1, 1, 1, 0.8f)));
    }

    // ring and text are child items and go when this object is deleted. They stay null for other
    // contents, and a null text also marks the minimal timer.
    TimerRing* ring = nullptr;
    RollingText* text = nullptr;
    QGraphicsItem* other = nullptr;
    bool shelfGlyph = false;

private:
    AnimationClock& m_animations;
    QSizeF m_size;
};

// Cuts away everything under the notch (left of x = 44).
class BubbleClip final : public QGraphicsObject {
public:
    explicit BubbleClip(QGraphicsItem* parent)
        : QGraphicsObject(parent) {
        // Clips by shape(), which by default is boundingRect(), so the readout is cut at the same
        // x as the capsule that draw() paints.
        setFlag(ItemClipsChildrenToShape);
        setFlag(ItemHasNoContents);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override {
        // Only the left edge is meant to cut; the other sides lie far outside the capsule.
        return QRectF(TimerBubble::notchEnd, -100, 10000, 10000);
    }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// --- the capsule

TimerBubble::TimerBubble(QGraphicsItem* parent, Clock& clock, Scheduler& scheduler,
                         AnimationClock& animations)
    : ObservedItem(parent)
    , m_clock(clock)
    , m_ticker(scheduler, clock)
    , m_animations(animations)
    , m_clip(new BubbleClip(this)) {
    setAcceptedMouseButtons(Qt::LeftButton);
    AccessibleItem::declare(this, QAccessible::Button)
        .name([this] { return accessibilityLabel(); })
        .value([this] { return accessibilityValue(); })
        .hidden([this] { return !m_content.get(); }) // an empty capsule shows nothing
        .ignoresChildren()
        .onPress([this] {
            if (open) open();
        });
}

void TimerBubble::setContent(std::optional<BubbleContent> content) {
    m_content.set(std::move(content));
}

// At progress 0 the capsule's right edge is 4 short of notchEnd, so the clip hides all of it. With
// notchEnd at 44 and a width of 60 it starts at -20. Progress is not clamped, so a spring that
// passes 1 carries the capsule a little beyond its resting place. Under Reduce Motion it does not
// slide at all.
double TimerBubble::capsuleX(double progress, double width, bool reduceMotion) {
    if (reduceMotion) return restingX;
    const double start = notchEnd - width - 4;
    return start + progress * (restingX - start);
}

// The contents stay hidden for the first three quarters of the slide and then come up quickly: 0
// at 0.75, 0.6 at 0.9, 1 at 1. The clamp also holds them at 1 while a spring overshoots.
double TimerBubble::contentOpacity(double progress, bool reduceMotion) {
    if (reduceMotion) return progress;
    return std::clamp((progress - 0.75) * 4, 0.0, 1.0);
}

QRectF TimerBubble::capsuleRect() const {
    const QSizeF size = m_bubble.get();
    return {QPointF(capsuleX(m_progress.get(), size.width(), m_reduceMotion.get()), m_top.get()),
            size};
}

// Uses the clock's present time, while the drawn text uses the ticker's date.
QString TimerBubble::accessibilityValue() const {
    const auto& content = m_content.get();
    return content ? bubbleValue(*content, m_clock.now()) : QString();
}

// Qt uses this for hit testing: a hidden capsule takes no clicks, and one halfway out takes them
// only on the part to the right of notchEnd.
QPainterPath TimerBubble::shape() const {
    if (m_progress.peek() <= 0.001) return {};
    QPainterPath visible;
    visible.addRect(QRectF(notchEnd, -1000, 100000, 100000));
    return capsulePath(capsuleRect()).intersected(visible);
}

void TimerBubble::rebuildInside() {
    const auto& content = m_content.get();
    const bool minimal = m_minimal.get();
    std::optional<std::pair<std::size_t, bool>> kind;
    // The kind is the type of content together with the minimal flag. A change in either means
    // another set of child items, so the readout is then made anew.
    if (content) kind = std::pair(content->value.index(), minimal);
    // Timer readouts and the shelf glyph follow their content themselves; the others are
    // given newer content where they can take it, and otherwise made anew, but only when
    // the content has changed.
    const bool own =
        content && (std::holds_alternative<Content::Timer>(content->value) ||
                    (std::holds_alternative<Content::Shelf>(content->value) && minimal));
    if (m_inside && kind == m_insideKind) {
        // Nothing needs to be stored for the capsule's own readouts, because layout() hands them
        // the current content each time.
        if (own || content == m_insideContent) return;
        // updateReadout returns whether the item took the new content; on false, or without the
        // callback, the code goes on to rebuild.
        if (m_inside->other && updateReadout && updateReadout(m_inside->other, *content)) {
            m_insideContent = content;
            return;
        }
    }
    // Deleting the old readout takes its child items with it, and on the first run the pointer is
    // null, which delete allows. Without content the function stops after this, with m_inside
    // null.
    delete m_inside;
    m_inside = nullptr;
    m_insideKind = kind;
    m_insideContent = content;
    if (!content) return;
    m_inside = new Inside(m_clip, m_animations);
    m_inside->build(*content, minimal, otherReadouts);
}

QRectF TimerBubble::layout() {
    // Only a capsule with something in it has a readout that moves with the seconds.
    if (m_content.get()) m_ticker.tick();
    const QSizeF size = m_bubble.get();
    const bool reduceMotion = m_reduceMotion.get();
    const double progress = m_progress.get();
    const QRectF capsule = capsuleRect();
    rebuildInside();
    if (m_inside) {
        // The content can be dereferenced below because rebuildInside() leaves m_inside null when
        // there is none. It must therefore run before this block.
        const double opacity = contentOpacity(progress, reduceMotion);
        // The readouts move by whole seconds, at the beat's date.
        m_inside->update(*m_content.get(), m_ticker.date(), size, reduceMotion);
        m_inside->setPos(capsule.topLeft());
        const double s = contentScale(opacity);
        QTransform t;
        // Moves the centre to the origin and back, so that scaling and flipping leave the readout
        // centred in the capsule.
        t.translate(size.width() / 2, size.height() / 2);
        t.scale(m_mirrored.get() ? -s : s, s); // read left to right inside a mirrored frame
        t.translate(-size.width() / 2, -size.height() / 2);
        m_inside->setTransform(t);
        // The readout is a child item, so the painter opacity set in draw() does not reach it and
        // the capsule's fade is applied here. Under Reduce Motion at progress 0.5 that gives 0.5 *
        // 0.5 = 0.25.
        m_inside->setOpacity(opacity * (reduceMotion ? progress : 1));
        m_inside->setVisible(progress > 0.001);
    }
    // Back inside the notch the capsule draws nothing: no bounds, so the notch's moves
    // repaint nothing around it.
    if (progress <= 0.001) return {};
    // Sized for the resting place and not for the current slide, so the bounds stay the same while
    // the capsule moves. The 12 below matches the room that draw() gives the glow.
    return QRectF(0, 0, restingX + size.width() + trailingRoom, m_top.get() + size.height() + 12);
}

void TimerBubble::draw(QPainter& painter) {
    const double progress = m_progress.get();
    if (progress <= 0.001) return;
    const bool reduceMotion = m_reduceMotion.get();
    const QRectF capsule = capsuleRect();
    const double lit = contentOpacity(progress, reduceMotion);
    const QColor accent = bubbleAccent(m_content.get());
    const QPainterPath path = capsulePath(capsule);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule is painted by this item and not by a child of m_clip, so it needs its own cut at
    // notchEnd.
    painter.setClipRect(QRectF(notchEnd, -1000, 100000, 100000), Qt::IntersectClip);
    if (reduceMotion) painter.setOpacity(painter.opacity() * progress);

    // The glow below the capsule, in its accent colour.
    if (lit > 0) {
        const double scale = std::max(1.0, painter.deviceTransform().m11());
        // Leaves room for the blur to spread, with 2 more at the bottom because the glow is
        // shifted down by 2. A capsule of 60 x 28 gives an area of 80 x 50.
        const QRectF area = capsule.adjusted(-10, -10, 10, 12);
        QImage shadow((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        {
            QPainter s(&shadow);
            s.setRenderHint(QPainter::Antialiasing);
            s.scale(scale, scale);
            s.translate(-area.topLeft() + QPointF(0, 2));
            s.fillPath(path, TimerColor::withOpacity(accent, 0.4 * lit));
        }
        // The radius grows with the image's scale, so the glow looks equally wide at higher pixel
        // densities.
        gaussianBlur(shadow, 3.5 * scale);
        painter.drawImage(area, shadow);
    }
    // Painted over the glow, so that only the part outside the capsule remains visible.
    painter.fillPath(path, Qt::black);
    // A rim along the lower part of the capsule that lights up with the contents.
    QLinearGradient rim(capsule.topLeft(), capsule.bottomLeft());
    // Clear down to 40 % of the height, then rising to 0.75 * lit at the bottom edge: on a capsule
    // 30 high the rim begins 12 below the top.
    rim.setColorAt(0.4, TimerColor::withOpacity(accent, 0));
    rim.setColorAt(1, TimerColor::withOpacity(accent, 0.75 * lit));
    painter.setPen(QPen(QBrush(rim), 1));
    painter.setBrush(Qt::NoBrush);
    // Drawn half a unit inside, so the pen, 1 wide, stays within the capsule's edge.
    painter.drawPath(capsulePath(capsule.adjusted(0.5, 0.5, -0.5, -0.5)));
    painter.restore();
}

void TimerBubble::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Accepting the press makes this item the mouse grabber; without that the release would not
    // arrive here.
    event->accept();
}

void TimerBubble::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // The release must still be over the visible capsule, so dragging off it before letting go
    // cancels the click.
    if (shape().contains(event->pos()) && open) open();
}

// --- the neck

TimerBubbleNeck::TimerBubbleNeck(QGraphicsItem* parent)
    : ObservedItem(parent) {
    // The neck is only a picture: presses go through it to whatever lies beneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

bool TimerBubbleNeck::drawsNothing() const {
    // Under Reduce Motion the capsule fades in at its place, so there is no slide for a neck to
    // follow.
    return !m_out.get() || m_reduceMotion.get();
}

// Outside the island the notch's shape starts 24 above the top. Its upper corners, rounded by 12
// in draw(), then end at -12, out of view, and the notch meets the screen edge straight.
std::pair<QRectF, QRectF> TimerBubbleNeck::shapes() const {
    const double height = m_notchHeight.get();
    const QRectF notchEnd = m_fromIsland.get()
                                ? QRectF(0, m_top.get(), TimerBubble::notchEnd, height)
                                : QRectF(0, -24, TimerBubble::notchEnd, height + 24);
    const QSizeF size = m_bubble.get();
    // Passing false for Reduce Motion is enough, because draw() returns before it gets here when
    // that is on.
    const QRectF capsule(
        QPointF(TimerBubble::capsuleX(m_progress.get(), size.width(), false), m_top.get()), size);
    return {notchEnd, capsule};
}

QRectF TimerBubbleNeck::layout() {
    // A neck that draws nothing has no bounds, so the notch's repaints pass it by; the
    // layout follows whether the capsule is out, not each step of its slide.
    if (drawsNothing()) return {};
    const QSizeF size = m_bubble.get();
    // High enough for the taller of capsule and notch, with 12 to spare for the blur.
    return QRectF(0, 0, TimerBubble::restingX + size.width() + TimerBubble::trailingRoom,
                  std::max(m_top.get() + size.height(), m_notchHeight.get()) + 12);
}

void TimerBubbleNeck::draw(QPainter& painter) {
    if (drawsNothing()) return;
    const auto [notchEnd, capsule] = shapes();
    const QRectF area = boundingRect();
    // The capsule has just come out and the bounds follow at the next layout: nothing of
    // this frame could show outside them.
    if (area.isEmpty()) return;
    const double scale = std::max(1.0, painter.deviceTransform().m11());
    QImage image((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-area.topLeft());
        const double notchRadius = m_fromIsland.get() ? notchEnd.height() / 2 : 12;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(notchEnd, notchRadius, notchRadius);
        p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }
    // Blur, then push the blurred alpha to a hard edge at one half: shapes closer than
    // the blur melt into one smooth outline.
    gaussianBlur(image, 3 * scale);
    for (int y = 0; y < image.height(); ++y) {
        // Written in place. Both shapes are black, so only alpha matters, and black with any alpha
        // is a valid premultiplied pixel.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha up to 127 becomes 0 and from 139 on becomes full. The few values between keep
            // a soft step, 128 giving about 12, so the outline stays smooth instead of jagged.
            const double a = std::clamp(24 * qAlpha(line[x]) / 255.0 - 12, 0.0, 1.0);
            line[x] = qRgba(0, 0, 0, int(std::lround(a * 255)));
        }
    }
    // Drawing into `area` scales the image back from pixels to the item's own units.
    painter.drawImage(area, image);
}

} // namespace velmora
