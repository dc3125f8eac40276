// Pages: which are enabled, which the notch opens on, and turning between them.
#include "notch/NotchViewModel.h"

#include "agents/AgentMonitor.h"
#include "core/AppSettings.h"
#include "activity/ActivityCenter.h"
#include "nowplaying/NowPlayingController.h"
#include "shelf/ShelfStore.h"
#include "core/TimerAlarm.h"
#include "timer/TimerController.h"

#include <algorithm>

namespace velmora {

namespace {

bool contains(const std::vector<NotchPage>& pages, NotchPage page) {
    return std::find(pages.begin(), pages.end(), page) != pages.end();
}

std::optional<std::size_t> position(const std::vector<NotchPage>& pages, NotchPage page) {
    auto it = std::find(pages.begin(), pages.end(), page);
    if (it == pages.end()) return std::nullopt;
    return static_cast<std::size_t>(it - pages.begin());
}

} // namespace

// Follows the user's page order and drops what is disabled. Outputs and setup are never listed:
// they are shown without being part of the row that turnPage() walks through.
std::vector<NotchViewModel::Page> NotchViewModel::pages() const {
    std::vector<Page> result;
    for (Page page : settings.pageOrder()) {
        bool keep = false;
        switch (page) {
        case Page::player:
            keep = true;
            break;
        case Page::timer:
            keep = settings.timerPage();
            break;
        case Page::shelf:
            keep = settings.shelfPage();
            break;
        case Page::calendar:
            keep = settings.calendarPage();
            break;
        case Page::agents:
            // Enabling the agents page is not enough; an agent must be connected or have a recent
            // session.
            keep = settings.agentsPage() &&
                   (!agents.connected.get().empty() || !agents.recent(m_clock.now()).isEmpty());
            break;
        case Page::outputs:
        case Page::setup:
            keep = false;
            break;
        }
        if (keep) result.push_back(page);
    }
    return result;
}

// Picks the page by urgency, the first match winning: setup, finished timer, active timer without
// playback, meeting, agents, awaited shelf, then the player.
NotchViewModel::Page NotchViewModel::activePage() const {
    if (m_setup.get()) return Page::setup;
    const TimerController::State& timerState = timer.state();
    if (std::holds_alternative<TimerController::Finished>(timerState) && settings.timerPage())
        return Page::timer;
    const auto& info = nowPlaying.info();
    const bool playing = info && info->isPlaying;
    // A running or paused timer gives way to music that is playing, unlike the finished timer
    // above.
    if (timerIsActive() && !playing && settings.timerPage()) return Page::timer;
    const std::vector<Page> enabled = pages();
    if (meeting() && contains(enabled, Page::calendar)) return Page::calendar;
    if (contains(enabled, Page::agents) && !stepsAside()) {
        const auto& sessions = agents.sessions.get();
        // A session waiting for the user outranks playing music; sessions that are merely working
        // do not.
        const bool waiting = std::any_of(sessions.begin(), sessions.end(),
                                         [](const auto& entry) { return entry.second.waitingFor; });
        if (waiting) return Page::agents;
        if (!playing && !workingAgents().isEmpty()) return Page::agents;
    }
    // Items alone do not bring up the shelf; it must also be awaited, a mark that go() clears when
    // the user moves to another page.
    if (shelf.isAwaited() && !shelf.items().empty() && contains(enabled, Page::shelf))
        return Page::shelf;
    return Page::player;
}

// The page that matches what the closed body shows. The three conditions exclude one another, and
// playing media fails them all, which leaves the player. A page that is not enabled also falls
// back to the player.
NotchViewModel::Page NotchViewModel::notchOwnPage() const {
    Page candidate = Page::player;
    if (showsMeeting())
        candidate = Page::calendar;
    else if (m_state.get() == State::closed && !workingAgents().isEmpty() && !showsLiveActivity() &&
             !showsTimer())
        candidate = Page::agents;
    else if (showsTimer())
        candidate = Page::timer;
    return contains(pages(), candidate) ? candidate : Page::player;
}

// Outputs has no place in pages(), so it counts as the player when a position is needed.
NotchViewModel::Page NotchViewModel::pageForDots() const {
    const Page current = m_page.get();
    return current == Page::outputs ? Page::player : current;
}

// Sets the page directly, without the direction and haptic of go(). A disabled target becomes the
// first enabled page, or the player when there is none.
void NotchViewModel::aim(Page target) {
    const std::vector<Page> enabled = pages();
    Page chosen = target;
    if (!contains(enabled, target)) chosen = enabled.empty() ? Page::player : enabled.front();
    m_page.set(chosen);
    m_pageChosen = true;
}

void NotchViewModel::go(Page target) {
    if (m_page.peek() == target) return;
    if (target != Page::shelf) shelf.setIsAwaited(false);
    const std::vector<Page> enabled = pages();
    // A page missing from the list counts as the first. Going from index 2 to index 0 moves back;
    // equal indices count as onward.
    const std::size_t from = position(enabled, pageForDots()).value_or(0);
    const std::size_t to = position(enabled, target).value_or(0);
    m_pageMovesOnward.set(to >= from);
    playHaptic();
    std::weak_ptr<int> life = m_life;
    // The page is set through the scheduler with no delay, after the direction, so whoever reacts
    // to the new page finds the direction already in place.
    m_scheduler
        .after(Duration::zero(),
               [this, life, target] {
                   if (life.expired()) return;
                   m_page.set(target);
               })
        .detach();
}

void NotchViewModel::turnPage(int offset) {
    if (m_setup.peek()) return;
    const std::vector<Page> enabled = pages();
    const auto i = position(enabled, pageForDots());
    if (!i) {
        go(Page::player);
        return;
    }
    // Signed arithmetic, so stepping back from index 0 gives -1 and fails the range test instead
    // of wrapping to a huge index.
    const auto n = static_cast<std::ptrdiff_t>(*i) + offset;
    if (n >= 0 && n < static_cast<std::ptrdiff_t>(enabled.size())) {
        go(enabled[static_cast<std::size_t>(n)]);
        return;
    }
    // Pages do not wrap around. At either end the direction is set before the count is raised, and
    // counting lets a second push the same way register as a change.
    m_pageEdgeDirection.set(offset > 0 ? 1 : -1);
    m_pageEdgeBump.mutate([](int& count) { ++count; });
}

void NotchViewModel::showShelf() {
    if (m_setup.peek()) return;
    // The page is set before the notch opens, and marked as chosen. If the notch is open already,
    // changing the page is all that happens.
    m_page.set(Page::shelf);
    m_pageChosen = true;
    if (m_state.peek() == State::open) return;
    m_pointerVisitedOpenNotch = true;
    setState(State::open);
}

void NotchViewModel::toggleTheaterMode() {
    const bool isOn = !settings.theaterMode();
    // The setting changes before the notice is shown, so notchActivity() judges the notice by the
    // new mode; the theater kind is among those it lets through.
    settings.setTheaterMode(isOn);
    activities.show(TransientActivity::theater(isOn));
}

void NotchViewModel::silenceTimerAlarm() {
    // The sound stops in any case, while the activity is hidden just when it is the finished
    // timer's.
    TimerAlarm::stop();
    const auto& current = activities.current.peek();
    if (current && current->is<TransientActivity::TimerFinished>()) activities.hide();
}

} // namespace velmora
