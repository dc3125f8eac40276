/*
 * Builds the calendar form and keeps its access row in step with the calendar controller. The
 * widgets for all access states are made once, side by side, and the followWhileAlive callback at
 * the end of the constructor shows the ones that fit. The two access buttons only send a request
 * to the controller; its outcome reaches the row through that callback, not through the click. The
 * other controls read and write the settings store through small lambdas, and showing the pane
 * asks the controller for a refresh.
 */
#include "settings/panes/CalendarSettingsPane.h"

#include "calendar/CalendarController.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "settings/SettingsForm.h"
#include "settings/panes/PagesLink.h"
#include "settings/panes/PaneControls.h"
#include "settings/panes/SoundPicker.h"
#include "ui/SystemColors.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

CalendarSettingsPane::CalendarSettingsPane(AppSettings& settings, CalendarController& calendar,
                                           QWidget* parent)
    : QWidget(parent)
    , m_calendar(calendar) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);
    // The lambdas below copy these pointers, so the settings and the controller must outlive the
    // pane's controls.
    AppSettings* s = &settings;
    CalendarController* c = &calendar;

    auto* access = form->addSection(QString(), tr("Events from every calendar the calendar server "
                                                  "holds are only read, never changed, and stay "
                                                  "on this computer."));
    // Refused access has no settings page to send the user to on the desktop: the row
    // says why instead and asks again (the calendar server may answer now).
    auto* accessValue = new QWidget;
    auto* accessLine = new QHBoxLayout(accessValue);
    accessLine->setContentsMargins(0, 0, 0, 0);
    auto* allow = new QPushButton(tr("Allow…"), accessValue);
    allow->setObjectName(QStringLiteral("allowCalendar"));
    connect(allow, &QPushButton::clicked, this, [c] { c->requestAccess(); });
    auto* allowed = grantedLabel(tr("Allowed"), accessValue);
    allowed->setObjectName(QStringLiteral("calendarAllowed"));
    auto* checking = new SymbolLabel(accessValue);
    checking->set(tr("Checking…"), QStringLiteral("hourglass"), secondaryTextColor(palette()));
    checking->setObjectName(QStringLiteral("calendarChecking"));
    // Gets no text here, unlike the label above: its wording depends on why access is missing and
    // is set in the callback.
    auto* refused = new SymbolLabel(accessValue);
    refused->setObjectName(QStringLiteral("calendarRefused"));
    auto* again = new QPushButton(tr("Try Again"), accessValue);
    again->setObjectName(QStringLiteral("askCalendarAgain"));
    connect(again, &QPushButton::clicked, this, [c] { c->requestAccess(); });
    // A box layout gives hidden widgets no room, so whichever of the five are visible close up
    // without gaps.
    accessLine->addWidget(allow);
    accessLine->addWidget(checking);
    accessLine->addWidget(allowed);
    accessLine->addWidget(refused);
    accessLine->addWidget(again);
    access->addRow(tr("Calendar access"), accessValue);

    auto* notch =
        form->addSection(tr("Open notch"), tr("Click an event to open your calendar app."));
    notch->addRow(new PagesLink(settings));
    auto* today = boundToggle([s] { return s->calendarEnabled(); },
                              [s](bool on) { s->setCalendarEnabled(on); });
    today->setObjectName(QStringLiteral("calendarEnabled"));
    notch->addRow(tr("Show today beside the music"), today);

    auto* meetings = form->addSection(
        tr("Meetings"),
        tr("Five minutes before, the closed notch counts down; a minute before, a card offers "
           "Join. Video calls are events with a Zoom, Google Meet, Teams, Webex or FaceTime "
           "link. Right-click the notch to dismiss a meeting."));
    auto* alerts =
        boundToggle([s] { return s->meetingAlerts(); }, [s](bool on) { s->setMeetingAlerts(on); });
    alerts->setObjectName(QStringLiteral("meetingAlerts"));
    meetings->addRow(tr("Show upcoming meetings"), alerts);
    // The choice is stored as a bool: false for video calls alone, true for all events.
    auto* which = new SegmentedPicker(
        tr("Video calls"), tr("All events"), [s] { return s->meetingAlertsAllEvents(); },
        [s](bool all) { s->setMeetingAlertsAllEvents(all); });
    which->setObjectName(QStringLiteral("meetingAlertsAllEvents"));
    // What addRow returns is kept, rather than the picker, because the whole row is hidden when
    // meeting alerts are off.
    QWidget* whichRow = meetings->addRow(tr("For"), which);
    auto* sound = new SoundPicker(
        tr("Sound when it starts"), [s] { return s->meetingSound(); },
        [s](QString name) { s->setMeetingSound(std::move(name)); });
    sound->setObjectName(QStringLiteral("meetingSound"));
    QWidget* soundRow = meetings->addRow(sound->title(), sound);

    // The copied widget pointers are valid only as long as the pane, which is why the callback is
    // tied to its life.
    followWhileAlive(this, [=] {
        using Access = CalendarController::Access;
        const auto state = c->access();
        // While the server's answer is awaited, asking again would only ask twice.
        const bool waits = state != Access::granted && c->isChecking();
        // When access was not yet asked for and a check runs, only the waiting label shows; once
        // the check ends, the button returns if the state is still notAsked. A denied state shows
        // the reason and the second button together, again only after the check.
        allow->setVisible(state == Access::notAsked && !waits);
        checking->setVisible(waits);
        allowed->setVisible(state == Access::granted);
        // Nothing declines on the desktop but the stored consent taken back.
        refused->set(c->isUnreachable() ? tr("Server unreachable") : tr("Declined"),
                     QStringLiteral("exclamationmark.triangle.fill"), SystemColors::orange());
        refused->setVisible(state == Access::denied && !waits);
        again->setVisible(state == Access::denied && !waits);
        // Only the visibility changes: the stored choice and sound survive while alerts are off
        // and are there again when they are switched on.
        whichRow->setVisible(s->meetingAlerts());
        soundRow->setVisible(s->meetingAlerts());
    });
}

void CalendarSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored, and
    // asks for nothing. Only a show made by the program, such as a switch to this pane, refreshes.
    if (!event->spontaneous()) m_calendar.refresh(SystemClock::shared().now());
}

} // namespace velmora
