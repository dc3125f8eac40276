// One notch's state machine and everything its views read: open or closed, the one
// delayed change waiting to happen, the pointer rules, the pages, the hit areas, the
// body's size and shape, the closed content and the bubbles beside it.
//
// Plain C++ on the observation facility: stored state lives in Observable fields and
// every derived value is a function that reads them, so a view or loop that reads a
// derived value follows every input it depends on. Main thread only. Every delay runs
// on the injected scheduler.
#pragma once

#include "agents/AgentMonitor.h"
#include "calendar/MeetingAlerts.h"
#include "core/Clock.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
#include "core/SettingEnums.h"
#include "notch/NotchGeometry.h"
#include "core/NotchPage.h"
#include "notch/NotchServices.h"
#include "activity/TransientActivity.h"
#include "core/Geometry.h"
#include "shelf/AirDropStatus.h"
#include "shelf/ItemProvider.h"
#include "status/HeadphoneProduct.h"

#include <QList>

#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace velmora {

class SetupModel;
class Haptics;

// What one bubble shows.
struct NotchBubbleContent {
    struct Timer {
        TimerController* timer;
        bool operator==(const Timer&) const = default;
    };
    struct MeetingCard {
        Meeting meeting;
        MeetingAlerts::Phase phase;
        bool operator==(const MeetingCard&) const = default;
    };
    struct Agents {
        QList<AgentMonitor::Session> sessions;
        bool operator==(const Agents&) const = default;
    };
    struct Shelf {
        int count;
        bool operator==(const Shelf&) const = default;
    };
    std::variant<Timer, MeetingCard, Agents, Shelf> value;
    bool operator==(const NotchBubbleContent&) const = default;
};

class NotchViewModel final {
public:
    using Page = NotchPage;
    enum class State { closed, open };
    // Things going on besides the closed notch's own content, in order of priority.
    enum class SideActivity { timer, meeting, agents, shelf };
    using AirDropStatus = shelf::AirDropStatus;

    using BubbleContent = NotchBubbleContent;

    // The headphone card the host notch grows into.
    struct ProductCard {
        HeadphoneProduct product;
        QString name;
        std::optional<HeadphoneBattery> battery;
        bool operator==(const ProductCard&) const = default;
    };

    // The open content height that sizes every panel, and how long the greeting stays.
    static constexpr double tallestOpenContent = 338;
    static constexpr double greetingDuration = 4.2;

    // All given must outlive the model; it owns none of them.
    NotchViewModel(NotchGeometry geometry, const NotchServices& services, Scheduler& scheduler,
                   Clock& clock, Haptics& haptics);
    ~NotchViewModel();
    NotchViewModel(const NotchViewModel&) = delete;
    NotchViewModel& operator=(const NotchViewModel&) = delete;

    // Expires with the model: a delayed task that outlives the panel checks it first.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

    // --- state and pointer rules
    State state() const { return m_state.get(); }
    bool showsGreeting() const { return m_showsGreeting.get(); }
    const std::shared_ptr<SetupModel>& setup() const { return m_setup.get(); }
    // Observers are told on every write.
    void setSetup(std::shared_ptr<SetupModel> model);
    bool isDraggingFiles() const { return m_isDraggingFiles.get(); }
    const NotchGeometry& geometry() const { return m_geometry.get(); }
    void setGeometry(NotchGeometry geometry) { m_geometry.set(std::move(geometry)); }
    bool isInFullScreen() const { return m_isInFullScreen.get(); }
    // Entering or leaving a full-screen space hides a revealed notch again and, unless
    // the notch shows over full screen, cuts the greeting short and closes.
    void setIsInFullScreen(bool value);
    bool isRevealed() const { return m_isRevealed.get(); }
    bool hostsProductCard() const { return m_hostsProductCard.get(); }
    void setHostsProductCard(bool value) { m_hostsProductCard.set(value); }
    bool closesOnRelease() const { return m_closesOnRelease; }
    void setClosesOnRelease(bool value) { m_closesOnRelease = value; }
    bool isComposing() const { return m_isComposing.get(); }
    void setIsComposing(bool value) { m_isComposing.set(value); }
    bool showsDropChoiceDemo() const { return m_showsDropChoiceDemo.get(); }
    void setShowsDropChoiceDemo(bool value) { m_showsDropChoiceDemo.set(value); }
    // Whether a delayed change waits, and to which state.
    std::optional<State> pendingTarget() const { return m_pendingTarget; }
    bool pointerVisitedOpenNotch() const { return m_pointerVisitedOpenNotch; }
    bool pageChosen() const { return m_pageChosen; }

    // One poll of the pointer: global point, y up.
    void pointerMoved(Point point, bool isDraggingFiles, bool isMouseDown);
    void open();
    void open(SideActivity side);
    void close();
    void keepOpenWhileInUse();
    void greet();
    void beginSetup(std::shared_ptr<SetupModel> model);

    // --- pages
    Page page() const { return m_page.get(); }
    void setPage(Page page) { m_page.set(page); }
    bool pageMovesOnward() const { return m_pageMovesOnward.get(); }
    int pageEdgeBump() const { return m_pageEdgeBump.get(); }
    int pageEdgeDirection() const { return m_pageEdgeDirection.get(); }
    std::vector<Page> pages() const;
    Page activePage() const;
    Page notchOwnPage() const;
    Page pageForDots() const;
    void aim(Page target);
    // The page changes on the next turn of the event loop, after the direction is set.
    void go(Page target);
    void turnPage(int offset);
    void showShelf();
    void toggleTheaterMode();
    void silenceTimerAlarm();

    // --- hit areas, reveal, full screen
    Rect interactiveRect() const;
    bool watchesClosely(Point point) const;
    std::optional<SideActivity> bubble(Point point) const;
    bool stepsAside() const;
    // The hit frame and the drag catch zone, for the coordinator and the pointer rules.
    Rect hitFrame() const;
    Rect dragCatchZone() const;
    // Whether files dragged into the catch zone open the shelf.
    bool catchesFileDrags() const;

    // --- size and shape
    Size bodySize() const;
    double timerExtraHeight() const;
    NotchDesign notchDesign() const;
    bool isIsland() const;
    double lift() const;
    double bottomCornerRadius() const;
    bool isVisible() const;

    // --- closed content
    std::optional<TransientActivity> closedActivity() const;
    std::optional<TransientActivity> openActivity() const;
    bool showsTimer() const;
    bool showsLiveActivity() const;
    bool showsLyricLine() const;
    bool showsLyricsPanel() const;
    bool showsMeeting() const;
    bool showsShelfHint() const;
    bool showsCalendar() const;
    std::optional<Meeting> meeting() const;
    bool meetingIsJoinable() const;
    QList<AgentMonitor::Session> workingAgents() const;

    // --- product card, meetings and AirDrop
    std::optional<ProductCard> productCard() const;
    // False when nothing opened the meeting's link: its card stays to say so.
    bool join(const Meeting& meeting);
    // Joins from a place that has no room to say it failed (the closed notch's meeting
    // row, the open notch's activity badge): when nothing opens the link, the notch says
    // so in a notice in the meeting's place.
    void joinOrSay(const Meeting& meeting);
    void dismiss(const Meeting& meeting);
    const std::optional<AirDropStatus>& airDropStatus() const { return m_airDropStatus.get(); }
    int airDropsWaiting() const { return m_airDropsWaiting.get(); }
    void sendToAirDrop(const std::vector<ItemProvider>& providers);
    void chooseFilesForAirDrop();

    // --- side activities and bubbles
    std::vector<SideActivity> sideActivities() const;
    std::vector<SideActivity> bubbleActivities() const;
    std::array<Size, 2> bubbleSizes() const;
    std::optional<BubbleContent> bubbleContent(int index) const;
    std::array<Rect, 2> bubbleRects() const;

    AppSettings& settings;
    NowPlayingController& nowPlaying;
    LyricsController& lyrics;
    AudioVisualizer& visualizer;
    AudioOutputController& audioOutputs;
    ActivityCenter& activities;
    CalendarController& calendar;
    MeetingAlerts& meetings;
    AgentMonitor& agents;
    TimerController& timer;
    ShelfStore& shelf;

private:
    std::shared_ptr<const void> m_lifetime = std::make_shared<int>(0);
    void setState(State next);
    void schedule(State target, Duration delay);
    void cancelPending();
    void playHaptic();

    Rect hoverArea() const;
    double topFlare() const;
    Rect revealStrip() const;
    std::optional<Rect> bubbleArea() const;
    bool isHeadingForJoin(std::optional<SideActivity> bubble, Point point) const;
    void updateReveal(Point point);
    std::optional<FullScreenBehavior> fullScreenBehavior() const;
    std::optional<NotchDesign> ownDesignOverride() const;

    double pageWidth() const;
    double pageHeight() const;
    std::optional<TransientActivity> notchActivity() const;
    bool agentsShowInNotch() const;
    bool timerIsActive() const;
    double timerRemaining() const;
    double agentElapsed() const;
    static Page pageFor(SideActivity side);

    void airDropBegan();
    void airDropEnded(bool sent);

    Scheduler& m_scheduler;
    Clock& m_clock;
    Haptics& m_haptics;

    Observable<State> m_state{State::closed};
    Observable<bool> m_showsGreeting{false};
    Observable<std::shared_ptr<SetupModel>> m_setup;
    Observable<bool> m_isDraggingFiles{false};
    Observable<std::optional<AirDropStatus>> m_airDropStatus;
    // Observed, like everything the pointer's rules read: the resting poll skips a
    // reading that nothing changed since.
    Observable<int> m_airDropsWaiting{0};
    int m_airDropSentFlash = 0;
    Observable<bool> m_showsDropChoiceDemo{false};
    Observable<NotchGeometry> m_geometry;
    Observable<Page> m_page{Page::player};
    Observable<bool> m_isInFullScreen{false};
    Observable<bool> m_isRevealed{false};
    Observable<bool> m_pageMovesOnward{true};
    Observable<int> m_pageEdgeBump{0};
    Observable<int> m_pageEdgeDirection{1};
    std::optional<State> m_pendingTarget;
    ScheduledTask m_pendingTask;
    int m_greeting = 0;
    bool m_pageChosen = false;
    bool m_pointerVisitedOpenNotch = false;
    Observable<bool> m_isComposing{false};
    bool m_closesOnRelease = false;
    Observable<bool> m_hostsProductCard{true};
    // Detached tasks (greeting, page change, sent flash) check this before they act.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
