// Owns every notch of the process: one panel and view model per chosen display, kept in
// step with the displays and the settings, and the pointer poll that drives them.
#pragma once

#include "core/Observable.h"
#include "notch/FullScreenMonitor.h"
#include "notchui/NotchWindowController.h"

#include <QObject>
#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

struct PointerState;
class DragPasteboard;
class GlobalPointerEvents;
class NotchEnvironment;
class Pointer;
class SessionActivity;
class SleepNotifications;

// How often the pointer is polled.
enum class PointerPace { fast, steady, resting, asleep };
Duration pollPeriod(PointerPace pace);

// The platform pieces the coordinator and its notches use. All must outlive it.
struct NotchPlatform {
    Screens& screens;
    WindowList& windows;
    const Spaces& spaces;
    Pointer& pointer;
    GlobalPointerEvents& pointerEvents;
    DragPasteboard& drags;
    SleepNotifications& sleep;
    SessionActivity& session;
    PanelWindows& panelWindows;
    Scheduler& scheduler;
    Clock& clock;
    Haptics& haptics;
    // Where global rectangles lie on the toolkit's desktop; by default the first
    // screen's top-left corner is the desktop's origin.
    DesktopRect desktopRect = {};
    // Which way each device scrolls, where wheel events do not say (none: as they say).
    NaturalScrolling* naturalScrolling = nullptr;
    // Whether the process (on this machine) shows the app's icon from the bus in a panel
    // of its own, where the icon's menu opens only after the click; none: no such icons.
    std::function<bool(std::uint32_t process)> showsAppIcon = {};
};

class NotchCoordinator final : public QObject {
public:
    // Builds the notches and starts observing and polling.
    // `environment` holds the app's services for the notches' views.
    NotchCoordinator(const NotchServices& services, const NotchPlatform& platform,
                     const NotchEnvironment& environment);
    ~NotchCoordinator() override;

    // Plays the greeting on every notch.
    void greet();
    // Opens or closes the notch under the pointer.
    void toggleNotch();
    // Shows the first-run setup in the host notch (now, or once there is a notch).
    void setSetup(std::shared_ptr<SetupModel> setup);
    const std::shared_ptr<SetupModel>& setup() const { return m_setup; }
    // Takes the setup out of the notches, closes them and greets 0.6 s later.
    void endSetup();
    // A menu of the app opened (one of its own, or the tray's as a panel shows it): every
    // open notch stays open. The click that opened it (on a tray, outside the notch) does
    // not count as a click elsewhere.
    void menuOpened();

    // For the tests and the start-up wiring.
    const std::map<std::uint32_t, std::unique_ptr<NotchWindowController>>& notches() const {
        return m_notches;
    }
    std::optional<PointerPace> pace() const { return m_pace; }
    bool isAsleep() const { return m_isAsleep; }
    FullScreenMonitor& fullScreen() { return m_fullScreen; }
    // One step of the main loop (the poll timer runs it).
    // `byTimer`: the poll timer's own step, which at the slow paces may read the pointer
    // without waiting on the display server (every move polls at once then).
    void pollPointer(bool byTimer = false);
    // True while the slow pace's poll runs on the pointer's own watch, not on the scheduler.
    bool isWatchingPointer() const { return m_watching; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hostSetup();
    void reconcileScreens();
    void applyFullScreen();
    void clicked(Point point, bool isLeftButton);
    // `processes`, when given, gets the processes of the other programs' windows the
    // click reaches.
    bool isOverOwnWindow(Point point, bool dialogsOnly = false,
                         std::vector<std::uint32_t>* processes = nullptr) const;
    // A click in a panel that shows the app's icon: the notches close unless the icon's
    // menu opens within half a second.
    void closeUnlessMenuOpens(std::vector<std::uint32_t> displays);
    // The poll's step on a reading, however it was taken: `takenNow` when it was read
    // during this call (not read ahead, nor taken by the watch a while ago).
    void pointerRead(const std::optional<PointerState>& state, bool takenNow);
    void readingDelivered(const std::optional<PointerState>& state);
    // The watch's next reading runs the step even if the pointer has not moved.
    void askForNextReading();
    void setPace(PointerPace pace);
    void armPoll();
    void stopWatching();
    bool draggingFiles(bool isMouseDown, bool takenNow);
    // Where the drag pasteboard catches the offer of a drag under way (none: nowhere).
    void catchOffer(std::vector<QRect> areas);
    void setAsleep(bool asleep);
    void observeDisplayMode();
    void observeDesign();
    template <class F>
    auto guarded(F fn);

    NotchServices m_services;
    NotchPlatform m_platform;
    NotchWindowParts m_parts;
    std::map<std::uint32_t, std::unique_ptr<NotchWindowController>> m_notches;
    FullScreenMonitor m_fullScreen;
    ScheduledTask m_pollTask;
    ScheduledTask m_heldClose; // closeUnlessMenuOpens's
    // The notches a left click in a panel showing the app's icon closes, unless the icon's
    // menu opens soon after the button is released.
    std::vector<std::uint32_t> m_closeAfterRelease;
    // The same for a right click there, released as an event.
    std::vector<std::uint32_t> m_closeAfterRightRelease;
    bool m_watching = false;
    // What the last watched step read: its change asks the watch for the next reading.
    ObservationToken m_stepObservation;
    std::optional<PointerPace> m_pace;
    std::optional<Point> m_lastPointer;
    Instant m_lastPointerMove{0};
    bool m_isAsleep = false;
    int m_idleDragChangeCount = 0;
    int m_dragChangeCountAtLastStep = 0; // read at the last step, or at the start
    bool m_catchingOffer = false;
    std::shared_ptr<SetupModel> m_setup;
    ObservationToken m_displayModeObservation;
    ObservationToken m_designObservation;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
