/*
 * Draws and lays out the pieces of the activity views. Each piece reports an ideal size, and a
 * parent may set a box width that overrides its width; a row adds up the ideal sizes of its
 * visible children, places them and narrows its texts when its own box is too small. Symbols and
 * texts keep their current value apart from the animated value that draws the change, so measuring
 * uses the new content at once while the picture catches up. Emergence sits outside the pieces and
 * drives the opacity, transform and blur of an item from one progress value.
 */
#include "notchui/ActivityPieces.h"

#include "core/Untracked.h"
#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace velmora {

// --- ActivityPiece

void ActivityPiece::setBoxWidth(std::optional<double> width) {
    m_boxWidth.set(width);
}

// A box replaces the ideal width even when it is narrower, which is how RowPiece::layout cuts a
// text short. A negative box counts as 0.
double ActivityPiece::width() const {
    const double ideal = idealSize().width();
    const auto box = m_boxWidth.get();
    return box ? std::max(0.0, *box) : ideal;
}

QRectF ActivityPiece::layout() {
    return {0, 0, width(), idealSize().height()};
}

// --- SymbolItem

SymbolItem::SymbolItem(const ActivityEnvironment& env, QString symbol, QColor color, double size,
                       QGraphicsItem* parent)
    : ActivityPiece(parent)
    , m_env(env)
    , m_symbol(symbol)
    , m_replace(env.animations)
    , m_color(color, env.animations)
    , m_size(size)
    , m_effect(QPointF(1, 0), env.animations)
    , m_pulse(1, env.animations) {
    // m_symbol is what idealSize measures and m_replace is what draw paints, so both need the
    // first symbol; no animation is given, so it doesn't arrive with a transition.
    m_replace.set(symbol, std::nullopt);
}

void SymbolItem::setSymbol(const QString& symbol, std::optional<Animation> animation) {
    // Setting the same symbol again must not restart the replacement.
    if (symbol == m_symbol.peek()) return;
    m_symbol.set(symbol);
    m_replace.set(symbol, animation, m_env.reduceMotion());
}

void SymbolItem::setColor(QColor color, std::optional<Animation> animation) {
    m_color.set(color, animation);
}

void SymbolItem::bounce(int times, bool upward) {
    // Squeezed and nudged, then sprung back; repeated for a double bounce.
    KeyframeTrack<QPointF> track(QPointF(1, 0));
    const double nudge = upward ? -2.5 : 2.5;
    // Each round goes to scale 0.82 with an offset of 2.5 either way, then back to (1, 0), so two
    // rounds add four keyframes and the symbol ends at rest. Zero or negative times still play one
    // round.
    for (int i = 0; i < std::max(1, times); ++i)
        track.cubic(QPointF(0.82, nudge), 0.12).spring(QPointF(1, 0), 0.3, Spring{0.3, 0.5});
    m_effect.play(std::move(track));
}

void SymbolItem::pulse() {
    KeyframeTrack<double> track(1);
    // Dips to 0.35 and ends at 1, so the symbol is left fully opaque.
    track.cubic(0.35, 0.25).cubic(1, 0.35);
    m_pulse.play(std::move(track));
}

QSizeF SymbolItem::idealSize() const {
    // Every symbol sits in a square of its em; wide ones (batteries) take their ink width.
    const QPainterPath outline =
        Symbols::shared().path(m_symbol.get(), SymbolStyle(m_size, QFont::DemiBold));
    // At size 13 the em is 16.25, rounded to 16. An outline 24.3 wide then gives 25 by 16, a
    // narrow one 16 by 16.
    const double em = std::round(m_size * 1.25);
    return {std::max(em, std::ceil(outline.boundingRect().width())), em};
}

void SymbolItem::draw(QPainter& painter) {
    const QPointF effect = m_effect.value();
    m_symbol.get(); // a change of symbol repaints, also one without the effect
    painter.setOpacity(std::clamp(m_pulse.value(), 0.0, 1.0));
    // Moving to the centre before scaling makes the squeeze happen about the centre and keeps the
    // nudge at its full length. The symbol is then drawn at the new origin.
    painter.translate(boundingRect().center() + QPointF(0, effect.y()));
    painter.scale(effect.x(), effect.x());
    m_replace.draw(painter, QPointF(),
                   SymbolStyle(m_size, QFont::DemiBold, m_color.value(), m_variable.get()));
}

// --- TextItem

namespace {

// The characters of `text` as the user sees them (grapheme clusters).
QStringList textGraphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Cuts between neighbouring boundaries, so a letter and its combining marks stay together when
    // text is tracked or elided.
    while (finder.toNextBoundary() != -1) {
        out << text.mid(start, finder.position() - start);
        start = finder.position();
    }
    return out;
}

double trackedWidth(const TextStyle& style, const QString& text, double tracking) {
    // Without tracking the text is measured whole, so kerning between letters counts. With
    // tracking each cluster is measured alone, as drawLine places them, and the last one gets its
    // space too: three clusters of 8 with tracking 1 make 27.
    if (tracking == 0) return style.width(text);
    double total = 0;
    for (const QString& g : textGraphemes(text))
        total += style.width(g) + tracking;
    return total;
}

} // namespace

QString elidedText(const TextStyle& style, const QString& text, double width, double tracking) {
    if (trackedWidth(style, text, tracking) <= width) return text;
    const QStringList parts = textGraphemes(text);
    const QString ellipsis = QStringLiteral("\u2026");
    // The longest start that fits with the ellipsis.
    int low = 0, high = int(parts.size());
    while (low < high) {
        // The middle is rounded up because low = mid must make progress; with low 3 and high 4,
        // rounding down would give 3 forever. With five clusters and an ellipsis of 10 each and a
        // width of 45, mid 3 fits (40), mid 4 does not (50), and three clusters remain.
        const int mid = (low + high + 1) / 2;
        if (trackedWidth(style, parts.mid(0, mid).join(QString()) + ellipsis, tracking) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    // When not even one cluster fits beside the ellipsis, the result is empty rather than a lone
    // ellipsis. Trimming keeps a space from standing before the ellipsis.
    return low == 0 ? QString() : parts.mid(0, low).join(QString()).trimmed() + ellipsis;
}

// The colour is taken from m_look, since the argument has been moved from by then; this relies on
// m_look being declared before m_colorNow. The fade starts at 1, so the first text appears without
// a cross-fade.
TextItem::TextItem(const ActivityEnvironment& env, QString text, Look look, QGraphicsItem* parent)
    : ActivityPiece(parent)
    , m_env(env)
    , m_look(std::move(look))
    , m_text(std::move(text))
    , m_colorNow(m_look.color)
    , m_fade(1, env.animations) {
    // Words on screen are read as they stand (whole, even where the line is cut short).
    AccessibleItem::declare(this, QAccessible::StaticText)
        .name([this] { return m_text.get(); })
        .hidden([this] { return m_text.get().isEmpty(); });
}

void TextItem::setText(const QString& text) {
    if (text == m_text.peek()) return;
    // Must be saved before m_text is overwritten, as draw fades this text out.
    m_previous = m_text.peek();
    m_text.set(text);
    // The fade then stays at 1, and draw never reaches the branch for the old text.
    if (!m_look.crossFades) return;
    // Returns to the start first, so a text set in the middle of a fade begins a full fade of its
    // own.
    m_fade.set(0);
    m_fade.set(1, m_env.reduceMotion() ? Animation::easeInOut(0.2) : Animation::spring(0.42, 0.9));
}

void TextItem::setColor(QColor color) {
    m_colorNow.set(color);
}

double TextItem::naturalWidth(const QString& text, double scale) const {
    // Upper-casing comes before measuring because capitals differ in width from the letters given.
    const QString shown = m_look.upperCase ? text.toUpper() : text;
    return trackedWidth(m_look.style, shown, m_look.tracking) * scale;
}

double TextItem::shownScale() const {
    const double natural = naturalWidth(m_text.get(), 1);
    if (!m_look.maxWidth || natural <= *m_look.maxWidth || natural <= 0) return 1;
    // Only maxWidth shrinks the text; a narrow box from the parent elides it instead. A natural
    // width of 120 with a maxWidth of 100 gives 0.83, but a minimumScale of 0.9 stops at 0.9, and
    // the remaining 108 are elided.
    return std::max(m_look.minimumScale, *m_look.maxWidth / natural);
}

std::optional<double> TextItem::limit(bool withBox) const {
    std::optional<double> limit = m_look.maxWidth;
    // The tighter of the two limits wins; with neither, the text is unlimited.
    if (const auto box = boxWidth(); withBox && box) limit = limit ? std::min(*limit, *box) : *box;
    return limit;
}

QString TextItem::fitted(bool withBox) const {
    const QString text = m_look.upperCase ? m_text.get().toUpper() : m_text.get();
    const auto width = limit(withBox);
    if (!width) return text;
    const double scale = shownScale();
    TextStyle scaled = m_look.style;
    scaled.size *= scale;
    // Tracking shrinks with the font, so this measures the same advances that drawLine uses.
    return elidedText(scaled, text, *width, m_look.tracking * scale);
}

QString TextItem::shownText() const {
    return fitted(true);
}

QSizeF TextItem::idealSize() const {
    // Without the box a parent gives, so that laying out by it stays stable.
    const double scale = shownScale();
    TextStyle scaled = m_look.style;
    scaled.size *= scale;
    // RowPiece::layout measures by this width before it hands out boxes. If the box were counted,
    // the next pass would find nothing left to cut and would clear the box again.
    const double w = trackedWidth(scaled, fitted(false), m_look.tracking * scale);
    // The height comes from the unscaled style, so a line that shrinks to fit keeps its height in
    // the row.
    return {std::ceil(w), std::ceil(m_look.style.ascent() + m_look.style.descent())};
}

void TextItem::drawLine(QPainter& painter, const QString& text, double scale, double x,
                        double baseline) const {
    TextStyle scaled = m_look.style;
    scaled.size *= scale;
    if (m_look.tracking == 0) {
        scaled.draw(painter, QPointF(x, baseline), text);
        return;
    }
    for (const QString& g : textGraphemes(text)) {
        scaled.draw(painter, QPointF(x, baseline), g);
        // Has to advance exactly as trackedWidth counts, or the line would drift from its centred
        // start.
        x += scaled.width(g) + m_look.tracking * scale;
    }
}

void TextItem::draw(QPainter& painter) {
    const QRectF box = boundingRect();
    const double scale = shownScale();
    const QString shown = shownText();
    TextStyle scaled = m_look.style;
    scaled.size *= scale;
    // Centres the span from ascent to descent, not the baseline: with a centre at 10, ascent 12
    // and descent 4, the baseline is at 14 and the text spans 2 to 18.
    const double baseline = box.center().y() + (scaled.ascent() - scaled.descent()) / 2;
    // A spring can run past its target, and the value is used as an opacity.
    const double progress = std::clamp(m_fade.value(), 0.0, 1.0);
    painter.setPen(m_colorNow.get());

    // Each text is centred by its own width, so the old and new lines share a centre even when
    // their lengths differ.
    auto lineX = [&](const QString& text) {
        const double w = trackedWidth(scaled, text, m_look.tracking * scale);
        return box.center().x() - w / 2;
    };
    if (progress < 1) {
        QString old = m_look.upperCase ? m_previous.toUpper() : m_previous;
        if (m_look.maxWidth) old = elidedText(scaled, old, *m_look.maxWidth);
        painter.save();
        // At progress 0.25 the old text has opacity 0.75 and the new one 0.25. The save and
        // restore keep the old opacity away from the line drawn after it.
        painter.setOpacity(1 - progress);
        drawLine(painter, old, scale, lineX(old), baseline);
        painter.restore();
        painter.setOpacity(progress);
    }
    drawLine(painter, shown, scale, lineX(shown), baseline);
}

// --- RowPiece

QSizeF pieceSize(const QGraphicsItem* item) {
    // A default QSizeF is invalid, with both sides -1, not an empty size of 0.
    if (!item) return {};
    // The ideal size is asked for because the bounds of a piece follow the box it was given.
    if (auto* piece = dynamic_cast<const ActivityPiece*>(item)) return piece->idealSize();
    return item->boundingRect().size();
}

QSizeF RowPiece::idealSize() const {
    double w = 0, h = 0;
    int count = 0;
    for (const QGraphicsItem* child : childItems()) {
        // Qt hides children along with their parent, so a row that is itself hidden measures 0.
        if (!child->isVisible()) continue;
        const QSizeF s = pieceSize(child);
        w += s.width();
        h = std::max(h, s.height());
        ++count;
    }
    // Gaps lie only between pieces: widths 16 and 40 with spacing 6 give 62. The lower bound keeps
    // an empty row at 0 instead of minus one gap.
    return {w + m_spacing * std::max(0, count - 1), h};
}

QRectF RowPiece::layout() {
    const QRectF box = ActivityPiece::layout();
    std::vector<std::pair<QGraphicsItem*, double>> shown;
    double total = 0;
    for (QGraphicsItem* child : childItems()) {
        if (!child->isVisible()) continue;
        shown.emplace_back(child, pieceSize(child).width());
        total += shown.back().second;
    }
    if (!shown.empty()) total += m_spacing * double(shown.size() - 1);
    // A row given less than it needs cuts its texts short, the last one first, rather
    // than spill over the pieces beside it.
    double over = total - box.width();
    // Widths 20, 100 and 40 with spacing 6 need 172; in a box of 150 the last text gives up 22 and
    // becomes 18 wide. Pieces that aren't texts are passed over and keep their width.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        auto* text = dynamic_cast<TextItem*>(it->first);
        if (!text) continue;
        if (over <= 0) {
            // Clears a box left by an earlier, tighter layout, so the text regains its full width.
            text->setBoxWidth(std::nullopt);
            continue;
        }
        // A text gives up its whole width at most; what is still over goes to the text before it.
        const double cut = std::min(over, it->second);
        it->second -= cut;
        over -= cut;
        total -= cut;
        text->setBoxWidth(it->second);
    }
    // Uses the total after the cuts. If the texts could not give up enough, the row overhangs its
    // box equally on both sides.
    double x = box.center().x() - total / 2;
    for (const auto& [child, width] : shown) {
        const QSizeF s = pieceSize(child);
        const QPointF origin = child->boundingRect().topLeft();
        // An item's bounds need not start at its origin, as with one that hangs from its bottom
        // edge, so their top left is subtracted to put the visible corner at the target.
        child->setPos(QPointF(x, box.center().y() - s.height() / 2) - origin);
        // Advances by the width after the cut, not by the ideal one, which would leave a hole
        // behind a shortened text.
        x += width + m_spacing;
    }
    return box;
}

// --- Emergence

Emergence::Emergence(QGraphicsObject* item, QPointF anchor, const ActivityEnvironment& env)
    : m_item(item)
    , m_anchor(anchor)
    , m_env(env)
    , m_progress(0, env.animations) {
    // The item owns its effect once it is set, and any effect it had before is deleted. The
    // pointer kept here is therefore valid only as long as the item.
    m_effect = new LayerEffect(item);
    item->setGraphicsEffect(m_effect);
    m_progress.onPresent = [this] { apply(); };
    // Applies progress 0 at once, so the item is invisible until setShown moves it.
    apply();
}

Emergence::~Emergence() {
    // The callback captures this object, so it is removed before the members it uses are
    // destroyed.
    m_progress.onPresent = nullptr;
}

void Emergence::setShown(bool shown, std::optional<Animation> animation) {
    m_progress.set(shown ? 1.0 : 0.0, animation);
}

// The progress moves the look through onPresent on every frame; a layout that re-applies
// the look must not lay out again with it, so the read is not recorded.
void Emergence::apply() {
    // The item may be destroyed first; the QPointer is then null, and the effect it owned is gone
    // too.
    if (!m_item) return;
    double p = 0;
    withoutObservationTracking([&] { p = m_progress.value(); });
    const bool reduce = m_env.reduceMotion();
    m_item->setOpacity(std::clamp(p, 0.0, 1.0));
    // Progress 0 gives 0.6, 0.5 gives 0.8 and 1 gives full size. It isn't clamped, so a spring
    // that overshoots to 1.05 briefly shows 1.02.
    const double scale = reduce ? 1 : 0.6 + 0.4 * p;
    const QRectF bounds = m_item->boundingRect();
    // The anchor is a fraction of the bounds: (1, 0.5) on an item 40 by 16 at the origin is the
    // point (40, 8). It depends on the current size, hence the need to apply again after a resize.
    const QPointF pivot(bounds.left() + bounds.width() * m_anchor.x(),
                        bounds.top() + bounds.height() * m_anchor.y());
    QTransform t;
    // Qt applies the last call to a point first: the pivot moves to the origin, the scale acts
    // there, and the pivot moves back, so it stays fixed.
    t.translate(pivot.x(), pivot.y());
    t.scale(scale, scale);
    t.translate(-pivot.x(), -pivot.y());
    m_item->setTransform(t);
    // The lower bound matters when the progress passes 1, where the radius would turn negative.
    m_effect->setBlurRadius(reduce ? 0 : std::max(0.0, 4 * (1 - p)));
}

} // namespace velmora
