/*
 * Chooses what the notch shows, builds the view for it and moves from one view to the next. sync
 * asks choice for an identity string, picks the transition for it and hands both to the host with
 * a maker for the view; a view that stays is updated in place. place follows the size being drawn
 * and keeps closed views centred. Open content is an item of its own that repeats the pattern
 * inside: its sync shows the page and badge through two more hosts, and its place positions the
 * top row and badge.
 */
#include "notchui/NotchContent.h"

#include "calendar/MeetingAlerts.h"
#include "core/Untracked.h"
#include "notchui/ActivityBadge.h"
#include "notchui/PageDots.h"
#include "notchui/TheaterButton.h"
#include "notchui/TransientActivityView.h"
#include "shelf/ShelfStore.h"
#include "ui/GroupItem.h"

#include <algorithm>
#include <utility>

namespace velmora {

using Page = NotchViewModel::Page;
using State = NotchViewModel::State;

// --- choice and transitions --------------------------------------------------------------

QString NotchContent::activityIdentity(const TransientActivity& activity) {
    // The index tells only the activity's case, so two activities of one case share an identity
    // and the view is updated, not replaced.
    return QStringLiteral("activity:%1").arg(activity.value.index());
}

// The first match wins, so the order of the tests is the priority: open content, then greeting,
// activity, timer, meeting, agents, live player and shelf hint. No value means that nothing is
// shown.
std::optional<QString> NotchContent::choice(const NotchViewModel& m) {
    if (m.state() == State::open) return QStringLiteral("open");
    if (m.showsGreeting()) return QStringLiteral("greeting");
    if (const auto activity = m.closedActivity()) return activityIdentity(*activity);
    if (m.showsTimer()) return QStringLiteral("timer");
    // A meeting without data or a phase falls through, but agents still stay away while
    // showsMeeting holds, so only the live player or the shelf hint can follow.
    if (m.showsMeeting() && m.meeting() && m.meetings.phase()) return QStringLiteral("meeting");
    // Agents are tested before the live player yet give way to it: with both present this fails
    // and the next test returns live.
    if (!m.workingAgents().isEmpty() && !m.showsLiveActivity() && !m.showsTimer() &&
        !m.showsMeeting())
        return QStringLiteral("agents");
    if (m.showsLiveActivity()) return QStringLiteral("live");
    if (m.showsShelfHint()) return QStringLiteral("shelfHint");
    return std::nullopt;
}

Transition NotchContent::closedTransition(bool reduceMotion) {
    const Transition base = reduceMotion ? Transition::opacity() : Transition::blurReplace();
    // The arriving view waits 0.18 seconds; the leaving one gets no delay here and runs on the
    // animation of the change.
    const Animation in = Animation::easeOut(0.22).delay(reduceMotion ? 0 : 0.18);
    return Transition::asymmetric(base.animation(in), base);
}

Transition NotchContent::activityTransition(bool reduceMotion) {
    return reduceMotion ? Transition::opacity() : Transition::blurReplace();
}

Transition NotchContent::liveTransition(bool reduceMotion) {
    const Animation in = Animation::easeOut(0.22).delay(reduceMotion ? 0 : 0.18);
    return Transition::asymmetric(Transition::opacity().animation(in), Transition::opacity());
}

Transition NotchContent::openContentTransition(bool reduceMotion) {
    if (reduceMotion) return Transition::opacity();
    const QPointF top(0.5, 0);
    // Both scales are anchored at the top centre. Content arrives from 0.97 on the animation of
    // the change, and leaves towards 0.86 on its own 0.16-second ease-out.
    return Transition::asymmetric(Transition::blurReplace().combined(Transition::scale(0.97, top)),
                                  Transition::blurReplace()
                                      .combined(Transition::scale(0.86, top))
                                      .animation(Animation::easeOut(0.16)));
}

Transition NotchContent::pageTransition(const NotchViewModel& m, bool reduceMotion) {
    const Page page = m.page();
    const auto enabled = m.pages();
    const bool listed = std::find(enabled.begin(), enabled.end(), page) != enabled.end();
    // A push needs a place in the page order; the outputs page and a page not in the enabled list
    // fade instead.
    if (reduceMotion || page == Page::outputs || !listed) return Transition::opacity();
    return Transition::push(m.pageMovesOnward() ? Edge::Trailing : Edge::Leading);
}

// --- the content -------------------------------------------------------------------------

NotchContent::NotchContent(NotchViewModel& model, const NotchEnvironment& environment,
                           QGraphicsItem* parent, AnimationClock& clock)
    : QGraphicsObject(parent)
    , m_model(model)
    , m_environment(environment)
    , m_clock(clock)
    , m_host(new TransitionHost(this, clock)) {
    setFlag(ItemHasNoContents);
}

NotchContent::Open* NotchContent::open() const {
    if (m_host->currentIdentity() != QStringLiteral("open")) return nullptr;
    // The cast holds because makeView builds an Open for this identity and for no other.
    return static_cast<Open*>(m_host->current());
}

NotchViewContext NotchContent::context(const Inputs& inputs) const {
    const NotchGeometry& g = m_model.geometry();
    NotchViewContext c{m_model, m_environment};
    c.artworkNamespace = inputs.reduceMotion ? nullptr : inputs.artworkNamespace;
    // This height is the housing's alone: 0 on a display without one, where the content is centred
    // instead.
    c.notchHeight = g.hasPhysicalNotch ? g.notchSize.height : 0;
    c.isCentered = !g.hasPhysicalNotch;
    c.isDropTargeted = inputs.isDropTargeted;
    c.dropSide = inputs.dropSide;
    c.size = inputs.size;
    return c;
}

namespace {
// Where a closed view stands when made, and the width it was made for: it stays centred
// in the content area as that area grows or shrinks (a view leaving while the notch opens).
constexpr int madeWidthKey = 0x5654;
constexpr int madeAtKey = 0x5655;

// Records the width and position at making, from which place works out later positions. The item
// must already stand where its maker wants it, as the greeting does, when this runs.
QGraphicsItem* centred(QGraphicsItem* item, double width) {
    if (!item) return nullptr;
    item->setData(madeWidthKey, width);
    item->setData(madeAtKey, item->pos());
    return item;
}
} // namespace

QGraphicsItem* NotchContent::make(const QString& identity, const Inputs& inputs) {
    QGraphicsItem* item = makeView(identity, inputs);
    // Open content is left unmarked, since its own place lays it out and the centring in
    // NotchContent::place must skip it.
    if (identity != QLatin1String("open")) centred(item, inputs.size.width());
    return item;
}

QGraphicsItem* NotchContent::makeView(const QString& identity, const Inputs& inputs) {
    NotchViewContext c = context(inputs);
    if (identity == QLatin1String("open")) return new Open(m_model, m_clock);
    if (identity == QLatin1String("greeting")) {
        // A clear spacer as tall as the housing, then the greeting framed 94 high.
        QGraphicsItem* greeting = NotchViews::makeGreeting(c);
        if (greeting) greeting->setPos(0, c.notchHeight);
        return greeting;
    }
    // The closed readouts get the whole notch height to lay themselves out in.
    c.notchHeight = m_model.geometry().notchSize.height;
    if (identity.startsWith(QLatin1String("activity:"))) {
        const auto activity = m_model.closedActivity();
        if (!activity) return nullptr;
        // An activity gets the full notch height unless there is a product card, which keeps the
        // context's height, so 0 without a housing.
        c.notchHeight = context(inputs).notchHeight;
        if (!m_model.productCard()) c.notchHeight = m_model.geometry().notchSize.height;
        return NotchViews::makeClosedActivity(*activity, c);
    }
    static const std::pair<const char*, ClosedReadout> readouts[] = {
        {"timer", ClosedReadout::timer},         {"meeting", ClosedReadout::meeting},
        {"agents", ClosedReadout::agents},       {"live", ClosedReadout::livePlayer},
        {"shelfHint", ClosedReadout::shelfHint},
    };
    for (const auto& [name, readout] : readouts)
        if (identity == QLatin1String(name)) return NotchViews::makeClosedReadout(readout, c);
    return nullptr;
}

void NotchContent::sync(const Inputs& inputs, std::optional<Animation> animation) {
    const auto identity = choice(m_model);
    Transition transition = closedTransition(inputs.reduceMotion);
    if (identity == QStringLiteral("open"))
        transition = openContentTransition(inputs.reduceMotion);
    else if (identity == QStringLiteral("greeting") ||
             (identity && identity->startsWith(QLatin1String("activity:"))))
        transition = activityTransition(inputs.reduceMotion);
    else if (identity == QStringLiteral("live"))
        transition = liveTransition(inputs.reduceMotion);
    const auto activity = identity && identity->startsWith(QLatin1String("activity:"))
                              ? m_model.closedActivity()
                              : std::nullopt;
    // Building and updating views reads model values that must not become dependencies of whoever
    // runs sync.
    withoutObservationTracking([&] {
        QGraphicsItem* shown = m_host->show(
            identity, [&] { return identity ? make(*identity, inputs) : nullptr; }, transition,
            animation);
        // A newer value of the same case changes the view in place (the product card
        // follows its model by itself).
        if (auto* view = dynamic_cast<TransientActivityView*>(shown); view && activity)
            view->setActivity(*activity);
        // A readout follows the notch's width while it is shown (its text may need more
        // or less room than when it was made), staying centred as the notch moves.
        if (shown && shown->data(madeWidthKey).isValid() &&
            shown->data(madeWidthKey).toDouble() != inputs.size.width() &&
            NotchViews::resizeClosedReadout(shown, inputs.size.width()))
            shown->setData(madeWidthKey, inputs.size.width());
    });
    // This comes after show, so open content made just now is filled in the same pass, and outside
    // the untracked block, so its reads still count.
    if (Open* open = this->open()) {
        open->sync(inputs, context(inputs));
        if (!m_presented.isEmpty()) open->place(m_presented);
    }
}

void NotchContent::place(QSizeF presented) {
    m_presented = presented;
    if (Open* open = this->open()) open->place(presented);
    // The host's children are slots that hold the views, so a view still leaving is moved as well
    // as the current one.
    for (QGraphicsItem* slot : m_host->childItems())
        for (QGraphicsItem* view : slot->childItems()) {
            const QVariant width = view->data(madeWidthKey);
            if (!width.isValid()) continue;
            const QPointF at = view->data(madeAtKey).toPointF();
            // A view made 200 wide at x 0 stands at 50 when 300 is presented, and at -10 when 180
            // is.
            view->setPos(at.x() + (presented.width() - width.toDouble()) / 2, at.y());
        }
}

// --- the open content ----------------------------------------------------------------------

NotchContent::Open::Open(NotchViewModel& model, AnimationClock& clock)
    : m_model(model)
    , m_pageLayer(new TransitionHost(this, clock))
    , m_pages(static_cast<TransitionHost*>(m_pageLayer))
    , m_badges(new TransitionHost(this, clock))
    , m_topRow(new GroupItem(this))
    , m_theater(new TheaterButton(model, m_topRow, clock))
    , m_dots(new PageDots(model, m_topRow, clock))
    , m_bump(0, clock) {
    setFlag(ItemHasNoContents);
}

// Works from the presented size, so the row and badge follow the notch while it grows, whereas the
// page is sized from the inputs. m_notchHeight must be set first, which sync does.
void NotchContent::Open::place(QSizeF presented) {
    m_presented = presented;
    // The top row, as tall as the housing, padded 24 at the sides.
    m_theater->setPos(24, (m_notchHeight - TheaterButton::size.height()) / 2);
    // At a width of 600, dots 40 wide stand at 536.
    m_dots->setPos(presented.width() - 24 - m_dots->width(),
                   (m_notchHeight - PageDots::height) / 2);
    // The badge sits centred, 16 above the bottom.
    m_badges->setPos(presented.width() / 2, presented.height() - 16);
}

bool NotchContent::Open::showsTopRow() const {
    return m_model.page() != Page::setup;
}

bool NotchContent::Open::showsPageDots() const {
    return showsTopRow() && m_model.pages().size() >= 2;
}

QPointF NotchContent::Open::pageOrigin() const {
    return m_pageLayer->pos();
}

void NotchContent::Open::sync(const NotchContent::Inputs& inputs, const NotchViewContext& base) {
    m_notchHeight = m_model.geometry().notchSize.height;
    m_size = inputs.size;
    const bool reduce = inputs.reduceMotion;

    // The edge bump: a refused turn nudges the page 14 points and springs it back.
    const int bump = m_model.pageEdgeBump();
    // On the first sync m_lastBump is empty, so an old count does not play a bump.
    if (m_lastBump && *m_lastBump != bump) {
        const double to = m_model.pageEdgeDirection() * -14.0;
        // Starting at the current value lets a second refusal during a bump go on from there
        // without a jump.
        m_bump.play(KeyframeTrack<double>(m_bump.value())
                        .spring(to, 0.12, Spring::withDuration(0.5, 0.15))
                        .spring(0, 0.4, Spring::withDuration(0.5, 0.3)));
    }
    m_lastBump = bump;

    // The page layer: padded 4 below the housing's height, 20 at the sides, and 16 at
    // the bottom (60 with a badge).
    const auto badge = m_model.openActivity();
    const double bottom = badge ? 60 : 16;
    const double bumpOffset = m_bump.value(); // read on every frame of a bump
    // The count, transition and flags used below are read out here, because reads inside the block
    // are not tracked.
    const auto shelfCount = int(m_model.shelf.items().size());
    const auto pageTransition = NotchContent::pageTransition(m_model, reduce);
    const bool topRow = showsTopRow();
    const bool dots = showsPageDots();
    // m_pageLayer and m_pages are one object, so this offset moves a page that is leaving too.
    m_pageLayer->setPos(20 + bumpOffset, m_notchHeight + 4);
    NotchViewContext pageContext = base;
    const Page page = m_model.page();
    // For a size 300 high and a housing of 32, the page gets 248, or 204 with a badge. The limit
    // at 0 covers a notch smaller than the paddings.
    double height = std::max(0.0, m_size.height() - m_notchHeight - 4 - bottom);
    if (const auto container = NotchViews::pageContainerHeight(page, shelfCount))
        height = *container;
    pageContext.size = QSizeF(std::max(0.0, m_size.width() - 40), height);
    const Animation pageSpring = reduce ? Animation::easeOut(0.16) : Animation::spring(0.34, 0.92);
    const Animation badgeSpring = reduce ? Animation::easeOut(0.16) : Animation::spring(0.3, 0.88);
    const Transition badgeTransition = reduce ? Transition::opacity()
                                              : Transition::scale(0.85, QPointF(0.5, 1))
                                                    .combined(Transition::opacity())
                                                    .combined(Transition::move(Edge::Bottom));
    const auto badgeIdentity =
        badge ? std::optional(NotchContent::activityIdentity(*badge)) : std::nullopt;

    // The page and badge shown when the open content appears are part of it: they come in
    // with its own transition, not a second one of their own.
    const bool first = !std::exchange(m_shown, true);
    const auto change = [first](Animation a) { return first ? std::nullopt : std::optional(a); };
    withoutObservationTracking([&] {
        QGraphicsItem* shownPage = m_pages->show(
            toRaw(page), [&] { return NotchViews::makePage(page, pageContext); }, pageTransition,
            change(pageSpring));
        // Needed for a page that stays, so that it follows a change of size or badge.
        NotchViews::resizePage(shownPage, pageContext.size);
        m_topRow->setVisible(topRow);
        m_dots->setVisible(dots);
        // The housing height or the width of the dots may have changed, so the row is placed
        // again; before a presented size is known, the size in the inputs serves.
        place(m_presented.value_or(m_size));
        // The badge, identified by the activity's case.
        QGraphicsItem* shown = m_badges->show(
            badgeIdentity, [&] { return NotchViews::makeActivityBadge(*badge, base); },
            badgeTransition, change(badgeSpring));
        if (auto* view = dynamic_cast<ActivityBadge*>(shown); view && badge)
            view->setActivity(*badge); // a newer value of the same case, in place
    });
}

} // namespace velmora
