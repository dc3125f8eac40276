/*
 * Draws small looping pictures of a notch on a desktop, each showing one feature at work. In a
 * loop, the ticker turns clock time into whole-thirtieth frames, loopTime folds those into the
 * cycle, and draw passes the result on to be painted. Each paint asks its scene for the state at
 * that time and draws it through the shared stage and notch helpers. A scene depends on nothing
 * but the time it is given, so the picture for Reduce Motion is simply one fixed time. The agent
 * demo works differently: it counts seconds with a scheduler and leaves its moving parts to child
 * items.
 */
#include "setup/SetupDemos.h"

#include "agents/AgentSpinner.h"
#include "agents/ShimmerText.h"
#include "core/Scheduler.h"
#include "core/Untracked.h"
#include "notchkit/Brand.h"
#include "platform/Accessibility.h"
#include "setup/SetupStyles.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, brush);
}

// Half of the shorter side is the largest radius that fits, so the same call gives upright bars
// and lying pills: a 3 by 20 bar gets radius 1.5.
void fillCapsule(QPainter& painter, const QRectF& rect, const QBrush& brush) {
    fillRounded(painter, rect, std::min(rect.width(), rect.height()) / 2, brush);
}

void symbol(QPainter& painter, const QString& name, QPointF centre, double size,
            QFont::Weight weight, const QColor& color) {
    Symbols::shared().draw(painter, name, centre, SymbolStyle(size, weight, color));
}

// Text whose box is centred on `centre`.
void textCentred(QPainter& painter, const TextStyle& style, const QColor& color, QPointF centre,
                 const QString& text) {
    drawTextLine(painter, style, color, centre.x() - style.width(text) / 2, centre.y(), text);
}

// Text whose box ends at `right`.
void textRight(QPainter& painter, const TextStyle& style, const QColor& color, double right,
               double centreY, const QString& text) {
    drawTextLine(painter, style, color, right - style.width(text), centreY, text);
}

// A circle of `diameter` centred on `centre`: a faint track, and the share `level` of it
// from twelve o'clock clockwise in `color` with round ends.
void ring(QPainter& painter, QPointF centre, double diameter, double width, double track,
          double level, const QColor& color) {
    // The pen straddles the line it follows, so the ellipse is drawn half a pen width inside the
    // box and the stroke's outer edge meets the diameter: 10 across with a pen of 1.6 gives an
    // ellipse of 8.4. The pen and brush stay changed afterwards, so callers wrap the call in save
    // and restore.
    const QRectF box(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    const QRectF inner = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(SystemColors::white(track), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(inner);
    // Zero or less leaves the bare track. Without this return a negative level would sweep the arc
    // the other way.
    if (level <= 0) return;
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree from three o'clock, anticlockwise when positive.
    // The start of 90 * 16 is therefore twelve o'clock and the minus sign makes the sweep
    // clockwise: level 0.85 gives -4896. Levels above 1 stop at one full turn.
    painter.drawArc(inner, 90 * 16, -int(std::round(std::min(level, 1.0) * 360 * 16)));
}

} // namespace

// MARK: time

double DemoTime::progress(double from, double over) const {
    // Eases in and out with two parabolas that meet at one half, clamped to 0 before `from` and to
    // 1 after `from + over`. For progress(0.4, 0.4), t = 0.5 is a quarter of the way and gives
    // 0.125, and t = 0.6 gives 0.5. `over` must be above zero. Scenes subtract a later progress
    // from an earlier one to get a value that rises, holds at 1 and falls again.
    const double x = (t - from) / over;
    if (x <= 0) return 0;
    if (x > 1) return 1;
    if (x < 0.5) return 2 * x * x;
    return 1 - (2 - 2 * x) * (2 - 2 * x) / 2;
}

double DemoTime::loopTime(double elapsed, double cycle) {
    // The negated comparison also catches a NaN, and the cycle test keeps fmod from dividing by
    // zero; both cases show the start of the loop. With a cycle of 8, an elapsed 9.5 gives 1.5.
    if (!(elapsed > 0) || cycle <= 0) return 0;
    return std::fmod(elapsed, cycle);
}

// MARK: frame

DemoNotchGeometry DemoNotchGeometry::make(NotchDesign design, QSizeF size) {
    // Works out two rectangles from the visible size. The box is what the shape's path fills: it
    // is wider by the top corner radius on both sides and taller by the lift. The body is the part
    // of exactly `size` inside it, where content goes. Both are centred on the stage, so a
    // changing width grows to both sides.
    const double w = size.width(), h = size.height();
    NotchShape shape;
    if (design == NotchDesign::notch) {
        shape.topCornerRadius = 5;
        // Limiting the radius to half the height keeps the corners from outgrowing a low notch: at
        // height 18 the radius is 9, and from 28 on it is the full 14.
        shape.bottomCornerRadius = std::min(14.0, h / 2);
        shape.roundness = 2.0 / 3.0;
    } else {
        shape.bottomCornerRadius = std::min(24.0, h / 2);
        shape.shoulderRadius = std::min(24.0, h / 2);
        shape.lift = 3;
        shape.roundness = 0.5523;
    }
    const double r = shape.topCornerRadius, l = shape.lift;
    const QRectF box(DemoPaint::stageWidth / 2 - (w + 2 * r) / 2, 0, w + 2 * r, h + l);
    // The body starts below the lift, so with a lift of 3 and a height of 18 it runs from 3 to 21.
    // Scenes must place content relative to the body and not to the stage's top, or it would sit
    // wrongly in one of the designs.
    return {shape, box, QRectF(box.left() + r, l, w, h)};
}

void DemoPaint::stage(QPainter& painter, double height, const std::function<void()>& content) {
    const QRectF rect(0, 0, stageWidth, height);
    QPainterPath outline;
    outline.addRoundedRect(rect, 12, 12);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps whatever clip the painter already had, where replacing it would let the
    // demo paint outside an area the caller had narrowed.
    painter.setClipPath(outline, Qt::IntersectClip);
    QLinearGradient backdrop(rect.topLeft(), rect.bottomRight());
    backdrop.setColorAt(0, QColor::fromRgbF(0.42f, 0.30f, 0.66f));
    backdrop.setColorAt(1, QColor::fromRgbF(0.15f, 0.36f, 0.62f));
    painter.fillRect(rect, backdrop);
    painter.fillRect(QRectF(0, 0, stageWidth, 14), SystemColors::white(0.16));
    if (content) content();
    painter.restore();
    // The border comes after the restore, so the rounded clip no longer cuts its edge, and it lies
    // over the content. Moving the line in by 0.5 keeps the 1-wide stroke inside the stage, and
    // the radius shrinks from 12 to 11.5 to stay concentric.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath border;
    border.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    painter.strokePath(border, QPen(SystemColors::white(0.12), 1));
    painter.restore();
}

void DemoPaint::notch(QPainter& painter, NotchDesign design, QSizeF size,
                      const std::function<void(const QRectF&)>& content) {
    const DemoNotchGeometry g = DemoNotchGeometry::make(design, size);
    const QPainterPath outline = g.shape.path(g.box);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, Qt::black);
    // Content is cut to the notch's current outline. Scenes can therefore lay things out at fixed
    // offsets from the body's top and let the growing notch uncover them.
    painter.setClipPath(outline, Qt::IntersectClip);
    if (content) content(g.body);
    painter.restore();
}

QPointF DemoPaint::pointerTip(QPointF at, bool pressing) {
    // Pressing shrinks the arrow towards its box's corner, not its tip, so the tip moves by 15
    // percent of (3, 2): for `at` (334, 92) it lands on (333.55, 91.7). This has to use the same
    // offset and scale as pointer().
    const QPointF corner = at - QPointF(3, 2);
    return corner + QPointF(3, 2) * (pressing ? 0.85 : 1.0);
}

void DemoPaint::pointer(QPainter& painter, QPointF at, bool pressing) {
    // The classic arrow in a 14-point box, its tip 3 right of and 2 below the box's corner.
    static const QPainterPath arrow = [] {
        QPainterPath p;
        p.moveTo(3, 2);
        p.lineTo(3, 14.5);
        p.lineTo(6, 11.6);
        p.lineTo(8.1, 16.2);
        p.lineTo(10, 15.3);
        p.lineTo(7.9, 10.9);
        p.lineTo(12, 10.9);
        p.closeSubpath();
        return p;
    }();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The translation comes first so that the scale works around the box's corner. In the other
    // order the position itself would be scaled and the pointer would jump when pressed.
    painter.translate(at - QPointF(3, 2));
    if (pressing) painter.scale(0.85, 0.85);
    painter.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::black);
    painter.drawPath(arrow);
    painter.restore();
}

// MARK: loop

class DemoLoop::Ticker final : public AnimationTicker {
public:
    // Keeps a plain reference to the loop, which therefore has to stop the ticker before it goes
    // away.
    explicit Ticker(DemoLoop& loop)
        : m_loop(loop) {}
    bool tick(Instant now) override {
        const double elapsed = toSeconds(now - m_loop.m_start);
        // Whole thirtieths: a frame that moves less than that draws nothing new.
        m_loop.m_frame.set(std::floor(elapsed * 30) / 30);
        // The result never ends the ticking; the loop does that itself through the clock's stop,
        // for Reduce Motion and on destruction.
        return true;
    }

private:
    DemoLoop& m_loop;
};

DemoLoop::DemoLoop(double cycle, double still, double height, NotchDesign design,
                   const Accessibility& accessibility, AnimationClock& clock, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_cycle(cycle)
    , m_still(still)
    , m_height(height)
    , m_accessibility(accessibility)
    , m_clock(clock)
    , m_start(clock.now())
    , m_design(design)
    , m_ticker(std::make_unique<Ticker>(*this)) {
    // Screen readers skip the demo and everything drawn on its stage.
    AccessibleItem::declare(this, QAccessible::Graphic).hidden([] { return true; });
    // The timeline stands while Reduce Motion is on and resumes from the same start.
    followWhileAlive(this, [this] {
        // This read is the one meant to rerun the block. Starting and stopping happen untracked,
        // so anything the clock reads while doing so does not become a reason to run it again.
        // Since m_start is left alone, time spent standing still counts as elapsed and the demo
        // continues further along, not where it stopped.
        const bool still = m_accessibility.reduceMotion();
        withoutObservationTracking([&] {
            if (still)
                m_clock.stop(m_ticker.get());
            else
                m_clock.start(m_ticker.get());
        });
    });
}

DemoLoop::~DemoLoop() {
    // The ticker is a member and is destroyed after this body, so it has to leave the clock first;
    // otherwise the clock would be left with a dangling pointer.
    m_clock.stop(m_ticker.get());
}

double DemoLoop::loopTime() const {
    // Reduce Motion wins over the frame, so the picture is the chosen still whatever frame was
    // reached before the ticker stopped.
    if (m_accessibility.reduceMotion()) return m_still;
    return DemoTime::loopTime(m_frame.get(), m_cycle);
}

QRectF DemoLoop::layout() {
    return QRectF(0, 0, DemoPaint::stageWidth, m_height);
}

void DemoLoop::draw(QPainter& painter) {
    paintScene(painter, loopTime());
}

// MARK: calendar

CalendarDemo::Scene CalendarDemo::scene(double t) {
    const DemoTime time{t};
    Scene s{};
    // The day view opens from 0.6 to 1.05 and closes from 3.4 to 3.8. The countdown starts at 3.7,
    // so the two overlap for a tenth of a second and the notch goes from one to the other without
    // first resting at its smallest size.
    s.open = time.progress(0.6, 0.45) - time.progress(3.4, 0.4);
    s.count = time.progress(3.7, 0.35) - time.progress(7.3, 0.35);
    const double w0 = 120 + 90 * s.count;
    // The width blends from the countdown's current width to 290, so either value can move without
    // a jump. Fully open it is 290 by 98; with only the countdown it is 210 by 18.
    s.notch = QSizeF(w0 + (290 - w0) * s.open, 18 + 80 * s.open);
    // Content stays invisible for the first 60 percent of the opening and fades in over the rest:
    // open 0.8 gives 0.5. The other scenes that open a notch use the same rule.
    s.dayOpacity = std::max(0.0, s.open - 0.6) / 0.4;
    s.countdownOpacity = s.count;
    // One minute passes every half second from 3.9 on: 4.5 shows 4, and from 5.9 it stays at 1
    // until Join takes over after 6.2. Early times give more than 5, such as 12 at t = 0, but the
    // countdown is invisible before 3.7, where the value is already 5.
    s.minutes = std::max(1, 5 - int(2 * (t - 3.9)));
    s.showsJoin = t > 6.2;
    return s;
}

void CalendarDemo::paint(QPainter& painter, double t, NotchDesign design) {
    const Scene s = scene(t);
    DemoPaint::stage(painter, height, [&] {
        DemoPaint::notch(painter, design, s.notch, [&](const QRectF& body) {
            if (s.dayOpacity > 0) {
                painter.save();
                // setOpacity replaces the painter's opacity and does not multiply it, so each
                // layer has its own save and restore. Without them the day view's fade would carry
                // over to the countdown while both are showing.
                painter.setOpacity(s.dayOpacity);
                const double left = body.left() + 18, right = body.right() - 18;
                const TextStyle today{10, QFont::DemiBold}, left2{9, QFont::Normal};
                double y = body.top() + 22;
                const double header = lineHeight(today);
                drawTextLine(painter, today, Qt::white, left, y + header / 2,
                             QStringLiteral("Today"));
                textRight(painter, left2, SystemColors::white(0.5), right, y + header / 2,
                          QStringLiteral("2 events left"));
                y += header + 5;
                struct Event {
                    QColor color;
                    const char* title;
                    const char* time;
                    bool video;
                };
                for (const Event& e :
                     {Event{SystemColors::orange(), "Design review", "10:00", false},
                      Event{SystemColors::green(), "Weekly sync", "10:30", true}}) {
                    const QRectF row(left, y, right - left, 26);
                    fillRounded(painter, row, 6, SystemColors::white(0.08));
                    fillCapsule(painter, QRectF(row.left() + 6, row.center().y() - 10, 3, 20),
                                e.color);
                    const TextStyle title{10, QFont::Medium}, time{8.5, QFont::Normal};
                    drawTextLine(painter, title, Qt::white, row.left() + 15, row.center().y() - 5,
                                 QString::fromUtf8(e.title));
                    drawTextLine(painter, time, SystemColors::white(0.55), row.left() + 15,
                                 row.center().y() + 6, QString::fromUtf8(e.time));
                    if (e.video)
                        symbol(painter, QStringLiteral("video.fill"),
                               QPointF(row.right() - 6 - 5, row.center().y()), 9, QFont::Normal,
                               SystemColors::green());
                    y += 26 + 5;
                }
                painter.restore();
            }
            if (s.countdownOpacity > 0) {
                painter.save();
                painter.setOpacity(s.countdownOpacity);
                // 9 is the middle of the 18-high closed notch. Measured from the top, the row
                // stays where it is while the notch below it changes height.
                const double cy = body.top() + 9;
                symbol(painter, QStringLiteral("video.fill"), QPointF(body.left() + 10 + 5, cy), 9,
                       QFont::Normal, SystemColors::green());
                const double right = body.right() - 10;
                if (s.showsJoin) {
                    const TextStyle join{9, QFont::Bold};
                    const QString label = QStringLiteral("Join");
                    // The 14 is 7 of padding at each end. The capsule grows leftwards from the
                    // right margin, so its text starts at right - w + 7.
                    const double w = join.width(label) + 14;
                    fillCapsule(painter, QRectF(right - w, cy - 6.5, w, 13), SystemColors::green());
                    drawTextLine(painter, join, Qt::white, right - w + 7, cy, label);
                } else {
                    textRight(painter, {9, QFont::DemiBold, true}, SystemColors::white(0.9), right,
                              cy, QStringLiteral("in %1 min").arg(s.minutes));
                }
                painter.restore();
            }
        });
    });
}

CalendarDemo::CalendarDemo(NotchDesign design, const Accessibility& accessibility,
                           AnimationClock& clock, QGraphicsItem* parent)
    : DemoLoop(cycleLength, stillTime, height, design, accessibility, clock, parent) {}

// MARK: timer

TimerDemo::Scene TimerDemo::scene(double t) {
    const DemoTime time{t};
    Scene s{};
    s.open = time.progress(0.4, 0.4) - time.progress(3.2, 0.4);
    s.turn = time.progress(1.0, 1.6);
    s.run = time.progress(3.7, 0.35) - time.progress(7.4, 0.35);
    const double w0 = 120 + 70 * s.run;
    s.notch = QSizeF(w0 + (260 - w0) * s.open, 18 + 76 * s.open);
    s.dialOpacity = std::max(0.0, s.open - 0.6) / 0.4;
    // Halves count up; the tiny allowance keeps a time written as 1.4 on the half.
    s.minutes = 1 + int(std::round(4 * s.turn + 1e-9));
    // The ruler moves 120 to the left over the turn, which is 16 ticks of 7.5, while the number
    // rises by 4. Both follow the same eased value, so they start and stop together.
    s.rulerShift = 60 - 120 * s.turn;
    const double elapsed = t - 3.7;
    // 300 seconds are the 5 minutes on which the dial stops, so the two have to change together.
    // At t = 6 the elapsed 2.3 is cut to 2, leaving 298, shown as 4:58.
    s.secondsLeft = std::max(0, 300 - int(elapsed));
    // The true share falls by only 1/300 a second, too little to see in a short loop, so another
    // 0.03 a second is taken off: at t = 6 the ring stands at about 0.924 instead of 0.993. The
    // value can go below zero for large times, which paint cuts off.
    s.ringProgress = s.secondsLeft / 300.0 - 0.03 * elapsed;
    return s;
}

void TimerDemo::paint(QPainter& painter, double t, NotchDesign design) {
    const Scene s = scene(t);
    DemoPaint::stage(painter, height, [&] {
        DemoPaint::notch(painter, design, s.notch, [&](const QRectF& body) {
            const double cx = body.center().x();
            if (s.dialOpacity > 0) {
                painter.save();
                painter.setOpacity(s.dialOpacity);
                const TextStyle value{22, QFont::DemiBold, true};
                double y = body.top() + 20;
                const double valueHeight = lineHeight(value);
                textCentred(painter, value, Qt::white, QPointF(cx, y + valueHeight / 2),
                            QStringLiteral("%1:00").arg(s.minutes));
                y += valueHeight + 4;
                // The ruler's window clips hard, without anti-aliasing.
                const QRectF window(cx - 90, y, 180, 14);
                painter.save();
                painter.setClipRect(window, Qt::IntersectClip);
                // 40 ticks span 39 * 7.5 + 1.5 = 294, so cx - 147 centres the row when the shift
                // is 0. The marker is drawn after the ticks at a fixed place, and the ruler slides
                // beneath it.
                const double rowLeft = cx - 147 + s.rulerShift;
                for (int i = 0; i < 40; ++i) {
                    const bool major = i % 5 == 0;
                    const double h = major ? 10 : 6;
                    fillCapsule(painter,
                                QRectF(rowLeft + i * 7.5, window.center().y() - h / 2, 1.5, h),
                                SystemColors::white(major ? 0.8 : 0.35));
                }
                fillCapsule(painter, QRectF(cx - 1, y, 2, 14), SystemColors::orange());
                painter.restore();
                y += 14 + 4;
                const TextStyle hint{8.5, QFont::Medium};
                const QString label = QStringLiteral("Two fingers or the wheel turn the dial");
                // 11 is the room for the symbol and 4 the gap, so the symbol's centre lies 5.5 and
                // the text 15 from the left end of the centred pair.
                const double w = 11 + 4 + hint.width(label);
                const double hy = y + lineHeight(hint) / 2;
                symbol(painter, QStringLiteral("hand.draw"), QPointF(cx - w / 2 + 5.5, hy), 8.5,
                       QFont::Medium, SystemColors::white(0.5));
                drawTextLine(painter, hint, SystemColors::white(0.5), cx - w / 2 + 15, hy, label);
                painter.restore();
            }
            if (s.run > 0) {
                painter.save();
                painter.setOpacity(s.run);
                const double cy = body.top() + 9;
                ring(painter, QPointF(body.left() + 15, cy), 10, 1.6, 0.18,
                     std::max(0.0, s.ringProgress), SystemColors::orange());
                textRight(painter, {9.5, QFont::DemiBold, true}, SystemColors::orange(),
                          body.right() - 10, cy,
                          QString::asprintf("%d:%02d", s.secondsLeft / 60, s.secondsLeft % 60));
                painter.restore();
            }
        });
    });
}

TimerDemo::TimerDemo(NotchDesign design, const Accessibility& accessibility, AnimationClock& clock,
                     QGraphicsItem* parent)
    : DemoLoop(cycleLength, stillTime, height, design, accessibility, clock, parent) {}

// MARK: shelf

std::optional<ShelfDemo::Photo> ShelfDemo::photoPlace(double t) {
    const DemoTime time{t};
    // The photo in flight: it fades in at rest by 0.3, travels from (330, 88) to (200, 44) by 1.6,
    // and from 3.5 to 4.9 goes from the notch to the folder at (66, 90). In between and afterwards
    // there is none, because the shelf's tile or the folder stands for it.
    if (t < 0.4) return Photo{{330, 88}, std::min(1.0, std::max(0.0, t) / 0.3)};
    if (t < 1.7) {
        const double p = time.progress(0.4, 1.2);
        return Photo{{330 - 130 * p, 88 - 44 * p}, 1};
    }
    if (t < 3.4) return std::nullopt;
    if (t < 5.0) {
        const double p = time.progress(3.5, 1.4);
        return Photo{{226 - 160 * p, 46 + 44 * p}, 1};
    }
    return std::nullopt;
}

QPointF ShelfDemo::pointerPlace(double t) {
    const DemoTime time{t};
    // While dragging, the pointer uses the photo's own time spans and stays 4 right of and 4 below
    // its centre, so a change to one path needs the same change in the other. Each branch starts
    // where the one before ended, and the last returns to (334, 92) at 8.0, where the first
    // begins, so the loop can repeat without a jump.
    if (t < 1.7) {
        const double p = time.progress(0.4, 1.2);
        return {334 - 130 * p, 92 - 44 * p};
    }
    if (t < 2.4) {
        const double p = time.progress(1.8, 0.6);
        return {204 + 96 * p, 48 + 56 * p};
    }
    if (t < 3.4) {
        const double p = time.progress(2.6, 0.7);
        return {300 - 70 * p, 104 - 54 * p};
    }
    if (t < 5.0) {
        const double p = time.progress(3.5, 1.4);
        return {230 - 160 * p, 50 + 44 * p};
    }
    const double p = time.progress(6.6, 1.4);
    return {70 + 264 * p, 94 - 2 * p};
}

ShelfDemo::Scene ShelfDemo::scene(double t) {
    const DemoTime time{t};
    Scene s{};
    s.open = time.progress(0.9, 0.35) - time.progress(5.6, 0.4);
    s.notch = QSizeF(120 + 160 * s.open, 18 + 60 * s.open);
    s.contentOpacity = std::max(0.0, s.open - 0.6) / 0.4;
    s.showsDropZone = t < 1.7;
    // 1.7, 3.4 and 5.0 are also the limits in photoPlace: the tile appears as the flying photo
    // vanishes and turns transparent as the photo leaves again. If they drifted apart, two photos
    // or none would show.
    s.showsPhotoTile = t >= 1.7 && t < 5.0;
    s.photoTileScale = 0.6 + 0.4 * time.progress(1.7, 0.25);
    // Once dragged out, the tile is invisible but keeps its place in the row until 5.0, so the
    // other file does not slide to the middle during the drag.
    s.photoTileOpacity = t < 3.4 ? 1 : 0;
    s.photo = photoPlace(t);
    s.pointer = pointerPlace(t);
    s.isPressing = (t >= 0.35 && t < 1.7) || (t >= 3.4 && t < 5.0);
    // The folder swells to 1.12 just as the photo disappears at 5.0, holds until 5.15 and is back
    // to its size at 5.35.
    s.folderScale = 1 + 0.12 * (time.progress(5.0, 0.12) - time.progress(5.15, 0.2));
    return s;
}

namespace {

const TextStyle fileNameStyle{7.5, QFont::Medium};

// A file's picture, centred on `centre`: its symbol on a small tile over its name.
void drawFile(QPainter& painter, QPointF centre, const QString& symbolName, const QString& name) {
    const double nameHeight = lineHeight(fileNameStyle);
    const double total = 22 + 2 + nameHeight;
    const double top = centre.y() - total / 2;
    const QRectF tile(centre.x() - 13, top, 26, 22);
    fillRounded(painter, tile, 5, SystemColors::white(0.22));
    symbol(painter, symbolName, tile.center(), 13, QFont::Normal, Qt::white);
    textCentred(painter, fileNameStyle, Qt::white, QPointF(centre.x(), top + 24 + nameHeight / 2),
                name);
}

double fileWidth(const QString& name) {
    // 26 is the tile's width, so a short name never makes the column narrower than its picture.
    // Rounding up keeps the name from needing more than its column.
    return std::max(26.0, std::ceil(fileNameStyle.width(name)));
}

} // namespace

void ShelfDemo::paint(QPainter& painter, double t, NotchDesign design) {
    const Scene s = scene(t);
    DemoPaint::stage(painter, height, [&] {
        // The folder; only its symbol swells.
        const TextStyle trip{8.5, QFont::Medium};
        const double tripHeight = lineHeight(trip);
        // Centres the column of symbol, gap of 2 and name on y = 90, the height at which the
        // dragged photo arrives.
        const double folderTop = 90 - (26 + 2 + tripHeight) / 2;
        painter.save();
        // The origin is moved to the symbol's centre and the symbol drawn at zero, so the scale
        // swells it in place. The restore before the name keeps the text at its normal size.
        painter.translate(66, folderTop + 13);
        painter.scale(s.folderScale, s.folderScale);
        symbol(painter, QStringLiteral("folder.fill"), QPointF(), 26, QFont::Normal,
               QColor::fromRgbF(0.4f, 0.7f, 1.0f));
        painter.restore();
        textCentred(painter, trip, Qt::white, QPointF(66, folderTop + 28 + tripHeight / 2),
                    QStringLiteral("Trip"));

        DemoPaint::notch(painter, design, s.notch, [&](const QRectF& body) {
            if (s.contentOpacity <= 0) return;
            painter.save();
            painter.setOpacity(s.contentOpacity);
            const QRectF area(body.left(), body.top() + 22, body.width(), 50);
            if (s.showsDropZone) {
                const QRectF zone = area.adjusted(16, 6, -16, -6);
                QPainterPath path;
                path.addRoundedRect(zone.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
                QPen dashed(SystemColors::white(0.5), 1, Qt::CustomDashLine, Qt::FlatCap,
                            Qt::MiterJoin);
                // Dash lengths count in pen widths, so with a pen of 1 these are 4 drawn and 3
                // left out. Flat caps keep the dashes from growing into the gaps.
                dashed.setDashPattern({4, 3});
                painter.strokePath(path, dashed);
                const TextStyle label{9.5, QFont::Medium};
                const QString text = QStringLiteral("Drop to keep it here");
                const double w = 11 + 4 + label.width(text);
                const double left = zone.center().x() - w / 2;
                symbol(painter, QStringLiteral("tray.and.arrow.down"),
                       QPointF(left + 5.5, zone.center().y()), 9.5, QFont::Medium,
                       SystemColors::white(0.8));
                drawTextLine(painter, label, SystemColors::white(0.8), left + 15, zone.center().y(),
                             text);
            } else {
                const QString notes = QStringLiteral("Notes.pdf"),
                              photo = QStringLiteral("Photo.jpg");
                const double notesW = fileWidth(notes), photoW = fileWidth(photo);
                const double rowW = s.showsPhotoTile ? notesW + 12 + photoW : notesW;
                const double left = area.center().x() - rowW / 2;
                drawFile(painter, QPointF(left + notesW / 2, area.center().y()),
                         QStringLiteral("doc.text.fill"), notes);
                if (s.showsPhotoTile && s.photoTileOpacity > 0) {
                    const QPointF c(left + notesW + 12 + photoW / 2, area.center().y());
                    painter.save();
                    painter.translate(c);
                    painter.scale(s.photoTileScale, s.photoTileScale);
                    drawFile(painter, QPointF(), QStringLiteral("photo.fill"), photo);
                    painter.restore();
                }
            }
            painter.restore();
        });

        // The flying photo is painted outside the notch's content, so the notch neither clips nor
        // covers it on its way in and out. The pointer comes last to stay on top of what it drags.
        if (s.photo) {
            painter.save();
            painter.setOpacity(s.photo->opacity);
            drawFile(painter, s.photo->at, QStringLiteral("photo.fill"),
                     QStringLiteral("Photo.jpg"));
            painter.restore();
        }
        DemoPaint::pointer(painter, s.pointer, s.isPressing);
    });
}

ShelfDemo::ShelfDemo(NotchDesign design, const Accessibility& accessibility, AnimationClock& clock,
                     QGraphicsItem* parent)
    : DemoLoop(cycleLength, stillTime, height, design, accessibility, clock, parent) {}

// MARK: lyrics

const std::array<QString, 4>& LyricsDemo::lines() {
    static const std::array<QString, 4> list{
        QStringLiteral("Out where the city lights fade"),
        QStringLiteral("we kept the radio on"),
        QStringLiteral("singing the words that we made"),
        QStringLiteral("until the night was gone"),
    };
    return list;
}

LyricsDemo::Scene LyricsDemo::scene(double t) {
    Scene s{};
    // Floor and a remainder that is never negative, so any time picks one of the lines.
    const double slot = std::floor(t / 1.6 + 1e-9);
    // C++ keeps the sign in a remainder, so slot -1 gives -1, and adding 4 before the second
    // remainder turns it into index 3.
    s.index = int(((long long)slot % 4 + 4) % 4);
    s.local = t - slot * 1.6;
    // The allowance above can pick a slot a hair early and leave a tiny negative time, which would
    // make the opacity negative.
    s.local = std::clamp(s.local, 0.0, 1.6);
    // A line fades in over 0.25 seconds while rising 6 points into place, and fades out over its
    // last 0.2 without moving. At 1.5 into its slot `a` is 1 and `b` is 0.5, so the opacity is
    // 0.5.
    const double a = std::min(1.0, 4 * s.local);
    const double b = (1.6 - s.local) / 0.2;
    s.opacity = a * std::min(1.0, b);
    s.offset = 6 * (1 - a);
    for (int i = 0; i < 4; ++i)
        s.bars[std::size_t(i)] = 3 + 7 * std::abs(std::sin(5 * t + 1.3 * i));
    return s;
}

void LyricsDemo::paint(QPainter& painter, double t, NotchDesign design) {
    const Scene s = scene(t);
    DemoPaint::stage(painter, height, [&] {
        DemoPaint::notch(painter, design, QSizeF(220, 38), [&](const QRectF& body) {
            const double rowY = body.top() + 9;
            const QRectF art(body.left() + 10, rowY - 6, 12, 12);
            QPainterPath artwork;
            artwork.addRoundedRect(art, 3, 3);
            painter.fillPath(artwork, Brand::gradient(art));
            const QColor bar = QColor::fromRgbF(0.95f, 0.45f, 0.75f);
            // Four bars of 2 and three gaps of 1.5 make 12.5, which ends the group at the right
            // margin; the step of 3.5 below is one bar and one gap. The heights move between 3 and
            // 10 around the row's middle.
            double x = body.right() - 10 - (4 * 2 + 3 * 1.5);
            for (double h : s.bars) {
                fillCapsule(painter, QRectF(x, rowY - h / 2, 2, h), bar);
                x += 3.5;
            }
            const TextStyle lyric{10, QFont::DemiBold};
            const QString line = elidedText(lyric, lines()[std::size_t(s.index)], body.width());
            painter.save();
            painter.setOpacity(s.opacity);
            textCentred(
                painter, lyric, Qt::white,
                QPointF(body.center().x(), body.top() + 20 + lineHeight(lyric) / 2 + s.offset),
                line);
            painter.restore();
        });
    });
}

LyricsDemo::LyricsDemo(NotchDesign design, const Accessibility& accessibility,
                       AnimationClock& clock, QGraphicsItem* parent)
    : DemoLoop(cycleLength, stillTime, height, design, accessibility, clock, parent) {}

// MARK: status

StatusDemo::Scene StatusDemo::scene(double t) {
    const DemoTime time{t};
    Scene s{};
    // The charging row is gone by 3.1 and the card begins at 3.4, so here the notch does rest at
    // 120 by 18 between the two. It is 190 wide while charging and 270 by 74 with the card.
    s.charging = time.progress(0.3, 0.3) - time.progress(2.8, 0.3);
    s.airpods = time.progress(3.4, 0.45) - time.progress(6.7, 0.4);
    const double w = 120 + 70 * s.charging;
    s.notch = QSizeF(w + s.airpods * (270 - w), 18 + 56 * s.airpods);
    s.cardOpacity = std::max(0.0, s.airpods - 0.6) / 0.4;
    // The ring starts at 3.9, just after the card has opened at 3.85, and reaches 0.85 at 4.8.
    // That end value has to match the fixed 85% label that paint writes beside it.
    s.filled = time.progress(3.9, 0.9);
    s.ring = 0.85 * s.filled;
    return s;
}

void StatusDemo::paint(QPainter& painter, double t, NotchDesign design) {
    const Scene s = scene(t);
    DemoPaint::stage(painter, height, [&] {
        DemoPaint::notch(painter, design, s.notch, [&](const QRectF& body) {
            if (s.charging > 0) {
                painter.save();
                painter.setOpacity(s.charging);
                const double cy = body.top() + 9;
                symbol(painter, QStringLiteral("battery.100percent.bolt"),
                       QPointF(body.left() + 10 + 7, cy), 10, QFont::DemiBold,
                       SystemColors::green());
                textRight(painter, {9.5, QFont::DemiBold, true}, SystemColors::green(),
                          body.right() - 10, cy, QStringLiteral("82%"));
                painter.restore();
            }
            if (s.cardOpacity > 0) {
                painter.save();
                painter.setOpacity(s.cardOpacity);
                const TextStyle name{10.5, QFont::DemiBold}, label{8.5, QFont::Medium};
                const QString level = QStringLiteral("85%");
                const double ringsW = 13 + 4 + label.width(level);
                // The column is as wide as the longer of the name and the ring with its label, so
                // the whole card is centred by what it really shows.
                const double columnW = std::max(name.width(QStringLiteral("Headphones")), ringsW);
                const double cardW = 30 + 14 + columnW;
                const double left = body.center().x() - cardW / 2;
                const double nameH = lineHeight(name);
                const double columnH = nameH + 5 + 13;
                const double cy = body.top() + 22 + columnH / 2;
                symbol(painter, QStringLiteral("airpods.pro"), QPointF(left + 15, cy), 26,
                       QFont::Normal, Qt::white);
                const double colLeft = left + 30 + 14;
                const double top = cy - columnH / 2;
                drawTextLine(painter, name, Qt::white, colLeft, top + nameH / 2,
                             QStringLiteral("Headphones"));
                const double ry = top + nameH + 5 + 6.5;
                ring(painter, QPointF(colLeft + 6.5, ry), 13, 2, 0.18, s.ring,
                     SystemColors::green());
                drawTextLine(painter, label, SystemColors::white(0.7), colLeft + 17, ry, level);
                painter.restore();
            }
        });
    });
}

StatusDemo::StatusDemo(NotchDesign design, const Accessibility& accessibility,
                       AnimationClock& clock, QGraphicsItem* parent)
    : DemoLoop(cycleLength, stillTime, height, design, accessibility, clock, parent) {}

// MARK: agent

struct AgentDemo::Tick {
    // The pending call of tick, replaced each time it runs. Its function captures the demo's
    // pointer, so it must not outlive the demo.
    ScheduledTask next;
};

QString AgentDemo::clockText(double elapsed) {
    // Parts of a second are cut off and negative times show 0:00. Minutes do not roll over into
    // hours: 3725 gives 62:05.
    const long long s = std::max(0LL, (long long)std::trunc(elapsed));
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

AgentDemo::AgentDemo(NotchDesign design, CodingAgent agent, const Accessibility& accessibility,
                     AnimationClock& animations, Scheduler& scheduler, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_design(design)
    , m_agent(agent)
    , m_scheduler(scheduler)
    , m_start(scheduler.now())
    , m_spinner(new AgentSpinner(agent, 12, accessibility, animations, this))
    , m_caption(
          new ShimmerText(QStringLiteral("Running the tests"), 10, accessibility, animations, this))
    , m_tick(std::make_unique<Tick>()) {
    AccessibleItem::declare(this, QAccessible::Graphic).hidden([] { return true; });
    // Runs last because tick stores its task in m_tick, which has to exist by then. It also sets
    // the first elapsed value at once, without waiting a second.
    tick();
}

// Defined here, after Tick, because destroying the unique_ptr needs the complete type.
AgentDemo::~AgentDemo() = default;

// Once a second on the monotonic clock, from the moment the demo was made.
void AgentDemo::tick() {
    const double since = toSeconds(m_scheduler.now() - m_start);
    m_elapsed.set(startSeconds + std::floor(std::max(0.0, since)));
    // The next whole second is counted from the start and not from this call, so late calls do not
    // add up: at 2.3 the wait is 0.7, and after a call delayed to 3.05 it is 0.95. A call that
    // comes slightly early repeats the old value and waits for the small rest.
    const double next = std::floor(std::max(0.0, since)) + 1;
    m_tick->next = m_scheduler.after(seconds(next - since), [this] { tick(); });
}

QRectF AgentDemo::layout() {
    const DemoNotchGeometry g = DemoNotchGeometry::make(design(), notchSize);
    // Moves the 12-point spinner up by half its size to centre it on the row 10 below the body's
    // top, the row on which draw puts the clock at the other end.
    m_spinner->setPos(g.body.left() + 12, g.body.top() + 10 - 6);
    const QSizeF natural = m_caption->naturalSize();
    m_caption->setProposedWidth(g.body.width() - 24);
    // Centres the caption by the width it really takes: its natural one, or the 12-point margins'
    // limit when it is longer. Vertically it sits in the middle of the 20 points below the first
    // row.
    m_caption->setPos(g.body.center().x() - std::min(natural.width(), g.body.width() - 24) / 2,
                      g.body.top() + 20 + (20 - natural.height()) / 2);
    return QRectF(0, 0, DemoPaint::stageWidth, height);
}

void AgentDemo::draw(QPainter& painter) {
    const QString clock = shownClock();
    DemoPaint::stage(painter, height, [&] {
        DemoPaint::notch(painter, design(), notchSize, [&](const QRectF& body) {
            // Only the clock is drawn here. The spinner and the caption are child items, which Qt
            // paints after this item and so on top of the black notch.
            textRight(painter, {10, QFont::Medium, true}, SystemColors::white(0.9),
                      body.right() - 12, body.top() + 10, clock);
        });
    });
}

} // namespace velmora
