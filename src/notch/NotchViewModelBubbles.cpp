// Side activities and the bubbles beside the closed body.
#include "notch/NotchViewModel.h"

#include "agents/AgentMonitor.h"
#include "calendar/MeetingAlerts.h"
#include "core/AppSettings.h"
#include "shelf/ShelfStore.h"
#include "timer/TimerController.h"

#include <algorithm>

namespace velmora {

// Lists what is going on but has no place in the closed body itself. The order of the pushes is
// the priority, because bubbleActivities() keeps the first two.
std::vector<NotchViewModel::SideActivity> NotchViewModel::sideActivities() const {
    std::vector<SideActivity> result;
    if (m_state.get() != State::closed || closedActivity() || m_showsGreeting.get() || stepsAside())
        return result;
    if (timerIsActive() && !showsTimer()) result.push_back(SideActivity::timer);
    if (meeting() && !showsMeeting()) result.push_back(SideActivity::meeting);
    if (!workingAgents().isEmpty() && !agentsShowInNotch()) result.push_back(SideActivity::agents);
    // The shelf gets a bubble when something else occupies the body; otherwise showsShelfHint()
    // holds and the body shows it. Its page must also be enabled.
    if (!shelf.items().empty() && !showsShelfHint()) {
        const auto enabled = pages();
        if (std::find(enabled.begin(), enabled.end(), Page::shelf) != enabled.end())
            result.push_back(SideActivity::shelf);
    }
    return result;
}

std::vector<NotchViewModel::SideActivity> NotchViewModel::bubbleActivities() const {
    std::vector<SideActivity> all = sideActivities();
    // Two matches the fixed number of slots in bubbleSizes() and bubbleRects().
    if (all.size() > 2) all.resize(2);
    return all;
}

double NotchViewModel::timerRemaining() const {
    const TimerController::State& s = timer.state();
    // The remaining time is derived from the end moment in milliseconds and returned in seconds.
    // It is held at 0 because the clock can pass the end while the state is still Running.
    if (const auto* running = std::get_if<TimerController::Running>(&s))
        return std::max(0.0, static_cast<double>(m_clock.now().msecsTo(running->end)) / 1000);
    if (const auto* paused = std::get_if<TimerController::Paused>(&s)) return paused->remaining;
    return 0;
}

// Seconds since the first working session began; 0 without a session or a known start.
double NotchViewModel::agentElapsed() const {
    const auto working = workingAgents();
    if (working.isEmpty() || !working.front().workingSince) return 0;
    return static_cast<double>(working.front().workingSince->msecsTo(m_clock.now())) / 1000;
}

// Returns both sizes whatever the number of bubbles, so callers must go by bubbleActivities(). The
// first slot is a pill whose width follows its content, the second a square of the pill's height.
std::array<Size, 2> NotchViewModel::bubbleSizes() const {
    const double notchH = m_geometry.get().notchSize.height;
    const double h = notchDesign() == NotchDesign::island ? notchH : notchH - 6;
    const auto bubbles = bubbleActivities();
    // With no bubbles the timer stands in, merely to give the switch a value.
    const SideActivity first = bubbles.empty() ? SideActivity::timer : bubbles.front();
    double w = 80;
    switch (first) {
    case SideActivity::timer:
        w = timerRemaining() >= 3600 ? 98 : 80;
        break;
    case SideActivity::meeting:
        w = 80;
        break;
    case SideActivity::agents:
        // The width depends on the first session's time and on the number of sessions: two
        // sessions, the first at 4000 seconds, give 98 + 10 = 108.
        w = (agentElapsed() >= 3600 ? 98 : 80) + (workingAgents().size() >= 2 ? 10 : 0);
        break;
    case SideActivity::shelf:
        w = 62;
        break;
    }
    return {Size{w, h}, Size{h, h}};
}

// An index outside the current bubbles gives nullopt, as does a meeting that lacks its phase, so
// callers must handle an empty result even for a slot that was just counted.
std::optional<NotchViewModel::BubbleContent> NotchViewModel::bubbleContent(int index) const {
    const auto bubbles = bubbleActivities();
    if (index < 0 || static_cast<std::size_t>(index) >= bubbles.size()) return std::nullopt;
    std::optional<BubbleContent> content(std::in_place);
    switch (bubbles[static_cast<std::size_t>(index)]) {
    case SideActivity::timer:
        content->value.emplace<BubbleContent::Timer>(&timer);
        break;
    case SideActivity::meeting: {
        const auto m = meeting();
        const auto& phase = meetings.phase();
        if (!m || !phase) return std::nullopt;
        content->value.emplace<BubbleContent::MeetingCard>(*m, *phase);
        break;
    }
    case SideActivity::agents:
        content->value.emplace<BubbleContent::Agents>(workingAgents());
        break;
    case SideActivity::shelf:
        content->value.emplace<BubbleContent::Shelf>(static_cast<int>(shelf.items().size()));
        break;
    }
    return content;
}

std::array<Rect, 2> NotchViewModel::bubbleRects() const {
    const Rect& screen = m_geometry.get().screenFrame;
    const Size body = bodySize();
    // The plain body, without the flare and lift that hitFrame() adds.
    const Rect b(screen.midX() - body.width / 2, screen.maxY() - body.height, body.width,
                 body.height);
    // Outside the island design, bubbles are 6 points lower than the notch, so a gap of 3 centres
    // them: 3 + 26 + 3 fills a 32-point notch. An island's bubbles follow its own lift.
    const double gap = notchDesign() == NotchDesign::island ? lift() : 3;
    const std::array<Size, 2> sizes = bubbleSizes();
    std::array<Rect, 2> rects;
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const Size s = sizes[slot];
        // Slot 0 lies to the right of the body and slot 1 to the left, each 11 points away.
        const double x = slot == 0 ? b.maxX() + 11 : b.minX() - 11 - s.width;
        rects[slot] = Rect(x, b.maxY() - gap - s.height, s.width, s.height);
    }
    return rects;
}

std::optional<Rect> NotchViewModel::bubbleArea() const {
    const auto n = bubbleActivities().size();
    if (n == 0) return std::nullopt;
    const auto rects = bubbleRects();
    Rect area = rects[0];
    // Two bubbles sit on opposite sides, so their bounding box spans the body as well. A single
    // bubble leaves the area at the right-hand rectangle.
    if (n > 1) {
        const Rect& r = rects[1];
        const double x0 = std::min(area.minX(), r.minX()), y0 = std::min(area.minY(), r.minY());
        const double x1 = std::max(area.maxX(), r.maxX()), y1 = std::max(area.maxY(), r.maxY());
        area = Rect(x0, y0, x1 - x0, y1 - y0);
    }
    return area;
}

} // namespace velmora
