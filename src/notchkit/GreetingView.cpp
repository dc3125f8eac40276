/*
 * Draws the greeting and the rainbow around the notch. GreetingView starts two animated values
 * once, when it first has a scene; draw turns the first into a trimmed length of the hello stroke
 * and the second into the caption's opacity and rise. RainbowGlow pairs an animated opacity with a
 * ticker that records the frame time, from which angle() works out the gradient's rotation. setOn
 * drives both, and the glow hides itself only after its fade-out has finished.
 */
#include "notchkit/GreetingView.h"

#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"
#include "ui/PathTrim.h"

#include <QConicalGradient>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

// --- HelloShape

namespace {
// The end point comes first here, while cubicTo takes it last. A segment starts where the one
// before it ended, so the order of the table is the order of writing.
struct Segment {
    QPointF end, c1, c2;
};
// h: 1-6, e: 7-10, the two l's: 11-18, o: 19-22, the flourish: 23.
constexpr Segment helloSegments[] = {
    {{30, 8}, {14, 40}, {30, 16}},     {{20, 10}, {30, 1}, {21, 2}},
    {{14, 60}, {18, 24}, {15, 46}},    {{32, 36}, {18, 46}, {24, 36}},
    {{39, 52}, {40, 36}, {40, 44}},    {{50, 57}, {38, 59}, {44, 61}},
    {{66, 40}, {57, 53}, {66, 46}},    {{57, 38}, {66, 34}, {60, 33}},
    {{65, 60}, {52, 44}, {54, 59}},    {{82, 45}, {72, 61}, {78, 53}},
    {{94, 7}, {88, 34}, {95, 14}},     {{85, 14}, {93, 1}, {86, 4}},
    {{85, 57}, {84, 30}, {82, 50}},    {{99, 46}, {87, 62}, {95, 56}},
    {{110, 7}, {104, 34}, {111, 14}},  {{101, 14}, {109, 1}, {102, 4}},
    {{101, 57}, {100, 30}, {98, 50}},  {{118, 44}, {103, 62}, {113, 56}},
    {{129, 37}, {120, 40}, {124, 37}}, {{136, 54}, {137, 37}, {139, 46}},
    {{120, 53}, {133, 62}, {121, 62}}, {{131, 38}, {119, 45}, {124, 38}},
    {{150, 35}, {138, 38}, {144, 38}},
};
} // namespace

QPainterPath HelloShape::path(const QRectF& rect) {
    // The smaller ratio wins, so the word fits both ways. In the greeting's 140 x 58 frame the
    // ratios are 0.921 and 0.906: the word is drawn at 0.906, about 138 points wide, and centred
    // by the box's middle (76, 32).
    const double s = std::min(rect.width() / 152, rect.height() / 64);
    const QPointF origin(rect.center().x() - 76 * s, rect.center().y() - 32 * s);
    auto map = [&](QPointF p) { return origin + p * s; };
    QPainterPath path(map({2, 52}));
    for (const Segment& seg : helloSegments)
        path.cubicTo(map(seg.c1), map(seg.c2), map(seg.end));
    return path;
}

// --- GreetingView

GreetingView::GreetingView(QString name, const ActivityEnvironment& env, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_env(env)
    , m_name(std::move(name))
    , m_written(0, env.animations)
    , m_showsName(0, env.animations) {
    AccessibleItem::declare(this, QAccessible::StaticText)
        .name([this] { return accessibilityLabel(); })
        .ignoresChildren();
    // A parent that is already in a scene brings this item into it during the base constructor,
    // when virtual calls do not reach this class yet. itemChange would miss that, so the start is
    // made here.
    if (scene()) start();
}

QVariant GreetingView::itemChange(GraphicsItemChange change, const QVariant& value) {
    // m_started keeps a later move to another scene from writing the word again.
    if (change == ItemSceneHasChanged && value.value<QGraphicsScene*>() && !m_started) start();
    return ObservedItem::itemChange(change, value);
}

// Runs once, when the greeting is first shown.
void GreetingView::start() {
    m_started = true;
    // Read once and kept, so a change of the setting halfway through does not switch the greeting
    // from one style of entry to the other.
    m_reduceMotion = m_env.reduceMotion();
    if (m_reduceMotion) {
        m_written.set(1);
        m_showsName.set(1, Animation::easeInOut(0.4));
        return;
    }
    // The word is written from 0.35 s to 2.25 s. The caption fades in from 2.05 s to 2.55 s,
    // overlapping the last 0.2 s of the stroke.
    m_written.set(1, Animation::easeInOut(1.9).delay(0.35));
    m_showsName.set(1, Animation::easeOut(0.5).delay(2.05));
}

QString GreetingView::caption() const {
    return m_name.isEmpty() ? QCoreApplication::translate("Greeting", "Velmora") : m_name;
}

TextStyle GreetingView::captionStyle() const {
    return m_name.isEmpty() ? TextStyle{11, QFont::Medium} : TextStyle{13, QFont::DemiBold};
}

namespace {
double kerning(bool productName) {
    return productName ? 0.3 : 0;
}
double captionWidth(const TextStyle& style, const QString& text, double tracking) {
    // Tracking is counted after the last character too, just as draw advances after each one.
    return style.width(text) + tracking * text.size();
}
} // namespace

double GreetingView::captionScale() const {
    const double natural = captionWidth(captionStyle(), caption(), kerning(m_name.isEmpty()));
    if (natural <= width) return 1;
    // A caption 250 points wide is drawn at 0.84. One of 400 would need 0.525, so it stays at 0.7
    // and shownCaption shortens it.
    return std::max(0.7, width / natural);
}

QString GreetingView::shownCaption() const {
    TextStyle style = captionStyle();
    style.size *= captionScale();
    QString text = caption();
    // Measured at the reduced size, so text is cut only when shrinking to 0.7 was not enough. If
    // nothing fits beside the ellipsis, the loop ends on empty text and the ellipsis stands alone.
    if (captionWidth(style, text, kerning(m_name.isEmpty())) <= width) return text;
    const QString ellipsis = QStringLiteral("\u2026");
    while (!text.isEmpty() &&
           captionWidth(style, text + ellipsis, kerning(m_name.isEmpty())) > width)
        text.chop(1);
    // Trimming avoids a gap before the ellipsis when the cut falls just after a space.
    return text.trimmed() + ellipsis;
}

QString GreetingView::accessibilityLabel() const {
    return m_name.isEmpty() ? QCoreApplication::translate("Greeting", "Hello. Velmora")
                            : QCoreApplication::translate("Greeting", "Hello, ") + m_name;
}

double GreetingView::opacityNow() const {
    return m_reduceMotion ? std::clamp(m_showsName.value(), 0.0, 1.0) : 1.0;
}

QRectF GreetingView::layout() {
    const TextStyle style = captionStyle();
    // The height comes from the unshrunk caption font, so a shrunk caption fits as well. The extra
    // 3 points hold the caption at the start of its rise, when it sits 3 points low.
    return {0, 0, width, strokeHeight + spacing + std::ceil(style.ascent() + style.descent()) + 3};
}

void GreetingView::draw(QPainter& painter) {
    painter.setOpacity(opacityNow());
    const QRectF frame((width - strokeWidth) / 2, 0, strokeWidth, strokeHeight);
    const double written = std::clamp(m_written.value(), 0.0, 1.0);
    if (written > 0) {
        const QPainterPath stroke = trimmedPath(HelloShape::path(frame), 0, written);
        painter.strokePath(stroke,
                           QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    const double shown = std::clamp(m_showsName.value(), 0.0, 1.0);
    if (shown <= 0) return;
    TextStyle style = captionStyle();
    style.size *= captionScale();
    const QString text = shownCaption();
    const bool product = m_name.isEmpty();
    const double tracking = kerning(product);
    const double w = captionWidth(style, text, tracking);
    // The caption rises 3 points as it fades in.
    const double baseline = strokeHeight + spacing + style.ascent() + 3 * (1 - shown);
    // Multiplied rather than set, so that the fade of the whole greeting under Reduce Motion still
    // applies to the caption.
    painter.setOpacity(painter.opacity() * shown);
    painter.setPen(QColor::fromRgbF(1, 1, 1, product ? 0.5f : 0.8f));
    double x = (width - w) / 2;
    if (tracking == 0) {
        style.draw(painter, QPointF(x, baseline), text);
        return;
    }
    // The product name has tracking of 0.3, so its characters are placed one by one, each advanced
    // by its own width plus the tracking.
    for (const QChar c : text) {
        style.draw(painter, QPointF(x, baseline), QString(c));
        x += style.width(QString(c)) + tracking;
    }
}

// --- RainbowGlow

// Delivers frames to the glow while it turns.
class RainbowGlow::Turning final : public AnimationTicker {
public:
    explicit Turning(RainbowGlow& glow)
        : m_glow(glow) {}
    // The clock is given a raw pointer to this ticker, so it must be stopped before it goes.
    // m_turning is the glow's last member and is destroyed first, while m_env can still be used.
    ~Turning() override { m_glow.m_env.animations.stop(this); }
    bool tick(Instant now) override {
        m_now.set(now);
        // Turns false as soon as the glow is off or Reduce Motion is on.
        return m_glow.isTurning();
    }
    Observable<Instant> m_now;

private:
    RainbowGlow& m_glow;
};

std::vector<QColor> RainbowGlow::colors() {
    // The first and last colours are equal, so the gradient closes on itself without a seam where
    // the turn begins and ends.
    return {QColor::fromRgbF(1.0f, 0.73f, 0.44f),  QColor::fromRgbF(0.96f, 0.43f, 0.55f),
            QColor::fromRgbF(0.74f, 0.51f, 0.95f), QColor::fromRgbF(0.55f, 0.6f, 1.0f),
            QColor::fromRgbF(1.0f, 0.4f, 0.47f),   QColor::fromRgbF(1.0f, 0.73f, 0.44f)};
}

RainbowGlow::RainbowGlow(std::function<QPainterPath()> shape, const ActivityEnvironment& env,
                         QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_shape(std::move(shape))
    , m_env(env)
    , m_opacity(0, env.animations)
    , m_turning(std::make_unique<Turning>(*this)) {
    setAcceptedMouseButtons(Qt::NoButton); // clicks pass through the glow
    setAcceptHoverEvents(false);
    // Off and faded out it is hidden: it follows the notch's outline, and a glow that
    // draws nothing would still lay out and repaint its wide bounds on every frame of a move.
    setVisible(false);
}

// Defined here, where Turning is a complete type, because the unique_ptr member needs that to
// delete it.
RainbowGlow::~RainbowGlow() = default;

bool RainbowGlow::isTurning() const {
    return m_isOn && !m_env.reduceMotion();
}

void RainbowGlow::setOn(bool on) {
    // A repeated call must not restart the fade or throw the angle back to 0.
    if (on == m_isOn) return;
    m_isOn = on;
    if (on) setVisible(true);
    m_opacity.set(on ? 1 : 0, Animation::easeInOut(on ? 0.8 : 0.35), [this] {
        // The glow may have been switched on again during the fade-out, so the state is checked
        // anew before hiding.
        if (!m_isOn) setVisible(false);
    });
    if (on) {
        // Every glow begins at angle 0.
        m_start = m_env.animations.now();
        // With the frame time equal to the start, angle() is 0 until the first tick.
        m_turning->m_now.set(m_start);
        if (isTurning()) m_env.animations.start(m_turning.get());
    } else {
        // The ticker stops at once while the opacity takes 0.35 s to fall, so the rainbow holds
        // its last angle as it fades.
        m_env.animations.stop(m_turning.get());
    }
}

double RainbowGlow::angle() const {
    if (m_env.reduceMotion()) return 0;
    const double elapsed = toSeconds(m_turning->m_now.get() - m_start);
    // 0.65 s is a quarter of the period and gives 90 degrees; 3.25 s gives 450, which wraps to 90.
    return std::fmod(elapsed / period * 360, 360);
}

QRectF RainbowGlow::layout() {
    // Room for the wide stroke and its blur around the outline.
    return m_shape().boundingRect().adjusted(-40, -40, 40, 40);
}

void RainbowGlow::draw(QPainter& painter) {
    const double opacity = std::clamp(m_opacity.value(), 0.0, 1.0);
    if (opacity <= 0) return;
    // Reduce Motion turned off while the glow shows: it turns again (a running clock
    // ignores a second start).
    if (isTurning()) m_env.animations.start(m_turning.get());
    const QPainterPath outline = m_shape();
    const QRectF bounds = boundingRect();
    // Qt's conical gradient runs counter-clockwise from its angle; the glow's runs
    // clockwise, so the stops go in reverse and the angle is negated.
    QConicalGradient gradient(outline.boundingRect().center(), -angle());
    const auto list = colors();
    // Six colours give stops 0.2 apart, placed from 1 down to 0.
    for (std::size_t i = 0; i < list.size(); ++i)
        gradient.setColorAt(1 - double(i) / double(list.size() - 1), list[i]);
    const QBrush brush(gradient);

    // The blurred strokes keep no detail finer than a point (their deviations are 3 and
    // 11 points), so their layers hold one pixel per point: a quarter of the memory and
    // of the blur's work of two, for the same light.
    auto stroke = [&](double width, double blur, double alpha) {
        constexpr double scale = 1;
        QImage layer((bounds.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            // Moves the item's coordinates so that the top left of the bounds falls on the layer's
            // first pixel; drawImage below puts the layer back over the same bounds.
            p.translate(-bounds.topLeft());
            p.strokePath(outline, QPen(brush, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        if (blur > 0) gaussianBlur(layer, blur / 2 * scale); // radius r is a sigma of r/2
        painter.setOpacity(opacity * alpha);
        painter.drawImage(bounds, layer);
    };
    // Drawn from the widest and softest to the sharp 3-point line, so the crisp stroke lies on top
    // of its own light.
    stroke(26, 22, 0.85);
    stroke(10, 6, 1);
    painter.setOpacity(opacity);
    painter.strokePath(outline, QPen(brush, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace velmora
