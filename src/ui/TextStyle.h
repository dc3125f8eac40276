// Text styles of the views: a size in points, a weight, and optionally digits that all
// take the same width (so a counting readout does not jiggle), and a letter tracking.
// Text is always plain.
#pragma once

#include <QFont>
#include <QString>

class QPainter;

namespace velmora {

struct TextStyle {
    double size = 13;
    QFont::Weight weight = QFont::Normal;
    bool monospacedDigits = false;
    // Extra space after each character, in points (letter tracking).
    double tracking = 0;

    // The font at `size` pixels (views draw in points, one pixel per point); fractional
    // sizes are kept by width() and draw(), which scale a larger font.
    QFont font() const;
    double width(const QString& text) const;
    double ascent() const;
    double descent() const;
    // Draws `text` with its baseline starting at `origin`.
    void draw(QPainter& painter, QPointF origin, const QString& text) const;

    bool operator==(const TextStyle&) const = default;
};

// The height of a line of text in `style`, in whole pixels.
double lineHeight(const TextStyle& style);

} // namespace velmora
