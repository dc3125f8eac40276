// State machine, pointer rules, greeting and the hosted setup.
#include "notch/NotchViewModel.h"

#include "core/AppSettings.h"
#include "platform/Haptics.h"
#include "shelf/ShelfStore.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

// A delay setting in seconds as whole milliseconds, truncated toward zero. A value that
// is not a finite positive number counts as no delay; one too large to count waits as
// long as the clock can express.
Duration delayFromSetting(double secondsValue) {
    // An infinite setting also gives zero, not the longest wait, because this test runs before the
    // cap below.
    if (!std::isfinite(secondsValue) || secondsValue <= 0) return Duration::zero();
    // For example 0.2999 s gives 299 ms, and 0.0004 s gives 0 ms.
    const double ms = std::trunc(secondsValue * 1000);
    // The integer division keeps the limit at 9,223,372,036,854 ms, which still fits 64 bits when
    // counted in nanoseconds.
    constexpr double limit =
        static_cast<double>(std::numeric_limits<std::int64_t>::max() / 1'000'000);
    // Must come before the cast below: converting a double too large for the integer type is
    // undefined.
    if (ms >= limit) return std::chrono::milliseconds(static_cast<std::int64_t>(limit));
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

} // namespace

// The references are copied out of `services`, so the bundle itself may go after construction; the
// services may not.
NotchViewModel::NotchViewModel(NotchGeometry geometry, const NotchServices& services,
                               Scheduler& scheduler, Clock& clock, Haptics& haptics)
    : settings(services.settings)
    , nowPlaying(services.nowPlaying)
    , lyrics(services.lyrics)
    , visualizer(services.visualizer)
    , audioOutputs(services.audioOutputs)
    , activities(services.activities)
    , calendar(services.calendar)
    , meetings(services.meetings)
    , agents(services.agents)
    , timer(services.timer)
    , shelf(services.shelf)
    , m_scheduler(scheduler)
    , m_clock(clock)
    , m_haptics(haptics)
    , m_geometry(std::move(geometry)) {}

NotchViewModel::~NotchViewModel() = default;

void NotchViewModel::setSetup(std::shared_ptr<SetupModel> model) {
    m_setup.mutate([&](std::shared_ptr<SetupModel>& value) { value = std::move(model); });
}

void NotchViewModel::playHaptic() {
    if (settings.hapticFeedback()) m_haptics.perform(HapticPattern::alignment);
}

// Both go together: a target left behind would make schedule() ignore the next request for that
// state.
void NotchViewModel::cancelPending() {
    m_pendingTask.cancel();
    m_pendingTarget.reset();
}

void NotchViewModel::setState(State next) {
    if (m_state.peek() == next) return;
    if (next == State::open) {
        playHaptic();
        // The page is set before the state, so whoever reacts to the opening already finds the
        // right one.
        if (!m_pageChosen) m_page.set(activePage());
        m_state.set(State::open);
        return;
    }
    if (m_setup.peek()) return; // the notch stays open while it hosts the setup
    m_pageChosen = false;
    m_state.set(State::closed);
}

void NotchViewModel::schedule(State target, Duration delay) {
    if (m_pendingTarget) {
        // The pointer rules ask again on every poll. With a 300 ms delay and polls at 0, 100 and
        // 200 ms, the change still comes at 300 ms; restarting would put it off for as long as the
        // polls go on.
        if (*m_pendingTarget == target) return; // the waiting change keeps its deadline
        m_pendingTask.cancel();
    }
    m_pendingTarget = target;
    // The task dies with the model (the handle cancels on destruction), so it never
    // finds the model gone.
    m_pendingTask = m_scheduler.after(delay, [this, target] {
        // Cleared before the state changes, so that a request made in response is not taken for a
        // repeat of this one.
        m_pendingTarget.reset();
        // Opened by hovering, the notch counts as visited and may close once the pointer leaves.
        if (target == State::open) m_pointerVisitedOpenNotch = true;
        setState(target);
    });
}

void NotchViewModel::open() {
    cancelPending();
    // Opened by a call, the notch waits for the pointer to come in once before leaving can close
    // it.
    m_pointerVisitedOpenNotch = false;
    setState(State::open);
}

void NotchViewModel::close() {
    cancelPending();
    m_closesOnRelease = false;
    setState(State::closed);
}

// Puts an open notch back to where open() leaves it: no change waits, and the pointer must come in
// again before leaving closes it.
void NotchViewModel::keepOpenWhileInUse() {
    if (m_state.peek() != State::open) return;
    cancelPending();
    m_pointerVisitedOpenNotch = false;
}

NotchViewModel::Page NotchViewModel::pageFor(SideActivity side) {
    switch (side) {
    case SideActivity::timer:
        return Page::timer;
    case SideActivity::meeting:
        return Page::calendar;
    case SideActivity::agents:
        return Page::agents;
    case SideActivity::shelf:
        return Page::shelf;
    }
    return Page::player;
}

void NotchViewModel::open(SideActivity side) {
    if (side == SideActivity::meeting && meetingIsJoinable()) {
        if (auto m = meeting()) {
            join(*m);
            return;
        }
    }
    aim(pageFor(side));
    open();
}

void NotchViewModel::pointerMoved(Point p, bool dragging, bool down) {
    if (dragging != m_isDraggingFiles.peek() && !m_showsDropChoiceDemo.get())
        m_isDraggingFiles.set(dragging);

    bool tryShelf = dragging;
    if (m_closesOnRelease) {
        if (dragging) {
            m_closesOnRelease = false; // a press that started a file drag does not close
        } else if (!down) {
            m_closesOnRelease = false;
            if (m_state.peek() == State::open) close();
        }
    }

    if (tryShelf && catchesFileDrags() && dragCatchZone().contains(p)) {
        cancelPending();
        showShelf();
        return;
    }

    if (m_state.get() == State::open) {
        const Rect grown = interactiveRect();
        // The negative inset adds 6 points on each side: with a right edge at 500, x = 505 is
        // inside. The empty check comes first, since growing an empty rectangle would make an area
        // that catches the pointer.
        const bool inside = !grown.isEmpty() && grown.insetBy(-6, -6).contains(p);
        if (inside) {
            m_pointerVisitedOpenNotch = true;
            cancelPending();
            return;
        }
        // A button held outside stops a waiting close, so the close delay starts afresh after the
        // release.
        if (down) {
            cancelPending();
            return;
        }
        if (m_pointerVisitedOpenNotch && !m_isComposing.get() && m_airDropsWaiting.get() <= 0 &&
            shelf.airDropCount() == 0 && !m_setup.get())
            schedule(State::closed, delayFromSetting(settings.closeDelay()));
        return;
    }

    updateReveal(p);
    const std::optional<SideActivity> b = bubble(p);
    if (isHeadingForJoin(b, p)) {
        cancelPending();
        return;
    }
    if (!settings.openOnHover()) {
        cancelPending();
        return;
    }
    if (stepsAside() && !settings.theaterMode()) {
        cancelPending();
        return;
    }
    if (!b && !hoverArea().contains(p)) {
        cancelPending();
        return;
    }
    // Runs on every poll while the opening waits, so moving from a bubble to the notch changes the
    // page but not the deadline.
    if (!bubbleActivities().empty()) aim(b ? pageFor(*b) : notchOwnPage());
    schedule(State::open, delayFromSetting(settings.hoverDelay()));
}

void NotchViewModel::greet() {
    if (stepsAside()) return;
    // Greeted at 0 s and again at 3 s, the first task finds 2 instead of its own 1 at 4.2 s and
    // does nothing; the second ends the greeting at 7.2 s.
    const int n = ++m_greeting;
    m_showsGreeting.set(true);
    std::weak_ptr<int> life = m_life;
    m_scheduler
        .after(seconds(greetingDuration),
               [this, life, n] {
                   // The lifetime is tested first, because reading m_greeting needs a living
                   // model.
                   if (life.expired() || m_greeting != n) return;
                   m_showsGreeting.set(false);
               })
        .detach();
}

void NotchViewModel::beginSetup(std::shared_ptr<SetupModel> model) {
    setSetup(std::move(model));
    m_page.set(Page::setup);
    // Set before open(), or setState() would replace the setup page with activePage().
    m_pageChosen = true;
    open();
}

void NotchViewModel::setIsInFullScreen(bool value) {
    if (!m_isInFullScreen.set(value)) return;
    m_isRevealed.set(false);
    if (value && settings.fullScreenBehavior() != FullScreenBehavior::show) {
        m_showsGreeting.set(false);
        if (m_state.peek() == State::open) close();
    }
}

} // namespace velmora
