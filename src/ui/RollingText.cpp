/*
 * Draws a line of text whose characters are separate animated glyphs, so a change of text rolls
 * only the characters that differ. update() pairs the old and new texts from the right, keeps the
 * matching glyphs, fades in new ones and hands the replaced ones to a leaving list until their
 * exit is over. The shown glyphs run parallel to the current characters, and frameAt() gives each
 * its resting place from that list. Painting combines each glyph's animated values with images
 * cached per character, scale and blur, which are cleared whenever size, colour or weight changes.
 */
#include "ui/RollingText.h"

#include "ui/LayerEffect.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace velmora {

namespace {

const Animation defaultRoll = Animation::springWithDuration(0.22, 0);
// Transparent border around each glyph's image, giving the blur room to spread; without it the
// blurred edges would be cut off.
constexpr double margin = 4;
constexpr double blurRadius = 3;

} // namespace

// One character on screen. `away` is how far it is rolled out of place: 0 in place,
// 1 shrunk to 60 %, moved by `offset` and blurred.
struct RollingText::Glyph {
    // Starts in place and fully opaque, so a glyph that is never rolled in simply appears.
    Glyph(QString c, AnimationClock& clock)
        : character(std::move(c))
        , origin(QPointF(), clock)
        , opacity(1, clock)
        , away(0, clock) {}
    QString character;
    AnimatedValue<QPointF> origin;
    AnimatedValue<double> opacity;
    AnimatedValue<double> away;
    double offset = 0;     // vertical move at away = 1, y down
    bool finished = false; // a leaving glyph whose exit is over
};

size_t qHash(const RollingText::ImageKey& key, size_t seed) {
    return qHashMulti(seed, key.character, key.scaleKey, key.blurred);
}

RollingText::RollingText(QGraphicsItem* parent, AnimationClock& clock)
    : QGraphicsObject(parent)
    , m_clock(clock)
    , m_roll(defaultRoll) {}

// Defined here because destroying the owned glyphs needs the complete Glyph type.
RollingText::~RollingText() = default;

TextStyle RollingText::font(double size) {
    return TextStyle{size, QFont::DemiBold, true};
}

// Splits by grapheme, not by code unit, so a letter and its combining accent roll as one
// character.
QStringList RollingText::characters(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start) out.push_back(text.mid(start, end - start));
        start = end;
    }
    return out;
}

void RollingText::setAnimation(const Animation& animation) {
    m_roll = animation;
}

void RollingText::setAlignment(Qt::AlignmentFlag alignment) {
    if (alignment == m_alignment) return;
    prepareGeometryChange();
    m_alignment = alignment;
    // Shown glyphs jump to their new places without animation; those already leaving finish where
    // they were.
    for (std::size_t i = 0; i < m_glyphs.size(); ++i)
        m_glyphs[i]->origin.set(frameAt(int(i)).topLeft());
    QGraphicsItem::update();
}

void RollingText::setWeight(QFont::Weight weight) {
    if (weight == m_weight) return;
    prepareGeometryChange();
    m_weight = weight;
    m_images.clear();
    for (std::size_t i = 0; i < m_glyphs.size(); ++i)
        m_glyphs[i]->origin.set(frameAt(int(i)).topLeft());
    QGraphicsItem::update();
}

// Follows setWeight(), unlike font(), which is fixed at DemiBold. Measuring and drawing both use
// this style, so frames and images agree.
TextStyle RollingText::style() const {
    return TextStyle{m_size, m_weight, true};
}

QSizeF RollingText::textSize() const {
    const TextStyle style = this->style();
    return {style.width(text()), style.ascent() + style.descent()};
}

// The item's x = 0 is the line's anchor: a text 40 wide starts at 0, at -40 when right-aligned and
// at -20 when centred.
double RollingText::lineStart() const {
    const double width = textSize().width();
    if (m_alignment == Qt::AlignRight) return -width;
    if (m_alignment == Qt::AlignHCenter) return -width / 2;
    return 0;
}

QRectF RollingText::boundingRect() const {
    // The glyphs' margins and their rolls reach a little past the text.
    const double reach = margin + 0.35 * m_size;
    // The 0.35 matches the largest roll offset: at size 20 the reach is 4 + 7 = 11. It depends on
    // text, size, weight and alignment, hence prepareGeometryChange() before any of them changes.
    return QRectF(QPointF(lineStart(), 0), textSize()).adjusted(-reach, -reach, reach, reach);
}

QSizeF RollingText::glyphSize(const QString& character) const {
    const TextStyle style = this->style();
    return {std::ceil(style.width(character)) + 2 * margin,
            std::ceil(style.ascent() + style.descent()) + 2 * margin};
}

// Measures the text before character i as one string, so m_characters must already hold the line
// being laid out. The margin is subtracted because image() draws the character that far inside its
// picture: the first frame of a left-aligned line starts at x = -4 and its text at 0.
QRectF RollingText::frameAt(int i) const {
    const TextStyle style = this->style();
    const QSizeF bounds = textSize();
    const double lineWidth = style.width(text());
    const double offset = style.width(m_characters.mid(0, i).join(QString()));
    const QSizeF size = glyphSize(m_characters.value(i));
    const double x = lineStart() + offset + (bounds.width() - lineWidth) / 2 - margin;
    const double y = (bounds.height() - (style.ascent() + style.descent())) / 2 - margin;
    return {QPointF(x, y), size};
}

const QImage& RollingText::image(const QString& character, double scale, bool blurred) const {
    // Scales are keyed in hundredths, so 1.499 and 1.501 share the image for 150. Size, weight and
    // colour are not in the key, so changing one must clear the cache.
    const ImageKey key{character, int(std::lround(scale * 100)), blurred};
    auto found = m_images.constFind(key);
    if (found != m_images.constEnd()) return *found;
    const QSizeF size = glyphSize(character);
    QImage image(int(size.width() * scale), int(size.height() * scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (m_color && !image.isNull()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        p.setPen(*m_color);
        const TextStyle style = this->style();
        style.draw(p, QPointF(margin, margin + style.ascent()), character);
        p.end();
        // The standard deviation is half the blur radius, in image pixels: 3 / 2 * 2 = 3 at scale
        // 2.
        if (blurred) gaussianBlur(image, blurRadius / 2 * scale);
    }
    // The reference points into the cache, so use it before the next call, which may insert and
    // move entries.
    return *m_images.insert(key, image);
}

bool RollingText::isShown() const {
    return scene() != nullptr;
}

void RollingText::update(const QString& text, double size, const QColor& color, bool countsDown,
                         bool reduceMotion) {
    if (size != m_size || !m_color || color != *m_color) {
        prepareGeometryChange();
        m_size = size;
        m_color = color;
        m_images.clear();
        // A new size moves every shown character to its place in the new line, at once.
        for (std::size_t i = 0; i < m_glyphs.size(); ++i)
            m_glyphs[i]->origin.set(frameAt(int(i)).topLeft());
        QGraphicsItem::update();
    }
    dropFinished();
    const QStringList next = characters(text);
    if (next == m_characters) return;
    // The first text, and any change outside a scene, is placed at once; replaced glyphs are then
    // destroyed without an exit.
    const bool animate = !m_characters.isEmpty() && isShown();
    prepareGeometryChange();
    // Swapped before the loop because frameAt() reads the new characters.
    const QStringList old = std::exchange(m_characters, next);
    auto oldGlyphs = std::move(m_glyphs);
    m_glyphs.clear();
    // From "9:59" to "10:00" the shift is 1, so the new colon at 2 meets the old one at 1 and is
    // kept, while the other four characters are new and the old 9, 5 and 9 leave.
    const int shift = int(next.size() - old.size());
    for (int i = 0; i < next.size(); ++i) {
        const int j = i - shift; // the texts are paired from their right ends
        const QPointF place = frameAt(i).topLeft();
        if (j >= 0 && j < old.size() && old[j] == next[i] && oldGlyphs[std::size_t(j)]) {
            auto glyph = std::move(oldGlyphs[std::size_t(j)]);
            glyph->origin.set(place, animate && glyph->origin.value() != place
                                         ? std::optional<Animation>(m_roll)
                                         : std::nullopt);
            m_glyphs.push_back(std::move(glyph));
            continue;
        }
        auto glyph = std::make_unique<Glyph>(next[i], m_clock);
        glyph->origin.set(place);
        if (animate) rollIn(*glyph, countsDown, reduceMotion);
        m_glyphs.push_back(std::move(glyph));
    }
    // Glyphs reused above were moved out and left null here, so what remains was replaced or
    // dropped.
    for (auto& glyph : oldGlyphs)
        if (glyph && animate) rollOut(std::move(glyph), countsDown, reduceMotion);
    QGraphicsItem::update();
}

void RollingText::rollIn(Glyph& glyph, bool countsDown, bool reduceMotion) {
    auto repaint = [this] { QGraphicsItem::update(); };
    glyph.opacity.onPresent = repaint;
    glyph.away.onPresent = repaint;
    glyph.origin.onPresent = repaint;
    // Set to 0 without animation first, to give the fade its starting point.
    glyph.opacity.set(0);
    glyph.opacity.set(1, m_roll);
    // With reduced motion the glyph only fades: away stays 0, so it neither moves, shrinks nor
    // blurs.
    if (reduceMotion) return;
    // A countdown's new character rises into place from below; a count up's drops in.
    glyph.offset = (countsDown ? 0.35 : -0.35) * m_size;
    glyph.away.set(1);
    glyph.away.set(0, m_roll);
}

void RollingText::rollOut(std::unique_ptr<Glyph> glyph, bool countsDown, bool reduceMotion) {
    Glyph* raw = glyph.get();
    // The list owns the glyph by pointer, so raw stays valid when the vector grows, until
    // dropFinished() removes it.
    m_leaving.push_back(std::move(glyph));
    auto repaint = [this] { QGraphicsItem::update(); };
    raw->opacity.onPresent = repaint;
    raw->away.onPresent = repaint;
    // Leaving starts from what is on screen, so a character still arriving turns back.
    // Dropped at the next update or paint: not from inside its own animation's frame.
    raw->opacity.set(0, m_roll, [this, raw] {
        raw->finished = true;
        QGraphicsItem::update();
    });
    if (reduceMotion) return;
    // Read before the offset is overwritten. At size 20, a character halfway in on a count up sits
    // at 0.5 * -7 = -3.5; if a countdown now removes it, the new offset is also -7 and the exit
    // starts at 0.5.
    const double shown = raw->away.value() * raw->offset;
    raw->offset = (countsDown ? -0.35 : 0.35) * m_size;
    // Keep the on-screen offset continuous when the direction flips mid-roll.
    const double start = raw->offset != 0 ? std::clamp(shown / raw->offset, 0.0, 1.0) : 0;
    raw->away.set(start);
    raw->away.set(1, m_roll);
}

int RollingText::leavingCount() const {
    return int(std::count_if(m_leaving.begin(), m_leaving.end(),
                             [](const auto& g) { return !g->finished; }));
}

void RollingText::dropFinished() {
    std::erase_if(m_leaving, [](const auto& g) { return g->finished; });
}

std::vector<QPointF> RollingText::glyphPositions() const {
    std::vector<QPointF> out;
    for (const auto& g : m_glyphs)
        out.push_back(g->origin.value());
    return out;
}

std::vector<double> RollingText::leavingShifts() const {
    std::vector<double> out;
    for (const auto& g : m_leaving)
        if (!g->finished) out.push_back(std::clamp(g->away.value(), 0.0, 1.0) * g->offset);
    return out;
}

void RollingText::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QTransform device = painter->deviceTransform();
    // Length of the transformed x axis, so rotation does not matter: a quarter turn at scale 2
    // still gives 2. The floor keeps images from shrinking to nothing.
    const double scale = std::max(0.25, std::hypot(device.m11(), device.m12()));
    auto drawGlyph = [&](const Glyph& g) {
        const double opacity = g.opacity.value();
        if (opacity <= 0) return;
        // Clamped because a spring can overshoot, which would give the cross-fade a negative
        // opacity.
        const double away = std::clamp(g.away.value(), 0.0, 1.0);
        const QSizeF size = glyphSize(g.character);
        const QRectF frame(g.origin.value(), size);
        painter->save();
        // Moving to the centre first makes the glyph shrink about its middle, and leaves the roll
        // distance unscaled.
        painter->translate(frame.center() + QPointF(0, away * g.offset));
        painter->scale(1 - 0.4 * away, 1 - 0.4 * away);
        const QRectF target(QPointF(-size.width() / 2, -size.height() / 2), size);
        // The blur is a cross-fade to a blurred image of the glyph as it rolls away.
        const double base = painter->opacity() * opacity;
        painter->setOpacity(base * (1 - away));
        painter->drawImage(target, image(g.character, scale, false));
        if (away > 0) {
            painter->setOpacity(base * away);
            painter->drawImage(target, image(g.character, scale, true));
        }
        painter->restore();
    };
    // Finished glyphs are released before any are drawn; the rest go first, beneath the current
    // characters.
    dropFinished();
    for (const auto& g : m_leaving)
        drawGlyph(*g);
    for (const auto& g : m_glyphs)
        drawGlyph(*g);
}

} // namespace velmora
