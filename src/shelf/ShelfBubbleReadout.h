// What the bubble under the closed notch shows for the shelf: a tray and the number of
// files. The bubble decides its size, place and surface.
#pragma once

#include "ui/ObservedItem.h"

namespace velmora {

class Accessibility;
class AnimationClock;
class RollingText;

class ShelfBubbleReadout final : public ObservedItem {
public:
    // The number rolls when it changes, unless `accessibility` asks for reduced motion.
    explicit ShelfBubbleReadout(int count, QGraphicsItem* parent = nullptr,
                                const Accessibility* accessibility = nullptr);
    ShelfBubbleReadout(int count, QGraphicsItem* parent, const Accessibility* accessibility,
                       AnimationClock& animations);

    void setCount(int count) { m_count.set(count); }
    int count() const { return m_count.get(); }
    // The number as it is drawn now.
    QString numberText() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Observable<int> m_count;
    const Accessibility* m_accessibility;
    RollingText* m_number;
};

} // namespace velmora
