#include "calendar/CalendarEvent.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>

#include <algorithm>

namespace velmora {

namespace {

// The desktop's accent, for events whose calendar has no colour of its own.
QColor accentColor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Highlight);
    return QColor(0x30, 0x8c, 0xe8);
}

// An event without an identifier still needs one that stays the same from one refresh
// to the next, or it would count as a new event every minute.
QString stableIdentifier(const CalendarStore::Item& item) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&](const QString& part) {
        hash.addData(part.toUtf8());
        hash.addData(QByteArrayView("\x1f", 1));
    };
    add(item.calendar ? item.calendar->identifier : QString());
    add(QString::number(item.start.toMSecsSinceEpoch()));
    add(QString::number(item.end.toMSecsSinceEpoch()));
    add(item.title.value_or(QString()));
    return QString::fromLatin1(hash.result().toHex());
}

QString identifier(const CalendarStore::Item& item) {
    if (!item.eventIdentifier || item.eventIdentifier->isEmpty()) return stableIdentifier(item);
    // Every occurrence of a repeating event shares the event's identifier.
    if (item.occurrence && !item.occurrence->isEmpty())
        return *item.eventIdentifier + u'#' + *item.occurrence;
    return *item.eventIdentifier;
}

std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

} // namespace

std::optional<CalendarEventLocation> CalendarEvent::storedAt() const {
    const qsizetype slash = id.indexOf(u'/');
    if (slash <= 0) return std::nullopt;
    CalendarEventLocation where{id.left(slash), id.mid(slash + 1), std::nullopt};
    // A uid may hold "#" itself; only a date or date-time after the last one is a
    // recurrence id.
    static const QRegularExpression recurrence(QStringLiteral("^[0-9]{8}(T[0-9]{6}Z?)?$"));
    if (const qsizetype hash = where.event.lastIndexOf(u'#'); hash > 0) {
        const QString tail = where.event.mid(hash + 1);
        if (recurrence.match(tail).hasMatch()) {
            where.occurrence = tail;
            where.event.truncate(hash);
        }
    }
    if (where.event.isEmpty()) return std::nullopt;
    return where;
}

CalendarEvent CalendarEvent::from(const CalendarStore::Item& item) {
    CalendarEvent event;
    event.id = identifier(item);
    event.title = nonEmpty(item.title).value_or(QStringLiteral("Untitled"));
    event.start = item.start;
    event.end = item.end;
    event.isAllDay = item.isAllDay;
    event.color =
        item.calendar && item.calendar->color.isValid() ? item.calendar->color : accentColor();
    event.location = nonEmpty(item.location);
    std::optional<QString> url;
    if (item.url) url = item.url->toString();
    event.joinURL = joinLink({url, item.location, item.notes});
    return event;
}

bool CalendarEvent::falls(const QDateTime& date, const LocalCalendar& calendar) const {
    const QDate day = calendar.local(date).date();
    const QDateTime dayStart = day.startOfDay(calendar.timeZone);
    const QDateTime dayEnd = day.addDays(1).startOfDay(calendar.timeZone);
    if (!dayStart.isValid() || !dayEnd.isValid()) return false;
    return start < dayEnd && end > dayStart;
}

bool CalendarEvent::precedes(const CalendarEvent& a, const CalendarEvent& b) {
    if (a.isAllDay != b.isAllDay) return a.isAllDay;
    return a.start < b.start;
}

void CalendarEvent::sort(QList<CalendarEvent>& events) {
    std::stable_sort(events.begin(), events.end(), &CalendarEvent::precedes);
}

} // namespace velmora
