// The desktop's calendar database, as the calendar needs it: whether the app may read
// it, a request to read it, the events of a time window and a notice when anything in
// it changes. It only reads; nothing here creates, changes or deletes an event.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmora {

class CalendarStore {
public:
    enum class Authorization { notDetermined, restricted, denied, fullAccess, writeOnly };

    struct Calendar {
        // Unique in the database.
        QString identifier;
        // Invalid when the calendar has none.
        QColor color;
        bool operator==(const Calendar&) const = default;
    };

    // One occurrence of an event, copied out of the database.
    struct Item {
        // The event's identifier in the database; every occurrence of a recurring
        // event has the same one.
        std::optional<QString> eventIdentifier;
        // Names this occurrence within its series (the recurrence id); none for an event
        // that does not repeat.
        std::optional<QString> occurrence;
        std::optional<QString> title;
        QDateTime start;
        QDateTime end;
        bool isAllDay = false;
        std::optional<Calendar> calendar;
        std::optional<QString> location;
        std::optional<QUrl> url;
        std::optional<QString> notes;
        bool operator==(const Item&) const = default;
    };

    virtual ~CalendarStore() = default;

    virtual Authorization authorizationStatus() = 0;
    // Asks for full read access. The completion runs later on the main thread with
    // whether access was granted and the error, if any.
    virtual void requestFullAccess(
        std::function<void(bool granted, std::optional<QString> error)> completion) = 0;
    // Every occurrence that overlaps [start, end), over all calendars, in the store's
    // order. Empty without access.
    virtual QList<Item> events(const QDateTime& start, const QDateTime& end) = 0;
    // Whether access was given and the database's answer is awaited: its first one (the
    // status then stays notDetermined until it comes), or one the user asked for again.
    virtual bool isReaching() { return false; }
    // Whether access was given but the database cannot be reached: the status reads
    // denied, and nothing is read, until it answers again.
    virtual bool isUnreachable() { return false; }
    // Whether access is given but the window events() was last asked for has not been
    // read yet (since the database last answered): what events() returned is not all there
    // is, and may be nothing at all.
    virtual bool isReading() { return false; }

    // Called on the main thread whenever the database changes.
    std::function<void()> onChange;
};

} // namespace velmora
