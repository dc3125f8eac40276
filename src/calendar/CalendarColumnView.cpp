/*
 * Paints five day cells with event dots above one line about what comes next, and in the same pass
 * registers the click zones and the elements for screen readers. The strip is drawn whatever the
 * access state; below it, draw returns early with a button or a notice unless access is granted
 * and summary finds an event. The numbers returned by addZone and speak serve as parents of later
 * elements, so a container has to be registered before its contents. All data is read from the
 * controller while painting, and the view keeps no copy of it.
 */
#include "calendar/CalendarColumnView.h"

#include "calendar/CalendarApp.h"
#include "calendar/CalendarFormat.h"
#include "calendar/EventTiming.h"

#include <QCoreApplication>
#include <QPainter>

namespace velmora {

namespace {

QString localized(const char* text) {
    return QCoreApplication::translate("CalendarColumnView", text);
}

} // namespace

CalendarColumnView::CalendarColumnView(CalendarController& calendar, std::function<void()> open,
                                       QGraphicsItem* parent)
    : CalendarItem(parent)
    , m_calendar(calendar)
    , m_open(std::move(open)) {
    setToolTip(localized("Week and upcoming events"));
}

QColor CalendarColumnView::todayRed() {
    return CalendarApp::red();
}

std::optional<CalendarColumnView::EventSummary>
CalendarColumnView::summary(const CalendarController& calendar) {
    // Today's remaining events win, and tomorrow is looked at only when none are left. The count
    // leaves out the event shown: three events give a remaining of 2. Access is not checked here,
    // because the controller empties its lists without it and the result is then nullopt.
    const QList<CalendarEvent>& events = calendar.events();
    if (!events.isEmpty()) {
        const LocalCalendar local = calendar.localCalendar();
        return EventSummary{events.first(),
                            EventTiming(events.first(), calendar.today(), local).label(local),
                            int(events.size()) - 1};
    }
    const QList<CalendarEvent> tomorrow = calendar.tomorrow();
    if (!tomorrow.isEmpty())
        return EventSummary{tomorrow.first(), QStringLiteral("No more today · Tomorrow"),
                            int(tomorrow.size()) - 1};
    return std::nullopt;
}

QString CalendarColumnView::remainingText(int remaining) {
    return remaining > 0 ? localized("· +%1 more").arg(remaining) : QString();
}

QString CalendarColumnView::dayValue(int count) {
    return count == 0 ? localized("No events") : localized("%1 events").arg(count);
}

void CalendarColumnView::draw(QPainter& p) {
    beginZones();
    p.setRenderHint(QPainter::Antialiasing);
    // The column is a button holding the strip (a group of its day cells) and the line
    // under it.
    const int column = addZone({boundingRect(), std::nullopt,
                                [this] {
                                    // The host may pass an empty function; a click then does
                                    // nothing.
                                    if (m_open) m_open();
                                },
                                localized("Week and upcoming events"),
                                Spoken{QAccessible::Button, localized("Week and upcoming events")}});
    // The height is the sum of the rows drawn below: 11 + 3 + 24 + 3 + 3 = 44. The month and the
    // day cells name this group as their parent.
    const int strip = speak(QRectF(0, 0, width, 44), {QAccessible::Grouping, {}, {}, {}, {}, column});
    const LocalCalendar local = m_calendar.localCalendar();
    const QDateTime today = m_calendar.today();

    // Week strip: 11 pt weekday line, 3, a 24 pt number, 3, a 3 pt dot row.
    paint::text(p, TextStyle{11, QFont::Bold, false, 0.5}, paint::white(0.62),
                QRectF(0, 12, 34, 24),
                formatSkeleton(today, QStringLiteral("MMM"), local).toUpper());
    // The spoken month is the full name, while the drawn one is abbreviated and in capitals.
    speak(QRectF(0, 12, 34, 24),
          {QAccessible::StaticText, formatSkeleton(today, QStringLiteral("MMMM"), local), {}, {},
           {}, strip});
    // The month takes the first 34 of 176, which leaves 142, or 28.4 for each of the five cells.
    // Today's cell, the third, starts at 34 + 2 × 28.4 = 90.8, and the last one ends at 176.
    const double cell = (width - 34) / 5;
    for (int offset = -2; offset <= 2; ++offset) {
        const QDateTime day = local.addingDays(today, offset).value_or(today);
        const bool isToday = offset == 0;
        const double x = 34 + (offset + 2) * cell;
        paint::text(p, TextStyle{9, isToday ? QFont::DemiBold : QFont::Medium},
                    paint::white(isToday ? 0.72 : 0.34), QRectF(x, 0, cell, 11),
                    formatSkeleton(day, QStringLiteral("EEEEE"), local), Qt::AlignHCenter);
        // Centres the 24 wide number in its cell, with 2.2 free on each side; 14 is the weekday
        // line of 11 plus the gap of 3.
        const QRectF number(x + (cell - 24) / 2, 14, 24, 24);
        // The disc is painted first so that the number lies on top of it.
        if (isToday) {
            p.setPen(Qt::NoPen);
            p.setBrush(todayRed());
            p.drawEllipse(number);
        }
        paint::text(p, TextStyle{12, isToday ? QFont::Bold : QFont::Medium, true},
                    isToday ? QColor(Qt::white) : paint::white(0.72), number,
                    QString::number(local.local(day).date().day()), Qt::AlignHCenter);
        // Taken from the whole fetched span, so today's dots and count include events that have
        // already ended, unlike the line below the strip.
        const QList<CalendarEvent> events = m_calendar.events(day);
        // While the calendar is being read a day has no count yet.
        speak(QRectF(x, 0, cell, 44),
              {QAccessible::StaticText, formatSkeleton(day, QStringLiteral("EEEEdMMMM"), local),
               m_calendar.isReading() ? QString() : dayValue(int(events.size())), {}, {}, strip});
        // At most three dots are drawn, while the spoken value gives the full count.
        const int dots = int(std::min<qsizetype>(events.size(), 3));
        // Centres the row: three dots of 3 with two gaps of 2 are 13 wide, so the first starts 6.5
        // left of the middle. Each step of 5 is one dot and one gap. With no events the loop does
        // not run and the value is unused.
        double dx = x + cell / 2 - (dots * 3 + (dots - 1) * 2) / 2.0;
        for (int i = 0; i < dots; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(events[i].color);
            p.drawEllipse(QRectF(dx, 41, 3, 3));
            dx += 5;
        }
    }

    // The strip's 44 and a gap of 8 put everything below at 52.
    const double top = 44 + 8;
    // Paints and speaks a one-line message. The text starts at 19, after the 14 wide symbol and a
    // gap of 5.
    const auto notice = [&](const QString& symbolName, const QString& text) {
        const QRectF line(0, top + 2, width, 14);
        paint::symbol(p, symbolName, QRectF(0, line.top(), 14, 14), 11, QFont::Medium,
                      paint::white(0.52));
        paint::text(p, TextStyle{11, QFont::Medium}, paint::white(0.52), line.adjusted(19, 0, 0, 0),
                    text);
        speak(line, {QAccessible::StaticText, text, {}, {}, {}, column});
    };
    // Only granted access goes on past the switch; the other two states draw their own content and
    // return.
    switch (m_calendar.access()) {
    case CalendarController::Access::notAsked: {
        const TextStyle style{11, QFont::DemiBold};
        const QString label = localized("Show your calendar");
        // Padding of 10, the symbol's 14, a gap of 5, the label and padding of 10 again: a label
        // 100 wide gives a button of 139. The label is drawn from 29, the sum of the first three.
        const QRectF button(0, top, 10 + 14 + 5 + style.width(label) + 10, 24);
        p.fillPath(paint::capsule(button), paint::white(0.12));
        paint::symbol(p, QStringLiteral("calendar"), QRectF(10, top, 14, 24), 11, QFont::DemiBold,
                      Qt::white);
        paint::text(p, style, Qt::white, QRectF(29, top, button.width() - 29, 24), label);
        addZone({button, std::nullopt, [this] { m_calendar.requestAccess(); }, {},
                 Spoken{QAccessible::Button, label, {}, {}, {}, column}});
        return;
    }
    case CalendarController::Access::denied:
        // Allowed, but the server is away: that is not access switched off.
        notice(QStringLiteral("calendar.badge.exclamationmark"),
               m_calendar.isUnreachable() ? localized("Calendar unreachable")
                                          : localized("Calendar access is off"));
        return;
    case CalendarController::Access::granted:
        break;
    }
    const auto line = summary(m_calendar);
    if (!line) {
        // Not read yet: nothing says the day is over.
        if (m_calendar.isReading())
            notice(QStringLiteral("calendar"), localized("Checking…"));
        else
            notice(QStringLiteral("checkmark.circle"), localized("No more events today"));
        return;
    }
    // The bar and the texts share a height of 30, made of a title line of 16, a gap of 2 and a
    // second line of 12. They run from 54 to 84, inside the view's 96.
    const double y = top + 2;
    p.fillPath(paint::capsule(QRectF(0, y, 3, 30)), line->event.color);
    paint::text(p, TextStyle{12, QFont::DemiBold}, Qt::white, QRectF(11, y, width - 11, 16),
                line->event.title);
    // With three events tomorrow and none left today this reads "No more today · Tomorrow · +2
    // more". The joining space is added only when a count follows, so a single event leaves no
    // trailing blank.
    QString second = line->context;
    if (line->remaining > 0) second += QLatin1Char(' ') + remainingText(line->remaining);
    paint::text(p, TextStyle{10, QFont::Medium}, paint::white(0.52),
                QRectF(11, y + 18, width - 11, 12), second);
    // One element of the summary's texts.
    speak(QRectF(0, y, width, 30),
          {QAccessible::StaticText, line->event.title + QStringLiteral(", ") + second, {}, {}, {},
           column});
}

} // namespace velmora
