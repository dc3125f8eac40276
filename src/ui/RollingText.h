// A short readout (a countdown, an elapsed time) in which every character is drawn on
// its own. When the text changes, characters are paired from the right: those that stay
// keep their place (gliding if the text grew or shrank), the others leave fading,
// shrinking, blurring and sliding, and their replacements arrive the same way in
// reverse: upwards for a countdown, downwards for a count up. With reduce motion,
// characters only cross-fade. A character is a grapheme cluster; glyph images are cached
// per character for the current style and device pixel ratio.
#pragma once

#include "ui/AnimatedValue.h"
#include "ui/TextStyle.h"

#include <QColor>
#include <QGraphicsObject>
#include <QHash>
#include <QImage>

#include <memory>
#include <vector>

namespace velmora {

class RollingText final : public QGraphicsObject {
public:
    explicit RollingText(QGraphicsItem* parent = nullptr,
                         AnimationClock& clock = AnimationClock::shared());
    ~RollingText() override;

    // The readout's face: semibold, digits of one width.
    static TextStyle font(double size);
    // The characters of `text` as the readout splits it.
    static QStringList characters(const QString& text);

    void update(const QString& text, double size, const QColor& color, bool countsDown,
                bool reduceMotion);
    // The motion of later changes instead of the readout's own short spring.
    void setAnimation(const Animation& animation);
    // Where the line sits about the item's origin: starting there (left, the default),
    // ending there (right) or centred on it (centre). A text that grows or shrinks
    // keeps that point, so the characters that stay do not move.
    void setAlignment(Qt::AlignmentFlag alignment);
    // Another weight than the readout's semibold (digits keep one width).
    void setWeight(QFont::Weight weight);

    QString text() const { return m_characters.join(QString()); }
    // The size a plain text of the readout takes; the item's bounds.
    QSizeF textSize() const;
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

    // Where character `i` is drawn (its glyph image with a 4-point margin).
    QRectF frameAt(int i) const;
    int leavingCount() const;
    int cachedImageCount() const { return int(m_images.size()); }
    // The glyphs' presented frames, in text order (for tests and probes).
    std::vector<QPointF> glyphPositions() const;
    // How far each leaving glyph is moved from its place now, y down (negative: up).
    std::vector<double> leavingShifts() const;

private:
    struct Glyph;
    struct ImageKey {
        QString character;
        int scaleKey; // device pixels per point × 100
        bool blurred;
        bool operator==(const ImageKey&) const = default;
    };
    friend size_t qHash(const ImageKey& key, size_t seed);

    TextStyle style() const;
    double lineStart() const;
    QSizeF glyphSize(const QString& character) const;
    const QImage& image(const QString& character, double scale, bool blurred) const;
    void rollIn(Glyph& glyph, bool countsDown, bool reduceMotion);
    void rollOut(std::unique_ptr<Glyph> glyph, bool countsDown, bool reduceMotion);
    bool isShown() const;
    void dropFinished();

    AnimationClock& m_clock;
    QStringList m_characters;
    std::vector<std::unique_ptr<Glyph>> m_glyphs;
    std::vector<std::unique_ptr<Glyph>> m_leaving;
    double m_size = 0;
    QFont::Weight m_weight = QFont::DemiBold;
    std::optional<QColor> m_color;
    Animation m_roll;
    Qt::AlignmentFlag m_alignment = Qt::AlignLeft;
    mutable QHash<ImageKey, QImage> m_images;
};

} // namespace velmora
