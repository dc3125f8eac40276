// One line of text, dimmed (white at 55 %), across which a bright band sweeps: 1.65 s
// from half a width left of the text to half a width right of it, eased, then 0.55 s out
// of sight. It takes the text's own width, or less when offered less (the text then ends
// in an ellipsis). With reduce motion only the dim text shows.
#pragma once

#include "agents/AnimationLoop.h"
#include "ui/ObservedItem.h"

#include <QPainterPath>
#include <QSizeF>

#include <optional>

namespace velmora {

class Accessibility;

class ShimmerText final : public ObservedItem {
public:
    ShimmerText(QString text, double fontSize, const Accessibility& accessibility,
                AnimationClock& clock, QGraphicsItem* parent = nullptr);

    void setText(const QString& text);
    // The most width the text may take; none takes its natural width.
    void setProposedWidth(std::optional<double> width);

    // The text's size in its font, each side rounded up.
    QSizeF naturalSize() const { return m_natural; }
    // The text as drawn at `width` (cut with an ellipsis when it does not fit).
    QString shownText() const;
    bool isMoving() const;
    bool isSweeping() const { return m_loop.isRunning(); }
    double sweptWidth() const { return m_sweptWidth; }

    // The x of the band's bright centre `t` seconds into a sweep over `width`.
    static double bandCentre(double t, double width);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void measure();
    void animate();
    double width() const;

    QString m_text;
    double m_fontSize;
    const Accessibility& m_accessibility;
    AnimationLoop m_loop;
    std::optional<double> m_proposed;
    QSizeF m_natural;
    double m_sweptWidth = 0;
    std::optional<bool> m_moving;
};

} // namespace velmora
