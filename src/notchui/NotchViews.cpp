/*
 * Turns a request for a page, readout or bubble into a concrete view wired to the model and the
 * app's services. Some views read the model themselves; others have plain setters, and for those
 * `follow` registers a lambda that reads the model and calls the setters again after a change.
 * These lambdas hold the model, layer or environment by reference, so those have to outlive the
 * views. Factories can return null, for example without a setup or a meeting. Later size changes
 * go through the two resize functions, which find the concrete type by `dynamic_cast` and leave
 * types they don't know alone.
 */
#include "notchui/NotchViews.h"
#include "activity/ActivityCenter.h"

#include "agents/AgentSpinner.h"
#include "agents/AgentWorkingView.h"
#include "calendar/CalendarColumnView.h"
#include "calendar/CalendarPageView.h"
#include "calendar/MeetingViews.h"
#include "core/AppSettings.h"
#include "core/ObservationLoop.h"
#include "notch/PageSwipe.h"
#include "notch/SetupAccess.h"
#include "notchkit/GreetingView.h"
#include "notchui/ActivityBadge.h"
#include "notchui/AgentsPageView.h"
#include "notchui/ProductCard.h"
#include "notchui/SideBubbleLayer.h"
#include "notchui/StatusBubble.h"
#include "notchui/TransientActivityView.h"
#include "player/CompactPlayerView.h"
#include "player/ExpandedPlayerView.h"
#include "player/OutputPickerView.h"
#include "setup/SetupView.h"
#include "shelf/ShelfBubbleReadout.h"
#include "shelf/ShelfHintView.h"
#include "shelf/ShelfPageView.h"
#include "shelf/ShelfStore.h"
#include "timer/TimerCompactView.h"
#include "timer/TimerPageView.h"
#include "timer/TimerRuler.h"
#include "ui/GroupItem.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

using Page = NotchViewModel::Page;

// One factory for the whole process, empty until a test sets it. An empty std::function tests as
// false, which is how `makePage` tells that it should build the real page.
NotchViews::PageFactory& testPages() {
    static NotchViews::PageFactory factory;
    return factory;
}

// Runs `apply` now and again after anything it read has changed, for as long as `item`
// exists: how a view made here follows state its own type takes through setters.
void follow(QGraphicsObject* item, std::function<void()> apply) {
    // The callers' lambdas capture their view as a raw pointer. The QPointer turns null when the
    // item is destroyed, so a late run ends here instead of calling setters on a deleted view; it
    // also reads nothing then.
    keepObserving([guard = QPointer<QGraphicsObject>(item), apply = std::move(apply)] {
        if (guard) apply();
    });
}

int shelfCount(const NotchViewModel& model) {
    return int(model.shelf.items().size());
}

QGraphicsItem* playerPage(const NotchViewContext& c) {
    const NotchEnvironment& env = c.environment;
    auto* view =
        new ExpandedPlayerView(c.model, c.artworkNamespace, &env.accessibility(), env.playerTime());
    view->setSize(c.size);
    view->setCalendarColumnFactory(
        [](CalendarController& calendar, std::function<void()> open, QGraphicsItem* parent) {
            return new CalendarColumnView(calendar, std::move(open), parent);
        });
    return view;
}

QGraphicsItem* outputsPage(const NotchViewContext& c) {
    NotchViewModel& model = c.model;
    auto* view = new OutputPickerView(
        model.audioOutputs,
        // The close comes 0.35 s after a choice, when the panel may be gone.
        [&model, alive = model.lifetime()] {
            // `model` is captured by reference, so the lifetime handle has to be checked before
            // the reference is used.
            if (!alive.expired()) model.setPage(Page::player);
        },
        c.environment.services.scheduler);
    view->setWidth(c.size.width());
    return view;
}

QGraphicsItem* timerPage(const NotchViewContext& c) {
    NotchViewModel& model = c.model;
    const auto& s = c.environment.services;
    auto* view = new TimerPageView(
        model.timer, model.settings, [&model] { model.silenceTimerAlarm(); },
        s.accessibility.reduceMotion(), nullptr, s.clock, s.scheduler, DialFeedback::shared(),
        s.animations);
    // Sideways scrolls over the ruler turn the dial, not the pages, while a length is
    // being set; once the timer runs, is paused or has finished, they turn the pages.
    view->keepsSidewaysSwipes = [ruler = &view->ruler()](std::optional<QRectF> frame) {
        // A frame claims the ruler's sideways swipes under the exclusion name, and an empty value
        // gives them back. The name has to be the one the timer page declares, so it is taken from
        // there.
        if (frame)
            keepsSidewaysSwipes(*ruler, QString::fromLatin1(TimerPageView::swipeExclusionName));
        else
            releasesSidewaysSwipes(*ruler);
    };
    view->setWidth(c.size.width());
    return view;
}

QGraphicsItem* shelfPage(const NotchViewContext& c) {
    NotchViewModel& model = c.model;
    // The pointers are copied out so that the lambdas below don't refer to `c`, which may be gone
    // when the page calls them. Either may be null, which reads as no drag and no side; otherwise
    // the observables are read at each call.
    const auto* targeted = c.isDropTargeted;
    const auto* side = c.dropSide;
    auto* view = new ShelfPageView(
        model.shelf,
        ShelfPageView::inputs(
            model, [targeted] { return targeted && targeted->get(); },
            [side]() -> std::optional<DropSide> { return side ? side->get() : std::nullopt; }));
    // The shelf's grid is narrower than the page layer: it sits in the middle.
    view->setPos(std::max(0.0, (c.size.width() - ShelfPageView::width) / 2), 0);
    return view;
}

QGraphicsItem* calendarPage(const NotchViewContext& c) {
    const auto& s = c.environment.services;
    const CalendarViewServices services{c.model.calendar, s.urlOpener, s.calendarApp,
                                        s.scheduler,      s.clock,     &s.accessibility};
    auto* view = new CalendarPageView(services);
    view->setWidth(c.size.width());
    return view;
}

QGraphicsItem* agentsPage(const NotchViewContext& c) {
    auto* view = new AgentsPageView(c.model.agents, c.model, c.environment.agents);
    view->setWidth(c.size.width());
    return view;
}

// The hosted setup, at the left of the page layer; none once the setup has ended.
QGraphicsItem* setupPage(const NotchViewContext& c) {
    const auto& setup = c.model.setup();
    // Null is a regular result here and passes through `makePage` unchanged, so its callers have
    // to test for it.
    if (!setup) return nullptr;
    const auto& s = c.environment.services;
    const SetupViewServices services{s.accessibility, s.animations,    s.scheduler,
                                     s.clock,         s.urlOpener,     s.appLocator,
                                     s.agentAppIcons, s.trayHost};
    return new SetupView(setup, services, setup->access().canOpenSettings());
}

// The readouts of the meeting, agents and shelf bubbles (the timer's the bubble draws).
QGraphicsItem* bubbleReadout(const NotchEnvironment& env, const NotchBubbleContent& content,
                             bool minimal, QGraphicsItem* parent) {
    using Content = NotchBubbleContent;
    if (const auto* m = std::get_if<Content::MeetingCard>(&content.value)) {
        // The minimal form shows the meeting alone; its phase goes only to the full readout.
        if (minimal) return new MeetingGlyph(m->meeting, 12, parent);
        return new MeetingBubbleReadout(m->meeting, m->phase, parent, &env.accessibility());
    }
    if (const auto* a = std::get_if<Content::Agents>(&content.value)) {
        if (minimal) {
            // The spinner shows one agent, that of the first session. The empty check is needed
            // because `first()` must not be called on an empty list.
            const CodingAgent agent =
                a->sessions.isEmpty() ? CodingAgent::claude : a->sessions.first().agent;
            return new AgentSpinner(agent, 15, env.accessibility(), env.services.animations,
                                    parent);
        }
        return new AgentWorkingReadout(a->sessions, env.agents, parent);
    }
    // The shelf has no minimal form: `minimal` is ignored and both sizes get the same readout.
    if (const auto* s = std::get_if<Content::Shelf>(&content.value))
        return new ShelfBubbleReadout(s->count, parent, &env.accessibility(),
                                      env.services.animations);
    return nullptr;
}

// Gives a readout made above the newer content of its kind, so its numbers roll.
bool updateBubbleReadout(QGraphicsItem* readout, const NotchBubbleContent& content) {
    using Content = NotchBubbleContent;
    // The content and the readout both have to be of the same kind for an update. If the bubble
    // has turned from a meeting to the shelf, the cast fails and the result is false.
    if (const auto* m = std::get_if<Content::MeetingCard>(&content.value)) {
        if (auto* meeting = dynamic_cast<MeetingBubbleReadout*>(readout)) {
            meeting->setMeeting(m->meeting, m->phase);
            return true;
        }
    }
    if (const auto* s = std::get_if<Content::Shelf>(&content.value)) {
        if (auto* shelf = dynamic_cast<ShelfBubbleReadout*>(readout)) {
            shelf->setCount(s->count);
            return true;
        }
    }
    if (const auto* a = std::get_if<Content::Agents>(&content.value)) {
        if (auto* agents = dynamic_cast<AgentWorkingReadout*>(readout)) {
            agents->setSessions(a->sessions);
            return true;
        }
    }
    // The minimal forms, MeetingGlyph and AgentSpinner, have no branch above, so false also covers
    // them: nothing was handed to the readout.
    return false;
}

} // namespace

void NotchViews::setPageFactoryForTesting(PageFactory factory) {
    // The factory stays in place for later calls, so a test that sets one has to set an empty one
    // when it is done.
    testPages() = std::move(factory);
}

QGraphicsItem* NotchViews::makePage(NotchViewModel::Page page, const NotchViewContext& context) {
    // A test factory answers for every page. There is no fallback to the real page, even if it
    // returns null.
    if (testPages()) return testPages()(page, context);
    switch (page) {
    case Page::player:
        return playerPage(context);
    case Page::outputs:
        return outputsPage(context);
    case Page::timer:
        return timerPage(context);
    case Page::shelf:
        return shelfPage(context);
    case Page::calendar:
        return calendarPage(context);
    case Page::agents:
        return agentsPage(context);
    case Page::setup:
        return setupPage(context);
    }
    return nullptr;
}

std::optional<double> NotchViews::pageContainerHeight(NotchViewModel::Page page, int shelfCount) {
    if (page == NotchViewModel::Page::outputs) return 96;
    if (page != NotchViewModel::Page::shelf) return std::nullopt;
    // An empty shelf has a height of its own, slightly less than the 108 of a single row.
    if (shelfCount <= 0) return 104;
    // Six items to a row, rounded up, and at most three rows; more items don't raise the height.
    // Seven items: (7 + 5) / 6 = 2 rows, so 2 * 76 + 32 + 8 = 192. Twenty items would need 4 rows,
    // are held to 3 and give 228 + 32 + 16 = 276.
    const int rows = std::min((shelfCount + 5) / 6, 3);
    return rows * 76 + 32 + (rows - 1) * 8;
}

QGraphicsItem* NotchViews::makeClosedActivity(const TransientActivity& activity,
                                              const NotchViewContext& context) {
    NotchViewModel& model = context.model;
    // The card takes precedence over `activity`, which is not looked at in this branch.
    if (const auto card = model.productCard()) {
        // Connected headphones that have a model: the product card, following later
        // values of the same activity (the battery read after the connection).
        auto* view = new ProductCardView(card->product, card->name, card->battery,
                                         context.notchHeight, context.environment.activities);
        view->setWidth(context.size.width());
        // Its display time counts from the model's entrance, not from the connection: a
        // 3-D scene can take a second or two to prepare.
        view->onEntrance = [&model] { model.activities.restartDisplayTime(); };
        // Only the name and battery follow the model; the product is fixed when the view is made.
        // Once the model offers no card, the view keeps its last values, so it doesn't go blank
        // while it is still on screen.
        follow(view, [view, &model] {
            if (const auto now = model.productCard()) view->update(now->name, now->battery);
        });
        return view;
    }
    auto* view =
        TransientActivityView::forModel(context.model, activity, context.environment.activities);
    view->setSize(context.size);
    return view;
}

QGraphicsItem* NotchViews::makeClosedReadout(ClosedReadout readout,
                                             const NotchViewContext& context) {
    NotchViewModel& model = context.model;
    const NotchEnvironment& env = context.environment;
    const auto& s = env.services;
    const double width = context.size.width();
    switch (readout) {
    case ClosedReadout::timer: {
        auto* view =
            new TimerCompactView(model.timer, model.settings.timerStyle(), context.notchHeight,
                                 nullptr, s.clock, s.scheduler, s.animations, &env.accessibility());
        view->setWidth(width);
        // The constructor took the style of the moment; this carries later changes of the setting
        // into the same view.
        follow(view, [view, &model] { view->setStyle(model.settings.timerStyle()); });
        return view;
    }
    case ClosedReadout::meeting: {
        const auto meeting = model.meeting();
        const auto& phase = model.meetings.phase();
        // The view needs both values at construction, and either can be missing, so the caller has
        // to expect null for this readout.
        if (!meeting || !phase) return nullptr;
        // Both callbacks act on the meeting the view passes them, not on `model.meeting()`, which
        // may have moved on to another one by the time of the click.
        auto* view = new MeetingCompactView(
            *meeting, *phase, context.notchHeight,
            [&model](const Meeting& shown) { model.joinOrSay(shown); },
            [&model](const Meeting& shown) { model.dismiss(shown); }, nullptr,
            &env.accessibility());
        view->setWidth(width);
        // Both values are read afresh on every run. If either is missing the setter is skipped,
        // and the view goes on showing the last meeting instead of dereferencing an empty
        // optional.
        follow(view, [view, &model] {
            const auto m = model.meeting();
            const auto& p = model.meetings.phase();
            if (m && p) view->setMeeting(*m, *p);
        });
        return view;
    }
    case ClosedReadout::agents: {
        // The view gets a function rather than a list, so it can ask for the working agents again
        // and needs no `follow` here.
        auto* view = new AgentWorkingView([&model] { return model.workingAgents(); }, env.agents);
        view->setWidth(width);
        view->setNotchHeight(context.notchHeight);
        return view;
    }
    case ClosedReadout::livePlayer: {
        auto* view = new CompactPlayerView(model, context.artworkNamespace, &env.accessibility(),
                                           env.playerTime());
        view->setWidth(width);
        return view;
    }
    case ClosedReadout::shelfHint: {
        const NotchGeometry& g = model.geometry();
        auto* view = new ShelfHintView(shelfCount(model), context.notchHeight, !g.hasPhysicalNotch,
                                       env.accessibility().reduceMotion());
        view->setWidth(width);
        follow(view, [view, &model] { view->setCount(shelfCount(model)); });
        return view;
    }
    }
    return nullptr;
}

namespace {
template <class View>
bool resizeAs(QGraphicsItem* view, double width) {
    // The result tells whether the type matched, not whether the width changed. A null view fails
    // the cast and gives false.
    auto* readout = dynamic_cast<View*>(view);
    if (readout) readout->setWidth(width);
    return readout != nullptr;
}
} // namespace

// The calendar and the agents page take only the width, the player the whole size. Any other page,
// a null one or a test's own page is left as it is.
void NotchViews::resizePage(QGraphicsItem* view, QSizeF size) {
    if (auto* calendar = dynamic_cast<CalendarPageView*>(view))
        calendar->setWidth(size.width());
    else if (auto* agents = dynamic_cast<AgentsPageView*>(view))
        agents->setWidth(size.width());
    else if (auto* player = dynamic_cast<ExpandedPlayerView*>(view))
        player->setSize(size);
}

bool NotchViews::resizeClosedReadout(QGraphicsItem* view, double width) {
    // The chain stops at the first type that matches. A readout added to `makeClosedReadout` needs
    // an entry here too, or it keeps the width it was made with and the result is false.
    return resizeAs<TimerCompactView>(view, width) || resizeAs<MeetingCompactView>(view, width) ||
           resizeAs<AgentWorkingView>(view, width) || resizeAs<CompactPlayerView>(view, width) ||
           resizeAs<ShelfHintView>(view, width);
}

QGraphicsItem* NotchViews::makeGreeting(const NotchViewContext& context) {
    // Centred across the content area and in its 94-point frame.
    auto* frame = new GroupItem;
    // The frame is the greeting's parent, so deleting the returned item deletes both.
    auto* greeting =
        new GreetingView(context.model.settings.userName(), context.environment.activities, frame);
    const double height = greeting->boundingRect().height();
    // The offset is set on the greeting inside the frame, which leaves the frame's own position
    // free for the caller. A greeting 60 points high sits at y = 17; one higher than 94 starts at
    // 0 instead of above the frame.
    greeting->setPos((context.size.width() - GreetingView::width) / 2,
                     std::max(0.0, (94 - height) / 2));
    return frame;
}

QGraphicsItem* NotchViews::makeGreetingGlow(std::function<NotchFrame()> frame,
                                            std::function<bool()> isOn,
                                            const NotchEnvironment& environment) {
    // The outline is pulled through a function whenever the glow asks for it, while on and off is
    // pushed through `follow` below.
    auto* glow = new RainbowGlow([frame] { return frame().outline(); }, environment.activities);
    follow(glow, [glow, isOn = std::move(isOn)] { glow->setOn(isOn()); });
    return glow;
}

QGraphicsItem* NotchViews::makeTimerOutline(std::function<NotchFrame()> frame,
                                            const NotchViewContext& context) {
    // The outline draws from its own top-left corner; the frame is centred on x = 0.
    const auto& s = context.environment.services;
    // The holder is what the caller gets and may place. The outline needs an item of its own
    // because `follow` keeps moving it, which would overwrite a position set from outside.
    auto* holder = new GroupItem;
    auto* outline =
        new TimerOutline(context.model.timer, holder, s.clock, s.scheduler, s.animations);
    // Position and shape come from one reading of the frame, so they can't disagree. For a frame
    // 200 wide, centred on x = 0, the outline's left edge goes to x = -100.
    follow(outline, [outline, frame = std::move(frame)] {
        const NotchFrame f = frame();
        outline->setPos(f.rect().topLeft());
        outline->setShape(f.shape, f.rect().size());
    });
    return holder;
}

QGraphicsItem* NotchViews::makeActivityBadge(const TransientActivity& activity,
                                             const NotchViewContext& context) {
    return ActivityBadge::forModel(context.model, activity, context.environment.activities);
}

QGraphicsItem* NotchViews::makeBubble(SideBubbleLayer& layer, const NotchEnvironment& environment) {
    const auto& s = environment.services;
    auto* bubble = new TimerBubble(nullptr, s.clock, s.scheduler, s.animations);
    // Index 0 is the full bubble; any higher index is both minimal and mirrored.
    bubble->setMinimal(layer.index() > 0);
    bubble->setMirrored(layer.index() > 0);
    bubble->open = [&layer] { layer.open(); };
    // Both readout hooks are set before `follow`, since its first run comes at once and may
    // already hand over content.
    bubble->otherReadouts = [&environment](const NotchBubbleContent& content, bool minimal,
                                           QGraphicsItem* parent) {
        return bubbleReadout(environment, content, minimal, parent);
    };
    // Tried on a readout that exists; its result says whether the new content was taken over.
    bubble->updateReadout = updateBubbleReadout;
    follow(bubble, [bubble, &layer, &environment] {
        NotchViewModel& model = layer.model();
        // The bubble and its neck take these values from the same function for the same index,
        // along with the same progress. A change to one has to be made to the other, or the two
        // drift apart.
        const auto values = SideBubbleLayer::values(model, layer.index());
        bubble->setProgress(layer.progress());
        bubble->setBubble(values.bubble);
        bubble->setTop(values.top);
        bubble->setReduceMotion(environment.accessibility().reduceMotion());
        // A retracting bubble keeps what it showed until it is back inside the notch.
        if (auto content = model.bubbleContent(layer.index())) bubble->setContent(content);
    });
    return bubble;
}

QGraphicsItem* NotchViews::makeBubbleNeck(SideBubbleLayer& layer,
                                          const NotchEnvironment& environment) {
    auto* neck = new TimerBubbleNeck;
    // Runs on its own, separately from the bubble's `follow`, so the neck keeps up even if the
    // bubble is deleted first. It takes no content, only geometry and motion settings.
    follow(neck, [neck, &layer, &environment] {
        NotchViewModel& model = layer.model();
        const auto values = SideBubbleLayer::values(model, layer.index());
        neck->setProgress(layer.progress());
        neck->setBubble(values.bubble);
        neck->setTop(values.top);
        neck->setNotchHeight(model.geometry().notchSize.height);
        neck->setFromIsland(model.notchDesign() == NotchDesign::island);
        neck->setReduceMotion(environment.accessibility().reduceMotion());
    });
    return neck;
}

} // namespace velmora
