#include "ui/MatchedGeometry.h"

namespace velmora {

// Shows an item on a frame (in scene coordinates) other than its own, through its
// transform, and animates that frame.
class MatchedGeometry::Mover {
public:
    Mover(QGraphicsObject* item, AnimationClock& clock)
        : m_item(item)
        , m_frame(QRectF(), clock) {
        item->setTransform(QTransform());
        m_natural = item->sceneBoundingRect();
        m_frame.set(m_natural);
        m_frame.onPresent = [this] { apply(); };
    }
    ~Mover() {
        if (m_item) m_item->setTransform(QTransform());
    }

    QGraphicsObject* item() const { return m_item; }
    QRectF natural() const { return m_natural; }
    QRectF shown() const { return m_frame.value(); }

    void moveFrom(const QRectF& start, std::optional<Animation> animation) {
        m_frame.set(start);
        m_frame.set(m_natural, animation);
    }
    void moveTo(const QRectF& end, std::optional<Animation> animation) {
        m_frame.set(end, animation);
    }

private:
    void apply() {
        if (!m_item) return;
        const QRectF b = m_item->boundingRect();
        const QRectF f = m_frame.value();
        if (b.isEmpty() || m_natural.isEmpty()) return;
        // Item coordinates sit at this offset in the scene (parents only translate).
        const QPointF origin = m_natural.topLeft() - b.topLeft();
        m_item->setTransform(QTransform::fromTranslate(-b.x(), -b.y()) *
                             QTransform::fromScale(f.width() / b.width(), f.height() / b.height()) *
                             QTransform::fromTranslate(f.x() - origin.x(), f.y() - origin.y()));
    }

    QPointer<QGraphicsObject> m_item;
    QRectF m_natural;
    AnimatedValue<QRectF> m_frame;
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
