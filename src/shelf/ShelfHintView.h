// The closed notch's hint that files wait on the shelf: a tray and the number of files,
// either side of the camera housing, or side by side in the middle of a notch without
// one. Each part emerges as the hint appears: it fades in, growing from 60 % and
// sharpening from a blur, from the side facing the middle (only the fade under Reduce
// Motion).
#pragma once

#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <functional>

namespace velmora {

class LayerEffect;
class RollingText;

class ShelfHintView final : public ObservedItem {
public:
    class Part;

    ShelfHintView(int count, double notchHeight, bool isCentered, bool reduceMotion,
                  QGraphicsItem* parent = nullptr);

    void setCount(int count) { m_count.set(count); }
    void setNotchHeight(double height) { m_notchHeight.set(height); }
    void setIsCentered(bool centered) { m_isCentered.set(centered); }
    void setReduceMotion(bool reduce) { m_reduceMotion.set(reduce); }
    // The width of the closed notch, which an uncentred hint spans and in whose middle a
    // centred one stands.
    void setWidth(double width) { m_width.set(width); }

    // The one accessibility element of the hint.
    QString accessibilityLabel() const;
    Part& symbol() const { return *m_symbol; }
    Part& number() const { return *m_number; }
    // The number as it is drawn now.
    QString numberText() const;
    // 0 before the hint appears, 1 once it has.
    double appearance() const { return m_appear.value(); }

    // The look of one part `shown` of the way in (the emerging effect).
    struct Look {
        double opacity, scale, blurRadius;
        bool operator==(const Look&) const = default;
    };
    static Look emerging(double shown, bool reduceMotion);

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    Observable<int> m_count;
    Observable<double> m_notchHeight;
    Observable<bool> m_isCentered;
    Observable<bool> m_reduceMotion;
    Observable<double> m_width{0};
    AnimatedValue<double> m_appear;
    bool m_hasAppeared = false;
    Part* m_symbol;
    Part* m_number;
    RollingText* m_digits;
};

// The tray or the number, emerging from its anchor (a unit point of its bounds).
class ShelfHintView::Part final : public ObservedItem {
public:
    Part(std::function<void(QPainter&)> paint, std::function<QSizeF()> size, QPointF anchor,
         QGraphicsItem* parent);

    void apply(const Look& look);
    const Look& look() const { return m_look; }

protected:
    QRectF layout() override { return {QPointF(), m_size()}; }
    void draw(QPainter& painter) override { m_paint(painter); }

private:
    std::function<void(QPainter&)> m_paint;
    std::function<QSizeF()> m_size;
    QPointF m_anchor;
    LayerEffect* m_effect;
    Look m_look{1, 1, 0};
};

} // namespace velmora
