// The timer's capsule buttons in its colours: the main action of a row in amber on a
// deep-orange capsule, the others in white on a faint white one; page size on the timer
// page, card size in the closed notch. Pressing shrinks the button with a small spring.
#pragma once

#include "ui/AnimatedValue.h"

#include <QGraphicsObject>

#include <functional>
#include <optional>

namespace velmora {

class TimerButton : public QGraphicsObject {
public:
    enum class Style { accent, plain };
    enum class Size { page, card };

    TimerButton(std::optional<QString> title, std::optional<QString> systemImage, Style style,
                Size size, std::function<void()> action, QGraphicsItem* parent = nullptr,
                AnimationClock& clock = AnimationClock::shared());

    // The capsule's size: the text's width plus the insets, or a circle for a symbol.
    QSizeF capsuleSize() const;
    QColor foreground() const;
    QColor background() const;
    double pressScale() const { return m_scale.value(); }
    const QString& accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(QString label) { m_accessibilityLabel = std::move(label); }

    // Runs the action, as a click does.
    void trigger();
    void setPressed(bool pressed);

    QRectF boundingRect() const override { return QRectF(QPointF(), capsuleSize()); }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    double fontSize() const;
    std::optional<QString> m_title;
    std::optional<QString> m_systemImage;
    Style m_style;
    Size m_size;
    std::function<void()> m_action;
    QString m_accessibilityLabel;
    AnimatedValue<double> m_scale;
};

// The card-size "Done" that stops a ringing alarm from the closed notch.
class TimerDoneButton final : public TimerButton {
public:
    explicit TimerDoneButton(std::function<void()> action, QGraphicsItem* parent = nullptr,
                             AnimationClock& clock = AnimationClock::shared());
};

} // namespace velmora
