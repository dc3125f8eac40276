// Where the notch's root view gets the views of other subsystems: the pages, the
// closed-notch readouts, the open-notch badge, the greeting and its glow, the timer's
// outline and the side bubbles. Each is created here and nowhere else, with the app's
// services from the `NotchEnvironment` the root was given.
#pragma once

#include "notch/NotchViewModel.h"
#include "notchui/NotchDropDelegate.h"
#include "notchui/NotchEnvironment.h"
#include "notchui/NotchFrame.h"

#include <QGraphicsItem>
#include <QSizeF>

#include <functional>
#include <optional>

namespace velmora {

class MatchedGeometry;
class SideBubbleLayer;

// What the root hands to the views it creates.
struct NotchViewContext {
    NotchViewContext(NotchViewModel& model, const NotchEnvironment& environment)
        : model(model)
        , environment(environment) {}

    NotchViewModel& model;
    const NotchEnvironment& environment;
    // Reduce Motion off: the namespace tying the compact and expanded players' artwork.
    MatchedGeometry* artworkNamespace = nullptr;
    double notchHeight = 0;  // the housing's height on a display with one, else as named
    bool isCentered = false; // the display has no camera housing
    // A drag is over the notch, and over which half of the open shelf page.
    const Observable<bool>* isDropTargeted = nullptr;
    const Observable<std::optional<DropSide>>* dropSide = nullptr;
    // The size of the place the view goes into (the page layer inside its padding, or the
    // content area of the closed notch).
    QSizeF size;
};

// The closed-notch readouts besides the transient activity.
enum class ClosedReadout { timer, meeting, agents, livePlayer, shelfHint };

struct NotchViews {
    NotchViews() = delete;

    // --- the open notch's pages --------------------------------------------------------
    // The view of `page`. Page views register here, one case each.
    static QGraphicsItem* makePage(NotchViewModel::Page page, const NotchViewContext& context);
    // Gives a shown page the page layer's new size: the calendar (day or week) and the
    // agents page (one session or more) change the notch's width while they are shown,
    // the player page its height with the lyrics panel or the record coming and going.
    static void resizePage(QGraphicsItem* view, QSizeF size);
    // Tests show pages of their own through this seam (empty restores the real pages).
    using PageFactory =
        std::function<QGraphicsItem*(NotchViewModel::Page, const NotchViewContext&)>;
    static void setPageFactoryForTesting(PageFactory factory);
    // The height of a page's container, for the pages that have one (outputs, shelf).
    static std::optional<double> pageContainerHeight(NotchViewModel::Page page, int shelfCount);

    // --- the closed notch --------------------------------------------------------------
    // The transient activity (or the headphone product card while the model offers one).
    static QGraphicsItem* makeClosedActivity(const TransientActivity& activity,
                                             const NotchViewContext& context);
    static QGraphicsItem* makeClosedReadout(ClosedReadout readout, const NotchViewContext& context);
    // Gives a closed readout the notch's new content width; false for other views.
    static bool resizeClosedReadout(QGraphicsItem* view, double width);
    // The greeting, framed 94 points high, with the user's name.
    static QGraphicsItem* makeGreeting(const NotchViewContext& context);
    // The rotating glow around the outline while the greeting plays; `frame` gives the
    // outline now, `isOn` whether it glows.
    static QGraphicsItem* makeGreetingGlow(std::function<NotchFrame()> frame,
                                           std::function<bool()> isOn,
                                           const NotchEnvironment& environment);
    // The timer's progress along the outline (closed notch, outline timer style).
    static QGraphicsItem* makeTimerOutline(std::function<NotchFrame()> frame,
                                           const NotchViewContext& context);

    // --- the open notch's badge ----------------------------------------------------------
    static QGraphicsItem* makeActivityBadge(const TransientActivity& activity,
                                            const NotchViewContext& context);

    // --- the side bubbles --------------------------------------------------------------
    // Views read the layer's progress(), current() and call its open().
    static QGraphicsItem* makeBubble(SideBubbleLayer& layer, const NotchEnvironment& environment);
    static QGraphicsItem* makeBubbleNeck(SideBubbleLayer& layer,
                                         const NotchEnvironment& environment);
};

} // namespace velmora
