// The greeting: the handwritten word hello writes itself in one white stroke, the
// user's name (or the product's) fades in below it, and a rainbow glow turns around
// the notch outline.
#pragma once

#include "notchkit/ActivityEnvironment.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"
#include "ui/TextStyle.h"

#include <QPainterPath>

#include <functional>

namespace velmora {

// The word in a 152 × 64 design box, scaled uniformly to fit `rect` and centred in it.
struct HelloShape {
    static QPainterPath path(const QRectF& rect);
};

class GreetingView final : public ObservedItem {
public:
    static constexpr double width = 210;
    static constexpr double strokeWidth = 140, strokeHeight = 58, spacing = 6;

    GreetingView(QString name, const ActivityEnvironment& env, QGraphicsItem* parent = nullptr);

    // How much of the stroke is drawn (0 to 1), and how far the caption is in.
    double written() const { return m_written.value(); }
    double nameShown() const { return m_showsName.value(); }
    QString caption() const;
    TextStyle captionStyle() const;
    // The caption as drawn: shrunk down to 0.7 of its size, then truncated to 210 points.
    double captionScale() const;
    QString shownCaption() const;
    QString accessibilityLabel() const;
    // The stack's opacity (under Reduce Motion the whole greeting fades in).
    double opacityNow() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void start();

    const ActivityEnvironment& m_env;
    QString m_name;
    bool m_started = false;
    bool m_reduceMotion = false;
    AnimatedValue<double> m_written;
    AnimatedValue<double> m_showsName;
};

// The rotating rainbow around an outline: three strokes of one angular gradient (wide
// and soft, narrower, sharp) that turn once every 2.6 s while the glow is on.
class RainbowGlow final : public ObservedItem {
public:
    static constexpr double period = 2.6;
    static std::vector<QColor> colors();

    RainbowGlow(std::function<QPainterPath()> shape, const ActivityEnvironment& env,
                QGraphicsItem* parent = nullptr);
    ~RainbowGlow() override;

    void setOn(bool on);
    bool isOn() const { return m_isOn; }
    // The gradient's start angle in degrees (clockwise), and the glow's opacity now.
    double angle() const;
    double opacityNow() const { return m_opacity.value(); }
    bool isTurning() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    class Turning;
    std::function<QPainterPath()> m_shape;
    const ActivityEnvironment& m_env;
    bool m_isOn = false;
    Instant m_start{};
    AnimatedValue<double> m_opacity;
    std::unique_ptr<Turning> m_turning;
};

} // namespace velmora
