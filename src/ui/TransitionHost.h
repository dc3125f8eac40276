// Shows one child per identity and animates their coming and going.
//
// show() keeps the current child while the identity stays the same (the caller updates
// it in place); a new identity makes a new child that comes in with the transition's
// insertion while the old one leaves with its removal, each with the transition's own
// animation if it has one, else the change's. Without an animation both happen at once.
#pragma once

#include "ui/AnimationClock.h"
#include "ui/Transition.h"

#include <QGraphicsObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class TransitionHost final : public QGraphicsObject {
public:
    explicit TransitionHost(QGraphicsItem* parent = nullptr,
                            AnimationClock& clock = AnimationClock::shared());
    ~TransitionHost() override;

    // Shows the child for `identity` (none shows nothing); `make` creates it when the
    // identity is new. Returns the child shown for the identity.
    QGraphicsItem* show(std::optional<QString> identity,
                        const std::function<QGraphicsItem*()>& make, const Transition& transition,
                        std::optional<Animation> animation);

    QGraphicsItem* current() const;
    std::optional<QString> currentIdentity() const;
    // Children still leaving.
    std::size_t leavingCount() const;

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    class Slot;
    AnimationClock& m_clock;
    Slot* m_current = nullptr;
    std::optional<QString> m_identity;
};

} // namespace velmora
