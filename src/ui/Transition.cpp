/*
 * Turns a progress between away and present into an opacity, a transform and a blur radius. A
 * transition holds two lists of effects, one for coming in and one for going out; the factories
 * put the same effect in both, and asymmetric() and combined() build new transitions from existing
 * ones. look() picks the side and folds its effects one after another into a single look, so each
 * effect works on what the earlier ones left. Nothing here keeps time: the caller supplies the
 * progress.
 */
#include "ui/Transition.h"

#include <algorithm>

namespace velmora {

namespace {

// How far away blur-replace starts: blur radius in points and scale.
constexpr double replaceBlur = 8;
constexpr double replaceScale = 0.85;

QPointF awayFrom(Edge edge, QSizeF size) {
    switch (edge) {
    case Edge::Top:
        return {0, -size.height()};
    case Edge::Bottom:
        return {0, size.height()};
    case Edge::Leading:
        return {-size.width(), 0};
    case Edge::Trailing:
        return {size.width(), 0};
    }
    return {};
}

Edge opposite(Edge edge) {
    switch (edge) {
    case Edge::Top:
        return Edge::Bottom;
    case Edge::Bottom:
        return Edge::Top;
    case Edge::Leading:
        return Edge::Trailing;
    case Edge::Trailing:
        return Edge::Leading;
    }
    return edge;
}

// Qt applies the leftmost matrix first: the anchor point goes to the origin, the scale happens
// there, and the point goes back. With bounds of 100 by 40 at the origin and anchor {0.5, 0.5},
// the point (50, 20) stays put.
QTransform scaledAbout(double s, QPointF anchor, const QRectF& bounds) {
    const QPointF p =
        bounds.topLeft() + QPointF(anchor.x() * bounds.width(), anchor.y() * bounds.height());
    return QTransform::fromTranslate(-p.x(), -p.y()) * QTransform::fromScale(s, s) *
           QTransform::fromTranslate(p.x(), p.y());
}

// Merges the lambdas given to std::visit into one overload set. There is no catch-all among them,
// so an effect type added without its own lambda does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

} // namespace

Transition Transition::of(Effect effect) {
    Transition t;
    t.m_insertion.effects.push_back(effect);
    t.m_removal.effects.push_back(effect);
    return t;
}

Transition Transition::opacity() {
    return of(Fade{});
}
Transition Transition::blurReplace(BlurReplace configuration) {
    return of(Blur{configuration == BlurReplace::upUp});
}
Transition Transition::push(Edge from) {
    return of(Push{from});
}
Transition Transition::move(Edge edge) {
    return of(Move{edge});
}
Transition Transition::scale(double s, QPointF anchor) {
    return of(Scale{s, anchor});
}
Transition Transition::offset(QPointF o) {
    return of(Offset{o});
}

Transition Transition::asymmetric(const Transition& insertion, const Transition& removal) {
    Transition t;
    t.m_insertion = insertion.m_insertion;
    t.m_removal = removal.m_removal;
    return t;
}

Transition Transition::combined(const Transition& other) const {
    Transition t = *this;
    for (auto [side, add] : {std::pair{&t.m_insertion, &other.m_insertion},
                             std::pair{&t.m_removal, &other.m_removal}}) {
        // t is a copy, so the inserted range is never part of the vector being grown, even when a
        // transition is combined with itself.
        side->effects.insert(side->effects.end(), add->effects.begin(), add->effects.end());
        // This transition's own animation wins; the other's only fills a gap.
        if (!side->animation) side->animation = add->animation;
    }
    return t;
}

Transition Transition::animation(const Animation& animation) const {
    Transition t = *this;
    t.m_insertion.animation = animation;
    t.m_removal.animation = animation;
    return t;
}

std::optional<Animation> Transition::animationFor(bool inserting) const {
    return inserting ? m_insertion.animation : m_removal.animation;
}

TransitionLook Transition::look(double progress, const QRectF& bounds, bool inserting) const {
    TransitionLook look;
    const double away = 1 - std::clamp(progress, 0.0, 1.0);
    // Order matters: at progress 0, an offset of 100 followed by a scale of 0.5 moves the item by
    // 50, the reverse by 100.
    for (const Effect& effect : (inserting ? m_insertion : m_removal).effects)
        apply(effect, away, bounds, inserting, look);
    return look;
}

void Transition::apply(const Effect& effect, double away, const QRectF& bounds, bool inserting,
                       TransitionLook& look) {
    const QSizeF size = bounds.size();
    std::visit(
        Overloaded{
            [&](Fade) { look.opacity *= 1 - away; },
            [&](Blur b) {
                look.opacity *= 1 - away;
                look.blurRadius += replaceBlur * away;
                // Up-up: the leaving view grows by as much as the arriving one grew.
                const double grow = b.upUp && !inserting ? 1 : -1;
                // Halfway, away is 0.5 and the scale is 1 - 0.15 * 0.5 = 0.925; leaving with up-up
                // it is 1.075.
                look.transform *=
                    scaledAbout(1 + grow * (1 - replaceScale) * away, {0.5, 0.5}, bounds);
            },
            [&](Push p) {
                // With Leading, an item 200 wide comes in from x = -200 and leaves towards x =
                // 200.
                const QPointF d = awayFrom(inserting ? p.edge : opposite(p.edge), size);
                look.opacity *= 1 - away;
                look.transform *= QTransform::fromTranslate(d.x() * away, d.y() * away);
            },
            [&](Move m) {
                const QPointF d = awayFrom(m.edge, size);
                look.transform *= QTransform::fromTranslate(d.x() * away, d.y() * away);
            },
            [&](Scale s) {
                look.transform *= scaledAbout(1 - (1 - s.scale) * away, s.anchor, bounds);
            },
            [&](Offset o) {
                look.transform *=
                    QTransform::fromTranslate(o.offset.x() * away, o.offset.y() * away);
            },
        },
        effect);
}

} // namespace velmora
