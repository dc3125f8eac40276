// The horizontal scale of timer lengths: one upright tick per stop, 13 points apart,
// some labelled, sliding under a fixed pointer in the middle. `value` is a fractional
// stop index (-1 stands for 0 minutes). It takes no input.
#pragma once

#include <QGraphicsObject>
#include <QString>

#include <optional>
#include <vector>

namespace velmora {

class TimerRuler final : public QGraphicsObject {
public:
    static constexpr double spacing = 13; // points per stop
    static constexpr double tickTop = 24; // from the top of the scale
    static constexpr double tickWidth = 3.5;
    static constexpr QSizeF pointerSize{13, 9};
    static constexpr double gap = 4; // between the scale and the pointer

    struct Tick {
        int index;
        double x; // centre
        int minutes;
        bool lit;
        std::optional<QString> label;
        bool operator==(const Tick&) const = default;
    };
    // The ticks to draw on a scale of `size` at `value`.
    static std::vector<Tick> ticks(QSizeF scale, double value);
    // How strongly the scale shows at `x`: it fades out over the outer fifth each side.
    static double fade(double x, double width);
    // The pointer: a rounded triangle pointing up, 1.25 pt past its frame every side.
    static QPainterPath pointer(const QRectF& frame);

    explicit TimerRuler(QGraphicsItem* parent = nullptr);
    void setSize(QSizeF size);
    void setValue(double value);
    void setDimmed(bool dimmed) { setDimming(dimmed ? 1 : 0); }
    // Part of the way to the dimmed look, 0 (full) to 1 (dimmed), while the page moves
    // between a running and a stopped timer.
    void setDimming(double dimming);
    double value() const { return m_value; }
    bool isDimmed() const { return m_dimming >= 0.5; }
    double dimming() const { return m_dimming; }
    QSizeF scaleSize() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    QSizeF m_size;
    double m_value = 0;
    double m_dimming = 0;
};

} // namespace velmora
