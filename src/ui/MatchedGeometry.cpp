#include "ui/MatchedGeometry.h"

namespace velmora {

// Shows an item on a frame (in scene coordinates) other than its own, through its
// transform, and animates that frame.
// Frames are kept in the item's parent's coordinates, so an ancestor that is scaled or
// moved while the item settles (an opening transition) never bends its own frame; they
// are handed to other items in scene coordinates. A holder settles on its own frame as
// it is at each step, so a size or place it gets after attaching is where it comes to
// rest.
class MatchedGeometry::Mover {
public:
    Mover(QGraphicsObject* item, AnimationClock& clock)
        : m_item(item)
        , m_progress(1.0, clock) {
        item->setTransform(QTransform());
        m_from = ownFrame();
        m_progress.onPresent = [this] { apply(); };
    }
    ~Mover() {
        if (m_item) m_item->setTransform(QTransform());
    }

    QGraphicsObject* item() const { return m_item; }
    QRectF natural() const { return toScene(ownFrame()); }
    QRectF shown() const { return toScene(frame()); }

    void moveFrom(const QRectF& sceneStart, std::optional<Animation> animation) {
        m_from = fromScene(sceneStart);
        m_to.reset();
        start(animation);
    }
    void moveTo(const QRectF& sceneEnd, std::optional<Animation> animation) {
        m_from = frame();
        m_to = fromScene(sceneEnd);
        start(animation);
    }

private:
    void start(std::optional<Animation> animation) {
        m_progress.set(0.0);
        m_progress.set(1.0, animation);
        apply();
    }

    // The item's untransformed frame in its parent.
    QRectF ownFrame() const {
        return m_item ? m_item->boundingRect().translated(m_item->pos()) : QRectF();
    }
    QRectF frame() const {
        const QRectF to = m_to.value_or(ownFrame());
        const double t = m_progress.value();
        auto mix = [t](double a, double b) { return a + (b - a) * t; };
        return QRectF(QPointF(mix(m_from.left(), to.left()), mix(m_from.top(), to.top())),
                      QPointF(mix(m_from.right(), to.right()), mix(m_from.bottom(), to.bottom())));
    }

    QTransform parentToScene() const {
        const QGraphicsItem* parent = m_item ? m_item->parentItem() : nullptr;
        return parent ? parent->sceneTransform() : QTransform();
    }
    QRectF toScene(const QRectF& rect) const { return parentToScene().mapRect(rect); }
    QRectF fromScene(const QRectF& rect) const {
        bool invertible = false;
        const QTransform inverse = parentToScene().inverted(&invertible);
        return invertible ? inverse.mapRect(rect) : rect;
    }

    void apply() {
        if (!m_item) return;
        if (!m_to && m_progress.value() >= 1) {
            m_item->setTransform(QTransform()); // at rest on its own frame
            return;
        }
        const QRectF b = m_item->boundingRect();
        const QRectF f = frame();
        if (b.isEmpty()) return;
        const QPointF pos = m_item->pos();
        m_item->setTransform(QTransform::fromTranslate(-b.x(), -b.y()) *
                             QTransform::fromScale(f.width() / b.width(), f.height() / b.height()) *
                             QTransform::fromTranslate(f.x() - pos.x(), f.y() - pos.y()));
    }

    QPointer<QGraphicsObject> m_item;
    QRectF m_from;
    std::optional<QRectF> m_to; // none: the item's own frame
    AnimatedValue<double> m_progress;
};

MatchedGeometry::MatchedGeometry(AnimationClock& clock)
    : m_clock(clock) {}
MatchedGeometry::~MatchedGeometry() = default;

void MatchedGeometry::attach(const QString& key, QGraphicsObject* item,
                             std::optional<Animation> animation) {
    auto& entry = m_entries[key];
    if (!entry) entry = std::make_shared<Entry>();
    if (entry->holder && entry->holder->item() == item) return;
    std::optional<QRectF> start = entry->lastFrame;
    if (entry->holder && entry->holder->item()) {
        start = entry->holder->shown();
        entry->leaving = std::move(entry->holder);
    }
    entry->holder = std::make_unique<Mover>(item, m_clock);
    if (start) entry->holder->moveFrom(*start, animation);
    if (entry->leaving) entry->leaving->moveTo(entry->holder->natural(), animation);
    entry->lastFrame.reset();
}

void MatchedGeometry::detach(const QString& key, QGraphicsObject* item) {
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return;
    Entry& entry = **found;
    if (entry.holder && entry.holder->item() == item) {
        entry.lastFrame = entry.holder->shown();
        entry.holder.reset();
    }
    if (entry.leaving && entry.leaving->item() == item) entry.leaving.reset();
}

} // namespace velmora
