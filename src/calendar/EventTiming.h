// Where an event stands relative to a moment, and the short status text under its
// title: "Now · 25 min left", "In 10 min", "Tomorrow · 9:30 AM", "All day".
#pragma once

#include "calendar/CalendarEvent.h"
#include "calendar/LocalCalendar.h"

#include <QDateTime>
#include <QString>

#include <variant>

namespace velmora {

struct EventTiming {
    struct Now {
        double left = 0; // seconds until the end
        bool operator==(const Now&) const = default;
    };
    struct Later {
        double in = 0; // seconds until the start
        bool operator==(const Later&) const = default;
    };
    struct Tomorrow {
        QDateTime start;
        bool operator==(const Tomorrow&) const = default;
    };
    struct On {
        QDateTime start;
        bool operator==(const On&) const = default;
    };
    struct AllDay {
        bool operator==(const AllDay&) const = default;
    };
    struct StartingNow {
        bool operator==(const StartingNow&) const = default;
    };
    struct Over {
        bool operator==(const Over&) const = default;
    };
    using Value = std::variant<Now, Later, Tomorrow, On, AllDay, StartingNow, Over>;
    Value value;

    EventTiming(const CalendarEvent& event, const QDateTime& now, const LocalCalendar& calendar);
    explicit EventTiming(Value value)
        : value(std::move(value)) {}

    // The status text, with times of day in the calendar's locale and time zone.
    QString label(const LocalCalendar& calendar = LocalCalendar::current()) const;
    // A duration in whole minutes, rounded up and at least 1: "5 min", "1 hr", "1 hr 5 min".
    static QString span(double seconds);

    bool operator==(const EventTiming&) const = default;

private:
    static Value classify(const CalendarEvent& event, const QDateTime& now,
                          const LocalCalendar& calendar);
};

} // namespace velmora
