// The theater-mode switch at the left of the open notch's top row: masks, filled and in
// the theater colour while on, outlined in dim white while off.
#pragma once

#include "notch/NotchViewModel.h"
#include "ui/KeyframeTrack.h"
#include "ui/ObservedItem.h"

namespace velmora {

class TheaterButton final : public ObservedItem {
public:
    TheaterButton(NotchViewModel& model, QGraphicsItem* parent,
                  AnimationClock& clock = AnimationClock::shared());

    static constexpr QSizeF size{26, 20};
    bool isOn() const;
    QString symbol() const;
    QColor color() const;
    QString toolTipText() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    NotchViewModel& m_model;
    KeyframePlayer<double> m_bounce; // the symbol's upward hop on each change
    std::optional<bool> m_shownOn;
};

} // namespace velmora
