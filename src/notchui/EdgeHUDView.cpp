/*
 * Turns the current transient activity into a black blob that grows from the panel's left or right
 * edge, with a glyph inside and, for some kinds, a caption beside it. A change of placement or
 * activity arrives through observeTarget(), which hands a changed target to show(). That decides
 * between growing, crossing over and retracting, and setShown() swaps the contents. layout() then
 * derives all geometry from two animated values, the drawn fraction and the full blob size. Work
 * that runs later first checks m_life, since the view may be gone by then.
 */
#include "notchui/EdgeHUDView.h"

#include "core/MainThread.h"
#include "core/Untracked.h"
#include "notchui/ActivityPieces.h"
#include "notchui/FocusStyle.h"
#include "notchui/LevelBar.h"
#include "ui/TextStyle.h"
#include "ui/TransitionHost.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace velmora {

using T = TransientActivity;

// --- derived values --------------------------------------------------------------------------

std::optional<TransientActivity>
EdgeHUDView::target(HUDPlacement placement, const std::optional<TransientActivity>& current) {
    // The optional is tested before it is dereferenced below. Kinds not listed there give no
    // target, so one of them becoming current retracts the blob just as the end of an activity
    // does.
    if (placement == HUDPlacement::notch || !current) return std::nullopt;
    const auto& a = *current;
    if (a.is<T::Volume>() || a.is<T::Brightness>() || a.is<T::Media>() || a.is<T::Focus>() ||
        a.is<T::Silent>())
        return current;
    return std::nullopt;
}

// The full size at a drawn fraction of 1; attributes() scales it down from there. The last size
// serves media, and also stands in for kinds that target() filters out.
QSizeF EdgeHUDView::blobSize(const TransientActivity& a) {
    if (a.is<T::Volume>() || a.is<T::Brightness>() || a.is<T::Focus>()) return {66, 204};
    if (a.is<T::Silent>()) return {58, 138};
    return {58, 86};
}

// setShown() gives this number to the glyph host as identity: an equal number means the glyph is
// updated in place, a different one that it is replaced. It depends on the order of the activity's
// alternatives, so the five shown kinds must stay the first five.
int EdgeHUDView::glyphIdentity(const TransientActivity& a) {
    // The five shown kinds as the design numbers them; the others after them, one each.
    static const int known[] = {0, 1, 5, 6, 7};
    const auto index = int(a.value.index());
    // Index 2 gives 5, and index 5 gives 13, so the later kinds can't collide with the table's
    // highest number, 7.
    return index < 5 ? known[index] : 8 + index;
}

// A kind without words gets no caption. Media always carries a detail, even an empty one, so its
// caption keeps the height of two lines.
std::optional<EdgeHUDView::Words> EdgeHUDView::words(const TransientActivity& a) {
    if (const auto* media = a.as<T::Media>()) {
        // Indexed by the action's numeric value: the order must match the enum, and a new action
        // needs an entry here or the lookup runs past the end.
        static const char* const titles[] = {"Playing", "Paused", "Next", "Previous"};
        const QString detail = media->artist.isEmpty()
                                   ? media->title
                                   : media->title + QStringLiteral(" \u00B7 ") + media->artist;
        return Words{QString::fromLatin1(titles[int(media->action)]), detail};
    }
    if (const auto* focus = a.as<T::Focus>())
        return Words{focus->isOn ? FocusStyle(focus->mode).name : QStringLiteral("Focus Off"), {}};
    if (const auto* silent = a.as<T::Silent>())
        return Words{silent->isOn ? QStringLiteral("Silent") : QStringLiteral("Sound On"), {}};
    return std::nullopt;
}

// The side the new caption is pushed in from, matched to the way the column rolls. Turning Focus
// on moves from item 0 to a later one and uses the bottom; turning Silent on moves from item 1
// back to 0 and uses the top.
Edge EdgeHUDView::captionEdge(const TransientActivity& a) {
    if (const auto* focus = a.as<T::Focus>()) return focus->isOn ? Edge::Bottom : Edge::Top;
    if (const auto* silent = a.as<T::Silent>()) return silent->isOn ? Edge::Top : Edge::Bottom;
    return Edge::Bottom;
}

std::optional<EdgeHUDView::SliderValues> EdgeHUDView::slider(const TransientActivity& a) {
    if (const auto* volume = a.as<T::Volume>()) {
        // Muting empties the bar only; the glyph below still receives the real level along with
        // the muted flag.
        const float level = volume->isMuted ? 0 : volume->level;
        return SliderValues{level,
                            volume->isMuted,
                            {volumeSymbol(volume->level, volume->isMuted), volume->level, 1}};
    }
    // The glyph's last number grows with the level: 0.85 at level 0, 0.95 at 0.5 and 1.05 at 1.
    if (const auto* brightness = a.as<T::Brightness>())
        return SliderValues{brightness->level,
                            false,
                            {QStringLiteral("sun.max.fill"), {}, 0.85 + 0.2 * brightness->level}};
    return std::nullopt;
}

// The symbol is the one a player's button carries after the action, so playing shows pause and
// pausing shows play, while words() names the state itself.
QString EdgeHUDView::mediaSymbol(TransientActivity::MediaAction action) {
    switch (action) {
    case T::MediaAction::play:
        return QStringLiteral("pause.fill");
    case T::MediaAction::pause:
        return QStringLiteral("play.fill");
    case T::MediaAction::next:
        return QStringLiteral("forward.fill");
    case T::MediaAction::previous:
        return QStringLiteral("backward.fill");
    }
    return {};
}

std::optional<EdgeHUDView::ColumnValues> EdgeHUDView::column(const TransientActivity& a) {
    if (const auto* focus = a.as<T::Focus>()) {
        auto items = SwitchColumn::focusItems(focus->mode);
        // Looked up before the items are moved out in the return below.
        const int i = items.index(focus->mode);
        // Item 0 stands for off. With the mode at index 3, turning Focus on selects 3 coming from
        // 0, and turning it off selects 0 coming from 3.
        return ColumnValues{
            std::move(items.items), focus->isOn ? i : 0, focus->isOn ? 0 : i, {40, 19, 178, true}};
    }
    if (const auto* silent = a.as<T::Silent>()) {
        std::vector<SwitchColumn::Item> items{
            {QStringLiteral("bell.slash.fill"), SilentColor::red()},
            {QStringLiteral("bell.fill"), Qt::white}};
        return ColumnValues{
            std::move(items), silent->isOn ? 0 : 1, silent->isOn ? 1 : 0, {44, 20, 112, true}};
    }
    return std::nullopt;
}

// Maps the drawn fraction p to what is on screen, in stages: the blob grows first, the glyph fades
// in from 0.45 and the caption from 0.85. For a 66 x 204 blob at p = 0.5 the blob is 33 x 158.1,
// the ear 6.5, the glyph's opacity about 0.09 and the caption's 0.
EdgeHUDView::Attributes EdgeHUDView::attributes(QSizeF full, double p, bool rightEdge,
                                                bool reduceMotion) {
    // A spring may carry p past 1. Only the width follows it there; height and ear stop at their
    // full values. The lower bounds on width and ear cover a p at or below 0.
    const double capped = std::min(1.0, p);
    Attributes a;
    a.blob = QSizeF(std::max(0.5, full.width() * p), (0.55 + 0.45 * capped) * full.height());
    a.ear = 13 * std::max(0.0, capped);
    const double g = std::clamp((p - 0.45) / 0.55, 0.0, 1.0);
    a.glyphOpacity = g;
    a.glyphScale = reduceMotion ? 1 : 0.94 + 0.06 * g;
    const double c = std::clamp((p - 0.85) / 0.15, 0.0, 1.0);
    a.captionOpacity = c;
    // The caption starts 8 points nearer the blob and slides outwards. At p = 0.925, c is 0.5 and
    // the offset is 4 on the right edge, -4 on the left.
    a.captionOffset = reduceMotion ? 0 : (1 - c) * (rightEdge ? 8 : -8);
    return a;
}

// With reduced motion this and the two animations below replace their spring with a plain ease of
// 0.2.
Animation EdgeHUDView::inAnimation(bool reduceMotion) {
    return reduceMotion ? Animation::easeOut(0.2) : Animation::spring(0.45, 0.9);
}

Animation EdgeHUDView::acrossAnimation(bool reduceMotion) {
    return reduceMotion ? Animation::easeInOut(0.2) : Animation::spring(0.42, 0.9);
}

Animation EdgeHUDView::outAnimation(bool reduceMotion) {
    return reduceMotion ? Animation::easeIn(0.2) : Animation::spring(0.38, 1.0);
}

// --- pieces ------------------------------------------------------------------------------------

// The black blob; it clips the glyph to its outline so nothing spills while it grows.
class EdgeHUDView::Blob final : public QGraphicsObject {
public:
    explicit Blob(QGraphicsItem* parent)
        : QGraphicsObject(parent) {
        // Clipping uses shape(), so the path returned there must be the one painted.
        setFlag(ItemClipsChildrenToShape);
    }
    void set(QSizeF size, const EdgeBlobShape& shape) {
        const QPainterPath path = shape.path(QRectF(QPointF(), size));
        if (path == m_path) return;
        // Must come before the two fields change, because boundingRect() and shape() read them and
        // the scene has to learn of the old area first.
        prepareGeometryChange();
        m_path = path;
        m_size = size;
    }
    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    QPainterPath shape() const override { return m_path; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(m_path, Qt::black);
    }

private:
    QSizeF m_size;
    QPainterPath m_path;
};

// One kind's glyph, centred on its origin: the level bar, a media symbol or a rolling
// column. A new value of the same kind updates it in place.
class EdgeHUDView::Glyph final : public QGraphicsObject {
public:
    // slider() and column() return nothing for kinds they don't serve, so this chain builds at
    // most one piece. m_piece points to the same object as the typed pointer that was set.
    Glyph(const TransientActivity& activity, const ActivityEnvironment& env)
        : m_env(env) {
        if (const auto values = EdgeHUDView::slider(activity)) {
            m_slider =
                new EdgeLevelSlider(env, values->level, values->isDimmed, values->glyph, this);
            m_piece = m_slider;
        } else if (const auto* media = activity.as<T::Media>()) {
            m_symbol = new SymbolItem(env, mediaSymbol(media->action), Qt::white, 20, this);
            m_piece = m_symbol;
        } else if (auto values = EdgeHUDView::column(activity)) {
            makeColumn(std::move(*values));
        }
        center();
    }

    // Called when the new activity has the same glyph identity. Each branch also requires that its
    // own piece exists, so a mismatched kind changes nothing. Only the media symbol uses the
    // animation passed in.
    void update(const TransientActivity& activity, std::optional<Animation> animation) {
        if (const auto values = EdgeHUDView::slider(activity); values && m_slider) {
            m_slider->set(values->level, values->isDimmed, values->glyph);
        } else if (const auto* media = activity.as<T::Media>(); media && m_symbol) {
            m_symbol->setSymbol(mediaSymbol(media->action),
                                animation.value_or(Animation::spring(0.3, 1)));
        } else if (auto values = EdgeHUDView::column(activity); values && m_column) {
            // Turning the same Focus mode on or off keeps the items, so the existing column just
            // rolls to the other one.
            if (values->items == m_items) {
                m_column->setSelected(values->selected);
            } else {
                // Another Focus mode: a column with its items, rolling as a new one would.
                delete m_column;
                // Replaces m_column and m_piece at once; both still point to the deleted column
                // here.
                makeColumn(std::move(*values));
            }
        }
        center();
    }

    QRectF boundingRect() const override { return childrenBoundingRect(); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    void makeColumn(ColumnValues values) {
        // Copied before the move below, since update() compares the next items with these.
        m_items = values.items;
        m_column = new SwitchColumn(m_env, std::move(values.items), values.selected, values.from,
                                    values.geometry, this);
        m_piece = m_column;
    }
    // Puts the piece's middle on the glyph's origin: a 40 x 178 piece goes to (-20, -89). Runs
    // after each update because a new symbol or column may differ in size. A piece other than the
    // slider must derive from ActivityPiece for the cast to hold.
    void center() {
        if (!m_piece) return;
        prepareGeometryChange();
        const QSizeF size = m_slider ? QSizeF(EdgeLevelSlider::width, EdgeLevelSlider::height)
                                     : static_cast<ActivityPiece*>(m_piece)->idealSize();
        m_piece->setPos(-size.width() / 2, -size.height() / 2);
    }

    const ActivityEnvironment& m_env;
    QGraphicsObject* m_piece = nullptr;
    EdgeLevelSlider* m_slider = nullptr;
    SymbolItem* m_symbol = nullptr;
    SwitchColumn* m_column = nullptr;
    std::vector<SwitchColumn::Item> m_items;
};

// The caption: an upper-cased title and an optional one-line detail, white with a soft
// shadow, ragged away from the blob. Its origin is the middle of its blob-side edge.
class EdgeHUDView::Caption final : public QGraphicsObject {
public:
    // Measures the text once, for boundingRect() to use. The detail is cut to 240 points but the
    // title is not, so a long title can make the caption wider than that.
    Caption(Words words, bool rightEdge)
        : m_words(std::move(words))
        , m_rightEdge(rightEdge) {
        m_title = TextStyle{17, QFont::ExtraBold}.font();
        // Set before the metrics are taken, so that the measured width includes the spacing.
        m_title.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        m_detail = TextStyle{12, QFont::DemiBold}.font();
        const QFontMetricsF title(m_title);
        m_titleText = m_words.title.toUpper();
        double width = title.horizontalAdvance(m_titleText);
        m_height = title.height();
        if (m_words.detail) {
            const QFontMetricsF detail(m_detail);
            m_detailText = detail.elidedText(*m_words.detail, Qt::ElideRight, 240);
            width = std::max(width, std::min(240.0, detail.horizontalAdvance(m_detailText)));
            m_height += 2 + detail.height();
        }
        m_width = width;
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.35f));
        shadow->setBlurRadius(6);
        shadow->setOffset(0, 1);
        // The item takes ownership of the effect and deletes it.
        setGraphicsEffect(shadow);
    }

    // The panel moved to the other edge while the caption shows.
    void setRightEdge(bool rightEdge) {
        if (rightEdge == m_rightEdge) return;
        prepareGeometryChange();
        m_rightEdge = rightEdge;
    }
    QRectF boundingRect() const override {
        // With a width of 120 the box spans -120 to 0 on the right edge and 0 to 120 on the left,
        // so the origin stays on the side facing the blob.
        return QRectF(m_rightEdge ? -m_width : 0, -m_height / 2, m_width, m_height);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QRectF box = boundingRect();
        const Qt::Alignment side = m_rightEdge ? Qt::AlignRight : Qt::AlignLeft;
        painter->setPen(Qt::white);
        painter->setFont(m_title);
        const double titleHeight = QFontMetricsF(m_title).height();
        painter->drawText(QRectF(box.left(), box.top(), box.width(), titleHeight),
                          side | Qt::AlignVCenter, m_titleText);
        if (!m_words.detail) return;
        painter->setFont(m_detail);
        // Multiplied, not set outright: the painter already carries the opacity of the item and
        // its parents, and a flat 0.8 would undo the caption's fade.
        painter->setOpacity(painter->opacity() * 0.8);
        painter->drawText(QRectF(box.left(), box.top() + titleHeight + 2, box.width(),
                                 QFontMetricsF(m_detail).height()),
                          side | Qt::AlignVCenter, m_detailText);
    }

private:
    Words m_words;
    bool m_rightEdge;
    QFont m_title;
    QFont m_detail;
    QString m_titleText;
    QString m_detailText;
    double m_width = 0;
    double m_height = 0;
};

// --- the view ----------------------------------------------------------------------------------

EdgeHUDView::EdgeHUDView(ActivityCenter& activities, AppSettings& settings,
                         const ActivityEnvironment& env, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_activities(activities)
    , m_settings(settings)
    , m_env(env)
    , m_drawn(0, env.animations)
    , m_full(QSizeF(), env.animations)
    , m_blob(new Blob(this))
    , m_glyphs(new TransitionHost(m_blob, env.animations))
    , m_captions(new TransitionHost(this, env.animations)) {
    // Only records the first target. Nothing is shown until the view enters a scene.
    observeTarget();
}

EdgeHUDView::~EdgeHUDView() {
    // Stops further notifications; a turn already posted is caught by its m_life check.
    m_observation.cancel();
}

// Both values are read whatever the placement is, so tracking this call notices a change in
// either.
std::optional<TransientActivity> EdgeHUDView::target() const {
    return target(m_settings.hudPlacement(), m_activities.current.get());
}

bool EdgeHUDView::isRightEdge() const {
    return m_settings.hudPlacement() == HUDPlacement::rightEdge;
}

QGraphicsItem* EdgeHUDView::glyph() const {
    return m_glyphs->current();
}

QGraphicsItem* EdgeHUDView::caption() const {
    return m_captions->current();
}

// Each registration reports one change, so the handler registers again every time. Reading the
// target inside the tracked call both refreshes m_lastTarget and names what to watch.
void EdgeHUDView::observeTarget() {
    // The change is announced before the value is stored: look on the next turn.
    auto changed = [life = std::weak_ptr<int>(m_life), this] {
        postToMain([life, this] {
            if (!life.lock()) return;
            // Copied first, because observeTarget() overwrites m_lastTarget.
            const auto old = m_lastTarget;
            observeTarget();
            // An equal target is ignored, and before the view has appeared the new one is only
            // stored; itemChange() shows it later.
            if (m_appeared && m_lastTarget != old) show(m_lastTarget);
        });
    };
    m_observation = withObservationTracking([this] { m_lastTarget = target(); }, changed);
}

QVariant EdgeHUDView::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Runs once, on first entering a scene; leaving and re-entering doesn't repeat it. The read is
    // untracked so that no observer running at the time picks up these dependencies.
    if (change == ItemSceneHasChanged && scene() && !m_appeared) {
        m_appeared = true;
        withoutObservationTracking([this] { show(target()); });
    }
    return ObservedItem::itemChange(change, value);
}

// m_presence holds where the blob is heading, 0 or 1, while m_drawn animates there. Decisions use
// the former, as the latter may be midway.
void EdgeHUDView::show(std::optional<TransientActivity> next) {
    const bool reduce = m_env.reduceMotion();
    if (!next) {
        if (!m_shown.peek()) return;
        m_presence = 0;
        // m_shown keeps the old activity during the retraction, so the blob leaves with its
        // contents; they are dropped only when it is in.
        m_drawn.set(0, outAnimation(reduce), [this, life = std::weak_ptr<int>(m_life)] {
            if (!life.lock()) return;
            // A new activity may have arrived while the blob retracted.
            std::optional<TransientActivity> now;
            withoutObservationTracking([&] { now = target(); });
            // Both tests are needed: the target may be back already, or show() may have set the
            // presence to 1 again.
            if (!now && m_presence < 0.01) setShown(std::nullopt, std::nullopt);
        });
        return;
    }
    // From a hidden or retracting state the contents are put in place without animation, and the
    // growing blob is the whole entrance. Once it is out, a different activity crosses over
    // instead and leaves the drawn fraction alone.
    if (m_shown.peek() == next || m_presence < 0.5) {
        setShown(next, std::nullopt);
        m_presence = 1;
        m_drawn.set(1, inAnimation(reduce));
    } else {
        setShown(next, acrossAnimation(reduce));
    }
}

void EdgeHUDView::setShown(std::optional<TransientActivity> next,
                           std::optional<Animation> animation) {
    const bool reduce = m_env.reduceMotion();
    const bool right = isRightEdge();
    std::optional<QString> glyphId;
    std::optional<QString> captionId;
    std::optional<Words> text;
    if (next) {
        glyphId = QString::number(glyphIdentity(*next));
        text = words(*next);
        // The text itself is the identity, so a new track title replaces the caption while a
        // repeated text keeps it. Without words the identity stays empty and the caption goes.
        if (text) captionId = text->title + text->detail.value_or(QString());
    }
    // Must be asked before show() below, which changes the current identity. It is false when
    // there is no next activity, so the dereference in the update is never reached then.
    const bool sameGlyph = glyphId && m_glyphs->currentIdentity() == glyphId;
    m_glyphs->show(
        glyphId, [&]() -> QGraphicsItem* { return new Glyph(*next, m_env); }, Transition::opacity(),
        animation);
    if (sameGlyph) static_cast<Glyph*>(m_glyphs->current())->update(*next, animation);
    const Transition push =
        reduce || !next ? Transition::opacity() : Transition::push(captionEdge(*next));
    m_captions->show(
        captionId, [&]() -> QGraphicsItem* { return new Caption(*text, right); }, push, animation);
    // Without a next activity the last size stays. On entry there is no animation, so the blob
    // grows towards its new size from the start.
    if (next) m_full.set(blobSize(*next), animation);
    // Moves the activity away, so every use of next has to come before it.
    m_shown.set(std::move(next));
    invalidateLayout();
}

QRectF EdgeHUDView::layout() {
    const QRectF panel(0, 0, panelWidth, panelHeight);
    const auto& shown = m_shown.get();
    const bool right = isRightEdge();
    const bool reduce = m_env.reduceMotion();
    const double p = m_drawn.value();
    m_blob->setVisible(shown.has_value());
    m_captions->setVisible(shown.has_value());
    // The blob's rectangle and outline stay as last computed; shape() checks for a shown activity
    // before using them.
    if (!shown) return panel;

    const Attributes a = attributes(m_full.value(), p, right, reduce);
    // The blob stands on the panel's outer side, centred vertically; the caption 16 away.
    const double x = right ? panelWidth - a.blob.width() : 0;
    // Fully drawn at 66 x 204 on the right edge, the blob stands at (374, 48) and the caption's
    // inner edge at 358; on the left edge they are at (0, 48) and 82.
    m_blobRect = QRectF(QPointF(x, (panelHeight - a.blob.height()) / 2), a.blob);
    m_blobShape = {a.ear, 26, right ? EdgeBlobShape::Edge::trailing : EdgeBlobShape::Edge::leading};
    m_blob->setPos(m_blobRect.topLeft());
    m_blob->set(a.blob, m_blobShape);
    // In the blob's own coordinates, so the glyph stays in its middle while it grows.
    m_glyphs->setPos(a.blob.width() / 2, a.blob.height() / 2);
    m_glyphs->setOpacity(a.glyphOpacity);
    m_glyphs->setScale(a.glyphScale);
    const double captionX = right ? x - 16 : m_blobRect.right() + 16;
    m_captions->setPos(captionX + a.captionOffset, panelHeight / 2);
    if (auto* caption = static_cast<Caption*>(m_captions->current())) caption->setRightEdge(right);
    m_captions->setOpacity(a.captionOpacity);
    return panel;
}

// The area covered now: the blob's outline plus the caption's box with a margin of 4, or empty
// when nothing is shown. Mapping from the caption itself takes in its host's offset and any
// transition under way.
QPainterPath EdgeHUDView::shape() const {
    QPainterPath area;
    if (!m_shown.peek()) return area;
    area = m_blobShape.path(m_blobRect);
    if (const QGraphicsItem* caption = m_captions->current())
        area.addRect(caption->mapRectToItem(this, caption->boundingRect()).adjusted(-4, -4, 4, 4));
    return area;
}

} // namespace velmora
