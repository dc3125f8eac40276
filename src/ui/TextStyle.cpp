#include "ui/TextStyle.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace velmora {

namespace {

constexpr int referencePixels = 128;

struct Run {
    QString text;
    bool digit;
};

// Digits one by one (each in a cell of the widest digit), everything else in runs.
std::vector<Run> runs(const QString& text, bool splitDigits) {
    std::vector<Run> out;
    for (QChar c : text) {
        const bool digit = splitDigits && c.isDigit() && c.unicode() < 128;
        if (digit || out.empty() || out.back().digit)
            out.push_back({QString(c), digit});
        else
            out.back().text += c;
    }
    return out;
}

double digitCell(const QFontMetricsF& metrics) {
    double widest = 0;
    for (char c = '0'; c <= '9'; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
    return widest;
}

} // namespace

QFont TextStyle::font() const {
    QFont f;
    f.setPixelSize(std::max(1, qRound(size)));
    f.setWeight(weight);
    if (tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

static QFont reference(const TextStyle& style) {
    QFont f = style.font();
    f.setPixelSize(referencePixels);
    // The tracking is drawn scaled down with the reference font.
    if (style.tracking != 0 && style.size > 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, style.tracking * referencePixels / style.size);
    return f;
}

double TextStyle::width(const QString& text) const {
    // Measuring shapes the text, which costs more than drawing it, and views measure the
    // same few strings on every frame of an animation: widths are kept, a bounded number
    // per thread.
    thread_local QHash<QString, double> measured;
    const QString key = QString::number(size) + QLatin1Char('/') + QString::number(int(weight)) +
                        QLatin1Char('/') + QString::number(tracking) +
                        (monospacedDigits ? QLatin1String("/m/") : QLatin1String("/p/")) + text;
    if (const auto found = measured.constFind(key); found != measured.cend()) return *found;
    const QFontMetricsF metrics(reference(*this));
    double total = 0;
    const double cell = digitCell(metrics);
    for (const Run& run : runs(text, monospacedDigits))
        total += run.digit ? cell : metrics.horizontalAdvance(run.text);
    const double result = total * size / referencePixels;
    if (measured.size() >= 1024) measured.clear();
    measured.insert(key, result);
    return result;
}

double TextStyle::ascent() const {
    return QFontMetricsF(reference(*this)).ascent() * size / referencePixels;
}
double TextStyle::descent() const {
    return QFontMetricsF(reference(*this)).descent() * size / referencePixels;
}

namespace {

// A run of text shaped in the reference font: the glyphs from the baseline's start, and
// the advance to the next run.
struct ShapedRun {
    QList<QGlyphRun> glyphs;
    double advance = 0;
};

// Shaping a run (script items, font fallback, the shaper) costs more than drawing its
// glyphs, and views draw the same few strings on every frame of an animation: runs are
// kept, a bounded number per thread, and drawn as the glyphs they shaped to (the same
// pixels as drawing the text).
const ShapedRun& shaped(const QFont& font, const QString& key, const QString& text,
                        Qt::LayoutDirection direction) {
    thread_local QHash<QString, ShapedRun> runs;
    const QString fullKey = key + QChar(direction == Qt::RightToLeft ? u'r' : u'l') + text;
    if (const auto found = runs.constFind(fullKey); found != runs.cend()) return *found;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(std::numeric_limits<int>::max() / 4);
    layout.endLayout();
    ShapedRun run;
    run.advance = QFontMetricsF(font).horizontalAdvance(text);
    for (QGlyphRun glyphs : layout.glyphRuns()) {
        // From the line's top to its baseline's start.
        QList<QPointF> positions = glyphs.positions();
        for (QPointF& position : positions)
            position.ry() -= line.ascent();
        glyphs.setPositions(positions);
        run.glyphs.append(glyphs);
    }
    if (runs.size() >= 1024) runs.clear();
    return *runs.insert(fullKey, std::move(run));
}

} // namespace

void TextStyle::draw(QPainter& painter, QPointF origin, const QString& text) const {
    const QFont font = reference(*this);
    const QString key = font.key();
    thread_local QHash<QString, double> cells;
    auto cell = cells.constFind(key);
    if (cell == cells.cend()) {
        if (cells.size() >= 256) cells.clear();
        cell = cells.insert(key, digitCell(QFontMetricsF(font)));
    }
    painter.save();
    painter.translate(origin);
    painter.scale(size / referencePixels, size / referencePixels);
    painter.setFont(font);
    double x = 0;
    for (const Run& run : runs(text, monospacedDigits)) {
        const ShapedRun& glyphs = shaped(font, key, run.text, painter.layoutDirection());
        const double offset = run.digit ? (*cell - glyphs.advance) / 2 : 0;
        for (const QGlyphRun& part : glyphs.glyphs)
            painter.drawGlyphRun(QPointF(x + offset, 0), part);
        x += run.digit ? *cell : glyphs.advance;
    }
    painter.restore();
}

double lineHeight(const TextStyle& style) {
    return std::ceil(style.ascent() + style.descent());
}

} // namespace velmora
