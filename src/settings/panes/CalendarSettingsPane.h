// The Calendar pane: whether the app may read the calendars (with the one step that
// fits), today's events beside the music, and the meeting alerts with their sound.
// Each time it is shown it has the calendar controller read access and events again.
#pragma once

#include <QWidget>

namespace velmora {

class AppSettings;
class CalendarController;

class CalendarSettingsPane final : public QWidget {
    Q_OBJECT
public:
    CalendarSettingsPane(AppSettings& settings, CalendarController& calendar,
                         QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    CalendarController& m_calendar;
};

} // namespace velmora
