// How a view comes and goes when its identity changes: opacity, blur-replace, push from
// an edge, scale from an anchor, move from an edge, an offset, combinations of these,
// and different ways in and out. Each side may carry its own animation (and delay).
#pragma once

#include "ui/Animation.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>
#include <variant>
#include <vector>

namespace velmora {

enum class Edge { Top, Bottom, Leading, Trailing };

// What a transition does to an item part of the way in.
struct TransitionLook {
    double opacity = 1;
    QTransform transform;
    double blurRadius = 0;
};

class Transition {
public:
    static Transition identity() { return {}; }
    static Transition opacity();
    // Blurred, faded and a little smaller while away: it scales up coming in and down
    // going out. Up-up scales the leaving view up as well, so both grow as they cross.
    enum class BlurReplace { downUp, upUp };
    static Transition blurReplace(BlurReplace configuration = BlurReplace::downUp);
    // In from `edge`, out towards the opposite edge, fading both ways.
    static Transition push(Edge from);
    // In from `edge` and back out to it.
    static Transition move(Edge edge);
    // Scaled by `scale` about `anchor` (a unit point of the item's bounds) while away.
    static Transition scale(double scale, QPointF anchor = {0.5, 0.5});
    static Transition offset(QPointF offset);
    static Transition asymmetric(const Transition& insertion, const Transition& removal);

    // Both at once.
    Transition combined(const Transition& other) const;
    // Runs with its own animation instead of the change's.
    Transition animation(const Animation& animation) const;

    // The look of an item with `bounds` that is `progress` of the way present (0 away,
    // 1 in); anchors are unit points of those bounds. The size alone means bounds at the
    // origin.
    TransitionLook look(double progress, const QRectF& bounds, bool inserting) const;
    TransitionLook look(double progress, QSizeF size, bool inserting) const {
        return look(progress, QRectF(QPointF(), size), inserting);
    }
    // The transition's own animation for one side, if it has one.
    std::optional<Animation> animationFor(bool inserting) const;

private:
    struct Fade {};
    struct Blur {
        bool upUp = false;
    };
    struct Push {
        Edge edge;
    };
    struct Move {
        Edge edge;
    };
    struct Scale {
        double scale;
        QPointF anchor;
    };
    struct Offset {
        QPointF offset;
    };
    using Effect = std::variant<Fade, Blur, Push, Move, Scale, Offset>;
    struct Side {
        std::vector<Effect> effects;
        std::optional<Animation> animation;
    };
    static Transition of(Effect effect);
    static void apply(const Effect& effect, double away, const QRectF& bounds, bool inserting,
                      TransitionLook& look);

    Side m_insertion;
    Side m_removal;
};

} // namespace velmora
