// One effect for the ways a view group is composited: clipped to an antialiased shape,
// blurred (Gaussian), faded as a group (overlapping children do not show through each
// other), and casting a soft shadow. Neutral settings draw the item untouched, with the
// effect disabled.
#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPainterPath>

#include <cstddef>
#include <optional>

namespace velmora {

// Blurs an image in place with a Gaussian of the given standard deviation in pixels
// (three box passes each way, which match a Gaussian closely).
void gaussianBlur(QImage& image, double sigma);

// The bytes this thread's blurs keep between frames: held while one of its effects draws
// through itself, given back once the last one has been neutral or gone for a second on
// the shared animation clock's scheduler.
std::size_t blurBuffersKept();

struct Shadow {
    QColor color = QColor(0, 0, 0, 80);
    double radius = 8; // blur radius in points
    QPointF offset;
    bool operator==(const Shadow&) const = default;
};

class LayerEffect final : public QGraphicsEffect {
public:
    explicit LayerEffect(QObject* parent = nullptr);
    ~LayerEffect() override;

    // The mask in the item's coordinates; none draws the whole item.
    void setMask(std::optional<QPainterPath> mask);
    // Blur radius in points: the Gaussian's standard deviation is half of it.
    void setBlurRadius(double radius);
    void setOpacity(double opacity);
    void setShadow(std::optional<Shadow> shadow);

    double blurRadius() const { return m_blur; }
    double opacity() const { return m_opacity; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    bool isNeutral() const;
    void followNeutral();
    bool drawBlurred(QPainter* painter);
    bool drawBlurredFromPixmap(QPainter* painter);
    void drawFaded(QPainter* painter);
    double margin() const;

    std::optional<QPainterPath> m_mask;
    double m_blur = 0;
    double m_opacity = 1;
    std::optional<Shadow> m_shadow;
    bool m_active = false; // counted among the thread's effects that draw through themselves
};

} // namespace velmora
