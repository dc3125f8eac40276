// What the closed notch shows, meetings' Join and dismiss, and AirDrop from the notch.
#include "notch/NotchViewModel.h"

#include "agents/AgentMonitor.h"
#include "calendar/MeetingAlerts.h"
#include "calendar/MeetingViews.h"
#include "core/AppSettings.h"
#include "lyrics/LyricsController.h"
#include "activity/ActivityCenter.h"
#include "nowplaying/NowPlayingController.h"
#include "shelf/ShelfStore.h"
#include "timer/TimerController.h"

#include <algorithm>

namespace velmora {

// A paused timer counts as active; a finished one does not.
bool NotchViewModel::timerIsActive() const {
    const TimerController::State& s = timer.state();
    return std::holds_alternative<TimerController::Running>(s) ||
           std::holds_alternative<TimerController::Paused>(s);
}

// Filters the current activity by mode, timer state and HUD placement. closedActivity() and
// openActivity() narrow the result by the notch's state, so a new kind of activity has to be
// considered here first.
std::optional<TransientActivity> NotchViewModel::notchActivity() const {
    const auto& current = activities.current.get();
    if (!current) return std::nullopt;
    const TransientActivity& a = *current;
    if (fullScreenBehavior() || settings.theaterMode()) {
        // Under theater mode or a restraining full screen, just these kinds get through. An
        // agent's activity passes when it needs input and is held back in its other states.
        const bool passes =
            a.is<TransientActivity::Volume>() || a.is<TransientActivity::Brightness>() ||
            a.is<TransientActivity::Media>() || a.is<TransientActivity::Focus>() ||
            a.is<TransientActivity::Silent>() || a.is<TransientActivity::Theater>() ||
            a.is<Meeting>() || a.is<TransientActivity::TimerFinished>() ||
            (a.is<AgentActivity>() &&
             std::holds_alternative<AgentActivity::NeedsInput>(a.as<AgentActivity>()->state));
        if (!passes) return std::nullopt;
    }
    // The activity may still be current after the timer was reset or restarted, so the timer's own
    // state decides whether it is shown.
    if (a.is<TransientActivity::TimerFinished>() &&
        !std::holds_alternative<TimerController::Finished>(timer.state()))
        return std::nullopt;
    // These five kinds are the HUD's and stay out of the notch when the HUD is placed elsewhere.
    if (settings.hudPlacement() != HUDPlacement::notch &&
        (a.is<TransientActivity::Volume>() || a.is<TransientActivity::Brightness>() ||
         a.is<TransientActivity::Media>() || a.is<TransientActivity::Focus>() ||
         a.is<TransientActivity::Silent>()))
        return std::nullopt;
    return a;
}

std::optional<TransientActivity> NotchViewModel::closedActivity() const {
    if (m_state.get() != State::closed) return std::nullopt;
    return notchActivity();
}

std::optional<TransientActivity> NotchViewModel::openActivity() const {
    if (m_state.get() != State::open) return std::nullopt;
    auto activity = notchActivity();
    // The timer page already shows the finished timer, so the activity is dropped there and
    // bodySize() adds no room for it.
    if (activity && activity->is<TransientActivity::TimerFinished>() && m_page.get() == Page::timer)
        return std::nullopt;
    return activity;
}

// First in the order of what the closed body shows. Timer, meeting, agents and shelf hint follow,
// each requiring that those before it are absent, so at most one of the five holds at a time. What
// loses its place may become a bubble through sideActivities().
bool NotchViewModel::showsLiveActivity() const {
    return nowPlaying.isActive() && nowPlaying.info().has_value() && !stepsAside();
}

bool NotchViewModel::showsTimer() const {
    return timerIsActive() && !showsLiveActivity() && !stepsAside();
}

// Empty while the notch steps aside, so callers need not test that themselves.
std::optional<Meeting> NotchViewModel::meeting() const {
    if (stepsAside()) return std::nullopt;
    return meetings.meeting();
}

bool NotchViewModel::showsMeeting() const {
    return m_state.get() == State::closed && meeting().has_value() && !showsLiveActivity() &&
           !showsTimer();
}

// Needs both a link and a phase that has started; a meeting still ahead is not joinable even when
// it has a link.
bool NotchViewModel::meetingIsJoinable() const {
    const auto m = meeting();
    const auto& phase = meetings.phase();
    return m && m->joinURL && phase && phase->isStarted();
}

QList<AgentMonitor::Session> NotchViewModel::workingAgents() const {
    if (stepsAside()) return {};
    return agents.working(m_clock.now());
}

bool NotchViewModel::agentsShowInNotch() const {
    return m_state.get() == State::closed && !workingAgents().isEmpty() && !showsLiveActivity() &&
           !showsTimer() && !showsMeeting();
}

bool NotchViewModel::showsLyricLine() const {
    if (!showsLiveActivity()) return false;
    if (!settings.lyricsEnabled() || !settings.lyricsVisible()) return false;
    const auto* loaded = std::get_if<LyricsController::Loaded>(&lyrics.state());
    if (!loaded || !loaded->lyrics.isSynced) return false;
    // On a display with a housing, a restraining full screen suppresses the lyric line, which
    // would make the body 24 points taller than the housing.
    return !fullScreenBehavior() || !m_geometry.get().hasPhysicalNotch;
}

// Does not look at whether the notch is open; bodySize() asks for it in its open branch.
bool NotchViewModel::showsLyricsPanel() const {
    return m_page.get() == Page::player && settings.lyricsEnabled() && settings.lyricsVisible() &&
           nowPlaying.info().has_value();
}

// Last in the order: the hint appears when the closed body has nothing else to show, the shelf
// holds items and its page is enabled.
bool NotchViewModel::showsShelfHint() const {
    if (m_state.get() != State::closed || shelf.items().empty()) return false;
    const auto enabled = pages();
    if (std::find(enabled.begin(), enabled.end(), Page::shelf) == enabled.end()) return false;
    if (closedActivity()) return false;
    if (m_showsGreeting.get() || showsLiveActivity() || showsTimer() || showsMeeting() ||
        agentsShowInNotch())
        return false;
    return !stepsAside();
}

bool NotchViewModel::showsCalendar() const {
    return m_page.get() == Page::player && settings.calendarEnabled();
}

std::optional<NotchViewModel::ProductCard> NotchViewModel::productCard() const {
    if (!m_hostsProductCard.get()) return std::nullopt;
    // The activity is kept in a local because device points into it and is read until the card is
    // built.
    const auto activity = closedActivity();
    const auto* device = activity ? activity->as<TransientActivity::DeviceConnected>() : nullptr;
    if (!device) return std::nullopt;
    const auto product = headphoneProduct(device->systemImage);
    if (!product || !hasModel(*product)) return std::nullopt;
    return ProductCard{*product, device->name, device->battery};
}

// The meeting's activity is hidden after a successful join; on failure it stays so that the user
// can try again. An activity of another kind is left alone.
bool NotchViewModel::join(const Meeting& m) {
    if (!meetings.join(m)) return false;
    const auto& current = activities.current.peek();
    if (current && current->is<Meeting>()) activities.hide();
    return true;
}

// A failed join is reported by a notice carrying the meeting's title.
void NotchViewModel::joinOrSay(const Meeting& m) {
    if (join(m)) return;
    activities.show(TransientActivity::notice(MeetingCardDetail::unopenedText(), m.title,
                                              QStringLiteral("exclamationmark.triangle.fill")));
}

void NotchViewModel::dismiss(const Meeting& m) {
    meetings.dismiss(m);
    const auto& current = activities.current.peek();
    if (current && current->is<Meeting>()) activities.hide();
}

// Counts sends in progress, since several may overlap. Each call must be matched by one
// airDropEnded().
void NotchViewModel::airDropBegan() {
    m_airDropsWaiting.set(m_airDropsWaiting.peek() + 1);
    m_airDropStatus.set(AirDropStatus::waiting);
    keepOpenWhileInUse();
}

// While other sends are running the status remains waiting, so the last one to end decides between
// sent and none. The count is held at 0 or above.
void NotchViewModel::airDropEnded(bool sent) {
    m_airDropsWaiting.set(std::max(0, m_airDropsWaiting.peek() - 1));
    if (m_airDropsWaiting.peek() > 0) return;
    if (!sent) {
        m_airDropStatus.set(std::nullopt);
        return;
    }
    m_airDropStatus.set(AirDropStatus::sent);
    // Each success gets its own number so that an older timer cannot cut a newer message short.
    // With successes at 0 and 1 second, the first timer fires at 1.8, finds the number changed and
    // does nothing; the second clears the status at 2.8.
    const int flash = ++m_airDropSentFlash;
    std::weak_ptr<int> life = m_life;
    m_scheduler
        .after(seconds(1.8),
               [this, life, flash] {
                   // The callback holds a bare this, so the life token is tested before a member
                   // is touched.
                   if (life.expired()) return;
                   if (m_airDropSentFlash == flash && m_airDropsWaiting.peek() == 0 &&
                       m_airDropStatus.peek())
                       m_airDropStatus.set(std::nullopt);
               })
        .detach();
}

void NotchViewModel::sendToAirDrop(const std::vector<ItemProvider>& providers) {
    // Counted before the shelf is asked, so the balance holds even if the callback runs at once.
    airDropBegan();
    std::weak_ptr<int> life = m_life;
    shelf.airDrop(providers, [this, life](bool sent) {
        if (!life.expired()) airDropEnded(sent);
    });
}

void NotchViewModel::chooseFilesForAirDrop() {
    // Keeps the notch open while files are being chosen. The send is counted once the choice
    // arrives, so a chooser that never calls back leaves no waiting status behind.
    keepOpenWhileInUse();
    std::weak_ptr<int> life = m_life;
    shelf.chooseFilesForAirDrop([this, life](QList<QUrl> urls) {
        if (life.expired()) return;
        airDropBegan();
        shelf.airDrop(urls, [this, life](bool sent) {
            if (!life.expired()) airDropEnded(sent);
        });
    });
}

} // namespace velmora
