/*
 * Animates and places three small symbols that follow an activity's state. A setter compares the
 * new state with the old or gives an animated value a new target, layout() places child items, and
 * draw() paints. SilentWords paints both of its words from one progress value, while TheaterMasks
 * and AgentSymbol paint nothing themselves and only arrange children. Each keeps a reference to
 * the environment, which therefore has to outlive it.
 */
#include "notchui/ActivitySymbols.h"

#include "agents/AgentDoneMark.h"
#include "notchui/ActivitySlots.h"
#include "notchui/FocusStyle.h"
#include "ui/LayerEffect.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

// --- SilentWords

SilentWords::SilentWords(const ActivityEnvironment& env, bool isOn, QGraphicsItem* parent)
    : ActivityPiece(parent)
    , m_env(env)
    , m_on(isOn ? 1 : 0, env.animations) {}

void SilentWords::setOn(bool isOn) {
    m_on.set(isOn ? 1 : 0,
             m_env.reduceMotion() ? Animation::easeInOut(0.2) : Animation::spring(0.42, 0.9));
}

QSizeF SilentWords::idealSize() const {
    // The wider word decides, so the box keeps its size whichever word is in place.
    const double w =
        std::max(m_style.width(QObject::tr("Silent")), m_style.width(QObject::tr("Sound On")));
    return {std::ceil(w), std::ceil(m_style.ascent() + m_style.descent())};
}

void SilentWords::draw(QPainter& painter) {
    const QRectF box = boundingRect();
    const double on = m_on.value();
    const bool reduce = m_env.reduceMotion();
    // Centres the text by its ascent and descent. With ascent 12, descent 4 and a centre at 8, the
    // baseline is 8 + 4 = 12 and the text spans 0 to 16.
    const double baseline = box.center().y() + (m_style.ascent() - m_style.descent()) / 2;
    // Word 0 hides above, word 1 below; `shown` is how far each is in place.
    auto word = [&](const QString& text, QColor color, double shown, double awayOffset) {
        // A spring may carry the value outside 0 to 1; clamped, a word stops at its place and does
        // not slide past it.
        shown = std::clamp(shown, 0.0, 1.0);
        if (shown <= 0) return;
        // With reduced motion both the offset and the blur are 0, which leaves a plain cross-fade
        // through the direct path below.
        const double offset = reduce ? 0 : awayOffset * (1 - shown);
        const double blur = reduce ? 0 : 3 * (1 - shown);
        const double w = m_style.width(text);
        const QPointF origin(box.right() - w, baseline + offset); // trailing edges aligned
        if (blur < 0.05) {
            painter.setOpacity(shown);
            painter.setPen(color);
            m_style.draw(painter, origin, text);
            return;
        }
        // Blurred: drawn into an image with room for the blur, then blurred.
        const double margin = blur * 2;
        // Two pixels per point. A word 40 points wide with blur 1.5 has a margin of 3 on each
        // side, so the image is (40 + 6) * 2 = 92 pixels wide.
        QImage image(QSize(int(std::ceil((w + 2 * margin) * 2)),
                           int(std::ceil((box.height() + 2 * margin) * 2))),
                     QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the blur works on the image.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(2, 2);
            p.setPen(color);
            // The baseline is made relative to the box's top. The slide is left out here and added
            // when the image is placed.
            m_style.draw(p, QPointF(margin, margin + baseline - box.top()), text);
        }
        gaussianBlur(image, blur); // radius r at 2 px per point: sigma r/2 points = r px
        painter.setOpacity(shown);
        painter.drawImage(QRectF(origin.x() - margin, box.top() + offset - margin,
                                 image.width() / 2.0, image.height() / 2.0),
                          image);
    };
    // The two words run in opposite directions from one value. At 0.75 "Silent" has opacity 0.75
    // and sits 2 points above its place, while "Sound On" has 0.25 and sits 6 points below.
    word(QObject::tr("Silent"), SilentColor::red(), on, -8);
    word(QObject::tr("Sound On"), Qt::white, 1 - on, 8);
}

// --- TheaterMasks

namespace {
QString masksSymbol(bool lit) {
    return lit ? QStringLiteral("theatermasks.fill") : QStringLiteral("theatermasks");
}
QColor masksColor(bool lit) {
    return lit ? TheaterStyle::color() : QColor::fromRgbF(1, 1, 1, 0.7f);
}
} // namespace

// The symbol's arguments read m_lit, so m_lit has to stay declared before m_symbol in the class.
TheaterMasks::TheaterMasks(const ActivityEnvironment& env, bool isOn, bool animates,
                           QGraphicsItem* parent)
    : ActivityPiece(parent)
    , m_env(env)
    , m_lit(isLit(isOn, animates))
    , m_symbol(new SymbolItem(env, masksSymbol(m_lit), masksColor(m_lit), 13, this)) {}

void TheaterMasks::set(bool isOn, bool animates) {
    // Turning on goes from (true, false), unlit, to (true, true), lit; turning off goes from
    // (false, false), lit, to (false, true), unlit.
    const bool lit = isLit(isOn, animates);
    // Without this return, a repeated call with the same look would bounce the symbol again.
    if (lit == m_lit) return;
    m_lit = lit;
    std::optional<Animation> animation;
    if (!m_env.reduceMotion()) animation = Animation::spring(0.42, 0.7).delay(0.18);
    m_symbol->setSymbol(masksSymbol(lit), animation);
    m_symbol->setColor(masksColor(lit), animation);
    m_symbol->bounce(1, true);
}

QRectF TheaterMasks::layout() {
    const QRectF box = ActivityPiece::layout();
    m_symbol->setPos(box.center() - m_symbol->boundingRect().center());
    return box;
}

// --- AgentSymbol

// The orange raised-hand badge at the icon's bottom trailing corner.
class AgentSymbol::WaitingBadge final : public ActivityPiece {
public:
    // The hand is a member and also a child item. Members are destroyed before the base class, so
    // it has left the child list by the time the badge's base deletes its children.
    WaitingBadge(const ActivityEnvironment& env, QGraphicsItem* parent)
        : ActivityPiece(parent)
        , m_hand(env, QStringLiteral("hand.raised.fill"), Qt::white, 6.5, this) {
        m_hand.setFlag(ItemStacksBehindParent, false);
    }
    QSizeF idealSize() const override { return {11, 11}; }
    SymbolItem& hand() { return m_hand; }

protected:
    QRectF layout() override {
        const QRectF box = ActivityPiece::layout();
        m_hand.setPos(box.center() - m_hand.boundingRect().center());
        return box;
    }
    void draw(QPainter& painter) override {
        const QRectF box = boundingRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(SystemColors::orange());
        painter.drawEllipse(box);
        // The border sits inside the circle's edge.
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the ellipse is inset by 0.6, half the pen's width.
        painter.setPen(QPen(Qt::black, 1.2));
        painter.drawEllipse(box.adjusted(0.6, 0.6, -0.6, -0.6));
    }

private:
    SymbolItem m_hand;
};

AgentSymbol::AgentSymbol(const ActivityEnvironment& env, const AgentActivity& activity,
                         bool animates, QGraphicsItem* parent)
    : ActivityPiece(parent)
    , m_env(env)
    , m_activity(activity)
    , m_animates(animates) {
    rebuild();
}

void AgentSymbol::set(const AgentActivity& activity, bool animates) {
    const bool animatesChanged = animates != m_animates;
    // Compared before m_activity is overwritten. Only another agent or another kind of state needs
    // new items; a change within the same kind just replaces the stored activity.
    const bool rebuilds = activity.agent != m_activity.agent ||
                          activity.state.index() != m_activity.state.index();
    m_activity = activity;
    m_animates = animates;
    if (rebuilds) {
        rebuild();
    } else if (animatesChanged) {
        // The same mark plays its performance from the state it shows; a mark made
        // afresh would start finished.
        if (auto* mark = dynamic_cast<AgentDoneMark*>(m_icon)) mark->setAnimates(animates);
    }
    // Comes after the rebuild, so the bounce goes to the badge that is now showing.
    if (animatesChanged && m_badge) m_badge->hand().bounce(1, true);
}

void AgentSymbol::rebuild() {
    // Both pointers are cleared as well as deleted, because a null m_badge is what idealSize() and
    // showsWaitingBadge() take as "not waiting".
    delete m_icon;
    delete m_badge;
    m_icon = nullptr;
    m_badge = nullptr;
    if (std::holds_alternative<AgentActivity::NeedsInput>(m_activity.state)) {
        m_icon = ActivitySlots::agentIcon(m_activity.agent, 18, m_env, this);
        m_badge = new WaitingBadge(m_env, this);
        m_badge->setZValue(1);
    } else {
        m_icon = ActivitySlots::agentDoneMark(m_activity.agent, m_animates, 16, m_env, this);
    }
    invalidateLayout();
}

QSizeF AgentSymbol::idealSize() const {
    // These sides match the sizes rebuild() gives the icon (18) and the done mark (16); change
    // them together.
    const double side = m_badge ? 18 : 16;
    return {side, side};
}

QRectF AgentSymbol::layout() {
    const QRectF box = ActivityPiece::layout();
    const QSizeF icon = idealSize();
    // In an 18 point box the corner is (18, 18), so the badge starts at (11, 11) and reaches 22, 4
    // points past the icon.
    const QPointF corner(box.center().x() + icon.width() / 2, box.center().y() + icon.height() / 2);
    if (m_icon) m_icon->setPos(box.center() - m_icon->boundingRect().center());
    // Aligned to the icon's bottom trailing corner, then moved 4 points right and down.
    if (m_badge) m_badge->setPos(corner - QPointF(11, 11) + QPointF(4, 4));
    return box;
}

} // namespace velmora
