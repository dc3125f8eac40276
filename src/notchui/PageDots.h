// One dot per enabled page at the right of the open notch's top row; the current page's
// dot is a wider pill that slides from dot to dot. A dot's click turns to its page.
#pragma once

#include "notch/NotchViewModel.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <vector>

namespace velmora {

class PageDots final : public ObservedItem {
public:
    PageDots(NotchViewModel& model, QGraphicsItem* parent,
             AnimationClock& clock = AnimationClock::shared());

    static constexpr double spacing = 6;
    static constexpr double dotSize = 6;
    static constexpr double pillWidth = 16;
    static constexpr double height = 14;

    static QString title(NotchViewModel::Page page);

    struct Dot {
        NotchViewModel::Page page;
        bool current = false;
        bool filled = false; // the shelf holds files: drawn brighter
        QRectF frame;        // the dot's clickable frame, at rest
    };
    // The dots as they stand once the pill has arrived.
    std::vector<Dot> dots() const;
    double width() const;
    // The dot under a point of the item, if any.
    std::optional<NotchViewModel::Page> pageAt(QPointF point) const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    NotchViewModel& m_model;
    // The pill's place as a fractional dot index: it slides, and the dots it passes
    // widen and narrow with it.
    AnimatedValue<double> m_position;
    std::optional<int> m_currentIndex;
    std::vector<class AccessibleArea*> m_dotAreas;
};

} // namespace velmora
