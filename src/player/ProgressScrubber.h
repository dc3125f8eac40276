// The time bar of the full player: the position of a now-playing record running on in
// real time, the elapsed and the remaining time below it, and press-or-drag to pick a new
// position, reported once on release.
#pragma once

#include "nowplaying/NowPlayingInfo.h"
#include "player/PlayerComponents.h"

#include <QColor>

#include <functional>
#include <optional>

namespace velmora {

class ProgressScrubber final : public ObservedItem {
public:
    ProgressScrubber(std::function<NowPlayingInfo()> info, std::function<QColor()> tint,
                     std::function<void(double)> onSeek, PlayerTime time,
                     QGraphicsItem* parent = nullptr);

    // What the bar and the labels show at `now`.
    struct Values {
        double fraction = 0;
        double shown = 0;     // seconds, left label
        double remaining = 0; // seconds, right label after "-"
        bool operator==(const Values&) const = default;
    };
    static Values values(const NowPlayingInfo& info, const QDateTime& now,
                         std::optional<double> dragFraction);
    // Seconds as minutes-colon-seconds ("%d:%02d"), rounded half away from zero; a
    // negative or non-number value is 0, one too large for whole seconds the largest.
    static QString format(double seconds);

    static constexpr double barHeight = 12;
    static constexpr double refreshInterval = 0.5;

    void setWidth(double width) { m_width.set(width); }
    std::optional<double> dragFraction() const { return m_dragFraction.get(); }
    // Whether the half-second refresh is scheduled; it runs while playing, not dragging and
    // seen (an unseen readout takes it up again when it is next painted).
    bool isRefreshing() const { return m_refresh.isPending(); }
    double height() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void dragTo(double x);
    void scheduleRefresh();
    // The played fraction on screen now, and the glide from it to the value shown now.
    double shownFraction() const;
    void glideFrom(double before);

    std::function<NowPlayingInfo()> m_info;
    std::function<QColor()> m_tint;
    std::function<void(double)> m_onSeek;
    PlayerTime m_time;
    Observable<double> m_width{200};
    Observable<std::optional<double>> m_dragFraction;
    Observable<quint64> m_refreshes{0};
    AnimatedValue<double> m_thickness{5};
    // How far the drawn played part still is from the value it shows: set to the jump
    // at a drag's start or end, it springs back to 0, so the played part moves to the
    // press point and back to the record's position instead of cutting there.
    AnimatedValue<double> m_playedOffset{0};
    ScheduledTask m_refresh;
};

} // namespace velmora
