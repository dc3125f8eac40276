// What stands inside the notch outline: open, the current page with the top row (theater
// button and page dots) and the badge of an activity that arrives meanwhile; closed, the
// greeting, or the first of the transient activity, the running timer, the imminent
// meeting, the agents at work, the live player and the shelf hint. Each alternative comes
// and goes with its own transition while the root animates the outline.
//
// The root view evaluates the content in its own update (sync), so one update sees one
// state of the model and one animation decision.
#pragma once

#include "notchui/NotchViews.h"
#include "ui/KeyframeTrack.h"
#include "ui/TransitionHost.h"

#include <QGraphicsObject>

namespace velmora {

class PageDots;
class TheaterButton;

class NotchContent final : public QGraphicsObject {
public:
    // The choice, as an identity: "open", "greeting", "activity:<case>", "timer",
    // "meeting", "agents", "live", "shelfHint", or none.
    static std::optional<QString> choice(const NotchViewModel& model);
    // The identity of an activity: its case alone.
    static QString activityIdentity(const TransientActivity& activity);

    // The closed alternatives' transition: blur-replace (opacity with Reduce Motion),
    // coming in with ease-out 0.22 s after 0.18 s (no delay with Reduce Motion).
    static Transition closedTransition(bool reduceMotion);
    static Transition activityTransition(bool reduceMotion);
    static Transition liveTransition(bool reduceMotion);
    static Transition openContentTransition(bool reduceMotion);
    static Transition pageTransition(const NotchViewModel& model, bool reduceMotion);

    NotchContent(NotchViewModel& model, const NotchEnvironment& environment, QGraphicsItem* parent,
                 AnimationClock& clock = AnimationClock::shared());

    struct Inputs {
        QSizeF size; // the content area (inside the side insets, below the lift)
        bool reduceMotion = false;
        MatchedGeometry* artworkNamespace = nullptr;
        const Observable<bool>* isDropTargeted = nullptr;
        const Observable<std::optional<DropSide>>* dropSide = nullptr;
    };
    // Re-evaluates the choice; `animation` is the root's for this update.
    void sync(const Inputs& inputs, std::optional<Animation> animation);

    // Follows the content area as it is drawn now (the frame animates towards its target).
    void place(QSizeF presented);

    TransitionHost& host() { return *m_host; }
    // The open content while the notch is open.
    class Open;
    Open* open() const;

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    NotchViewContext context(const Inputs& inputs) const;
    QGraphicsItem* make(const QString& identity, const Inputs& inputs);
    QGraphicsItem* makeView(const QString& identity, const Inputs& inputs);

    NotchViewModel& m_model;
    const NotchEnvironment& m_environment;
    AnimationClock& m_clock;
    TransitionHost* m_host;
    QSizeF m_presented;
};

// The open notch's content: page layer, top row and badge.
class NotchContent::Open final : public QGraphicsObject {
public:
    Open(NotchViewModel& model, AnimationClock& clock);

    void sync(const NotchContent::Inputs& inputs, const NotchViewContext& context);
    // Keeps the top row at the edges and the badge at the bottom of the area drawn now.
    void place(QSizeF presented);

    TransitionHost& pages() { return *m_pages; }
    TransitionHost& badges() { return *m_badges; }
    TheaterButton* theaterButton() const { return m_theater; }
    PageDots* pageDots() const { return m_dots; }
    bool showsTopRow() const;
    bool showsPageDots() const;
    // Where the page layer stands now, the edge bump included.
    QPointF pageOrigin() const;
    double edgeBump() const { return m_bump.value(); }

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    NotchViewModel& m_model;
    QGraphicsObject* m_pageLayer;
    TransitionHost* m_pages;
    TransitionHost* m_badges;
    QGraphicsObject* m_topRow;
    TheaterButton* m_theater;
    PageDots* m_dots;
    KeyframePlayer<double> m_bump;
    std::optional<int> m_lastBump;
    bool m_shown = false; // the first page and badge come in with the open content itself
    double m_notchHeight = 0;
    QSizeF m_size;
    std::optional<QSizeF> m_presented;
};

} // namespace velmora
