// A calendar store on a fake database and a manual clock, in a chosen locale and time
// zone, for the calendar page's layout and view tests.
#pragma once

#include "CalendarFixtures.h"
#include "calendar/CalendarController.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeCalendarStore.h"
#include "support/ManualScheduler.h"

#include <memory>

namespace velmora::test {

class CalendarPage {
public:
    CalendarPage(const char* locale, const QTimeZone& zone)
        : zone(zone)
        , local(LocalCalendar::of(QLocale(QString::fromLatin1(locale)), zone)) {}

    // Starts the store at `now` (wall-clock time in the page's zone).
    CalendarController& start(int year, int month, int day, int hour, int minute = 0) {
        time.clock.set(at(zone, year, month, day, hour, minute).toUTC());
        controller = std::make_unique<CalendarController>(store, defaults, time.scheduler,
                                                          time.clock, [this] { return local; });
        return *controller;
    }
    // Adds a timed or all-day event (wall-clock times in the page's zone) and refreshes.
    void add(const QString& id, const QDateTime& start, const QDateTime& end, bool allDay = false,
             std::optional<QUrl> link = std::nullopt, QColor colour = QColor("#3a7bd5")) {
        auto item = storeItem(id, start, end, id, allDay);
        item.url = std::move(link);
        item.calendar = CalendarStore::Calendar{"work", colour};
        store.items << item;
        if (controller) controller->refresh(time.clock.now());
    }
    QDateTime wall(int year, int month, int day, int hour = 0, int minute = 0) const {
        return at(zone, year, month, day, hour, minute);
    }
    QDateTime now() const { return time.clock.now(); }

    QTimeZone zone;
    LocalCalendar local;
    ManualTime time;
    PreferenceDomain defaults;
    FakeCalendarStore store;
    std::unique_ptr<CalendarController> controller;
};

} // namespace velmora::test
