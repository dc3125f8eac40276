// The calendar page of the open notch: a header (title, subtitle or the hovered event's
// detail, the Day/Week switch), then the day or the week content, or the access prompt
// while the user has not allowed the calendar. It redraws at the start of every minute.
#pragma once

#include "calendar/CalendarController.h"
#include "calendar/CalendarItem.h"
#include "calendar/CalendarLayout.h"
#include "calendar/HoverFades.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
#include "ui/AnimatedValue.h"

#include <QDateTime>
#include <QRectF>

#include <memory>
#include <vector>

namespace velmora {

class Accessibility;
class CalendarAppOpener;
class Clock;
class RollingText;
class TransitionHost;
class UrlOpener;

// What the calendar views read and call besides the store. All must outlive the views.
struct CalendarViewServices {
    CalendarController& calendar;
    UrlOpener& urls;
    CalendarAppOpener& calendarApp;
    Scheduler& scheduler;
    Clock& clock;
    const Accessibility* accessibility = nullptr; // reduce motion; none means off
};

class CalendarPageView final : public CalendarItem {
public:
    CalendarPageView(const CalendarViewServices& services, QGraphicsItem* parent = nullptr);
    ~CalendarPageView() override;

    // The page's width, from the notch.
    void setWidth(double width) { m_width.set(width); }
    double width() const { return m_width.peek(); }

    // The page's height for the store's state: the week's height plus the header in
    // granted week mode, else 180.
    static double height(const CalendarController& calendar, const QDateTime& now);
    // The mode shown: the stored one with access, else day.
    static CalendarController::Mode shownMode(const CalendarController& calendar);

    const QDateTime& now() const { return m_now.peek(); }
    HoveredEvent& hovered() { return m_hoveredEvent; }
    // The content shown below the header ("day", "week" or "access").
    QString contentIdentity() const;
    QGraphicsItem* content() const;
    double presentedHeight() const { return m_height.value(); }

    // The switch's segment rectangles, in page coordinates (empty without access).
    QRectF segmentRect(CalendarController::Mode mode) const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void scheduleMinute();
    void follow();
    bool reduceMotion() const;
    void followHover();
    void drawHeader(QPainter& painter, CalendarController::Mode mode, const QDateTime& now);
    void drawAccessPrompt(QPainter& painter, const QRectF& box);

    CalendarViewServices m_services;
    HoveredEvent m_hoveredEvent;
    Observable<QDateTime> m_now;
    Observable<double> m_width{540};
    AnimatedValue<double> m_height;
    AnimatedValue<QRectF> m_selection;
    // The second line's swap between the subtitle and a hovered event's detail: the
    // line shown before the last change fades out as the one shown now fades in.
    std::optional<CalendarEvent> m_shownHover;
    std::optional<CalendarEvent> m_previousHover;
    AnimatedValue<double> m_hoverSwap{1};
    TransitionHost* m_host = nullptr;
    ScheduledTask m_minute;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// Day mode: the up-next card beside the agenda, the hour ribbon below.
class DayView final : public CalendarItem {
public:
    DayView(const CalendarViewServices& services, HoveredEvent& hovered,
            const Observable<QDateTime>& now, const Observable<double>& width,
            QGraphicsItem* parent = nullptr);

    static constexpr double cardWidth = 236;
    static constexpr double upperHeight = 104;
    static constexpr double ribbonTop = 114;

    // The up-next card's timing line ("In 5 min", "Now · 20 min left"), whose changing
    // characters roll upwards.
    const RollingText& timing() const { return *m_timing; }
    // How long the card says, in place of its Join button, that nothing could open the link.
    static constexpr double unopenedSeconds = 4;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    void drawCard(QPainter& painter, const CalendarEvent& event, const QDateTime& now);
    void drawAgenda(QPainter& painter, const QRectF& box, const DayPlan& plan);
    void drawRibbon(QPainter& painter, const QRectF& box, const QList<CalendarEvent>& events,
                    const QDateTime& now);

    CalendarViewServices m_services;
    const Observable<QDateTime>& m_now;
    const Observable<double>& m_width;
    HoverFades m_hoverFades;
    RollingText* m_timing;
    // The event whose join link nothing could open a moment ago.
    Observable<std::optional<QString>> m_unopenedJoin;
    ScheduledTask m_unopenedEnds;
};

// Week mode: day headers, the all-day row and one column of cards per day.
class WeekView final : public CalendarItem {
public:
    WeekView(const CalendarViewServices& services, HoveredEvent& hovered,
             const Observable<QDateTime>& now, const Observable<double>& width,
             QGraphicsItem* parent = nullptr);

    // The width of one day column for a view `width` wide.
    static double columnWidth(double width) { return (width - 6 * weekSpacingPoints) / 7; }
    static constexpr double weekSpacingPoints = 4;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    void drawCard(QPainter& painter, const QRectF& rect, const CalendarEvent& event,
                  const QDateTime& now);
    // Draws part of day `index` (its header or its column, within `area`) risen by the
    // day's entrance: faded, lowered and blurred while it comes in.
    void rise(QPainter& painter, int index, const QRectF& area,
              const std::function<void(QPainter&)>& part) const;

    CalendarViewServices m_services;
    const Observable<QDateTime>& m_now;
    const Observable<double>& m_width;
    // Each day's entrance, 0 (away) to 1 (in), running once when the view appears.
    std::vector<std::unique_ptr<AnimatedValue<double>>> m_entrance;
    HoverFades m_hoverFades;
    // The day column being drawn, as its cards' spoken parts name their holder.
    int m_spokenColumn = -1;
};

} // namespace velmora
