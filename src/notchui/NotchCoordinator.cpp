#include "notchui/NotchCoordinator.h"

#include "core/AppSettings.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "platform/PanelWindows.h"
#include "platform/Pointer.h"
#include "platform/SleepNotifications.h"
#include "shelf/ShelfStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace velmora {

Duration pollPeriod(PointerPace pace) {
    switch (pace) {
    case PointerPace::fast:
        return seconds(1.0 / 60);
    case PointerPace::steady:
        return seconds(0.125);
    case PointerPace::resting:
        return seconds(0.5);
    case PointerPace::asleep:
        return seconds(5);
    }
    return seconds(0.125);
}

namespace {

// How long the pointer counts as moving after it last moved, near a notch and away.
constexpr double movingNearNotch = 0.5;
constexpr double movingAway = 1.5;
// From the end of the setup to the greeting.
constexpr double greetAfterSetup = 0.6;
// How long a right click in a panel showing the app's icon waits for the icon's menu.
constexpr double iconMenuWait = 0.5;

} // namespace

// Wraps a callback so it does nothing once the coordinator is gone.
template <class F>
auto NotchCoordinator::guarded(F fn) {
    return [life = std::weak_ptr<int>(m_life), fn = std::move(fn)](auto&&... args) {
        if (life.lock()) fn(std::forward<decltype(args)>(args)...);
    };
}

NotchCoordinator::NotchCoordinator(const NotchServices& services, const NotchPlatform& platform,
                                   const NotchEnvironment& environment)
    : m_services(services)
    , m_platform(platform)
    , m_parts{platform.desktopRect, environment,      platform.panelWindows,    platform.scheduler,
              platform.clock,       platform.haptics, platform.naturalScrolling}
    , m_fullScreen(platform.screens, platform.windows, platform.spaces, platform.scheduler) {
    if (!m_parts.desktopRect) {
        m_parts.desktopRect = [&screens = platform.screens](const Rect& global) {
            const std::vector<ScreenInfo> all = screens.screens();
            const double top = all.empty() ? 0 : all.front().frame.maxY();
            return QRect(qRound(global.minX()), qRound(top - global.maxY()), qRound(global.width()),
                         qRound(global.height()));
        };
    }
    m_idleDragChangeCount = m_platform.drags.changeCount();
    m_dragChangeCountAtLastStep = m_idleDragChangeCount;
    reconcileScreens();
    m_fullScreen.onChange = guarded([this] { applyFullScreen(); });
    observeDisplayMode();
    observeDesign();

    m_platform.screens.onChange = guarded([this] { reconcileScreens(); });
    // Any menu of the process that opens keeps every open notch open.
    qApp->installEventFilter(this);
    m_platform.pointerEvents.onButtonDown = guarded([this](bool isLeftButton) {
        if (const auto state = m_platform.pointer.state()) clicked(state->location, isLeftButton);
    });
    // A right click in a panel showing the app's icon: its wait for the menu starts at the
    // release.
    m_platform.pointerEvents.onButtonUp = guarded([this](bool isLeftButton) {
        if (!isLeftButton && !m_closeAfterRightRelease.empty())
            closeUnlessMenuOpens(std::exchange(m_closeAfterRightRelease, {}));
        // The drag is over: the windows below the catch zone take clicks again at once.
        if (isLeftButton && m_catchingOffer) pollPointer();
    });
    m_platform.pointerEvents.onMotion = guarded([this] { pollPointer(); });
    // A drag that begins, or whose offer becomes known, polls at once: its source looks
    // for the drop target only as the pointer moves, and may reach the notch within a few
    // frames.
    m_platform.drags.onDragChange = guarded([this] { pollPointer(); });

    m_platform.sleep.observeWillSleep(guarded([this] { setAsleep(true); }));
    m_platform.sleep.observeDidWake(guarded([this] { setAsleep(false); }));
    m_platform.session.onChange = guarded([this](bool isActive) { setAsleep(!isActive); });

    setPace(PointerPace::steady);
}

NotchCoordinator::~NotchCoordinator() {
    qApp->removeEventFilter(this);
    stopWatching();
    m_displayModeObservation.cancel();
    m_designObservation.cancel();
    m_platform.screens.onChange = nullptr;
    m_platform.pointerEvents.onButtonDown = nullptr;
    m_platform.pointerEvents.onButtonUp = nullptr;
    m_platform.pointerEvents.onMotion = nullptr;
    m_platform.pointerEvents.setReportsMotion(false);
    m_platform.drags.onDragChange = nullptr;
    catchOffer({});
    m_platform.session.onChange = nullptr;
    m_notches.clear();
}

bool NotchCoordinator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->inherits("QMenu")) menuOpened();
    return false;
}

void NotchCoordinator::menuOpened() {
    m_heldClose.cancel();
    m_closeAfterRelease.clear();
    m_closeAfterRightRelease.clear();
    for (auto& [id, notch] : m_notches) {
        notch->model().setClosesOnRelease(false);
        notch->model().keepOpenWhileInUse();
    }
}

void NotchCoordinator::observeDisplayMode() {
    m_displayModeObservation = withObservationTracking(
        [this] { (void)m_services.settings.displayMode(); }, guarded([this] {
            postToMain(guarded([this] {
                reconcileScreens();
                observeDisplayMode();
            }));
        }));
}

void NotchCoordinator::observeDesign() {
    m_designObservation = withObservationTracking(
        [this] {
            (void)m_services.settings.notchDesign();
            (void)m_services.settings.displayDesignOverrides();
        },
        guarded([this] {
            postToMain(guarded([this] {
                for (auto& [id, notch] : m_notches)
                    if (!notch->model().setup()) notch->model().greet();
                observeDesign();
            }));
        }));
}

void NotchCoordinator::greet() {
    for (auto& [id, notch] : m_notches)
        notch->model().greet();
}

void NotchCoordinator::reconcileScreens() {
    std::map<std::uint32_t, std::unique_ptr<NotchWindowController>> next;
    const std::vector<ScreenInfo> chosen =
        screens(m_services.settings.displayMode(), m_platform.screens);
    for (const ScreenInfo& screen : chosen) {
        if (!screen.displayID) continue;
        const std::uint32_t id = *screen.displayID;
        if (next.count(id)) continue;
        if (auto kept = m_notches.find(id); kept != m_notches.end()) {
            std::unique_ptr<NotchWindowController> notch = std::move(kept->second);
            m_notches.erase(kept);
            NotchGeometry geometry(screen);
            if (geometry != notch->model().geometry()) {
                notch->model().setGeometry(std::move(geometry));
                notch->updateFrame();
            }
            next[id] = std::move(notch);
        } else {
            next[id] = std::make_unique<NotchWindowController>(screen, m_services, m_parts);
            qCInfo(lcNotch) << "Notch panel for display" << id;
        }
    }
    for (auto& [id, notch] : m_notches)
        notch->panel().hide();
    m_notches = std::move(next);

    // The host notch shows the setup and the headphone card.
    std::optional<std::uint32_t> host;
    for (auto& [id, notch] : m_notches) {
        if (notch->model().geometry().hasPhysicalNotch) {
            host = id;
            break;
        }
    }
    if (!host) {
        const std::vector<ScreenInfo> all = m_platform.screens.screens();
        if (!all.empty() && all.front().displayID && m_notches.count(*all.front().displayID))
            host = all.front().displayID;
    }
    if (!host && !m_notches.empty()) host = m_notches.begin()->first;
    for (auto& [id, notch] : m_notches) {
        const bool hosts = host && *host == id;
        if (notch->model().hostsProductCard() != hosts) notch->model().setHostsProductCard(hosts);
    }
    applyFullScreen();
    hostSetup();
    askForNextReading(); // the notches the step goes through changed
}

void NotchCoordinator::applyFullScreen() {
    for (auto& [id, notch] : m_notches) {
        const bool inFullScreen = m_fullScreen.displays().count(id) > 0;
        if (notch->model().isInFullScreen() != inFullScreen)
            notch->model().setIsInFullScreen(inFullScreen);
    }
}

void NotchCoordinator::pollPointer(bool byTimer) {
    // At the slow paces a move or press anywhere polls at once, so a timer's poll finds the
    // pointer where the last read left it: the read need not wait for the display server.
    const bool heardAnyMove = (m_pace == PointerPace::resting || m_pace == PointerPace::asleep) &&
                              m_platform.pointerEvents.reportsMotion();
    const bool readAhead = byTimer && heardAnyMove;
    const std::optional<PointerState> state =
        readAhead ? m_platform.pointer.stateSinceLastRead() : m_platform.pointer.state();
    pointerRead(state, !readAhead);
    // The watch compares its readings with what it delivered, not with this one: a press
    // or a move polled here may have changed what the next reading would find.
    askForNextReading();
}

void NotchCoordinator::readingDelivered(const std::optional<PointerState>& state) {
    // A repeat of this reading is skipped only while nothing the step read changes, and
    // only once a step has changed nothing: a step that closed a notch, say, runs again
    // to see what the closed notch leaves under the pointer.
    m_stepObservation.cancel();
    const std::uint64_t changesBefore = observableChangeCount();
    m_stepObservation = withObservationTracking([&] { pointerRead(state, false); },
                                                guarded([this] { askForNextReading(); }));
    if (observableChangeCount() != changesBefore) askForNextReading();
    if (!m_watching) m_stepObservation.cancel();
}

void NotchCoordinator::askForNextReading() {
    if (m_watching) m_platform.pointer.deliverNextReading();
}

void NotchCoordinator::pointerRead(const std::optional<PointerState>& state, bool takenNow) {
    const Instant now = m_platform.scheduler.now();
    if (!state) {
        catchOffer({});
        setPace(m_isAsleep ? PointerPace::asleep : PointerPace::resting);
        return;
    }
    const Point p = state->location;
    if (!m_lastPointer || *m_lastPointer != p) {
        m_lastPointer = p;
        m_lastPointerMove = now;
        if (m_isAsleep) {
            m_isAsleep = false;
            setPace(PointerPace::steady); // any movement wakes the poll
        }
    }
    if (m_isAsleep) {
        catchOffer({});
        return;
    }

    const bool isMouseDown = state->isLeftButtonDown;
    const bool dragging = draggingFiles(isMouseDown, takenNow);
    // A left click in a panel showing the app's icon: its wait for the menu starts at the
    // release. A press that started a file drag closes nothing, as elsewhere.
    if (!m_closeAfterRelease.empty() && (dragging || !isMouseDown)) {
        std::vector<std::uint32_t> displays = std::exchange(m_closeAfterRelease, {});
        if (!dragging) closeUnlessMenuOpens(std::move(displays));
    }
    bool closely = false;
    std::optional<bool> overDialog;
    for (auto& [id, notch] : m_notches) {
        // Each panel takes clicks over its notch's interactive area by itself (its window
        // controller follows the model), so the poll need not open it on arrival.
        NotchViewModel& model = notch->model();
        model.pointerMoved(p, dragging, isMouseDown);
        // A dialog the notch opened (the file chooser, the device picker) is part of what
        // it is doing: the pointer going there does not leave the notch.
        if (model.state() == NotchViewModel::State::open) {
            if (!overDialog) overDialog = isOverOwnWindow(p, /*dialogsOnly=*/true);
            if (*overDialog) model.keepOpenWhileInUse();
        }
        closely = closely || model.watchesClosely(p);
    }
    const double idle = toSeconds(now - m_lastPointerMove);
    PointerPace next;
    if (closely)
        next = idle < movingNearNotch || dragging ? PointerPace::fast : PointerPace::steady;
    else
        next = isMouseDown || idle < movingAway ? PointerPace::steady : PointerPace::resting;
    setPace(next);
}

bool NotchCoordinator::draggingFiles(bool isMouseDown, bool takenNow) {
    // Not observed, and the watched poll skips repeats: the count moves only when a drag
    // begins, under a held button, and a held button is news to the watch.
    //
    // A reading that finds the button up ends every drag counted before it was taken, and
    // only those: a drag that began since must not pass for an idle one, or it goes unseen
    // and the hover opens the notch on its usual page. A reading taken now is newer than
    // the count read at the step before. A reading read ahead or taken by the watch may be
    // older than any step (the main thread was busy while the press and the drag came, and
    // several such readings may follow one another): it leaves the idle count to one taken
    // now, asked for only when a drag has begun since.
    const int count = m_platform.drags.changeCount();
    const int countBefore = m_dragChangeCountAtLastStep;
    m_dragChangeCountAtLastStep = count;
    if (!isMouseDown) {
        if (takenNow) {
            m_idleDragChangeCount = countBefore;
        } else if (count != m_idleDragChangeCount) {
            const std::optional<PointerState> now = m_platform.pointer.state();
            if (now && !now->isLeftButtonDown) m_idleDragChangeCount = count;
        }
        catchOffer({});
        return false;
    }
    if (count == m_idleDragChangeCount) {
        catchOffer({});
        return false;
    }
    const std::optional<QStringList> types = m_platform.drags.types();
    // A source that names its types only to the drop target under the pointer (XDND does
    // so for three or fewer) names them to the pasteboard over each catch zone.
    std::vector<QRect> catchZones;
    if (!types) {
        for (auto& [id, notch] : m_notches)
            if (notch->model().catchesFileDrags())
                catchZones.push_back(m_parts.desktopRect(notch->model().dragCatchZone()));
    }
    catchOffer(std::move(catchZones));
    if (!types) return false;
    return types->contains(QLatin1String(DragPasteboard::fileListType)) ||
           types->contains(QLatin1String(DragPasteboard::filePromiseType));
}

void NotchCoordinator::catchOffer(std::vector<QRect> areas) {
    m_catchingOffer = !areas.empty();
    m_platform.drags.catchOffer(areas);
}

void NotchCoordinator::setPace(PointerPace pace) {
    if (m_pace == pace) return; // the timer is re-armed only on a change
    m_pace = pace;
    const bool slow = pace == PointerPace::resting || pace == PointerPace::asleep;
    if (m_platform.pointerEvents.reportsMotion() != slow)
        m_platform.pointerEvents.setReportsMotion(slow);
    // At the slow paces the pointer's own thread polls where it can and wakes this one only
    // for news; the moves and presses heard meanwhile poll here at once, as before.
    if (slow) {
        const bool readAhead = m_platform.pointerEvents.reportsMotion();
        const bool watching = m_platform.pointer.watch(
            pollPeriod(pace), readAhead,
            guarded([this](std::optional<PointerState> state) { readingDelivered(state); }));
        if (watching) {
            m_watching = true;
            m_pollTask.cancel();
            return;
        }
    }
    stopWatching();
    armPoll();
}

void NotchCoordinator::stopWatching() {
    m_stepObservation.cancel();
    if (!m_watching) return;
    m_watching = false;
    m_platform.pointer.stopWatching();
}

void NotchCoordinator::armPoll() {
    // A tenth of the period's slack lets other timers share the poll's wake-ups.
    const Duration period = pollPeriod(*m_pace);
    m_pollTask = m_platform.scheduler.after(period, period / 10, guarded([this] {
                                                armPoll();
                                                pollPointer(true);
                                            }));
}

void NotchCoordinator::setAsleep(bool asleep) {
    if (asleep == m_isAsleep) return;
    m_isAsleep = asleep;
    setPace(asleep ? PointerPace::asleep : PointerPace::steady);
    askForNextReading();
}

void NotchCoordinator::clicked(Point p, bool isLeftButton) {
    std::vector<std::uint32_t> closing;
    for (auto& [id, notch] : m_notches) {
        NotchViewModel& model = notch->model();
        if (model.state() != NotchViewModel::State::open) continue;
        if (model.interactiveRect().contains(p) || model.airDropsWaiting() > 0 ||
            model.shelf.airDropCount() > 0 || model.setup())
            continue;
        closing.push_back(id);
    }
    // A click while a menu of the app is open closes the menu, not the notch (so does the
    // click that opened the menu when its press is read after the menu showed); a click
    // that reaches one of the app's own windows (the tray icon among them, whose menu
    // opens on the press) is not a click elsewhere. Only asked when it matters.
    std::vector<std::uint32_t> processes;
    if (!closing.empty() && !QApplication::activePopupWidget() &&
        !isOverOwnWindow(p, false, &processes)) {
        // A panel that shows the app's icon from the bus draws the icon itself: nothing on
        // the X server tells a press on it from one beside it. Only the app's menu opening
        // does (the host asks for it with Activate or ContextMenu, or shows it over the bus
        // itself), and hosts do that after the press, most of them after the release. So a
        // click there closes the notches only when no menu of the app has opened within
        // half a second of the release, however long the button was held. (A right
        // release is heard as an event, from where the press was: the readings know only
        // the left button.)
        const bool inIconPanel =
            m_platform.showsAppIcon &&
            std::any_of(processes.begin(), processes.end(), m_platform.showsAppIcon);
        if (inIconPanel && isLeftButton) {
            m_closeAfterRelease = std::move(closing);
        } else if (inIconPanel) {
            m_closeAfterRightRelease = std::move(closing);
        } else {
            for (std::uint32_t id : closing) {
                NotchViewModel& model = m_notches.at(id)->model();
                if (isLeftButton)
                    model.setClosesOnRelease(true);
                else
                    model.close();
            }
        }
    }
    pollPointer();
}

void NotchCoordinator::closeUnlessMenuOpens(std::vector<std::uint32_t> displays) {
    m_heldClose = m_platform.scheduler.after(
        seconds(iconMenuWait), guarded([this, displays = std::move(displays)] {
            for (std::uint32_t id : displays) {
                const auto found = m_notches.find(id);
                if (found == m_notches.end()) continue; // its display went meanwhile
                NotchViewModel& model = found->second->model();
                if (model.state() == NotchViewModel::State::open && !model.setup()) model.close();
            }
            askForNextReading();
        }));
}

// Clicks elsewhere are clicks in other programs' windows, or on the bare desktop. Which
// window a click reaches is the display server's to say: a window of the app's own that
// is covered by another program's, on another desktop or minimised is not reached, and
// the frameless ones (the notch panels, the edge HUD) are reached only where they take
// input. With `dialogsOnly`, only a dialog of the app's own counts (a file chooser, the
// device picker); the poll asks that, so the server is asked only where the toolkit has a
// dialog under the pointer.
bool NotchCoordinator::isOverOwnWindow(Point p, bool dialogsOnly,
                                       std::vector<std::uint32_t>* processes) const {
    const QPoint at = m_parts.desktopRect(Rect(p.x, p.y, 0, 0)).topLeft();
    const QWidget* framed = nullptr; // the toolkit's idea, from its windows' geometry
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized() ||
            window->windowFlags().testFlag(Qt::FramelessWindowHint) ||
            (dialogsOnly && window->windowType() != Qt::Dialog))
            continue;
        if (window->frameGeometry().contains(at)) {
            framed = window;
            break;
        }
    }
    if (dialogsOnly && !framed) return false;
    const std::optional<WindowUnderPointer> under = m_platform.pointer.windowUnderPointer();
    if (!under) return framed != nullptr; // no server to ask
    if (processes) *processes = under->processes;
    if (!under->isOwn()) return false;
    if (!dialogsOnly) return true;
    const QWidget* window = QWidget::find(WId(under->ownWindow));
    return window && window->window()->windowType() == Qt::Dialog;
}

void NotchCoordinator::toggleNotch() {
    if (m_notches.empty()) return;
    const std::optional<PointerState> state = m_platform.pointer.state();
    NotchWindowController* target = nullptr;
    if (state) {
        for (auto& [id, notch] : m_notches)
            if (notch->model().geometry().screenFrame.contains(state->location)) {
                target = notch.get();
                break;
            }
    }
    if (!target) {
        for (auto& [id, notch] : m_notches)
            if (notch->model().geometry().hasPhysicalNotch) {
                target = notch.get();
                break;
            }
    }
    if (!target) target = m_notches.begin()->second.get();
    if (target->model().state() == NotchViewModel::State::open)
        target->model().close();
    else
        target->model().open();
    askForNextReading();
}

void NotchCoordinator::setSetup(std::shared_ptr<SetupModel> setup) {
    m_setup = std::move(setup);
    hostSetup();
}

void NotchCoordinator::hostSetup() {
    if (!m_setup) return;
    for (auto& [id, notch] : m_notches)
        if (notch->model().setup()) return; // shown once
    NotchWindowController* target = nullptr;
    for (auto& [id, notch] : m_notches)
        if (notch->model().hostsProductCard()) {
            target = notch.get();
            break;
        }
    if (!target && !m_notches.empty()) target = m_notches.begin()->second.get();
    if (!target) return; // waits for the next reconcile
    target->model().beginSetup(m_setup);
    target->panel().setTakesFocus(true);
    askForNextReading();
}

void NotchCoordinator::endSetup() {
    m_setup.reset();
    for (auto& [id, notch] : m_notches) {
        if (!notch->model().setup()) continue;
        notch->model().setSetup(nullptr);
        notch->model().close();
        notch->panel().setTakesFocus(false);
    }
    askForNextReading();
    m_platform.scheduler.after(seconds(greetAfterSetup), guarded([this] { greet(); })).detach();
}

} // namespace velmora
