/*
 * Runs an endless chain of timed steps in which each callback starts the next wait: begin(),
 * moveOnto(), arrive(), opened(), leave(), then moveOnto() again. The steps set the state of the
 * pointer, the ring, the click and the DesignPreview, and PointerLayer reads the presented values
 * back through closures, pointerTip() and ringRect(). With a hover delay of 0.3 s and a close
 * delay of 0.5 s, a pass takes 0.75 + 0.3 + 1.6 + 0.25 + 0.5 + 2 = 5.4 s.
 */
#include "settings/previews/HoverPreview.h"

#include "settings/SettingsForm.h"
#include "ui/AccessibleItem.h"
#include "ui/PathTrim.h"
#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The pointer and the hover-delay ring, over the miniature.
class PointerLayer final : public ObservedItem {
public:
    PointerLayer(const HoverPreview& owner, std::function<double()> waited,
                 std::function<bool()> waiting, std::function<double()> clicking,
                 QGraphicsItem* parent)
        : ObservedItem(parent)
        , m_owner(owner)
        , m_waited(std::move(waited))
        , m_waiting(std::move(waiting))
        , m_clicking(std::move(clicking)) {}

protected:
    // The pointer and its ring, wherever they are (the owner clips them).
    QRectF layout() override {
        // Measured from the tip, the arrow's box spans -2 to 22 both ways and the widened ring 4
        // to 22 across and 8 to 26 down, together 24 by 28.
        const QPointF tip = m_owner.pointerTip();
        return QRectF(tip - QPointF(2, 2), QSizeF(24, 24)) |
               m_owner.ringRect().adjusted(-2, -2, 2, 2);
    }
    void draw(QPainter& p) override {
        const QPointF tip = m_owner.pointerTip();
        if (m_waiting()) {
            // Inset by half the pen's width so that the 2-point stroke stays within ringRect().
            // The arc starts at 90 degrees and sweeps -360, clockwise from the top, so a waited
            // value of 0.25 lights it as far as three o'clock.
            const QRectF ring = m_owner.ringRect().adjusted(1, 1, -1, -1);
            QPainterPath circle(QPointF(ring.center().x(), ring.top()));
            circle.arcTo(ring, 90, -360);
            const double waited = std::clamp(m_waited(), 0.0, 1.0);
            if (waited > 0) {
                QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
                pen.setMiterLimit(10);
                p.strokePath(trimmedPath(circle, 0, waited), pen);
            }
        }
        // The arrow, its tip on the pointer, with a thin white rim.
        const SymbolStyle style(15, QFont::Normal, Qt::black);
        const QPainterPath arrow = Symbols::shared().path(QStringLiteral("cursorarrow"), style);
        if (arrow.isEmpty()) return;
        const double scale = 1 - 0.15 * std::clamp(m_clicking(), 0.0, 1.0);
        // The order matters: the scale is applied about the tip and the arrow's top-left corner is
        // moved onto it, so a click shrinks the arrow to 0.85 while that corner stays put.
        p.translate(tip);
        p.scale(scale, scale);
        p.translate(-arrow.boundingRect().topLeft());
        // The fill then covers the inner half of this stroke, which leaves a rim of 0.6.
        p.strokePath(arrow, QPen(Qt::white, 1.2));
        p.fillPath(arrow, Qt::black);
    }

private:
    const HoverPreview& m_owner;
    std::function<double()> m_waited;
    std::function<bool()> m_waiting;
    std::function<double()> m_clicking;
};

} // namespace

HoverPreview::HoverPreview(AppSettings& settings, QGraphicsItem* parent, PreviewEnvironment env)
    : PreviewDemo(env, parent)
    , m_settings(settings)
    , m_design(new DesignPreview(settings.notchDesign(), false, *env.animations, this))
    , m_pointer(restPoint, *env.animations)
    , m_waited(0.0, *env.animations)
    , m_clicking(0.0, *env.animations) {
    setFlag(ItemClipsChildrenToShape);
    m_pointerLayer = new PointerLayer(
        *this, [this] { return m_waited.value(); }, [this] { return m_isWaiting.get(); },
        [this] { return m_clicking.value(); }, this);
    m_pointerLayer->setZValue(1);
    // The design switches at once, whoever changes it.
    followWhileAlive(this, [this] { m_design->setDesign(m_settings.notchDesign()); });
    // A picture: one element named for what it shows.
    AccessibleItem::declare(this, QAccessible::Graphic)
        .name(QCoreApplication::translate("HoverPreview", "Hover preview"))
        .ignoresChildren();
    refresh();
}

Animation HoverPreview::openingSpring(NotchDesign design) {
    return design == NotchDesign::island ? Animation::spring(0.46, 0.72)
                                         : Animation::spring(0.42, 0.85);
}

// The script's points hang from the top centre: in a preview 400 wide, notchPoint gives (206, 6)
// and restPoint (330, 110).
QPointF HoverPreview::pointerTip() const {
    return QPointF(size().width() / 2, 0) + m_pointer.value();
}

QRectF HoverPreview::ringRect() const {
    return QRectF(pointerTip() + QPointF(6, 10), QSizeF(14, 14));
}

QRectF HoverPreview::layout() {
    const QSizeF s = size();
    m_design->setSize(s);
    return QRectF(QPointF(0, 0), s);
}

void HoverPreview::setOpen(bool open) {
    m_design->setOpen(open, openingSpring(m_settings.notchDesign()));
}

void HoverPreview::begin() {
    sleep(0.6, [this] { moveOnto(); });
}

void HoverPreview::moveOnto() {
    m_pointer.set(notchPoint, Animation::easeInOut(0.7));
    // Leaves the pointer at rest for 0.05 s after its 0.7 s glide.
    sleep(0.75, [this] { arrive(); });
}

void HoverPreview::arrive() {
    if (m_settings.openOnHover()) {
        // One clamped value drives both the ring's linear fill and the sleep, so the ring is due
        // to fill as the notch opens. A negative setting counts as 0.
        const double delay = std::max(0.0, m_settings.hoverDelay());
        // The previous pass left this at 1; without the reset the ring would start out full.
        m_waited.set(0.0);
        m_isWaiting.set(true);
        if (delay > 0)
            m_waited.set(1.0, Animation::linear(delay));
        else
            m_waited.set(1.0);
        sleep(delay, [this] {
            m_isWaiting.set(false);
            setOpen(true);
            opened();
        });
        return;
    }
    // The click opens the notch 0.4 + 0.12 = 0.52 s after arrival, at the moment the press is
    // released.
    sleep(0.4, [this] {
        m_clicking.set(1.0, Animation::easeOut(0.08));
        sleep(0.12, [this] {
            m_clicking.set(0.0, Animation::easeOut(0.12));
            setOpen(true);
            opened();
        });
    });
}

void HoverPreview::opened() {
    sleep(1.6, [this] { leave(); });
}

void HoverPreview::leave() {
    m_pointer.set(leavingPoint, Animation::easeIn(0.25));
    sleep(0.25, [this] {
        m_pointer.set(restPoint, Animation::easeOut(0.7));
        // The close delay counts from the end of the first leg, while the pointer still glides to
        // restPoint: a delay of 0.5 s closes the notch 0.75 s after leave() began.
        const double close = std::max(0.0, m_settings.closeDelay());
        sleep(close, [this] {
            setOpen(false);
            // These 2 s outlast the 0.7 s glide, so the pointer is due back at restPoint before
            // the next pass even with a close delay of 0.
            sleep(1.4, [this] { sleep(0.6, [this] { moveOnto(); }); });
        });
    });
}

} // namespace velmora
