// The small calendar beside the expanded player: five days around today with event
// dots, and one line about what comes next (or the access button or notice). A click
// anywhere else runs `open`, which the host uses to turn to the calendar page.
#pragma once

#include "calendar/CalendarController.h"
#include "calendar/CalendarItem.h"

#include <functional>

namespace velmora {

class CalendarColumnView final : public CalendarItem {
public:
    CalendarColumnView(CalendarController& calendar, std::function<void()> open,
                       QGraphicsItem* parent = nullptr);

    static constexpr double width = 176;
    static constexpr double height = 96;

    static QColor todayRed();

    // The one-event line, when granted and there is an event today or tomorrow.
    struct EventSummary {
        CalendarEvent event;
        QString context;
        int remaining = 0;
        bool operator==(const EventSummary&) const = default;
    };
    static std::optional<EventSummary> summary(const CalendarController& calendar);
    // "· +2 more" after the context, or nothing.
    static QString remainingText(int remaining);
    // The accessibility value of a day cell: "No events" or "3 events".
    static QString dayValue(int count);

protected:
    QRectF layout() override { return QRectF(0, 0, width, height); }
    void draw(QPainter& painter) override;

private:
    CalendarController& m_calendar;
    std::function<void()> m_open;
};

} // namespace velmora
