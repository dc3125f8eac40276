/*
 * Draws the calendar page: a header with title, second line and Day/Week switch, and below it a
 * day view, a week view or a prompt for access. The page owns the time, width and hovered event,
 * and the views it creates hold references to these, so the page must outlive them. A change of
 * access or mode reaches follow(), which picks the content by an identity string and animates
 * height and switch. Clicks go through zones registered during drawing and end in the controller,
 * which brings the change back to follow(). A timer moves the time on at minute boundaries, and
 * with it what is drawn.
 */
#include "calendar/CalendarPageView.h"

#include "calendar/CalendarApp.h"
#include "calendar/CalendarFormat.h"
#include "calendar/CalendarLayout.h"
#include "calendar/EventTiming.h"
#include "core/Clock.h"
#include "core/ObservationLoop.h"
#include "platform/Accessibility.h"
#include "platform/UrlOpener.h"
#include "ui/ColorMix.h"
#include "ui/LayerEffect.h"
#include "ui/RollingText.h"
#include "ui/Symbols.h"
#include "ui/TransitionHost.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>

#include <chrono>

namespace velmora {

namespace {

// The prompt, the page and both views translate through this one context, so a text moved between
// these classes keeps its translation.
QString localized(const char* text) {
    return QCoreApplication::translate("CalendarPageView", text);
}

using Mode = CalendarController::Mode;
using Access = CalendarController::Access;

constexpr double headerHeight = 32;
// Comes to 42: the header's 32 and a gap of 10. height() adds the same sum to the week's height as
// a plain 42, so the two have to change together.
constexpr double contentTop = headerHeight + 10;

const TextStyle titleStyle{15, QFont::Bold};
const TextStyle secondLineStyle{11, QFont::Medium};
const TextStyle segmentStyle{11, QFont::DemiBold};

// Opens a join link when it is a web link; anything else is not handed on. False when
// nothing opened it.
bool openJoinLink(UrlOpener& urls, const QUrl& url) {
    // The scheme test comes first, and the && keeps a link of another scheme from reaching
    // urls.open(). The caller sees false both for such a link and for a web link that could not be
    // opened, and shows the same message for either.
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && urls.open(url);
}

// The prompt shown in place of the content while the calendar is not allowed.
class AccessPrompt final : public CalendarItem {
public:
    // Keeps references to the controller and to the page's width, so both have to outlive the
    // prompt. The page sees to its side by deleting the content before its own members go.
    AccessPrompt(CalendarController& calendar, const Observable<double>& width,
                 QGraphicsItem* parent)
        : CalendarItem(parent)
        , m_calendar(calendar)
        , m_width(width) {}

protected:
    // The page is 180 high while access is missing, so 180 - 42 = 138 is what remains below the
    // header. The symbol's position in draw() is worked out within this height.
    QRectF layout() override { return QRectF(0, 0, m_width.get(), 180 - contentTop); }
    void draw(QPainter& p) override {
        beginZones();
        const QRectF box = boundingRect();
        const Access access = m_calendar.access();
        const TextStyle buttonStyle{12, QFont::DemiBold};
        const TextStyle noticeStyle{11, QFont::Medium};
        // While the server's answer is awaited the prompt says so, in place of the button
        // (asking again would only ask twice) and of what the last answer was.
        const bool checking = m_calendar.isChecking();
        // Refused access is asked again from here: the calendar server may answer now,
        // and asking again is the user's consent.
        const QString label =
            access == Access::denied ? localized("Try Again") : localized("Show your calendar");
        // The sentence of the last answer. While the server is asked again it is not
        // shown, but the prompt keeps its room, so that the symbol stays where it was.
        QStringList notice;
        // Filled even while checking, because its line count sets the room reserved below the
        // symbol. The 40 taken from the width leaves a margin of 20 on both sides of the centred
        // lines.
        if (access == Access::denied)
            notice = paint::wrapped(noticeStyle,
                                    m_calendar.isUnreachable()
                                        ? localized("The calendar server can't be reached.")
                                        : localized("Calendar access is off."),
                                    box.width() - 40, 3);
        // Height of what hangs below the symbol: the 28 pt button, and with a notice 14 per line
        // and a gap of 8. Two lines give 28 + 28 + 8 = 64. In the 138 pt box the symbol then stays
        // at 40, as the fitting limit is 138 - 94 = 44. Three lines give 78 and a limit of 30, so
        // it moves up by 10.
        const double below = 28 + (notice.isEmpty() ? 0 : 14 * notice.size() + 8);
        // The symbol stands where the first prompt centres it with its button; what an
        // answer brings hangs below it, raised only as far as it must be to fit. So the
        // symbol stays put when the first answer brings its sentence.
        double y =
            std::min(box.center().y() - (22 + 8 + 28) / 2.0, box.bottom() - (22 + 8 + below));
        paint::symbol(p, QStringLiteral("calendar"), QRectF(0, y, box.width(), 22), 22,
                      QFont::DemiBold, paint::white(0.4));
        y += 22 + 8;
        // Returning from this branch leaves out the button's zone as well as its picture, so a
        // second request cannot be clicked while the first is awaited.
        if (checking) {
            // In the middle of the room the sentence and the button take.
            const QString text = localized("Checking…");
            const QRectF line(0, y + (below - 14) / 2, box.width(), 14);
            paint::text(p, noticeStyle, paint::white(0.5), line, text, Qt::AlignHCenter);
            speak(line, {QAccessible::StaticText, text});
            return;
        }
        // The sentence explains the button below it.
        if (!notice.isEmpty()) {
            speak(QRectF(0, y, box.width(), 14 * notice.size()),
                  {QAccessible::StaticText, notice.join(QLatin1Char(' '))});
            for (const QString& line : notice) {
                paint::text(p, noticeStyle, paint::white(0.5), QRectF(0, y, box.width(), 14), line,
                            Qt::AlignHCenter);
                y += 14;
            }
            y += 8;
        }
        // follow() replaces this prompt once access is granted, but the prompt can still be drawn
        // while it fades out. It then has no button, so a late click does not ask again.
        if (access != Access::granted) {
            // 14 pt of padding at either end of the label; with the height of 28 this is the room
            // the capsule's round ends take.
            const double w = buttonStyle.width(label) + 28;
            const QRectF button(box.center().x() - w / 2, y, w, 28);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(paint::capsule(button), paint::white(0.12));
            paint::text(p, buttonStyle, Qt::white, button, label, Qt::AlignHCenter);
            addZone({button, std::nullopt, [this] { m_calendar.requestAccess(); }, {},
                     Spoken{QAccessible::Button, label}});
        }
    }

private:
    CalendarController& m_calendar;
    const Observable<double>& m_width;
};

} // namespace

// The order matters: the host must exist before follow() shows content in it, and the refresh is
// asked for first, so that the first content already meets a controller that was told the current
// time. The height starts at 180, the value height() gives for anything but a granted week.
CalendarPageView::CalendarPageView(const CalendarViewServices& services, QGraphicsItem* parent)
    : CalendarItem(parent, &m_hoveredEvent)
    , m_services(services)
    , m_now(services.clock.now())
    , m_height(180) {
    m_host = new TransitionHost(this);
    m_host->setPos(0, contentTop);
    m_services.calendar.refresh(m_now.peek());
    scheduleMinute();
    follow();
    followHover();
}

// Left to the QGraphicsItem base, the child host would be deleted only after the page's own
// members were destroyed, and the content inside it would hold dangling references in the
// meantime.
CalendarPageView::~CalendarPageView() {
    // The content reads the page's hovered event, time and width: it goes first.
    delete m_host;
}

// Static in effect: it depends on its arguments alone, so the height can be known without a page.
// The 42 is contentTop, the header and the gap above the content; the week needs it added because
// weekHeight() counts from below the header.
double CalendarPageView::height(const CalendarController& calendar, const QDateTime& now) {
    if (calendar.access() == Access::granted && calendar.mode() == Mode::week)
        return weekHeight(calendar, now) + 42;
    return 180;
}

// Without access the page takes the day's title and subtitle whatever mode is stored. The
// controller's mode is left alone, so a stored week comes back as soon as access is granted.
Mode CalendarPageView::shownMode(const CalendarController& calendar) {
    return calendar.access() == Access::granted ? calendar.mode() : Mode::day;
}

// Empty until follow() has shown something for the first time.
QString CalendarPageView::contentIdentity() const {
    return m_host->currentIdentity().value_or(QString());
}

QGraphicsItem* CalendarPageView::content() const {
    return m_host->current();
}

// The accessibility service may be absent; motion is then not reduced.
bool CalendarPageView::reduceMotion() const {
    return m_services.accessibility && m_services.accessibility->reduceMotion();
}

// The segments are laid out from the right edge, 2 pt in, because the track behind them is drawn 2
// pt larger all round. With a width of 400 and labels 20 and 28 wide, the segments are 42 and 50,
// so Day runs from 306 to 348 and Week from 348 to 398, and the track ends at 400. The width is
// only peeked at here, so a caller that must react to a resize has to read it with get() itself.
QRectF CalendarPageView::segmentRect(Mode mode) const {
    const double day = segmentStyle.width(localized("Day")) + 22;
    const double week = segmentStyle.width(localized("Week")) + 22;
    const double left = m_width.peek() - 2 - week - day;
    const double top = (headerHeight - 26) / 2 + 2;
    return mode == Mode::day ? QRectF(left, top, day, 22) : QRectF(left + day, top, week, 22);
}

// Reruns when something it read through the observables changes, and brings content, height and
// selection in line with access and mode. The weak pointer is checked before `this` is touched,
// since a rerun may arrive after the page has gone.
void CalendarPageView::follow() {
    std::weak_ptr<int> life = m_life;
    keepObserving([this, life] {
        if (life.expired()) return;
        CalendarController& calendar = m_services.calendar;
        const bool granted = calendar.access() == Access::granted;
        const Mode mode = shownMode(calendar);
        // The identity tells the host whether the content is another one. Missing access wins over
        // the mode, so a change of mode without access leaves the prompt in place.
        const QString identity =
            !granted ? QStringLiteral("access")
                     : (mode == Mode::week ? QStringLiteral("week") : QStringLiteral("day"));
        // Nothing has been shown yet, so height, selection and content take their values at once.
        // Without this the page would animate in from its starting values when it is created.
        const bool first = !m_host->currentIdentity();
        // The hovered event's detail goes with the content that showed it (the calendar
        // went, or the mode changed), even with the pointer resting where its row was.
        if (!first && m_host->currentIdentity() != identity) m_hoveredEvent.set(std::nullopt);
        const bool reduce = reduceMotion();
        // With reduced motion the content and height ease out briefly where they would otherwise
        // spring, and the transition below is a plain fade without blur.
        const std::optional<Animation> animation =
            first ? std::nullopt
                  : std::optional(reduce ? Animation::easeOut(0.16) : Animation::spring(0.32, 0.9));
        // Read for its side effect: segmentRect() uses peek(), which does not subscribe. Without
        // this line a resize would leave the selection pill where the old width put it.
        m_width.get();
        m_height.set(height(calendar, m_services.clock.now()), animation);
        m_selection.set(segmentRect(calendar.mode()),
                        first ? std::nullopt : std::optional(Animation::spring(0.32, 0.86)));
        // The factory captures this pass's locals by reference, so it may not be kept and run
        // later. The views get references to the page's own hover, time and width, which is how a
        // row hovered in a view changes the header.
        m_host->show(
            identity,
            [&]() -> QGraphicsItem* {
                if (identity == QLatin1String("week"))
                    return new WeekView(m_services, m_hoveredEvent, m_now, m_width);
                if (identity == QLatin1String("day"))
                    return new DayView(m_services, m_hoveredEvent, m_now, m_width);
                return new AccessPrompt(calendar, m_width, nullptr);
            },
            reduce ? Transition::opacity() : Transition::blurReplace(), animation);
    });
}

// Keeps two events for the header's cross-fade: the one now shown and the one before it. On moving
// from no event to A, the previous becomes none and the shown A, so the subtitle fades out while
// A's detail fades in. An unchanged value returns early, as it would otherwise restart the fade.
// The progress first jumps to 0, then runs to 1.
void CalendarPageView::followHover() {
    std::weak_ptr<int> life = m_life;
    keepObserving([this, life] {
        if (life.expired()) return;
        const auto& hovered = m_hoveredEvent.get();
        if (hovered == m_shownHover) return;
        m_previousHover = std::exchange(m_shownHover, hovered);
        m_hoverSwap.set(0);
        m_hoverSwap.set(1, Animation::easeInOut(0.15));
    });
}

void CalendarPageView::scheduleMinute() {
    const qint64 ms = m_services.clock.now().toMSecsSinceEpoch();
    const qint64 wait = 60000 - ((ms % 60000) + 60000) % 60000;
    m_minute = m_services.scheduler.after(std::chrono::milliseconds(wait), [this] {
        m_now.set(m_services.clock.now());
        // Armed again from a fresh reading of the clock and not by a fixed interval, so a late
        // callback does not push the following ones later.
        scheduleMinute();
    });
}

// On becoming visible the page takes the current time and asks for the events again, without
// waiting for the next minute. The time is set first because the refresh is given that value.
QVariant CalendarPageView::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemVisibleHasChanged && value.toBool()) {
        m_now.set(m_services.clock.now());
        m_services.calendar.refresh(m_now.peek());
    }
    return CalendarItem::itemChange(change, value);
}

// Takes the animated height and not its target, so the page's rectangle grows and shrinks along
// with the transition.
QRectF CalendarPageView::layout() {
    return QRectF(0, 0, m_width.get(), m_height.value());
}

void CalendarPageView::draw(QPainter& painter) {
    beginZones();
    painter.setRenderHint(QPainter::Antialiasing);
    drawHeader(painter, shownMode(m_services.calendar), m_now.get());
}

// Draws the texts at the left and, with access granted, the switch at the right. The text stops 10
// pt short of the Day segment; without access there is no switch and it may use the whole width.
void CalendarPageView::drawHeader(QPainter& p, Mode mode, const QDateTime& now) {
    const CalendarController& calendar = m_services.calendar;
    const LocalCalendar local = calendar.localCalendar();
    const bool granted = calendar.access() == Access::granted;
    const double width = m_width.get();
    const double textWidth = granted ? segmentRect(Mode::day).left() - 10 : width;
    paint::text(p, titleStyle, Qt::white, QRectF(0, -1, textWidth, 19),
                calendarTitle(mode, now, local));
    const QRectF second(0, 19, textWidth, 14);
    // The title, with the line under it (the hovered event's detail while there is one).
    const auto& hoveredNow = m_hoveredEvent.get();
    // Spoken as one heading for both lines, 19 + 14 = 33 high. It follows the current hover at
    // once and takes no part in the fade, so a line on its way out is not read.
    speak(QRectF(0, 0, textWidth, 33),
          {QAccessible::Heading, calendarTitle(mode, now, local),
           hoveredNow ? CalendarApp::detail(*hoveredNow, now, local)
                      : calendarSubtitle(mode, now, calendar.week(), local)});
    // Draws one state of the second line: a coloured dot and the event's detail, or the subtitle
    // when there is no event. The opacity is multiplied into the painter's, so that a fade of the
    // whole page still counts, and save and restore keep it from the next call.
    const auto drawSecondLine = [&](const std::optional<CalendarEvent>& hovered, double opacity) {
        if (opacity <= 0) return;
        p.save();
        p.setOpacity(p.opacity() * opacity);
        if (hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(hovered->color);
            p.drawEllipse(QRectF(0, second.center().y() - 3, 6, 6));
            paint::text(p, secondLineStyle, paint::white(0.85), second.adjusted(11, 0, 0, 0),
                        CalendarApp::detail(*hovered, now, local));
        } else {
            paint::text(p, secondLineStyle, paint::white(0.5), second,
                        calendarSubtitle(mode, now, calendar.week(), local));
        }
        p.restore();
    };
    // The line shown before the last hover change fades out as the new one fades in.
    const double swap = std::clamp(m_hoverSwap.value(), 0.0, 1.0);
    // At a progress of 0.4 the old line is drawn at 0.6 and the new one at 0.4. Once the progress
    // is 1 the old line is skipped.
    if (swap < 1) drawSecondLine(m_previousHover, 1 - swap);
    drawSecondLine(m_hoveredEvent.get(), swap);
    if (!granted) return;
    const QRectF day = segmentRect(Mode::day), week = segmentRect(Mode::week);
    const QRectF track = day.united(week).adjusted(-2, -2, 2, 2);
    p.fillPath(paint::capsule(track), paint::white(0.07));
    // The pill is the animated rectangle set in follow(), so it slides between the segments, while
    // the labels below change brightness at once with the mode.
    p.fillPath(paint::capsule(m_selection.value()), paint::white(0.18));
    const Mode selected = calendar.mode();
    for (const auto& [segment, rect, label] : {std::tuple{Mode::day, day, localized("Day")},
                                               std::tuple{Mode::week, week, localized("Week")}}) {
        paint::text(p, segmentStyle, paint::white(segment == selected ? 1.0 : 0.55), rect, label,
                    Qt::AlignHCenter);
        // The click handler runs after this loop has ended, so it takes a copy of the mode. It
        // just sets the mode on the controller; content, height and pill follow through follow().
        addZone({rect,
                 std::nullopt,
                 [this, segment = segment] { m_services.calendar.setMode(segment); },
                 {},
                 Spoken{QAccessible::PageTab, label, {}, {}, segment == selected}});
    }
}

// Day mode

DayView::DayView(const CalendarViewServices& services, HoveredEvent& hovered,
                 const Observable<QDateTime>& now, const Observable<double>& width,
                 QGraphicsItem* parent)
    : CalendarItem(parent, &hovered)
    , m_services(services)
    , m_now(now)
    , m_width(width)
    , m_timing(new RollingText(this)) {}

// The timing text is a child item and not painted in draw(), so it is updated here. Reading the
// time makes this run again as the minutes pass. Without a focus event the child is hidden, or its
// last text would stand over the empty-calendar message.
QRectF DayView::layout() {
    // The card's timing line: its characters roll upwards as the minutes pass, or when
    // another event takes the card.
    const QDateTime now = m_now.get();
    const DayPlan plan = planDay(m_services.calendar, now);
    m_timing->setVisible(plan.focus.has_value());
    if (plan.focus) {
        const LocalCalendar local = m_services.calendar.localCalendar();
        const bool reduceMotion =
            m_services.accessibility && m_services.accessibility->reduceMotion();
        m_timing->update(EventTiming(*plan.focus, now, local).label(local), 11,
                         mixOklab(Qt::white, plan.focus->color, 0.35), true, reduceMotion);
        // The x of 24 is the card's 12 pt inset and another 12 for the 7 pt dot and its gap.
        // Vertically the text is centred on the 14 pt line drawCard() leaves free: a text 18 high
        // goes to 12 - 2 = 10.
        m_timing->setPos(12 + 12, 12 + (14 - m_timing->textSize().height()) / 2);
    }
    return QRectF(0, 0, m_width.get(), ribbonTop + 24);
}

// Plans the day from the same observable time as layout(), so the card painted here and the timing
// text beside its dot speak of the same event.
void DayView::draw(QPainter& p) {
    beginZones();
    p.setRenderHint(QPainter::Antialiasing);
    const QDateTime now = m_now.get();
    const double width = m_width.get();
    const DayPlan plan = planDay(m_services.calendar, now);
    if (plan.focus) {
        drawCard(p, *plan.focus, now);
        drawAgenda(p, QRectF(cardWidth + 14, 0, width - cardWidth - 14, upperHeight), plan);
    } else if (const CalendarController& calendar = m_services.calendar;
               calendar.access() == Access::granted) {
        // Until the calendar has been read, nothing says that it is empty. (Leaving once
        // access has gone, the view says nothing of the events at all.)
        const TextStyle style{12, QFont::DemiBold};
        const QString text = calendar.isReading()
                                 ? localized("Checking…")
                                 : localized("Nothing on your calendar today or tomorrow");
        // The icon's 16, a gap of 6 and the text are centred as one group. In a width of 600 a
        // text of 200 makes 222, so the group starts at 189 and the text at 211. A group wider
        // than the view starts at 0, so its beginning stays visible.
        const double w = 16 + 6 + style.width(text);
        const double x = std::max(0.0, (width - w) / 2);
        paint::symbol(p, QStringLiteral("calendar"), QRectF(x, 0, 16, upperHeight), 12,
                      QFont::DemiBold, paint::white(0.55));
        paint::text(p, style, paint::white(0.55), QRectF(x + 22, 0, width - x - 22, upperHeight),
                    text);
        speak(QRectF(x, 0, w, upperHeight), {QAccessible::StaticText, text});
    }
    // Drawn with or without a focus event, as the ribbon also holds today's events that have
    // ended.
    drawRibbon(p, QRectF(0, ribbonTop, width, 24), plan.ribbon, now);
}

// The texts are laid from the top down and the row with the join button and progress bar is fixed
// to the bottom edge, so that row does not move with the length of the title.
void DayView::drawCard(QPainter& p, const CalendarEvent& event, const QDateTime& now) {
    const LocalCalendar local = m_services.calendar.localCalendar();
    const QRectF card(0, 0, cardWidth, upperHeight);
    QLinearGradient gradient(card.topLeft(), card.bottomRight());
    gradient.setColorAt(0, paint::withAlpha(event.color, 0.24));
    gradient.setColorAt(1, paint::withAlpha(event.color, 0.07));
    p.fillPath(paint::rounded(card, 16), gradient);
    const EventTiming timing(event, now, local);
    // One element of the card's texts; the join button inside it stays a button.
    const int spokenCard = addZone({card, std::nullopt,
             [this, event] { CalendarApp::open(event, m_services.calendarApp); },
             localized("Open in Calendar"),
             Spoken{QAccessible::Button,
                    QStringList{timing.label(local), event.title,
                                CalendarApp::timeAndPlace(event, local)}
                        .join(QStringLiteral(", ")),
                    {}, localized("Open in Calendar")}});

    const bool running = std::holds_alternative<EventTiming::Now>(timing.value);
    const QRectF content = card.adjusted(12, 12, -12, -12);
    double y = content.top();
    p.setPen(Qt::NoPen);
    p.setBrush(event.color);
    p.drawEllipse(QRectF(content.left(), y + 7 - 3.5, 7, 7));
    y += 14 + 3; // the timing text is the rolling child beside the dot
    const TextStyle titleStyle{16, QFont::DemiBold};
    // A second title line takes another 19 pt, so it is given only when the bottom row stays
    // empty, with neither a join link nor a running event's progress bar.
    const int maxLines = !event.joinURL && !running ? 2 : 1;
    for (const QString& line : paint::wrapped(titleStyle, event.title, content.width(), maxLines)) {
        paint::text(p, titleStyle, Qt::white, QRectF(content.left(), y, content.width(), 19), line);
        y += 19;
    }
    y += 3;
    paint::text(p, TextStyle{11, QFont::Medium}, paint::white(0.6),
                QRectF(content.left(), y, content.width(), 14),
                CalendarApp::timeAndPlace(event, local));

    const QRectF bottom(content.left(), content.bottom() - 22, content.width(), 22);
    double x = bottom.left();
    // The failure is remembered by the event's identifier, so when another event takes the card
    // meanwhile, that one shows its own button and not this message.
    if (event.joinURL && m_unopenedJoin.get() == event.id) {
        // Said where the user clicked, for a moment; the button comes back to try again.
        const TextStyle style{11, QFont::Medium};
        const QString text = localized("Nothing can open this link");
        // Cut to the row's width, so that the text stays within the card's content area.
        const double w = std::min(style.width(text), bottom.width());
        paint::text(p, style, paint::white(0.6), QRectF(x, bottom.top(), w, 22), text);
        speak(QRectF(x, bottom.top(), w, 22),
              Spoken{QAccessible::StaticText, text, {}, {}, {}, spokenCard});
        x += w + 10;
    } else if (event.joinURL) {
        const TextStyle style{11, QFont::DemiBold};
        const QString title = joinTitle(*event.joinURL);
        // Padding 10, icon 13, gap 4, the title and padding 10. The title therefore starts 27 from
        // the button's left edge, the figure used when it is drawn.
        const double w = 10 + 13 + 4 + style.width(title) + 10;
        const QRectF button(x, bottom.top(), w, 22);
        p.fillPath(paint::capsule(button), event.color);
        paint::symbol(p, QStringLiteral("video.fill"), QRectF(x + 10, button.top(), 13, 22), 11,
                      QFont::DemiBold, Qt::white);
        paint::text(p, style, Qt::white, QRectF(x + 27, button.top(), w - 27, 22), title);
        const QUrl url = *event.joinURL;
        // Holds copies of the link and identifier, since it runs after the draw. When the link
        // does not open, setting the observable swaps the button for the message, and the
        // scheduled call clears it again after unopenedSeconds.
        const auto join = [this, url, id = event.id] {
            if (openJoinLink(m_services.urls, url)) return;
            m_unopenedJoin.set(id);
            m_unopenedEnds = m_services.scheduler.after(
                seconds(unopenedSeconds), [this] { m_unopenedJoin.set(std::nullopt); });
        };
        addZone({button, std::nullopt, join, url.toString(),
                 Spoken{QAccessible::Button, title, {}, url.toString(), {}, spokenCard}});
        x += w + 10;
    }
    // The bar takes what the button or message left of the row, and is left out when nothing
    // remains; a track of negative width would be drawn otherwise.
    if (running && x < bottom.right()) {
        const QRectF track(x, bottom.center().y() - 2, bottom.right() - x, 4);
        p.fillPath(paint::capsule(track), paint::white(0.14));
        QRectF bar = track;
        // At least 4 wide, equal to its height, so that a meeting just begun shows a round dot. On
        // a track of 100, a fraction of 0.02 would give 2 and is raised to 4, while 0.5 gives 50.
        bar.setWidth(std::max(4.0, track.width() * progressFraction(event, now)));
        p.fillPath(paint::capsule(bar), event.color);
    }
}

// Goes through the lines twice: first to find one width for the time column, then to draw.
// Measuring first keeps the colour bars and titles of the rows aligned, even when one time is
// wider than the others.
void DayView::drawAgenda(QPainter& p, const QRectF& box, const DayPlan& plan) {
    const LocalCalendar local = m_services.calendar.localCalendar();
    const auto& hovered = m_hovered->get();
    const QList<AgendaLine> lines =
        agendaFitting(plan.agendaToday, plan.agendaTomorrow, plan.focusIsToday);
    // The time column is 44 pt, widened when the font's times need more so that none
    // is cut.
    const TextStyle timeStyle{10.5, QFont::DemiBold, true};
    double timeWidth = 44;
    for (const AgendaLine& line : lines)
        if (line.event)
            timeWidth = std::max(timeWidth, timeStyle.width(agendaTime(*line.event, local)));
    double y = box.top();
    bool anyEvent = false;
    for (const AgendaLine& line : lines) {
        if (line.kind == AgendaLine::Kind::section) {
            paint::text(p, TextStyle{9.5, QFont::DemiBold, false, 0.4}, paint::white(0.4),
                        QRectF(box.left(), y + 6, box.width(), 12), line.title.toUpper());
            speak(QRectF(box.left(), y, box.width(), agendaSectionHeight),
                  {QAccessible::Heading, line.title});
            y += agendaSectionHeight;
            continue;
        }
        anyEvent = true;
        // Relies on agendaFitting() giving an event to each line that is not a section; an event
        // line without one would be dereferenced empty.
        const CalendarEvent& event = *line.event;
        const QRectF row(box.left(), y, box.width(), agendaRowHeight);
        const double lit = m_hoverFades.level(event, isHovered(hovered, event));
        if (lit > 0) p.fillPath(paint::rounded(row, 7), paint::white(0.08 * lit));
        double x = row.left() + 6;
        paint::text(p, timeStyle, paint::white(0.55), QRectF(x, y, timeWidth + 1, agendaRowHeight),
                    agendaTime(event, local));
        // With the usual time column of 44 the colour bar stands at 6 + 44 + 8 = 58 from the row's
        // left edge and the title at 58 + 3 + 8 = 69.
        x += timeWidth + 8;
        p.fillPath(paint::capsule(QRectF(x, row.center().y() - 8, 3, 16)), event.color);
        x += 3 + 8;
        double right = row.right() - 6;
        if (event.joinURL) {
            paint::symbol(p, QStringLiteral("video.fill"),
                          QRectF(right - 12, y, 12, agendaRowHeight), 9, QFont::DemiBold,
                          paint::white(0.45));
            // The icon's 12 and a gap of 8 come off the title's right end, so a long title does
            // not run under the icon.
            right -= 12 + 8;
        }
        paint::text(p, TextStyle{12, QFont::DemiBold}, paint::white(0.92),
                    QRectF(x, y, right - x, agendaRowHeight), event.title);
        addZone({row, event, [this, event] { CalendarApp::open(event, m_services.calendarApp); },
                 {},
                 Spoken{QAccessible::Button,
                        agendaTime(event, local) + QStringLiteral(", ") + event.title}});
        y += agendaRowHeight;
    }
    // The flag is needed because the list may hold section titles without an event. The free line
    // then goes below whatever titles were drawn, as y has already moved past them.
    if (!anyEvent && plan.focus) {
        const QRectF line(box.left(), y + 6, box.width(), 14);
        paint::symbol(p, QStringLiteral("checkmark.circle"),
                      QRectF(line.left(), line.top(), 14, 14), 11, QFont::Medium,
                      paint::white(0.5));
        paint::text(p, TextStyle{11, QFont::Medium}, paint::white(0.5), line.adjusted(19, 0, 0, 0),
                    agendaFreeLine(*plan.focus, plan.focusIsToday, local));
        speak(line, {QAccessible::StaticText,
                     agendaFreeLine(*plan.focus, plan.focusIsToday, local)});
    }
}

// Paints in layers: the track, the part of the day gone by, the events, then the dot for the
// present time over them, and last the hour labels. Positions come from ribbonX() with one range
// and one time, so bars, dot and labels share a scale.
void DayView::drawRibbon(QPainter& p, const QRectF& box, const QList<CalendarEvent>& events,
                         const QDateTime& now) {
    const LocalCalendar local = m_services.calendar.localCalendar();
    const auto& hovered = m_hovered->get();
    const HourRange range = ribbonHours(events, now, local);
    const double width = box.width();
    const auto x = [&](const QDateTime& date) { return ribbonX(date, range, now, width, local); };
    const double top = box.top();
    // One element for the whole ribbon; its bars are for the pointer.
    speak(box, {QAccessible::Graphic, localized("Today's hours")});
    p.fillPath(paint::capsule(QRectF(box.left(), top, width, 6)), paint::white(0.08));
    p.fillPath(paint::capsule(QRectF(box.left(), top, std::max(6.0, x(now)), 6)),
               paint::white(0.10));
    for (const CalendarEvent& event : events) {
        // The hover level lifts the bar evenly: at 1 it starts 1 pt higher and is 8 high in place
        // of 6, so it grows by 1 above and below and stays centred on the track.
        const double lifted = m_hoverFades.level(event, isHovered(hovered, event));
        const double start = x(event.start);
        // An event wholly outside the shown hours has both ends pinned to the same point and would
        // be 0 wide. The minimum of 4 keeps it, and very short events, visible.
        const QRectF bar(box.left() + start, top - lifted, std::max(4.0, x(event.end) - start),
                         6 + 2 * lifted);
        p.fillPath(paint::capsule(bar), paint::withAlpha(event.color, event.end <= now ? 0.4 : 1));
        // The bar is just 6 high, so the zone reaches 6 further on every side and offers at least
        // 18 to the pointer.
        addZone({bar.adjusted(-6, -6, 6, 6),
                 event,
                 [this, event] { CalendarApp::open(event, m_services.calendarApp); },
                 {}});
    }
    p.setPen(QPen(QColor(0, 0, 0, 89), 1));
    p.setBrush(CalendarApp::red());
    p.drawEllipse(QRectF(box.left() + x(now) - 5, top - 2, 10, 10));
    // The labels are formatted for a fixed day in UTC, where every hour exists once. Formatted for
    // today in the local zone, an hour skipped by a clock change could come out as another. Hour
    // 24 is turned to 0, since QTime does not accept 24.
    const LocalCalendar labels{QTimeZone::utc(), local.firstWeekday, local.locale};
    const QDate anyDay(2001, 1, 1);
    for (const int hour : labelHours(range.first, range.last)) {
        const QString text =
            hourLabel(QDateTime(anyDay, QTime(hour % 24, 0), QTimeZone::utc()), labels);
        // Labels at the ends are pulled in: 10 pt from the edge, or further when a label
        // is wider than 20 pt, so that none is cut.
        const TextStyle style{9, QFont::Medium, true};
        const double w = style.width(text);
        const double inset = std::max(10.0, w / 2 + 1);
        // A label 30 wide has an inset of 16, so on a ribbon of 600 its centre stays between 16
        // and 584. The nested min and max also give a defined result when the ribbon is narrower
        // than two insets; std::clamp would not allow such bounds.
        const double centre =
            std::min(width - inset, std::max(inset, x(hourOfDay(now, hour, local))));
        paint::text(p, style, paint::white(0.38),
                    QRectF(box.left() + centre - w / 2 - 1, top + 11, w + 2, 12), text,
                    Qt::AlignHCenter);
    }
}

// Week mode

WeekView::WeekView(const CalendarViewServices& services, HoveredEvent& hovered,
                   const Observable<QDateTime>& now, const Observable<double>& width,
                   QGraphicsItem* parent)
    : CalendarItem(parent, &hovered)
    , m_services(services)
    , m_now(now)
    , m_width(width) {
    // Header cells and columns rise together, left to right.
    for (int i = 0; i < 7; ++i) {
        // One progress value per weekday, shared by the header cell and the column of that index.
        // The starts are 0.035 apart, so the seventh begins 0.21 after the first.
        m_entrance.push_back(std::make_unique<AnimatedValue<double>>(0.0));
        m_entrance.back()->set(1.0, Animation::spring(0.42, 0.86).delay(i * 0.035));
    }
}

// Draws a part at its stage of the entrance: halfway it has opacity 0.5, sits 4 pt low and has a
// blur of 1.5. An index without a progress value counts as arrived. The part may register zones
// while it draws, so it has to run exactly once per call, as both branches see to. Those zones get
// the final coordinates, not the shifted ones.
void WeekView::rise(QPainter& p, int index, const QRectF& area,
                    const std::function<void(QPainter&)>& part) const {
    const double shown = index < int(m_entrance.size()) ? m_entrance[index]->value() : 1;
    p.save();
    // A spring can run past 1, so opacity and blur are clamped. The shift is not, which lets the
    // part overshoot slightly upwards before it settles.
    p.setOpacity(p.opacity() * std::clamp(shown, 0.0, 1.0));
    p.translate(0, 8 * (1 - shown));
    const double blur = 3 * std::clamp(1 - shown, 0.0, 1.0);
    // Reached when the progress is above about 0.983. From then on the part is painted straight to
    // the device, which saves the image and the blur in the resting state.
    if (blur < 0.05) {
        part(p);
        p.restore();
        return;
    }
    // Blurred while it comes in: the part is drawn into an image at the device's scale,
    // with room for the blur to spread, and the image is blurred.
    const QTransform device = p.deviceTransform();
    // The length of the transform's first row gives the horizontal scale, also under rotation. The
    // lower limit of 0.25 keeps the image from shrinking to nothing and the division by the scale
    // below from being one by 0.
    const double scale = std::max(0.25, std::hypot(device.m11(), device.m12()));
    const QRectF padded = area.adjusted(-2 * blur, -2 * blur, 2 * blur, 2 * blur);
    QImage image(int(std::ceil(padded.width() * scale)), int(std::ceil(padded.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be cleared before anything is painted over
    // it.
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the blur works on the image's pixels. The part
        // draws in its usual coordinates because the translation puts the padded area's corner at
        // the image's origin. The opacity set above is not carried over; it applies when the image
        // is drawn.
        QPainter layer(&image);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.scale(scale, scale);
        layer.translate(-padded.topLeft());
        part(layer);
    }
    gaussianBlur(image, blur / 2 * scale);
    // The target size comes from the image's rounded-up pixel size and not from the padded area,
    // so the pixels are not stretched by the rounding.
    p.drawImage(QRectF(padded.topLeft(), QSizeF(image.size()) / scale), image);
    p.restore();
}

QRectF WeekView::layout() {
    return QRectF(0, 0, m_width.get(), weekHeight(m_services.calendar, m_now.get()));
}

// Works downwards: day headers, all-day bars if there are some, then the seven columns in the
// height that is left. The value `top` carries the start of the next band, so the bars have to be
// placed before the columns are planned.
void WeekView::draw(QPainter& p) {
    beginZones();
    p.setRenderHint(QPainter::Antialiasing);
    const CalendarController& calendar = m_services.calendar;
    const LocalCalendar local = calendar.localCalendar();
    const QDateTime now = m_now.get();
    const auto& hovered = m_hovered->get();
    const QList<QDateTime> days = calendar.week();
    const double width = m_width.get();
    const double column = columnWidth(width);
    const double pitch = column + weekSpacingPoints;
    const QDateTime todayStart = local.startOfDay(now);

    for (int i = 0; i < days.size(); ++i) {
        const QDateTime& day = days[i];
        const bool today = local.isSameDay(day, now);
        const bool past = day < todayStart;
        const QString weekday =
            local.locale.dayName(local.local(day).date().dayOfWeek(), QLocale::ShortFormat)
                .toUpper();
        const QString date = QString::number(local.local(day).date().day());
        const TextStyle weekdayStyle{10, QFont::DemiBold};
        const TextStyle dateStyle{12, QFont::Bold, true};
        // At least 22, the disc's height, so that one or two digits sit in a circle; a wider date
        // stretches it to an ellipse.
        const double dateBox = std::max(22.0, dateStyle.width(date) + 6);
        const double total = weekdayStyle.width(weekday) + 4 + dateBox;
        speak(QRectF(i * pitch, 0, column, 26),
              {QAccessible::StaticText,
               local.locale.dayName(local.local(day).date().dayOfWeek(), QLocale::ShortFormat) +
                   QLatin1Char(' ') + date});
        rise(
            p, i,
            QRectF(i * pitch + std::min(0.0, (column - total) / 2), 0, std::max(column, total), 26),
            [&](QPainter& p) {
                double x = i * pitch + (column - total) / 2;
                paint::text(p, weekdayStyle,
                            today ? CalendarApp::red() : paint::white(past ? 0.32 : 0.5),
                            QRectF(x, 0, weekdayStyle.width(weekday) + 1, 26), weekday);
                x += weekdayStyle.width(weekday) + 4;
                const QRectF disc(x, 2, dateBox, 22);
                if (today) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(CalendarApp::red());
                    p.drawEllipse(disc);
                }
                paint::text(p, dateStyle, past ? paint::white(0.45) : QColor(Qt::white), disc, date,
                            Qt::AlignHCenter);
            });
    }

    // The 26 pt header cells and a gap of 6.
    double top = 32;
    const QList<CalendarEvent> allDay = weekAllDayEvents(calendar);
    if (!allDay.isEmpty()) {
        const TextStyle style{9.5, QFont::DemiBold};
        for (const AllDayPlacement& placement : allDayPlacements(allDay, days, local)) {
            // Rows are 17 apart: a bar of 15 and a gap of 2. An event on days 2 to 4 is three
            // pitches wide less one spacing, so it ends flush with the column of day 4.
            const QRectF bar(placement.first * pitch, top + placement.row * 17,
                             (placement.last - placement.first + 1) * pitch - weekSpacingPoints,
                             15);
            p.fillPath(paint::rounded(bar, 4),
                       paint::withAlpha(placement.event.color,
                                        isHovered(hovered, placement.event) ? 0.85 : 0.65));
            paint::text(p, style, Qt::white, bar.adjusted(6, 0, -6, 0), placement.event.title);
            const CalendarEvent event = placement.event;
            addZone({bar, event,
                     [this, event] { CalendarApp::open(event, m_services.calendarApp); },
                     CalendarApp::detail(event, now, local),
                     Spoken{QAccessible::Button, event.title}});
        }
        // Drops the gap after the last row and adds 6 before the columns. Two rows give 34 - 2 + 6
        // = 38, which moves the columns from 32 to 70.
        top += allDayRowCount(allDay, days, local) * 17 - 2 + 6;
    }

    const double height = boundingRect().height() - top;
    // A day is free only by what was read: not while the calendar is being read, nor in
    // a view leaving once access has gone.
    const bool known = calendar.access() == Access::granted && !calendar.isReading();
    for (int i = 0; i < days.size(); ++i) {
        // The plan's counts and its now-line index refer to positions in this filtered list, so
        // the cards must be drawn from the same list in the same order.
        QList<CalendarEvent> timed;
        for (const CalendarEvent& event : calendar.events(days[i]))
            if (!event.isAllDay) timed << event;
        const DayColumnPlan plan = dayColumnPlan(timed, days[i], now, height, local);
        // Two points wider on both sides than the column, as the now line's dot hangs 2 pt out to
        // the left and would be cut in the blurred image.
        const QRectF area(i * pitch - 2, top, column + 4, height);
        // Each column holds its cards, labelled with its day.
        m_spokenColumn = speak(QRectF(i * pitch, top, column, height),
                               {QAccessible::Grouping,
                                formatSkeleton(days[i], QStringLiteral("EEEEdMMMM"), local)});
        rise(p, i, area, [&](QPainter& p) {
            QRectF rect(i * pitch, top, column, height);
            // Today's column gets a panel, and its contents move in by 3 on all sides, which makes
            // its cards 6 narrower than those of other days.
            if (plan.isToday) {
                p.fillPath(paint::rounded(rect, 10), paint::white(0.06));
                rect.adjust(3, 3, -3, -3);
            }
            double y = rect.top();
            // The line is 1.5 thick and starts 2.25 down, so its middle lies at 3, the centre of
            // the 6 pt dot. It then moves y on, so the card after it does not cover it.
            const auto nowLine = [&] {
                p.fillRect(QRectF(rect.left(), y + 2.25, rect.width(), 1.5), CalendarApp::red());
                p.setPen(Qt::NoPen);
                p.setBrush(CalendarApp::red());
                p.drawEllipse(QRectF(rect.left() - 2, y, 6, 6));
                y += weekNowLineHeight + weekSpacingPoints;
            };
            for (int e = 0; e < plan.shown; ++e) {
                // The index names the card the line goes before: with three cards shown and an
                // index of 2 it falls between the second and third. An index equal to the number
                // shown is handled after the loop, which also covers a day without cards. An empty
                // optional equals no index, so no line is drawn then.
                if (plan.nowLine == e) nowLine();
                drawCard(p, QRectF(rect.left(), y, rect.width(), weekCardHeight), timed[e], now);
                y += weekCardHeight + weekSpacingPoints;
            }
            if (plan.nowLine == plan.shown) nowLine();
            if (plan.hidden > 0) {
                const QRectF more(rect.left() + 6, y, rect.width() - 6, 20);
                paint::text(p, TextStyle{9.5, QFont::DemiBold}, paint::white(0.45), more,
                            localized("+%1 more").arg(plan.hidden));
                speak(more, {QAccessible::StaticText, localized("+%1 more").arg(plan.hidden), {},
                             {}, {}, m_spokenColumn});
            }
            if (plan.free && known) {
                const QRectF free(rect.left(), y + 8, rect.width(), 12);
                paint::text(p, TextStyle{9.5, QFont::Medium}, paint::white(0.25), free,
                            localized("Free"), Qt::AlignHCenter);
                speak(free, {QAccessible::StaticText, localized("Free"), {}, {}, {},
                             m_spokenColumn});
            }
        });
    }
}

void WeekView::drawCard(QPainter& p, const QRectF& rect, const CalendarEvent& event,
                        const QDateTime& now) {
    const LocalCalendar local = m_services.calendar.localCalendar();
    const double hovered = m_hoverFades.level(event, isHovered(m_hovered->get(), event));
    // An event runs from its start up to but not including its end. At the very minute it ends it
    // counts as past and is dimmed, so a card is not both highlighted and faded.
    const bool running = event.start <= now && event.end > now;
    // Keeps the dimming of an ended event to this card; as the opacity is multiplied, the cards
    // after it would otherwise grow fainter one by one.
    p.save();
    if (event.end <= now) p.setOpacity(p.opacity() * 0.6);
    p.fillPath(paint::rounded(rect, 6), paint::withAlpha(event.color, 0.3 + 0.2 * hovered));
    p.fillPath(paint::capsule(QRectF(rect.left() + 3, rect.top() + 5, 3, rect.height() - 10)),
               event.color);
    const QRectF content = rect.adjusted(8, 3, -3, -3);
    paint::text(p, TextStyle{10.5, QFont::DemiBold}, Qt::white,
                QRectF(content.left(), content.top() + 1, content.width(), 14), event.title);
    double x = content.left();
    const QRectF second(x, content.top() + 15, content.width(), 12);
    const QColor colour = running ? mixOklab(event.color, Qt::white, 0.35) : paint::white(0.62);
    if (event.joinURL) {
        paint::symbol(p, QStringLiteral("video.fill"), QRectF(x, second.top(), 9, 12), 7.5,
                      QFont::DemiBold, colour);
        // The icon's 9 and a gap of 3 move the time along, and its width is measured from the new
        // x, so it still ends at the card's right edge.
        x += 9 + 3;
    }
    paint::text(p, TextStyle{9.5, running ? QFont::Bold : QFont::Medium, true}, colour,
                QRectF(x, second.top(), content.right() - x, 12), weekCardTime(event, now, local));
    p.restore();
    // Registered in the column's own coordinates, so the card can be clicked at its resting place
    // even while it is still rising. The handler copies the event, as the filtered list it came
    // from lasts only for the drawing of its column.
    addZone({rect, event, [this, event] { CalendarApp::open(event, m_services.calendarApp); },
             CalendarApp::detail(event, now, local),
             Spoken{QAccessible::Button, CalendarApp::detail(event, now, local), {}, {}, {},
                    m_spokenColumn}});
}

} // namespace velmora
