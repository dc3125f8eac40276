// Matched geometry: items in one namespace that share a key (the artwork of the closed
// and of the open player) move and resize into each other when one replaces the other.
//
// attach() makes an item the key's holder; if another item held the key (still shown
// or just detached), the newcomer starts on the old one's frame and moves to its own,
// while a still-shown predecessor moves to the newcomer's frame. Frames pass between
// items in scene coordinates and settle in each item's parent's coordinates, so a parent
// that is scaled while the item settles does not change where it comes to rest.
#pragma once

#include "ui/AnimatedValue.h"

#include <QGraphicsObject>
#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

namespace velmora {

class MatchedGeometry {
public:
    explicit MatchedGeometry(AnimationClock& clock = AnimationClock::shared());
    ~MatchedGeometry();
    MatchedGeometry(const MatchedGeometry&) = delete;
    MatchedGeometry& operator=(const MatchedGeometry&) = delete;

    void attach(const QString& key, QGraphicsObject* item, std::optional<Animation> animation);
    // The item gives up the key; its frame is where the next holder starts.
    void detach(const QString& key, QGraphicsObject* item);

private:
    class Mover;
    struct Entry {
        std::unique_ptr<Mover> holder;
        std::unique_ptr<Mover> leaving;
        std::optional<QRectF> lastFrame;
    };
    AnimationClock& m_clock;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
};

} // namespace velmora
