#include "notchui/NotchViews.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
NotchViews::PageFactory& testPages() {
    static NotchViews::PageFactory factory;
    return factory;
}
} // namespace

void NotchViews::setPageFactoryForTesting(PageFactory factory) {
    testPages() = std::move(factory);
}

QGraphicsItem* NotchViews::makePage(NotchViewModel::Page page, const NotchViewContext& context) {
    if (testPages()) return testPages()(page, context);
    // One case per page; each page's view is added here when it exists.
    switch (page) {
    case NotchViewModel::Page::player:   // ExpandedPlayerView(model, artwork namespace)
    case NotchViewModel::Page::outputs:  // OutputPickerView(audioOutputs, close -> player)
    case NotchViewModel::Page::timer:    // TimerPageView(timer, settings, silence alarm)
    case NotchViewModel::Page::shelf:    // ShelfPageView(shelf, drop state, AirDrop status, ...)
    case NotchViewModel::Page::calendar: // CalendarPageView(calendar)
    case NotchViewModel::Page::agents:   // AgentsPageView(agents, model)
    case NotchViewModel::Page::setup:    // SetupView(model.setup()) when one is hosted
        return nullptr;
    }
    return nullptr;
}

std::optional<double> NotchViews::pageContainerHeight(NotchViewModel::Page page, int shelfCount) {
    if (page == NotchViewModel::Page::outputs) return 96;
    if (page != NotchViewModel::Page::shelf) return std::nullopt;
    if (shelfCount <= 0) return 104;
    const int rows = std::min((shelfCount + 5) / 6, 3);
    return rows * 76 + 32 + (rows - 1) * 8;
}

QGraphicsItem* NotchViews::makeClosedActivity(const TransientActivity&, const NotchViewContext&) {
    // The product card (when model.productCard() is present) or the transient activity
    // view (activity, notch height, isCentered, join -> model.join, stop alarm ->
    // model.silenceTimerAlarm() then timer.cancel()) go here.
    return nullptr;
}

QGraphicsItem* NotchViews::makeClosedReadout(ClosedReadout readout, const NotchViewContext&) {
    switch (readout) {
    case ClosedReadout::timer:   // TimerCompactView(timer, settings.timerStyle, notch height)
    case ClosedReadout::meeting: // MeetingCompactView(meeting, phase, notch height, join, dismiss)
    case ClosedReadout::agents:  // AgentWorkingView(working sessions, notch height)
    case ClosedReadout::livePlayer: // CompactPlayerView(model, artwork namespace)
    case ClosedReadout::shelfHint:  // ShelfHintView(item count, notch height, isCentered)
        return nullptr;
    }
    return nullptr;
}

QGraphicsItem* NotchViews::makeGreeting(const NotchViewContext&) {
    // GreetingView(settings.userName) goes here.
    return nullptr;
}

QGraphicsItem* NotchViews::makeGreetingGlow(std::function<NotchFrame()>, std::function<bool()>) {
    // RainbowGlow(shape, isOn) goes here.
    return nullptr;
}

QGraphicsItem* NotchViews::makeTimerOutline(std::function<NotchFrame()>, const NotchViewContext&) {
    // TimerOutline(timer, shape) goes here.
    return nullptr;
}

QGraphicsItem* NotchViews::makeActivityBadge(const TransientActivity&, const NotchViewContext&) {
    // ActivityBadge(activity, join, stop alarm) goes here.
    return nullptr;
}

QGraphicsItem* NotchViews::makeBubble(SideBubbleLayer&) {
    // TimerBubble(progress, bubble, content, minimal, mirrored, reduce motion, top, open).
    return nullptr;
}

QGraphicsItem* NotchViews::makeBubbleNeck(SideBubbleLayer&) {
    // TimerBubbleNeck(progress, bubble, notch height, reduce motion, top, fromIsland).
    return nullptr;
}

} // namespace velmora
