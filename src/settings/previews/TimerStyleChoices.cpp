/*
 * Turns the clock's time into one fraction and feeds it to the miniatures. begin() starts frame(),
 * which stores the present fraction and books its own next call; the follower set up in the
 * constructor hands that fraction and the notch design to each preview. A preview keeps the
 * fraction for its TimerContent, which paints the ring or bar and the time, and passes it to the
 * notch for the outline style.
 */
#include "settings/previews/TimerStyleChoices.h"

#include "settings/SettingsForm.h"
#include "settings/previews/PreviewDrawing.h"
#include "timer/TimerColor.h"
#include "ui/PathTrim.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimeZone>

#include <cmath>

namespace velmora {

namespace {

// The row and the bar inside the miniature notch, drawn from the preview's inputs.
class TimerContent final : public ObservedItem {
public:
    // Keeps a reference to the preview's own fraction, so setFraction() reaches the painting
    // without a setter here. That observable must outlive any painting.
    TimerContent(TimerStyle style, const Observable<double>& fraction, QGraphicsItem* parent)
        : ObservedItem(parent)
        , m_style(style)
        , m_fraction(fraction) {}

protected:
    QRectF layout() override { return QRectF(0, 0, 108, 19); }
    void draw(QPainter& p) override {
        const double fraction = m_fraction.get();
        const double width = 108, inset = 8, rowHeight = 12, mid = rowHeight / 2;
        // The leading glyph.
        if (m_style == TimerStyle::ring) {
            const QRectF ring(inset, mid - 3.5, 7, 7);
            QPainterPath circle;
            // Moved in by half of the 1.3 stroke, so the ring's outer edge stays within its 7 by 7
            // box.
            circle.addEllipse(ring.adjusted(0.65, 0.65, -0.65, -0.65));
            QPen back(preview::white(0.18), 1.3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            back.setMiterLimit(10);
            p.strokePath(circle, back);
            // From twelve o'clock, clockwise.
            const QRectF arc = ring.adjusted(0.65, 0.65, -0.65, -0.65);
            QPainterPath front(QPointF(arc.center().x(), arc.top()));
            // Qt counts angles anticlockwise from three o'clock, so 90 is the top and a negative
            // sweep runs clockwise. The path already starts at the top, so arcTo() adds no joining
            // line.
            front.arcTo(arc, 90, -360);
            const QPainterPath lit = trimmedPath(front, 0, std::clamp(fraction, 0.0, 1.0));
            // Round caps could leave a dot on an arc of no length, so nothing is stroked at 0.
            if (fraction > 0)
                p.strokePath(lit, QPen(TimerColor::light(), 1.3, Qt::SolidLine, Qt::RoundCap));
        } else {
            // The outline and bar styles share this glyph; the outline itself is the notch's work.
            const SymbolStyle style(6.5, QFont::DemiBold, TimerColor::light());
            const double w =
                Symbols::shared().path(QStringLiteral("timer"), style).boundingRect().width();
            Symbols::shared().draw(p, QStringLiteral("timer"), QPointF(inset + w / 2, mid), style);
        }
        // The countdown at the trailing end.
        const TextStyle text{7, QFont::DemiBold, true};
        const QString time = TimerStylePreview::timeText(fraction);
        p.setPen(TimerColor::light());
        text.draw(
            p,
            QPointF(width - inset - text.width(time), mid + (text.ascent() - text.descent()) / 2),
            time);
        if (m_style == TimerStyle::bar) {
            // Centred below the row: (108 - 76) / 2 puts its left end at 16.
            const QRectF track((width - TimerStylePreview::barWidth) / 2, rowHeight,
                               TimerStylePreview::barWidth, 2);
            p.fillPath(preview::capsule(track), preview::white(0.14));
            // At a fraction of 0.5 the fill is 38 of 76. The gradient is made for the filled part,
            // not for the whole track.
            const double fill = TimerStylePreview::barFillWidth(std::clamp(fraction, 0.0, 1.0));
            if (fill > 0) {
                const QRectF bar(track.topLeft(), QSizeF(fill, track.height()));
                p.fillPath(preview::capsule(bar), TimerColor::gradient(bar));
            }
        }
    }

private:
    TimerStyle m_style;
    const Observable<double>& m_fraction;
};

} // namespace

TimerStylePreview::TimerStylePreview(TimerStyle style, NotchDesign design, double fraction,
                                     QGraphicsItem* parent)
    : MiniScreen(false, parent)
    , m_style(style)
    , m_fraction(fraction) {
    m_notch = new MiniNotch(design, QSizeF(108, notchHeight(style)), outlineFor(style, fraction),
                            stage());
    m_notch->setPos(sceneSize.width() / 2, 0);
    // No pointer is kept, as the notch's content area is the parent and deletes it.
    new TimerContent(style, m_fraction, m_notch->contentArea());
}

void TimerStylePreview::setDesign(NotchDesign design) {
    m_notch->setDesign(design);
}

// Two routes to the screen: TimerContent reads the observable, while the notch must be handed its
// outline. For ring and bar that outline is empty.
void TimerStylePreview::setFraction(double fraction) {
    m_fraction.set(fraction);
    m_notch->setOutline(outlineFor(m_style, fraction));
}

QString TimerStylePreview::timeText(double fraction) {
    // Rounded up, so the full time stays a moment at the start and 0:00 appears just at 0. A
    // fraction of 0.999 gives 299.7, shown as 5:00; 0.5 gives 2:30.
    const int s = int(std::ceil(fraction * countdownSeconds));
    return QString::asprintf("%d:%02d", s / 60, s % 60);
}

QString TimerStylePreview::leadingGlyph(TimerStyle style) {
    return style == TimerStyle::ring ? QStringLiteral("ring") : QStringLiteral("timer");
}

// The countdown is read from the clock here already, so miniatures made before the first frame
// show the right time. `settings` is held by reference and must outlive this item.
TimerStyleChoices::TimerStyleChoices(AppSettings& settings, QGraphicsItem* parent,
                                     PreviewEnvironment env)
    : PreviewDemo(env, parent)
    , m_settings(settings)
    , m_clockFraction(fractionAt(env.clock->now())) {
    const auto title = [](TimerStyle style) {
        switch (style) {
        case TimerStyle::ring:
            return QCoreApplication::translate("TimerStyleChoices", "Ring");
        case TimerStyle::outline:
            return QCoreApplication::translate("TimerStyleChoices", "Outline");
        case TimerStyle::bar:
            break;
        }
        return QCoreApplication::translate("TimerStyleChoices", "Bar");
    };
    m_choices = new PreviewChoices<TimerStyle>(
        {TimerStyle::ring, TimerStyle::outline, TimerStyle::bar},
        [&settings] { return settings.timerStyle(); },
        [&settings](TimerStyle style) { settings.setTimerStyle(style); }, title,
        [this, &settings](TimerStyle style) {
            auto* preview = new TimerStylePreview(style, settings.notchDesign(), fraction());
            // Noted here so that the follower below and preview() can reach it; the list does not
            // own it.
            m_previews.push_back(preview);
            return preview;
        },
        *env.animations, this);
    // The miniatures follow the design and the countdown.
    followWhileAlive(this, [this] {
        // Both values are read once before the loop, so the tiles cannot show different moments.
        const NotchDesign design = m_settings.notchDesign();
        const double f = fraction();
        for (TimerStylePreview* preview : m_previews) {
            preview->setDesign(design);
            preview->setFraction(f);
        }
    });
    refresh();
}

// Null when no miniature of that style has been made.
TimerStylePreview* TimerStyleChoices::preview(TimerStyle style) const {
    for (TimerStylePreview* preview : m_previews)
        if (preview->style() == style) return preview;
    return nullptr;
}

double TimerStyleChoices::fraction() const {
    // Returns before the clock's fraction is read, so the tiles stand at 0.6, which reads 3:00.
    if (environment().reduceMotion()) return reducedFraction;
    return m_clockFraction.get();
}

double TimerStyleChoices::fractionAt(const QDateTime& date) {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Ten seconds after the reference the remainder is 2 and the fraction 0.75, shown as 3:45.
    // From the reference on, the result stays above 0 and jumps back to 1 at each multiple of 8.
    const double t = double(reference.msecsTo(date)) / 1000.0;
    const double r = std::fmod(t, 8.0); // the sign of t, as a truncating remainder
    return 1 - r / 8;
}

// Computed afresh from the clock instead of counted down, so late frames or a pause cause no
// drift. One interval of 1/30 s lowers the fraction by 1/240, or 1.25 s of the time shown.
void TimerStyleChoices::frame() {
    ++m_frames;
    m_clockFraction.set(fractionAt(environment().clock->now()));
    sleep(frameInterval, [this] { frame(); });
}

QRectF TimerStyleChoices::layout() {
    m_choices->setSize(size());
    return QRectF(QPointF(0, 0), size());
}

} // namespace velmora
