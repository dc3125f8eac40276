// The body's size and outline: closed around the housing and what it shows, open
// around the page.
#include "notch/NotchViewModel.h"

#include "agents/AgentMonitor.h"
#include "calendar/CalendarController.h"
#include "calendar/CalendarLayout.h"
#include "core/AppSettings.h"
#include "notch/SetupAccess.h"
#include "notch/SetupModel.h"
#include "shelf/ShelfStore.h"
#include "status/AudioOutputController.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Closed-activity sizes: the pill width on a display without a housing (a negative
// value means W + 68), and on a housing the extra width, minimum width and extra height.
struct ActivitySize {
    double pillWidth;
    double extraWidth;
    double minimumWidth;
    double extraHeight;
};

// bodySize() uses the first number on a display without a housing and the other three on one with
// it. For volume beside a 200-point housing the width is max(200 + 68, 250) = 268, and the height
// grows by 32.
ActivitySize sizeOf(const TransientActivity& activity) {
    // Just the sign matters: a negative width makes bodySize() take the notch's width plus 68.
    constexpr double besideNotch = -1;
    return std::visit(
        [&](const auto& value) -> ActivitySize {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, TransientActivity::Volume> ||
                          std::is_same_v<Case, TransientActivity::Brightness>)
                return {250, 68, 250, 32};
            else if constexpr (std::is_same_v<Case, TransientActivity::Silent>)
                return {besideNotch, 172, 250, 0};
            else if constexpr (std::is_same_v<Case, TransientActivity::Power> ||
                               std::is_same_v<Case, TransientActivity::Theater>)
                return {besideNotch, 116, 250, 0};
            else if constexpr (std::is_same_v<Case, AgentActivity>)
                return {400, 116, 400, 32};
            else if constexpr (std::is_same_v<Case, Meeting>)
                return {380, 116, 380, 52};
            else // media, focus, device connected, notice, finished timer
                return {340, 116, 250, 32};
        },
        activity.value);
}

// The setup page's content size: the setup's column, 40 points wider and 20 taller.
Size setupPageSize(const SetupModel& setup) {
    const QSizeF column = setup.columnSize(setup.access().canOpenSettings());
    return {column.width() + 40, column.height() + 20};
}

} // namespace

// Empty when the display has no ID or no design of its own; notchDesign() then uses the general
// setting.
std::optional<NotchDesign> NotchViewModel::ownDesignOverride() const {
    const auto& id = m_geometry.get().displayID;
    if (!id) return std::nullopt;
    return settings.displayDesignOverride(*id);
}

NotchDesign NotchViewModel::notchDesign() const {
    return ownDesignOverride().value_or(settings.notchDesign());
}

// Whether the body floats right now, which is narrower than having the island design. This calls
// bodySize(), so bodySize() and everything it uses must not call isIsland(), lift() or topFlare(),
// or the calls would never end; they go by notchDesign() instead.
bool NotchViewModel::isIsland() const {
    if (notchDesign() != NotchDesign::island) return false;
    if (m_state.get() == State::open) return true;
    const NotchGeometry& g = m_geometry.get();
    // A closed body the size of the notch is idle. Over a housing it then blends in and is no
    // island; without one it floats if this display has its own design.
    if (bodySize() != g.notchSize) return true;
    if (g.hasPhysicalNotch) return false;
    return ownDesignOverride().has_value();
}

double NotchViewModel::lift() const {
    if (!isIsland()) return 0;
    const double base = m_state.get() == State::open ? 6 : 4;
    // Without a housing the gap is half as large again: 9 points open and 6 closed, against 6 and
    // 4.
    return m_geometry.get().hasPhysicalNotch ? base : base * 1.5;
}

double NotchViewModel::bottomCornerRadius() const {
    const bool isOpen = m_state.get() == State::open;
    // Half the height makes the ends of a closed island round, up to 28: a height of 32 gives 16,
    // while 94 would give 47 and is cut to 28.
    if (isIsland()) return isOpen ? 34 : std::min(28.0, bodySize().height / 2);
    if (isOpen) return 28;
    return m_showsGreeting.get() ? 24 : 12;
}

double NotchViewModel::timerExtraHeight() const {
    const bool physical = m_geometry.get().hasPhysicalNotch;
    // In a restraining full screen the timer stays within the height of the housing, whatever its
    // style.
    if (fullScreenBehavior() && physical) return 0;
    switch (settings.timerStyle()) {
    case TimerStyle::ring:
        return 0;
    case TimerStyle::outline:
        return physical && notchDesign() == NotchDesign::notch ? 4 : 0;
    case TimerStyle::bar:
        return 16;
    }
    return 0;
}

double NotchViewModel::pageWidth() const {
    switch (m_page.get()) {
    case Page::player:
    case Page::outputs:
    case Page::timer:
    case Page::shelf:
        return 470;
    case Page::calendar:
        // The wide week layout needs granted access as well as week mode; pageHeight() tests the
        // same pair, and the two must stay in step.
        return calendar.access() == CalendarController::Access::granted &&
                       calendar.mode() == CalendarController::Mode::week
                   ? 680
                   : 540;
    case Page::agents:
        return agents.recent(m_clock.now()).size() >= 2 ? 640 : 520;
    case Page::setup:
        return m_setup.get() ? setupPageSize(*m_setup.get()).width : 440;
    }
    return 470;
}

double NotchViewModel::pageHeight() const {
    switch (m_page.get()) {
    case Page::player:
        return 128;
    case Page::outputs: {
        // Counts one row even without devices and stops growing at five. Three devices give 78 + 4
        // + 52 = 134; one gives 78, which is raised to 128.
        const double rows =
            std::clamp<double>(static_cast<double>(audioOutputs.devices().size()), 1, 5);
        return std::max(128.0, 26 * rows + 2 * (rows - 1) + 28 + 24);
    }
    case Page::timer:
        return 156;
    case Page::shelf: {
        const auto count = shelf.items().size();
        if (count == 0) return 128;
        // Six items fit in a row and the height stops at three rows. Seven items need two: 152 +
        // 32 + 8 + 24 = 216.
        const double rows = std::min<double>(std::ceil(static_cast<double>(count) / 6), 3);
        return 76 * rows + 32 + 8 * (rows - 1) + 24;
    }
    case Page::calendar:
        if (calendar.access() == CalendarController::Access::granted &&
            calendar.mode() == CalendarController::Mode::week)
            return weekHeight(calendar, m_clock.now()) + 42 + 24;
        return 204;
    case Page::agents:
        return agents.recent(m_clock.now()).isEmpty() ? 100 : 324;
    case Page::setup:
        return m_setup.get() ? setupPageSize(*m_setup.get()).height : 234;
    }
    return 128;
}

// The first matching case decides, so the order of the tests is the order of precedence. It must
// agree with what is drawn, because the hit areas and bubble positions are derived from this size.
Size NotchViewModel::bodySize() const {
    const NotchGeometry& g = m_geometry.get();
    const double w = g.notchSize.width, h = g.notchSize.height;
    const bool physical = g.hasPhysicalNotch;
    if (m_state.get() == State::open) {
        // The page lies below the notch's own height, with lyrics and activity added on top: a
        // 32-point notch with player and lyrics is 32 + 128 + 118 = 278 high.
        double height = h + pageHeight();
        if (showsLyricsPanel()) height += 118;
        if (openActivity()) height += 44;
        return {std::max(pageWidth(), w + 160), height};
    }
    if (m_showsGreeting.get()) return {std::max(w + 68, 250.0), physical ? h + 94 : 94};
    // A product card belongs to a device activity that closedActivity() also returns, so it has to
    // be tested first to get its larger size.
    if (productCard()) return {std::max(w + 116, 400.0), physical ? h + 112 : 112};
    if (const auto activity = closedActivity()) {
        const ActivitySize size = sizeOf(*activity);
        // Without a housing the activity is a pill of fixed width at least 36 high; with one it
        // grows out of the housing and keeps the housing's height on top.
        if (!physical) return {size.pillWidth < 0 ? w + 68 : size.pillWidth, std::max(36.0, h)};
        return {std::max(w + size.extraWidth, size.minimumWidth), h + size.extraHeight};
    }
    if (showsTimer()) return {w + 116, h + timerExtraHeight()};
    if (showsMeeting()) return {w + 116, h};
    if (agentsShowInNotch()) return {w + 116, h};
    // The lyric line is a special case of the live activity, so testing it later would give it the
    // smaller size.
    if (showsLyricLine()) {
        if (!physical) return {440, std::max(36.0, h)};
        return {std::max(w + 68, 320.0), h + 24};
    }
    if (showsLiveActivity() || showsShelfHint()) return {w + 68, h};
    // Idle is exactly the notch's size, which isIsland() relies on to recognise it.
    return {w, h};
}

bool NotchViewModel::isVisible() const {
    if (m_geometry.get().hasPhysicalNotch) return true;
    if (m_state.get() == State::open) return true;
    // Tested before theater mode and stepping aside, because notchActivity() has already dropped
    // what those modes do not allow. Moving it below them would hide the activities they let
    // through.
    if (notchActivity()) return true;
    if (settings.theaterMode()) return false;
    if (stepsAside()) return false;
    // A display with its own design keeps its notch even when idle; other displays without a
    // housing need something to show.
    if (ownDesignOverride()) return true;
    return showsLiveActivity() || m_showsGreeting.get() || timerIsActive() ||
           !workingAgents().isEmpty() || meeting().has_value() || showsShelfHint();
}

} // namespace velmora
