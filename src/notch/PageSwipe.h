// Turns the open notch's pages with a sideways two-finger swipe: one page per gesture.
#pragma once

#include <QPointF>
#include <QSizeF>

#include <functional>
#include <optional>

class QEvent;
class QGraphicsItem;
class QGraphicsView;

namespace velmora {

// Items marked with this keep sideways swipes that begin over them for themselves (the
// timer page's ruler, as "timerRuler"). The mark is the item's own: it goes away with the
// item, and a hidden item excludes nothing.
void keepsSidewaysSwipes(QGraphicsItem& item, const QString& name);
// Takes the mark away: swipes over the item turn the pages again.
void releasesSidewaysSwipes(QGraphicsItem& item);
// The name an item was marked with, or none.
std::optional<QString> sidewaysSwipeName(const QGraphicsItem& item);

class PageSwipe final {
public:
    enum class State { idle, tracking, ignoring, turned };
    enum class Phase { none, began, mayBegin, changed, ended, cancelled };

    // One input event, as the recogniser needs it.
    struct Event {
        enum class Kind { swipe, scroll, other };
        Kind kind = Kind::other;
        // A swipe's horizontal delta; a scroll's deltas in points.
        QPointF delta;
        // A trackpad gives precise deltas; a mouse wheel does not.
        bool hasPreciseDeltas = false;
        Phase phase = Phase::none;
        // Momentum scrolling after the fingers left the pad.
        Phase momentumPhase = Phase::none;
        // Natural scrolling: the deltas run opposite to the fingers.
        bool isDirectionInverted = false;
        // Where the event happened, in the view's coordinates (top-left origin).
        QPointF position;
        // Milliseconds, for telling gestures apart when the device gives no phases.
        quint64 timestamp = 0;
    };

    static constexpr double turnDistance = 46;
    static constexpr double dominance = 1.6;
    static constexpr double verticalGiveUp = 46;
    // Without phases, a pause this long ends one gesture; the next event begins another.
    static constexpr quint64 gestureGapMs = 150;

    // Whether a gesture beginning at a point (view coordinates) belongs to the views.
    std::function<bool(QPointF)> isExcluded;

    // Feeds one event; true when it was used for paging and must not reach the views.
    // `turn` gets +1 for the next page and -1 for the previous one.
    bool uses(const Event& event, const std::function<void(int)>& turn);

    // The event as the recogniser sees it; none for events it never uses.
    static std::optional<Event> from(const QEvent& event);
    // Whether a gesture beginning at `position` starts over an item marked with
    // keepsSidewaysSwipes().
    static bool startsOverExclusion(const QGraphicsView& view, QPointF position);

    State state() const { return m_state; }
    QSizeF travel() const { return m_travel; }

private:
    void begin(const Event& event);
    bool track(const Event& event, const std::function<void(int)>& turn);

    QSizeF m_travel;
    State m_state = State::idle;
    std::optional<quint64> m_lastScroll;
};

} // namespace velmora
