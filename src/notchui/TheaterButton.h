// The theater-mode switch at the left of the open notch's top row: masks, filled and in
// the theater colour while on, outlined in dim white while off.
#pragma once

#include "notch/NotchViewModel.h"
#include "ui/AnimatedValue.h"
#include "ui/KeyframeTrack.h"
#include "ui/ObservedItem.h"
#include "ui/SymbolReplace.h"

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
    // The masks and their colour as drawn now (both move on a change).
    const SymbolReplace& shownSymbol() const { return m_symbol; }
    QColor shownColor() const { return m_color.value(); }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    NotchViewModel& m_model;
    KeyframePlayer<double> m_bounce; // the symbol's upward hop on each change
    SymbolReplace m_symbol;
    AnimatedValue<QColor> m_color;
    std::optional<bool> m_shownOn;
};

} // namespace velmora
