/*
 * Draws the time bar with its two labels and turns a press or drag into one seek on release. The
 * position is never stored: painting, the accessible value and the glide each work it out through
 * values() from the record, the clock and the drag fraction. While the record plays and nobody
 * drags, a wait that renews itself bumps a counter that draw() reads. A drag fraction overrides
 * the record from the press until the release hands it to the seek callback and clears it.
 */
#include "player/ProgressScrubber.h"

#include "ui/AccessibleItem.h"
#include "ui/ShownGuard.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

const TextStyle labelStyle{10, QFont::Medium, true};
const Animation dragSpring = Animation::spring(0.25, 0.825);

} // namespace

ProgressScrubber::ProgressScrubber(std::function<NowPlayingInfo()> info,
                                   std::function<QColor()> tint, std::function<void(double)> onSeek,
                                   PlayerTime time, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_info(std::move(info))
    , m_tint(std::move(tint))
    , m_onSeek(std::move(onSeek))
    , m_time(time) {
    setAcceptedMouseButtons(Qt::LeftButton);
    // Read as its two labels, the played share as its number.
    const auto shown = [this] {
        // The count is discarded; the read ties these values to the half-second refresh.
        m_refreshes.get();
        return values(m_info(), m_time.clock.now(), m_dragFraction.get());
    };
    AccessibleItem::declare(this, QAccessible::ProgressBar)
        .name(tr("Playback position"))
        .value([shown] {
            const Values v = shown();
            return format(v.shown) + QStringLiteral(", -") + format(v.remaining);
        })
        .range([shown] { return std::round(shown().fraction * 100); }, 0, 100, 1);
}

ProgressScrubber::Values ProgressScrubber::values(const NowPlayingInfo& info, const QDateTime& now,
                                                  std::optional<double> dragFraction) {
    double position = info.elapsed;
    // The record is a snapshot taken at its timestamp, so a playing one is run forward: 60 s
    // elapsed, stamped 4 s ago at rate 1.5, gives 66.
    if (info.isPlaying && info.timestamp.isValid())
        position += info.timestamp.secondsTo(PreciseDate(now)) * info.playbackRate;
    Values v;
    if (dragFraction) {
        v.fraction = *dragFraction;
    } else if (info.duration > 0) {
        // A position past the end holds at a full bar: 250 s of 200 gives 1. Without a positive
        // duration this branch is skipped and the fraction stays 0, so nothing divides by zero.
        const double p = std::isnan(position) || position < 0 ? 0 : position;
        v.fraction = std::min(p, info.duration) / info.duration;
    }
    const double duration = info.duration > 0 ? info.duration : 0;
    // Both labels follow from the fraction, so they move with a drag too: 0.25 of 200 s shows 50
    // and leaves 150.
    v.shown = v.fraction * duration;
    v.remaining = duration - v.shown;
    return v;
}

// Rounding comes before the split, so 59.5 becomes 60 and reads 1:00, never 0:60. Hours stay in
// the minutes: 3600 reads 60:00.
QString ProgressScrubber::format(double seconds) {
    const double s = std::isnan(seconds) || seconds < 0 ? 0 : seconds;
    const double rounded = std::round(s); // halves away from zero
    // Past what whole seconds can hold the labels show the largest they can.
    constexpr double limit = 9.2e18;
    // Converting a double beyond the integer's range is undefined in C++, so the limit is tested
    // before the cast; infinity ends here as well.
    const qint64 n = rounded >= limit ? std::numeric_limits<qint64>::max() : qint64(rounded);
    return QStringLiteral("%1:%2").arg(n / 60).arg(n % 60, 2, 10, QChar('0'));
}

double ProgressScrubber::height() const {
    return barHeight + 2 + lineHeight(labelStyle);
}

// Each wait fires once and books the next, so the chain ends at the first one that finds the item
// unseen.
void ProgressScrubber::scheduleRefresh() {
    m_refresh = m_time.scheduler.after(seconds(refreshInterval), [this] {
        // Unseen, the readout waits: its next paint reads the time afresh and runs it on.
        if (!isShownOnScreen(*this)) return;
        m_refreshes.set(m_refreshes.peek() + 1);
        scheduleRefresh();
    });
}

QRectF ProgressScrubber::layout() {
    // The timeline runs while playing and not dragging; otherwise only changes redraw.
    const bool runs = m_info().isPlaying && !m_dragFraction.get();
    // A pending wait is left alone; booking it anew on each layout would keep pushing the refresh
    // back.
    if (!runs)
        m_refresh.cancel();
    else if (!m_refresh.isPending())
        scheduleRefresh();
    return QRectF(0, 0, m_width.get(), height());
}

void ProgressScrubber::draw(QPainter& painter) {
    m_refreshes.get();
    const NowPlayingInfo info = m_info();
    // Takes up a chain that ended while unseen, since a repaint need not come with a new layout.
    if (info.isPlaying && !m_dragFraction.peek() && !m_refresh.isPending()) scheduleRefresh();
    const Values v = values(info, m_time.clock.now(), m_dragFraction.get());
    const double w = m_width.get();
    const double thickness = m_thickness.value();
    // Centred in the bar area, so the bar grows both ways and the labels stay put: 5 thick starts
    // at 3.5, 8 thick at 2.
    const QRectF track(0, (barHeight - thickness) / 2, w, thickness);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.18));
    painter.drawRoundedRect(track, thickness / 2, thickness / 2);
    if (v.fraction + m_playedOffset.value() > 0) {
        painter.setBrush(m_tint());
        QRectF played = track;
        // The sum can leave 0...1 while the offset is still moving.
        played.setWidth(std::clamp(v.fraction + m_playedOffset.value(), 0.0, 1.0) * w);
        painter.drawRoundedRect(played, std::min(thickness, played.width()) / 2, thickness / 2);
    }
    const double top = barHeight + 2;
    const QColor label = QColor::fromRgbF(1, 1, 1, 0.5);
    drawLine(painter, labelStyle, label, format(v.shown), 0, top, w / 2);
    drawLine(painter, labelStyle, label, QStringLiteral("-") + format(v.remaining), w / 2, top,
             w / 2, Qt::AlignRight);
}

void ProgressScrubber::dragTo(double x) {
    const double duration = m_info().duration;
    // Written as a negation so that a NaN duration is refused too. No drag begins then, and the
    // release finds nothing to report.
    if (!(duration > 0)) return;
    const double w = m_width.peek();
    double fraction = w > 0 ? x / w : 0;
    if (std::isnan(fraction)) fraction = 0;
    const bool starting = !m_dragFraction.peek();
    // Must be read before the drag fraction changes, because shownFraction() depends on it.
    const double before = shownFraction();
    m_dragFraction.set(std::clamp(fraction, 0.0, 1.0));
    // Only the first call of a drag starts the animations; later ones just move the fraction.
    if (!starting) return;
    m_thickness.set(8, dragSpring);
    glideFrom(before);
}

void ProgressScrubber::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Only the bar area takes the pointer, not the labels.
    if (event->pos().y() < 0 || event->pos().y() > barHeight) {
        event->ignore();
        return;
    }
    dragTo(event->pos().x());
    event->accept();
}

void ProgressScrubber::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    dragTo(event->pos().x());
}

void ProgressScrubber::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {
    // The last change decides, not where the release lands.
    const std::optional<double> fraction = m_dragFraction.peek();
    if (!fraction) return;
    const double before = shownFraction();
    // The seek comes before the fraction is cleared, so a record the callback updates at once is
    // already the one glideFrom() measures against.
    if (m_onSeek) m_onSeek(*fraction * m_info().duration);
    m_dragFraction.set(std::nullopt);
    m_thickness.set(5, dragSpring);
    glideFrom(before);
}

double ProgressScrubber::shownFraction() const {
    return values(m_info(), m_time.clock.now(), m_dragFraction.peek()).fraction +
           m_playedOffset.value();
}

// Call after the change, with the fraction drawn before it. From 0.2 to a press at 0.7 the offset
// starts at -0.5, so the bar still draws 0.2 and then springs to 0.7.
void ProgressScrubber::glideFrom(double before) {
    const double now = values(m_info(), m_time.clock.now(), m_dragFraction.peek()).fraction;
    m_playedOffset.set(before - now);
    m_playedOffset.set(0, dragSpring);
}

} // namespace velmora
