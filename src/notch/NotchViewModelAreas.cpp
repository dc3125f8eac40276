// Hit areas around the notch, stepping aside for theater mode and full screen, and the
// reveal of a notch hidden like the menu bar.
#include "notch/NotchViewModel.h"

#include "core/AppSettings.h"

#include <algorithm>

namespace velmora {

namespace {

// Grows each edge outward; the null rectangle stays null.
Rect grown(const Rect& r, double left, double right, double down, double up) {
    if (r.isEmpty()) return r;
    // Y runs upward in these coordinates, so growing down lowers the origin while the height takes
    // both amounts. A 100 by 30 rectangle at (0, 0) grown by 10, 10, 2, 2 becomes 120 by 34 at
    // (-10, -2).
    return Rect(r.minX() - left, r.minY() - down, r.width() + left + right, r.height() + down + up);
}

Rect united(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    const double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace

double NotchViewModel::topFlare() const {
    if (isIsland()) return 0;
    return m_state.get() == State::open ? 14 : 6;
}

// Hangs from the top edge of the screen, centred. The flare counts once per side, and lift() is
// added to the height so that the gap above a floating island still belongs to it. A closed 200 by
// 32 body that is not an island gives 212 by 32.
Rect NotchViewModel::hitFrame() const {
    const Rect& screen = m_geometry.get().screenFrame;
    const Size body = bodySize();
    const double width = body.width + 2 * topFlare();
    const double height = body.height + lift();
    return Rect(screen.midX() - width / 2, screen.maxY() - height, width, height);
}

Rect NotchViewModel::hoverArea() const {
    return grown(hitFrame(), 10, 10, 2, 2);
}

// Starts 3 points below the top edge and ends 1 point above it, so a pointer pressed against the
// edge still falls inside.
Rect NotchViewModel::revealStrip() const {
    const Rect& screen = m_geometry.get().screenFrame;
    const double w = std::max(320.0, bodySize().width);
    return Rect(screen.midX() - w / 2, screen.maxY() - 3, w, 4);
}

Rect NotchViewModel::dragCatchZone() const {
    const Rect& screen = m_geometry.get().screenFrame;
    const double notchH = m_geometry.get().notchSize.height;
    return Rect(screen.midX() - 315, screen.maxY() - (notchH + 198), 630, notchH + 198);
}

// Theater mode makes a closed notch step aside, yet drags are still caught then; a notch that
// steps aside for full screen alone refuses them.
bool NotchViewModel::catchesFileDrags() const {
    return settings.shelfOpensOnDrag() && (!stepsAside() || settings.theaterMode());
}

Rect NotchViewModel::interactiveRect() const {
    if (!isVisible()) return Rect();
    Rect area = hitFrame();
    // The union is a bounding box, so the gap between body and bubble belongs to the area too.
    if (auto bubbles = bubbleArea()) area = united(area, *bubbles);
    return area;
}

bool NotchViewModel::watchesClosely(Point p) const {
    if (grown(hitFrame(), 100, 100, 70, 70).contains(p)) return true;
    if (auto bubbles = bubbleArea(); bubbles && grown(*bubbles, 40, 40, 40, 40).contains(p))
        return true;
    return m_isDraggingFiles.get() && dragCatchZone().contains(p);
}

std::optional<NotchViewModel::SideActivity> NotchViewModel::bubble(Point p) const {
    const std::vector<SideActivity> activities = bubbleActivities();
    const std::array<Rect, 2> rects = bubbleRects();
    // Slot i of the rectangles belongs to activity i. There are two rectangles even when fewer
    // activities exist, so the count comes from the shorter list.
    const std::size_t n = std::min(activities.size(), rects.size());
    for (std::size_t i = 0; i < n; ++i)
        if (grown(rects[i], 4, 4, 3, 3).contains(p)) return activities[i];
    return std::nullopt;
}

bool NotchViewModel::isHeadingForJoin(std::optional<SideActivity> b, Point p) const {
    // A bubble under the pointer settles the answer by itself; the body is tested when there is
    // none.
    if (b) return *b == SideActivity::meeting;
    const Rect frame = hitFrame();
    if (m_state.get() == State::closed) {
        const auto activity = notchActivity();
        if (activity && activity->is<Meeting>()) return frame.contains(p);
    }
    if (showsMeeting() && meetingIsJoinable()) {
        // Over the last 58 points of the body's right end: in the hit frame, not merely
        // anywhere to the right of that line.
        return frame.contains(p) && p.x > frame.maxX() - topFlare() - 58;
    }
    return false;
}

// A value means that full screen restrains the notch. Both "not in full screen" and the show
// setting come back as nullopt, so callers can test for presence alone.
std::optional<FullScreenBehavior> NotchViewModel::fullScreenBehavior() const {
    if (!m_isInFullScreen.get()) return std::nullopt;
    const FullScreenBehavior behavior = settings.fullScreenBehavior();
    if (behavior == FullScreenBehavior::show) return std::nullopt;
    return behavior;
}

// Theater mode is tested first and overrides the full-screen setting. The hide setting applies
// even to an open notch, while menuBar lets an open or revealed one stay. bodySize() and the
// content predicates depend on this answer, so it must not call them back.
bool NotchViewModel::stepsAside() const {
    if (settings.theaterMode()) return m_state.get() != State::open;
    const auto behavior = fullScreenBehavior();
    if (behavior == FullScreenBehavior::hide) return true;
    if (behavior == FullScreenBehavior::menuBar) {
        if (m_geometry.get().hasPhysicalNotch) return false;
        return !m_isRevealed.get() && m_state.get() != State::open;
    }
    return false;
}

void NotchViewModel::updateReveal(Point p) {
    if (fullScreenBehavior() != FullScreenBehavior::menuBar || m_geometry.get().hasPhysicalNotch)
        return;
    if (m_isRevealed.get()) {
        // The area that keeps the notch revealed is larger than the strip that reveals it, which
        // prevents flicker. The strip has to be part of it: a 200-point body gives a frame
        // reaching 130 points from the centre with its margin, while the strip reaches 160, so a
        // pointer at 150 would otherwise reveal and hide in turn.
        const Rect keep = grown(united(hitFrame(), revealStrip()), 24, 24, 24, 24);
        if (!keep.contains(p)) m_isRevealed.set(false);
        return;
    }
    if (revealStrip().contains(p)) m_isRevealed.set(true);
}

} // namespace velmora
