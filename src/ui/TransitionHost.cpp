/*
 * Wraps each child in a slot that holds the child's progress and turns it into opacity, transform
 * and blur whenever the animated value presents a frame. show() starts the old slot leaving before
 * it makes the new one, so both can be on screen together. From then on the old slot is on its
 * own: it stays a child item of the host, but m_current no longer points to it, and it deletes
 * itself when its removal ends.
 */
#include "ui/TransitionHost.h"

#include "core/MainThread.h"
#include "ui/AccessibleItem.h"
#include "ui/AnimatedValue.h"
#include "ui/LayerEffect.h"

#include <QPointer>

namespace velmora {

// One child with the progress of its transition (1 present, 0 away).
class TransitionHost::Slot final : public QGraphicsObject {
public:
    Slot(QGraphicsItem* parent, QGraphicsItem* content, AnimationClock& clock)
        : QGraphicsObject(parent)
        , m_progress(0, clock)
        , m_effect(new LayerEffect) { // owned by the item once set
        setFlag(ItemHasNoContents);
        content->setParentItem(this);
        setGraphicsEffect(m_effect);
        m_progress.onPresent = [this] { applyLook(); };
    }

    QGraphicsItem* content() const { return childItems().value(0); }
    bool isLeaving() const { return m_leaving; }

    void enter(const Transition& t, std::optional<Animation> animation) {
        m_transition = t;
        // Progress is still 0 here, so this puts the item in its away look before the animation
        // starts.
        applyLook();
        m_progress.set(1, t.animationFor(true) ? t.animationFor(true) : animation);
    }

    // Leaves and deletes itself once away.
    void leave(const Transition& t, std::optional<Animation> animation) {
        m_transition = t;
        m_leaving = true;
        AccessibleItem::setLeaving(this);
        const auto own = t.animationFor(false);
        if (!own && !animation) {
            discard();
            return;
        }
        // m_leaving now selects the removal side, applied at the progress reached so far: 0.4 if
        // the arrival was cut short there.
        applyLook();
        m_progress.set(0, own ? own : animation, [guard = QPointer<Slot>(this)] {
            if (guard) guard->discard();
        });
    }

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    // Hidden now, deleted on the next turn of the main loop (not inside its own frame).
    void discard() {
        setVisible(false);
        // The slot may be deleted along with its host before the posted call runs; the guard is
        // then null, and deleting null does nothing.
        postToMain([guard = QPointer<Slot>(this)] { delete guard.data(); });
    }

    void applyLook() {
        const TransitionLook look =
            m_transition.look(m_progress.value(), childrenBoundingRect(), !m_leaving);
        setTransform(look.transform);
        m_effect->setOpacity(look.opacity);
        m_effect->setBlurRadius(look.blurRadius);
    }

    AnimatedValue<double> m_progress;
    LayerEffect* m_effect;
    Transition m_transition;
    bool m_leaving = false;
};

TransitionHost::TransitionHost(QGraphicsItem* parent, AnimationClock& clock)
    : QGraphicsObject(parent)
    , m_clock(clock) {
    setFlag(ItemHasNoContents);
}

TransitionHost::~TransitionHost() = default;

QGraphicsItem* TransitionHost::show(std::optional<QString> identity,
                                    const std::function<QGraphicsItem*()>& make,
                                    const Transition& transition,
                                    std::optional<Animation> animation) {
    if (identity == m_identity) return current();
    // The leaving child goes the way the change that removes it says.
    if (m_current) m_current->leave(transition, animation);
    m_current = nullptr;
    // Stored before make() runs, so a make() that returns null is not called again until the
    // identity changes.
    m_identity = identity;
    if (!identity) return nullptr;
    QGraphicsItem* content = make();
    if (!content) return nullptr;
    m_current = new Slot(this, content, m_clock);
    m_current->enter(transition, animation);
    return content;
}

QGraphicsItem* TransitionHost::current() const {
    return m_current ? m_current->content() : nullptr;
}

std::optional<QString> TransitionHost::currentIdentity() const {
    return m_identity;
}

std::size_t TransitionHost::leavingCount() const {
    std::size_t n = 0;
    // The cast relies on Slot being the only kind of child item. A discarded slot is hidden but
    // exists until its posted delete, so visibility is checked too.
    for (QGraphicsItem* child : childItems())
        n += static_cast<Slot*>(child)->isLeaving() && child->isVisible();
    return n;
}

} // namespace velmora
