/*
 * Draws song lyrics in two forms: a single line showing the current words, and a scrolling list
 * inside a panel that can show a short message instead. A timeline turns the lyrics and the
 * playback info into a line index, waking once per coming date rather than polling. The views read
 * that index in layout(), where the single line swaps its text through a transition and the panel
 * hands the index to its list. The list measures its rows first, then places its accessible areas,
 * scrolls and fades from those frames. Both forms paint through a shared off-screen layer that
 * fades the edges.
 */
#include "player/LyricsViews.h"

#include "lyrics/LyricsSchedule.h"
#include "platform/Accessibility.h"
#include "ui/AccessibleItem.h"
#include "ui/TransitionHost.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace velmora {

namespace {

// Without an accessibility object, motion is not reduced.
bool reduces(const Accessibility* accessibility) {
    return accessibility && accessibility->reduceMotion();
}

// Fades the picture in `image` out towards two opposite edges: transparent at 0 and 1,
// opaque between `from` and `to` along the axis.
void fadeEdges(QImage& image, Qt::Orientation axis, double from, double to) {
    QPainter p(&image);
    // DestinationIn keeps the picture's colours and multiplies them by the gradient's alpha, so
    // black here means "keep" and is never seen.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const QPointF end =
        axis == Qt::Horizontal ? QPointF(image.width(), 0) : QPointF(0, image.height());
    QLinearGradient g(QPointF(0, 0), end);
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(from, Qt::black);
    g.setColorAt(to, Qt::black);
    g.setColorAt(1, Qt::transparent);
    p.fillRect(image.rect(), g);
}

// Draws `paint` through an edge fade, into an image as large as `rect` on the device.
template <class Paint>
void drawFaded(QPainter& painter, const QRectF& rect, Qt::Orientation axis, double from, double to,
               Paint paint) {
    // The layer is sized in device pixels to stay sharp on scaled screens: a 200 by 16 rect at
    // scale 2 gets a 400 by 32 image. The scale never drops below 1.
    const double scale = std::max(1.0, painter.deviceTransform().m11());
    QImage layer((rect.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // An empty rect gives a null image, on which no painter can work, so nothing is drawn.
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    {
        // This painter lives in its own block because it must end before fadeEdges opens another
        // one on the same image.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // Puts the rect's top left corner at the image's origin, so `paint` can use the item's own
        // coordinates.
        p.translate(-rect.topLeft());
        paint(p);
    }
    fadeEdges(layer, axis, from, to);
    painter.drawImage(rect, layer);
}

} // namespace

// The placeholder stands in for a missing index, one outside the lines, and a line with empty
// text, so the result can be shown as it is.
QString lyricLineText(const Lyrics& lyrics, std::optional<int> index) {
    if (!index || *index < 0 || *index >= int(lyrics.lines.size())) return lyricPlaceholder;
    const QString& text = lyrics.lines[std::size_t(*index)].text;
    return text.isEmpty() ? lyricPlaceholder : text;
}

// --- timeline

void LyricsTimeline::set(const Lyrics& lyrics, const NowPlayingInfo& info) {
    // Callers may pass the same values on every layout. Returning here keeps the wait already
    // running and leaves the index untouched.
    if (m_inputs && m_inputs->first == lyrics && m_inputs->second == info) return;
    m_inputs = std::pair(lyrics, info);
    std::vector<double> times;
    for (const Lyrics::Line& line : lyrics.lines)
        times.push_back(line.time);
    m_dates = LyricsSchedule{times, info}.entries(m_time.clock.now());
    // The first date is now: draw at once, then wait for the others.
    const QDateTime first = m_dates.front();
    m_dates.erase(m_dates.begin());
    redraw(first);
    scheduleNext();
}

// Looks the line up at the scheduled date instead of the clock's present time, so a timer that
// fires slightly early or late still lands on the intended line. Needs m_inputs to be set.
void LyricsTimeline::redraw(const QDateTime& date) {
    m_index.set(m_inputs->first.lineIndex(m_inputs->second, date));
}

// Waits for the front date alone; its callback then arranges the following one, until the dates
// run out. Cancelling first keeps a wait for earlier inputs from running beside the new one.
void LyricsTimeline::scheduleNext() {
    m_next.cancel();
    if (m_dates.empty()) return;
    const QDateTime date = m_dates.front();
    // A date already past gives a negative difference, which becomes 0 and so is handled without
    // delay. One 1500 ms ahead waits 1.5 s.
    const double wait = std::max<qint64>(0, m_time.clock.now().msecsTo(date)) / 1000.0;
    m_next = m_time.scheduler.after(seconds(wait), [this, date] {
        // The date must leave the queue before scheduleNext() runs, or the same date would be
        // scheduled again with no wait, over and over.
        m_dates.erase(m_dates.begin());
        redraw(date);
        scheduleNext();
    });
}

// --- the single line

const TextStyle LyricLineView::style{12, QFont::DemiBold};

namespace {

// One line of lyrics text, centred, shrinking to 88 % before it is cut short, both ends
// faded.
class LineText final : public ObservedItem {
public:
    // The text is fixed for the item's life, so a line on its way out keeps its own words. The
    // size is held by reference and must outlive the item.
    LineText(QString text, const Observable<QSizeF>& size, QGraphicsItem* parent)
        : ObservedItem(parent)
        , m_text(std::move(text))
        , m_size(size) {}

protected:
    QRectF layout() override { return QRectF(QPointF(), m_size.get()); }
    void draw(QPainter& painter) override {
        const QRectF frame = boundingRect();
        drawFaded(painter, frame, Qt::Horizontal, 0.06, 0.94, [&](QPainter& p) {
            TextStyle style = LyricLineView::style;
            const double natural = style.width(m_text);
            // Text 220 wide in a frame of 200 is scaled by 200 / 220, about 0.91, taking size 12
            // to about 10.9. For longer text minimumScale is the floor, and drawLine gets the
            // frame's width as its limit.
            if (natural > frame.width() && natural > 0)
                style.size *= std::max(LyricLineView::minimumScale, frame.width() / natural);
            const double top = (frame.height() - lineHeight(style)) / 2;
            drawLine(p, style, QColor::fromRgbF(1, 1, 1, 0.92), m_text, 0, top, frame.width(),
                     Qt::AlignHCenter);
        });
    }

private:
    QString m_text;
    const Observable<QSizeF>& m_size;
};

} // namespace

LyricLineView::LyricLineView(const Accessibility* accessibility, PlayerTime time,
                             QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_accessibility(accessibility)
    , m_timeline(time)
    , m_host(new TransitionHost(this)) {
    AccessibleItem::declare(this, QAccessible::StaticText)
        .name([this] { return text(); })
        .ignoresChildren();
}

LyricLineView::~LyricLineView() = default;

void LyricLineView::set(const Lyrics& lyrics, const NowPlayingInfo& info) {
    // The lyrics are stored before the timeline moves, so an index worked out for the new lyrics
    // is not looked up in the old ones.
    m_lyrics = lyrics;
    m_timeline.set(lyrics, info);
}

QString LyricLineView::text() const {
    return m_lyrics ? lyricLineText(*m_lyrics, m_timeline.index()) : lyricPlaceholder;
}

QRectF LyricLineView::layout() {
    const std::optional<int> index = m_timeline.index();
    const bool reduceMotion = reduces(m_accessibility);
    const Transition transition =
        reduceMotion ? Transition::opacity() : Transition::push(Edge::Bottom);
    // The first line appears without animation; later ones are pushed in from the bottom, or
    // cross-faded when motion is reduced.
    const std::optional<Animation> animation =
        !m_shown ? std::nullopt
                 : std::optional(reduceMotion ? Animation::easeInOut(0.2)
                                              : Animation::spring(0.35, 1.0));
    m_shown = true;
    // A change of line replaces the text rather than changing it.
    const QString text = m_lyrics ? lyricLineText(*m_lyrics, index) : lyricPlaceholder;
    // The key is the line's index, with -1 for no line, so two neighbouring lines with the same
    // words still count as different.
    m_host->show(
        QString::number(index.value_or(-1)), [&] { return new LineText(text, m_size, nullptr); },
        transition, animation);
    const QSizeF size = m_size.get();
    // Keeps lines that are being pushed in or out from showing beyond the frame.
    setFlag(ItemClipsChildrenToShape);
    return QRectF(QPointF(), size);
}

// --- the list

struct LyricsList::Row {
    QString text;
    double time = 0;
    QRectF frame; // in the content
    // Starts at the value opacityFor() gives while no line is current.
    AnimatedValue<double> opacity{0.7};
};

LyricsList::LyricsList(Lyrics lyrics, std::function<void(double)> onSeek, double fontSize,
                       Qt::Alignment alignment, const Accessibility* accessibility,
                       QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_lyrics(std::move(lyrics))
    , m_onSeek(std::move(onSeek))
    , m_fontSize(fontSize)
    , m_centred(alignment & Qt::AlignHCenter)
    , m_accessibility(accessibility) {
    for (const Lyrics::Line& line : m_lyrics.lines) {
        auto row = std::make_unique<Row>();
        // An empty line gets the placeholder, so it still has a height, a name for screen readers
        // and a place to press.
        row->text = line.text.isEmpty() ? lyricPlaceholder : line.text;
        row->time = line.time;
        m_rows.push_back(std::move(row));
    }
    setAcceptedMouseButtons(Qt::LeftButton);
    setFlag(ItemClipsToShape);
    // A list of its lines; the sung one is selected, and a line of synced lyrics seeks
    // there when pressed.
    AccessibleItem::declare(this, QAccessible::List).name(tr("Lyrics"));
    // Area k belongs to row k; placeAreas() and the callbacks below rely on the two sharing that
    // index.
    AccessibleArea::keep(this, m_areas, int(m_rows.size()), [this](AccessibleArea& area, int k) {
        auto& item = AccessibleItem::declare(&area, QAccessible::ListItem)
                         .name(m_rows[std::size_t(k)]->text)
                         .selected([this, k] { return m_current.get() == k; });
        if (m_onSeek)
            item.onPress([this, k] {
                if (m_onSeek) m_onSeek(m_rows[std::size_t(k)]->time);
            });
    });
    // Comes after the rows and areas exist, since it gives both their frames.
    measure();
}

LyricsList::~LyricsList() = default;

// With no current line the rows share a middling opacity; once one is sung it stands out and the
// others recede.
double LyricsList::opacityFor(bool isCurrent, bool anyCurrent) {
    if (!anyCurrent) return 0.7;
    return isCurrent ? 1.0 : 0.32;
}

static QFont rowFont(double size) {
    return TextStyle{size, QFont::DemiBold}.font();
}

void LyricsList::measure() {
    const QFont font = rowFont(m_fontSize);
    const QFontMetricsF metrics(font);
    const double margin = m_fontSize * 2.6;
    const double spacing = m_fontSize * 0.45;
    double y = margin;
    for (auto& row : m_rows) {
        // The huge height lets the text wrap freely. Font and wrap flag have to match those in
        // draw(), or the rows would not fit their text.
        const QRectF bounds =
            metrics.boundingRect(QRectF(0, 0, m_size.width(), 1e6), Qt::TextWordWrap, row->text);
        row->frame = QRectF(0, y, m_size.width(), std::ceil(bounds.height()));
        y += row->frame.height() + spacing;
    }
    // Takes back the spacing added after the last row, which has no neighbour below.
    if (!m_rows.empty()) y -= spacing;
    m_contentHeight = y + margin;
    placeAreas();
}

void LyricsList::placeAreas() {
    // Lines scrolled out of the list stay readable, with no room on screen (nor in the
    // bounds of the blocks that hold the list).
    const double offset = m_offset.target();
    const QRectF shown(QPointF(), m_size);
    for (std::size_t k = 0; k < m_areas.size() && k < m_rows.size(); ++k)
        m_areas[k]->setRect(m_rows[k]->frame.translated(0, -offset).intersected(shown));
}

void LyricsList::setSize(QSizeF size) {
    if (size == m_size) return;
    m_size = size;
    measure();
    invalidateLayout();
    // New row frames make the old offset meaningless, so the current line is centred again,
    // without animation.
    if (const auto k = m_current.peek()) scrollTo(*k, false);
}

QRectF LyricsList::rowFrame(int k) const {
    return m_rows.at(std::size_t(k))->frame;
}

double LyricsList::rowOpacity(int k) const {
    return m_rows.at(std::size_t(k))->opacity.value();
}

// Zero when the content fits, which pins the list to its top.
double LyricsList::maxOffset() const {
    return std::max(0.0, m_contentHeight - m_size.height());
}

void LyricsList::scrollTo(int k, bool animated) {
    if (k < 0 || k >= int(m_rows.size())) return;
    const QRectF frame = m_rows[std::size_t(k)]->frame;
    // Centres the row as far as the ends allow. With a height of 106 and content of 300, a row
    // centred at 120 gives 67, one at 30 gives 0 and one at 280 stops at 194.
    const double target = std::clamp(frame.center().y() - m_size.height() / 2, 0.0, maxOffset());
    m_offset.set(target, animated ? std::optional(Animation::spring(0.45, 1.0)) : std::nullopt);
    placeAreas();
}

void LyricsList::setCurrent(std::optional<int> current) {
    const bool first = !m_hasAppeared;
    m_hasAppeared = true;
    // An unchanged line does nothing, so repeated layouts do not undo the user's own scrolling.
    // The first call always goes on, even without a line, to set the opacities.
    if (!first && current == m_current.peek()) return;
    m_current.set(current);
    const bool any = current.has_value();
    for (std::size_t k = 0; k < m_rows.size(); ++k) {
        const double target = opacityFor(current && *current == int(k), any);
        m_rows[k]->opacity.set(target,
                               first ? std::nullopt : std::optional(Animation::easeOut(0.25)));
    }
    // On appearing the list jumps to the sung line; later changes scroll to it.
    if (current) scrollTo(*current, !first && !reduces(m_accessibility));
}

QRectF LyricsList::layout() {
    return QRectF(QPointF(), m_size);
}

void LyricsList::draw(QPainter& painter) {
    const QRectF frame = boundingRect();
    const double offset = m_offset.value();
    std::vector<double> opacities;
    for (const auto& row : m_rows)
        opacities.push_back(row->opacity.value());
    // The top and bottom quarters fade: in a list 106 high, rows are at full strength from 26.5 to
    // 79.5.
    drawFaded(painter, frame, Qt::Vertical, 0.25, 0.75, [&](QPainter& p) {
        p.setFont(rowFont(m_fontSize));
        const int flags = Qt::TextWordWrap | (m_centred ? Qt::AlignHCenter : Qt::AlignLeft);
        for (std::size_t k = 0; k < m_rows.size(); ++k) {
            const QRectF r = m_rows[k]->frame.translated(0, -offset);
            if (r.bottom() < 0 || r.top() > frame.height()) continue;
            p.setPen(QColor::fromRgbF(1, 1, 1, std::clamp(opacities[k], 0.0, 1.0)));
            p.drawText(r, flags, m_rows[k]->text);
        }
    });
}

void LyricsList::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    m_pressedRow.reset();
    // Uses the animated offset, so a press during a scroll hits the row seen under the pointer. A
    // press in the gap between rows picks none.
    const double y = event->pos().y() + m_offset.value();
    for (std::size_t k = 0; k < m_rows.size(); ++k)
        if (m_rows[k]->frame.top() <= y && y < m_rows[k]->frame.bottom()) m_pressedRow = int(k);
    // Accepting the press makes this item the mouse grabber, which brings it the matching release.
    event->accept();
}

void LyricsList::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {
    // A tap seeks to the line's own start, not the lead-adjusted one.
    if (m_pressedRow && m_onSeek) m_onSeek(m_rows[std::size_t(*m_pressedRow)]->time);
    m_pressedRow.reset();
}

void LyricsList::wheelEvent(QGraphicsSceneWheelEvent* event) {
    if (event->orientation() != Qt::Vertical) return;
    // Steps from the scroll's destination, so quick turns add up. A usual wheel notch of 120 moves
    // the list by 30, and turning up lowers the offset.
    m_offset.set(std::clamp(m_offset.target() - event->delta() / 4.0, 0.0, maxOffset()));
    placeAreas();
    update();
}

// --- the panel

LyricsPanelContent lyricsPanelContent(const LyricsController::State& state) {
    using Kind = LyricsPanelContent::Kind;
    if (const auto* loaded = std::get_if<LyricsController::Loaded>(&state)) {
        // Instrumental is tested first, so such a track shows the message whatever its lines or
        // sync flag say.
        if (loaded->lyrics.isInstrumental)
            return {Kind::message, QObject::tr("Instrumental"), QStringLiteral("music.note")};
        return {loaded->lyrics.isSynced ? Kind::syncedList : Kind::plainList, {}, {}};
    }
    if (std::holds_alternative<LyricsController::Loading>(state))
        return {Kind::message, QObject::tr("Looking for lyrics\u2026"),
                QStringLiteral("magnifyingglass")};
    if (std::holds_alternative<LyricsController::Unavailable>(state))
        return {Kind::message, QObject::tr("No lyrics for this track"),
                QStringLiteral("text.badge.xmark")};
    if (std::holds_alternative<LyricsController::Failed>(state))
        return {Kind::message, QObject::tr("Lyrics couldn't be loaded"),
                QStringLiteral("wifi.exclamationmark")};
    return {};
}

LyricsPanelView::LyricsPanelView(std::function<LyricsController::State()> state,
                                 std::function<std::optional<NowPlayingInfo>()> info,
                                 std::function<void(double)> onSeek, double fontSize,
                                 Qt::Alignment alignment, const Accessibility* accessibility,
                                 PlayerTime time, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_state(std::move(state))
    , m_info(std::move(info))
    , m_onSeek(std::move(onSeek))
    , m_fontSize(fontSize)
    , m_alignment(alignment)
    , m_accessibility(accessibility)
    , m_timeline(time)
    , m_messageArea(new AccessibleArea(this)) {
    AccessibleItem::declare(m_messageArea, QAccessible::StaticText).name([this] {
        return m_content.text;
    });
    m_messageArea->setVisible(false);
}

LyricsPanelView::~LyricsPanelView() = default;

// Brings the list, the message and the timeline in line with the current state. The list is kept
// while its lyrics stay equal, which preserves its scroll position and running fades; other
// lyrics, or a state without any, discard it.
QRectF LyricsPanelView::layout() {
    const LyricsController::State state = m_state();
    const std::optional<NowPlayingInfo> info = m_info();
    const QSizeF size = m_size.get();
    m_content = lyricsPanelContent(state);
    using Kind = LyricsPanelContent::Kind;
    const bool listed = m_content.kind == Kind::syncedList || m_content.kind == Kind::plainList;
    // Points into the local copy of the state, so it is valid during this call alone; the list and
    // m_listed take copies.
    const Lyrics* lyrics = listed ? &std::get<LyricsController::Loaded>(state).lyrics : nullptr;
    if (!lyrics || m_listed != *lyrics) {
        discard(m_list);
        m_list = nullptr;
        m_listed.reset();
    }
    if (lyrics && !m_list) {
        const bool synced = m_content.kind == Kind::syncedList;
        // Plain lyrics get an empty seek action, which leaves their lines without a press action.
        m_list = new LyricsList(*lyrics, synced ? m_onSeek : std::function<void(double)>(),
                                m_fontSize, m_alignment, m_accessibility, this);
        m_listed = *lyrics;
    }
    if (m_list) {
        // The size goes first, because setCurrent() scrolls using the measured rows and the list's
        // height.
        m_list->setSize(size);
        std::optional<int> current;
        // Plain lyrics, or missing playback info, leave no current line, so the list shows its
        // rows evenly and does not scroll.
        if (m_content.kind == Kind::syncedList && info) {
            m_timeline.set(*lyrics, *info);
            current = m_timeline.index();
        }
        m_list->setCurrent(current);
    }
    m_messageArea->setRect(QRectF(QPointF(), size));
    m_messageArea->setVisible(m_content.kind == Kind::message);
    AccessibleItem::of(m_messageArea)->announceChanges();
    return QRectF(QPointF(), size);
}

void LyricsPanelView::draw(QPainter& painter) {
    // The list is a child item that paints itself, so only messages are drawn here.
    if (m_content.kind != LyricsPanelContent::Kind::message) return;
    // The symbol and the text side by side, centred in the whole panel.
    const TextStyle style{m_fontSize - 1, QFont::Medium};
    const QColor color = QColor::fromRgbF(1, 1, 1, 0.4);
    const double symbolWidth = style.size * 1.3;
    const double gap = 6;
    // Leaves room for the symbol and gap. At font size 13 in a panel 200 wide, the style is 12,
    // the symbol 15.6 and the text at most 178.4. Text 80 wide makes a total of 101.6, so the
    // symbol starts at 49.2 and the text at 70.8.
    const double textWidth =
        std::min(style.width(m_content.text), boundingRect().width() - symbolWidth - gap);
    const double total = symbolWidth + gap + textWidth;
    const QRectF frame = boundingRect();
    const double left = frame.center().x() - total / 2;
    Symbols::shared().draw(painter, m_content.symbol,
                           QPointF(left + symbolWidth / 2, frame.center().y()),
                           SymbolStyle(style.size, QFont::Medium, color));
    drawLine(painter, style, color, m_content.text, left + symbolWidth + gap,
             frame.center().y() - lineHeight(style) / 2, textWidth);
}

} // namespace velmora
