/*
 * Draws a looping picture of a settings window in which a pointer switches on this app's row, with
 * two lines of instruction and a waiting bar with two buttons below it. While motion is allowed, a
 * ticker turns animation time into a frame count, and reading that count ties the drawing to the
 * ticks. The picture's phase comes from the date instead: it is reduced to a time within the
 * cycle, then to a pointer place and a knob position, which the window painting takes as plain
 * values. Under Reduce Motion the ticker stops and a fixed moment is shown. Height, layout and
 * drawing add up the same distances separately, so a changed gap has to be changed in all three.
 */
#include "setup/SetupGuide.h"

#include "core/Clock.h"
#include "core/Untracked.h"
#include "notchkit/Brand.h"
#include "platform/Accessibility.h"
#include "ui/AccessibleItem.h"
#include "ui/AnimationClock.h"
#include "ui/ColorMix.h"
#include "ui/Spring.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

// Quadratic ease-in-out: 0.25 gives 0.125, 0.75 gives 0.875, and the halves meet at 0.5. Nothing
// is clamped here, so callers keep p within 0 to 1.
double ease(double p) {
    return p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
}

// Where the title bar, the list and its rows lie in the window.
constexpr double titleBarHeight = 24, rowHeight = 26, listInset = 10;

// The fixed zero point that phases are counted from. It is in UTC, so the local time zone doesn't
// shift the loop.
const QDateTime& referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// The switch flips on at 1.45 s and off at 2.9 s of each cycle, each flip on this spring.
constexpr double switchOnAt = 1.45, switchOffAt = 2.9;
const Spring switchSpring{0.28, 0.8};

// How far a flip made `elapsed` seconds ago has gone, 0 to 1 (a spring from rest).
double flipped(double elapsed) {
    // The spring's value is the distance still to go, so taking it from 1 gives the distance
    // covered.
    return 1 - switchSpring.at(elapsed).a;
}

// One row of the drawn list: an icon, a name and a switch at `knob` (0 off, 1 on).
void paintRow(QPainter& painter, const QRectF& row, const std::function<void(const QRectF&)>& icon,
              const QString& name, double knob, bool dim) {
    const QRectF iconRect(row.left() + 8, row.center().y() - 8, 16, 16);
    icon(iconRect);
    drawTextLine(painter, {10.5, QFont::Medium}, black(dim ? 0.45 : 0.85), iconRect.right() + 8,
                 row.center().y(), name);
    painter.save();
    painter.setOpacity(dim ? 0.5 : 1.0);
    const QRectF track(row.right() - 8 - 24, row.center().y() - 7, 24, 14);
    QPainterPath capsule;
    capsule.addRoundedRect(track, 7, 7);
    // The clamp covers the colour mix alone; a knob value outside 0 to 1 still moves the circle
    // below.
    painter.fillPath(capsule, mixOklab(black(0.12), QColor::fromRgbF(0.0f, 0.48f, 1.0f),
                                       std::clamp(knob, 0.0, 1.0)));
    // The circle is 12 wide with a margin of 1 at both ends, which leaves 24 - 14 = 10 points of
    // travel: knob 0 puts it 1 from the track's left edge, knob 1 puts it 11 from it.
    const QRectF circle(track.left() + 1 + (track.width() - 14) * knob, track.top() + 1, 12, 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(0.2));
    painter.drawEllipse(circle.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(circle);
    painter.restore();
}

} // namespace

// Works out the whole picture from the phase alone, keeping no state between frames. Before 1.45 s
// the latest flip is the previous cycle's switch-off, which is why the cycle length is added when
// the knob's elapsed time is taken.
SettingsGuide::Moment SettingsGuide::Moment::atPhase(double t) {
    Moment m;
    if (t < 0.5) {
        m.pointer = {214, 50};
    } else if (t < 1.3) {
        // The glide takes 0.8 s: at t = 0.9 the eased progress is 0.5 and the pointer is at (245,
        // 55).
        const double e = ease((t - 0.5) / 0.8);
        m.pointer = {214 + 62 * e, 50 + 10 * e};
    } else if (t < 2.9) {
        m.pointer = {276, 60};
    } else {
        // The way back takes 0.5 s, and the minimum then holds the pointer from 3.4 s on. It ends
        // at (214, 50), where the next cycle starts, so the loop has no jump.
        const double e = ease(std::min(1.0, (t - 2.9) * 2));
        m.pointer = {276 - 62 * e, 60 - 10 * e};
    }
    m.isPressing = t >= 1.3 && t < switchOnAt;
    // The spans include their start but not their end: at exactly 1.45 s the press is over and the
    // switch is on, with the knob's spring at zero elapsed time.
    m.isOn = t >= switchOnAt && t < switchOffAt;
    // The switch moves on from the last flip; the one before it has long settled (the
    // spring is still within a hundredth after 0.6 s, the flips are 1.45 s apart).
    if (m.isOn)
        m.knob = flipped(t - switchOnAt);
    else
        m.knob = 1 - flipped(t < switchOnAt ? t + cycle - switchOffAt : t - switchOffAt);
    return m;
}

SettingsGuide::Moment SettingsGuide::Moment::at(const QDateTime& date) {
    const double since = double(referenceDate().msecsTo(date)) / 1000.0;
    // The remainder keeps the sign of the dividend, so one second before the reference date gives
    // -1, which the next line turns into cycle - 1.
    double t = std::fmod(since, cycle);
    if (t < 0) t += cycle; // a date before 2001 still lands inside the cycle
    return atPhase(t);
}

// 24 + 2 × 26 + 1 + 10 = 87: the title bar, two rows, the divider between them and the margin
// below the list.
double SettingsGuide::windowHeight() {
    return titleBarHeight + 2 * rowHeight + 1 + listInset;
}

QString SettingsGuide::instruction(const QString& pane) {
    return QStringLiteral("Privacy → ") + pane +
           QStringLiteral(". Your desktop may ask for your password.");
}

void SettingsGuide::paintWindow(QPainter& painter, const QString& pane, const Moment& moment) {
    const QRectF window(0, 0, windowWidth, windowHeight());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(window, 11, 11);
    // Intersecting keeps whatever clip the painter already has, and the rounded outline then cuts
    // off what is drawn past the window's edges, the pointer included.
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.fillPath(outline, QColor::fromRgbF(0.93f, 0.93f, 0.93f));

    // The title bar: three dots, a back chevron, the pane's name.
    double x = 10;
    const double cy = titleBarHeight / 2;
    for (const QColor& c :
         {QColor::fromRgbF(1.0f, 0.37f, 0.34f), QColor::fromRgbF(1.0f, 0.74f, 0.18f),
          QColor::fromRgbF(0.16f, 0.79f, 0.25f)}) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(SystemColors::withOpacity(c, 0.85));
        painter.drawEllipse(QRectF(x, cy - 3.5, 7, 7));
        x += 7 + 5;
    }
    // The three dots have moved x from 10 to 46, so it becomes 54 here; the chevron is centred at
    // 57 and the pane's name starts at 65.
    x += 8;
    Symbols::shared().draw(painter, QStringLiteral("chevron.left"), QPointF(x + 3, cy),
                           SymbolStyle(8, QFont::DemiBold, black(0.35)));
    x += 6 + 5;
    drawTextLine(painter, {10.5, QFont::DemiBold}, black(0.85), x, cy, pane);

    // The list: another app, a divider, this app.
    const QRectF list(listInset, titleBarHeight, windowWidth - 2 * listInset, 2 * rowHeight + 1);
    QPainterPath listShape;
    listShape.addRoundedRect(list, 7, 7);
    painter.fillPath(listShape, Qt::white);
    const QRectF first(list.left(), list.top(), list.width(), rowHeight);
    // This row's knob stays at 1 and the row is dimmed, so the eye goes to the moving switch below
    // it.
    paintRow(
        painter, first,
        [&](const QRectF& r) {
            Symbols::shared().draw(painter, QStringLiteral("app.fill"), r.center(),
                                   SymbolStyle(14, QFont::Normal, QColor(128, 128, 128)));
        },
        QStringLiteral("Another app"), 1, true);
    painter.fillRect(QRectF(list.left() + 34, first.bottom(), list.width() - 34, 1), black(0.1));
    const QRectF second(list.left(), first.bottom() + 1, list.width(), rowHeight);
    paintRow(
        painter, second,
        [&](const QRectF& r) {
            // An application without a window icon gets a rounded square in the brand gradient, so
            // the row is never left without a picture.
            const QIcon icon = QGuiApplication::windowIcon();
            if (!icon.isNull()) {
                icon.paint(&painter, r.toAlignedRect());
                return;
            }
            QPainterPath square;
            square.addRoundedRect(r, 4, 4);
            painter.fillPath(square, Brand::gradient(r));
        },
        QStringLiteral("Velmora"), moment.knob, false);

    // The pointer, shrunk towards its top-left corner while it presses.
    painter.save();
    // The arrow's points are relative to this origin, which is also the fixed point of the
    // scaling. The tip at (3, 2) therefore moves to (2.55, 1.7) during a press.
    painter.translate(moment.pointer);
    if (moment.isPressing) painter.scale(0.85, 0.85);
    QPainterPath arrow;
    arrow.moveTo(3, 2);
    arrow.lineTo(3, 15.5);
    arrow.lineTo(6.2, 12.4);
    arrow.lineTo(8.5, 17.3);
    arrow.lineTo(10.5, 16.3);
    arrow.lineTo(8.3, 11.6);
    arrow.lineTo(12.7, 11.6);
    arrow.closeSubpath();
    painter.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::black);
    painter.drawPath(arrow);
    painter.restore();
    painter.restore();
}

class SettingsGuide::Ticker final : public AnimationTicker {
public:
    explicit Ticker(SettingsGuide& guide)
        : m_guide(guide) {}
    bool tick(Instant now) override {
        // Counts whole thirtieths of a second, so 2.5 s is frame 75 and ticks within the same
        // thirtieth store the same number.
        m_guide.m_frame.set(qint64(toSeconds(now) * 30));
        return true;
    }

private:
    SettingsGuide& m_guide;
};

SettingsGuide::SettingsGuide(QString pane, std::function<void()> reopen,
                             std::function<void()> cancel, const Accessibility& accessibility,
                             Clock& clock, AnimationClock& animations, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_pane(std::move(pane))
    , m_accessibility(accessibility)
    , m_clock(clock)
    , m_animations(animations)
    , m_notNow(new SetupButton(QStringLiteral("Not Now"), SetupButton::Style::quiet,
                               std::move(cancel), this))
    , m_open(new SetupButton(QStringLiteral("Open Settings"), SetupButton::Style::secondary,
                             std::move(reopen), this))
    , m_ticker(std::make_unique<Ticker>(*this)) {
    m_open->setScale(0.88);
    // The picture is left to the eyes; its words and the waiting bar are read out.
    const auto text = [this](QString words) {
        // The areas and the buttons are children of the guide, which stacking one before the other
        // requires. The buttons already exist here because the initialiser list makes them, and
        // the braced list below runs left to right, so the texts keep their reading order.
        auto* area = new AccessibleArea(this);
        AccessibleItem::declare(area, QAccessible::StaticText).name(std::move(words));
        area->stackBefore(m_notNow); // read before the buttons
        return area;
    };
    m_readout = {text(QStringLiteral("In Settings, switch on Velmora.")),
                 text(instruction(m_pane)),
                 text(QStringLiteral("Waiting for the switch…"))};
    // Follows the Reduce Motion setting. Starting and stopping run untracked, so that nothing read
    // inside them becomes a further reason to run this again.
    followWhileAlive(this, [this] {
        const bool still = m_accessibility.reduceMotion();
        withoutObservationTracking([&] {
            if (still)
                m_animations.stop(m_ticker.get());
            else
                m_animations.start(m_ticker.get());
        });
    });
}

SettingsGuide::~SettingsGuide() {
    // The ticker writes into this guide through a reference, so it has to be off the animation
    // clock before the members go. That clock must therefore outlive the guide.
    m_animations.stop(m_ticker.get());
}

void SettingsGuide::setWidth(double width) {
    if (width == m_width) return;
    // Qt needs to hear of a change of bounds before it happens, so this comes ahead of the new
    // width.
    prepareGeometryChange();
    m_width = width;
    invalidateLayout();
}

double SettingsGuide::height() const {
    // 87 + 10 + 32 + 10 + 30 = 169, whatever the width: the window, a gap, the two lines of text,
    // a gap and the waiting bar.
    return windowHeight() + 10 + 32 + 10 + 30;
}

SettingsGuide::Moment SettingsGuide::moment() const {
    // The frame's value is dropped below; reading it makes the caller depend on the ticks. The
    // still moment needs no ticks and returns before that.
    if (m_accessibility.reduceMotion()) return Moment::still();
    (void)m_frame.get();
    return Moment::at(m_clock.now());
}

QRectF SettingsGuide::layout() {
    const double barTop = windowHeight() + 10 + 32 + 10;
    // The readout areas lie over the drawn words: the first spans 97 to 113, around the line
    // centred at 105, and the second spans 114 to 129, around the one centred at 122.
    m_readout[0]->setRect(QRectF(0, windowHeight() + 10, m_width, 16));
    m_readout[1]->setRect(QRectF(0, windowHeight() + 10 + 17, m_width, 15));
    m_readout[2]->setRect(QRectF(0, barTop, m_width / 2, 30));
    // Scaling an item leaves its own size unchanged, so the factor set in the constructor is
    // repeated here to align the button's visible right edge with the bar's.
    const QSizeF open = m_open->size() * 0.88;
    m_open->setPos(m_width - open.width(), barTop + (30 - open.height()) / 2);
    const QSizeF notNow = m_notNow->size();
    m_notNow->setPos(m_open->pos().x() - 8 - notNow.width(), barTop + (30 - notNow.height()) / 2);
    return QRectF(0, 0, m_width, height());
}

void SettingsGuide::draw(QPainter& painter) {
    painter.save();
    painter.translate((m_width - windowWidth) / 2, 0);
    paintWindow(painter, m_pane, moment());
    painter.restore();

    const double top = windowHeight() + 10;
    const TextStyle first{12.5, QFont::DemiBold}, second{11, QFont::Normal};
    // This sentence and the waiting text are written out again in the constructor for the readout,
    // so a new wording belongs in both places.
    const QString line1 = QStringLiteral("In Settings, switch on Velmora.");
    // A long pane name is shortened to fit the drawing, while the readout keeps the full sentence.
    const QString line2 = elidedText(second, instruction(m_pane), m_width);
    drawTextLine(painter, first, Qt::white, (m_width - first.width(line1)) / 2, top + 8, line1);
    drawTextLine(painter, second, SystemColors::white(0.55), (m_width - second.width(line2)) / 2,
                 top + 25, line2);

    const QRectF bar(0, top + 32 + 10, m_width, 30);
    QPainterPath barShape;
    barShape.addRoundedRect(bar, 10, 10);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(barShape, SystemColors::white(0.06));
    // The waiting spinner: an arc that turns with the frames.
    const double turn = std::fmod(double(m_frame.get()) / 30.0, 1.0);
    const QRectF spin(bar.left() + 12, bar.center().y() - 5, 10, 10);
    painter.setPen(QPen(SystemColors::white(0.8), 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign turns
    // the 270° arc clockwise, once a second. Frame 75 gives half a turn; with the ticker stopped
    // the arc stands still.
    painter.drawArc(spin, int(-turn * 360 * 16), 270 * 16);
    drawTextLine(painter, {11.5, QFont::Medium}, SystemColors::white(0.7), spin.right() + 8,
                 bar.center().y(), QStringLiteral("Waiting for the switch…"));
}

} // namespace velmora
