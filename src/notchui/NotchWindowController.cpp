#include "notchui/NotchWindowController.h"

#include "core/ObservationLoop.h"
#include "notch/NotchPanelFrame.h"
#include "notchui/NotchRootItem.h"
#include "ui/WheelDirection.h"

#include <QEvent>
#include <QPointer>

namespace velmora {

namespace {

// Hands the viewport's scroll and swipe events to the controller. It is the panel's
// child, so it goes with the panel.
class SwipeFilter final : public QObject {
public:
    SwipeFilter(QObject* parent, std::function<bool(QEvent&)> filter)
        : QObject(parent)
        , m_filter(std::move(filter)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel && event->type() != QEvent::NativeGesture) return false;
        return m_filter(*event);
    }

private:
    std::function<bool(QEvent&)> m_filter;
};

} // namespace

NotchWindowController::NotchWindowController(const ScreenInfo& screen,
                                             const NotchServices& services,
                                             const NotchWindowParts& parts)
    : m_desktopRect(parts.desktopRect)
    , m_scheduler(parts.scheduler) {
    m_model = std::make_unique<NotchViewModel>(NotchGeometry(screen), services, parts.scheduler,
                                               parts.clock, parts.haptics);
    m_panel = std::make_unique<NotchPanel>(parts.panelWindows);
    m_panel->setRootItem(makeNotchRootItem(*m_model, parts.environment, m_panel->notchWindow()));
    updateFrame();
    m_panel->show();

    NotchPanel* panel = m_panel.get();
    m_swipe.isExcluded = [panel](QPointF p) { return PageSwipe::startsOverExclusion(*panel, p); };
    auto* filter = new SwipeFilter(panel, [this](QEvent& event) { return filterSwipe(event); });
    panel->viewport()->installEventFilter(filter);
    // Installed last, so it runs first: the swipe and the scene see the corrected flag.
    if (parts.naturalScrolling)
        panel->viewport()->installEventFilter(
            new WheelDirectionFilter(*parts.naturalScrolling, panel));
    followInteractiveArea();
    followFullScreen();
}

// A focused full-screen window stands above the panel: while the notch shows on a display
// in full screen, the panel goes over it, and back once the notch has gone.
void NotchWindowController::followFullScreen() {
    keepObserving([this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        if (m_model->isInFullScreen() && m_model->isVisible()) {
            m_leaveFullScreen.cancel();
            m_panel->setOverFullScreen(true);
        } else if (m_panel->isOverFullScreen() && !m_leaveFullScreen.isPending()) {
            m_leaveFullScreen = m_scheduler.after(seconds(overFullScreenAfterwards),
                                                  [this] { m_panel->setOverFullScreen(false); });
        }
    });
}

NotchWindowController::~NotchWindowController() {
    // The panel (and the swipe filter with it) goes before the model its items read.
    m_panel.reset();
}

bool NotchWindowController::filterSwipe(QEvent& event) {
    if (m_model->state() != NotchViewModel::State::open) return false;
    const std::optional<PageSwipe::Event> swipeEvent = PageSwipe::from(event);
    if (!swipeEvent) return false;
    // The new page may be narrower (the calendar's week is the widest) and leave the pointer
    // outside the notch where it swiped: the notch stays open until the pointer has been
    // back over it, as after a page dot's click.
    return m_swipe.uses(*swipeEvent, [this](int offset) {
        m_model->turnPage(offset);
        m_model->keepOpenWhileInUse();
    });
}

void NotchWindowController::updateFrame() {
    m_panel->setFrame(m_desktopRect(NotchPanelFrame::frame(m_model->geometry())));
}

// The area follows the model, not the pointer: a click that comes right after the pointer
// jumps onto a shown notch lands on it, where the pointer's poll (every 0.125 s while it
// moves) might not yet have seen it arrive and the click would reach the window beneath.
// Where the notch takes no input (a hidden notch) every click passes through.
void NotchWindowController::followInteractiveArea() {
    keepObserving([panel = QPointer<NotchPanel>(m_panel.get()), model = m_model.get()] {
        if (!panel) return; // the controller is gone
        const Rect area = model->interactiveRect();
        panel->setInputArea(area.isEmpty()
                                ? std::nullopt
                                : std::optional(NotchPanelFrame::toPanel(area, model->geometry())));
    });
}

} // namespace velmora
