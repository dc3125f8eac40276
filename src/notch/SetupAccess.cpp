/*
 * Works out which permissions the switched-on features need and how each one stands. refresh()
 * copies the system's answers into observed values; status() combines those copies with the
 * requests made here and with what the calendar store says about its server. kinds() lists what
 * the settings call for, and missingKinds() and awaitedKinds() pick from that list by status. A
 * system answer to ask() shows only after another refresh(), while switchOff() clears the very
 * settings kinds() reads, so a refused kind drops out of the list.
 */
#include "notch/SetupAccess.h"

#include "calendar/CalendarController.h"
#include "core/AppSettings.h"
#include "platform/Accessibility.h"
#include "platform/UrlOpener.h"
#include "platform/linux/SchemeHandlers.h"

namespace velmora {

SetupAccess::SetupAccess(Accessibility& accessibility, CalendarStore& calendarStore,
                         BluetoothAuthorization& bluetoothAuthorization, UrlOpener& urlOpener)
    : m_accessibility(accessibility)
    , m_calendarStore(calendarStore)
    , m_bluetoothAuthorization(bluetoothAuthorization)
    , m_urlOpener(urlOpener)
    , m_calendar(calendarStore.authorizationStatus())
    , m_bluetooth(bluetoothAuthorization.authorization()) {
    // The calendar and Bluetooth values were read above because they have no default, but
    // m_isTrusted starts as false. Without this call a granted trust would read as missing until
    // the next refresh().
    refresh();
}

void SetupAccess::refresh() {
    m_isTrusted.set(m_accessibility.isTrusted());
    m_calendar.set(m_calendarStore.authorizationStatus());
    m_bluetooth.set(m_bluetoothAuthorization.authorization());
}

std::vector<SetupAccess::Kind> SetupAccess::kinds(const AppSettings& settings) const {
    std::vector<Kind> result;
    if (settings.replaceSystemHUD()) result.push_back(Kind::accessibility);
    // Any one of the three is enough to need the calendar, so switchOff() has to clear all three.
    if (settings.calendarPage() || settings.meetingAlerts() || settings.calendarEnabled())
        result.push_back(Kind::calendar);
    if (settings.deviceActivity()) result.push_back(Kind::bluetooth);
    // Added whatever the settings say, so the list is never empty: one entry with all features
    // off, four at most.
    result.push_back(Kind::visualizer);
    return result;
}

namespace {

// Given by the user, and only the server's answer left.
bool awaited(SetupAccess::Kind kind, SetupAccess::Status status) {
    using Status = SetupAccess::Status;
    // Bluetooth is left out on purpose of the test: a Bluetooth request still being asked counts
    // as missing, not as awaited.
    return kind == SetupAccess::Kind::calendar &&
           (status == Status::asking || status == Status::unreachable);
}

} // namespace

std::vector<SetupAccess::Kind> SetupAccess::missingKinds(const AppSettings& settings) const {
    std::vector<Kind> result;
    for (Kind kind : kinds(settings)) {
        const Status s = status(kind, settings);
        // With the calendar denied and no Bluetooth adapter, only the calendar is returned.
        // Callers pass this list to switchOff(), so leaving awaited kinds out keeps a slow server
        // from turning the calendar features off.
        if (kind != Kind::visualizer && s != Status::allowed && s != Status::unavailable &&
            !awaited(kind, s))
            result.push_back(kind);
    }
    return result;
}

std::vector<SetupAccess::Kind> SetupAccess::awaitedKinds(const AppSettings& settings) const {
    std::vector<Kind> result;
    for (Kind kind : kinds(settings))
        if (awaited(kind, status(kind, settings))) result.push_back(kind);
    return result;
}

// Trust, calendar and Bluetooth come from the last refresh(), but the calendar store's reaching
// and unreachable states are asked for on the spot.
SetupAccess::Status SetupAccess::status(Kind kind, const AppSettings& settings) const {
    switch (kind) {
    case Kind::accessibility:
        // Never asking or denied: the system says nothing about a shown prompt.
        return isTrusted() ? Status::allowed : Status::notAsked;
    case Kind::calendar:
        switch (calendar()) {
        case CalendarStore::Authorization::fullAccess:
            return Status::allowed;
        case CalendarStore::Authorization::notDetermined:
            // Allowed before (an earlier start) and the server not yet reached: that
            // answer is on its way too.
            return m_askedCalendar || m_calendarStore.isReaching() ? Status::asking
                                                                   : Status::notAsked;
        // Write-only access counts as refused here, just like a denial. Reaching is tested before
        // unreachable, so a retry shows as asking.
        case CalendarStore::Authorization::denied:
        case CalendarStore::Authorization::restricted:
        case CalendarStore::Authorization::writeOnly:
            // Access given, and the server away: asked again, or not answering.
            if (m_calendarStore.isReaching()) return Status::asking;
            return m_calendarStore.isUnreachable() ? Status::unreachable : Status::denied;
        }
        break;
    case Kind::bluetooth:
        switch (bluetooth()) {
        case BluetoothAuthorization::Status::allowedAlways:
            return Status::allowed;
        case BluetoothAuthorization::Status::notDetermined:
            // Holding the asker is what marks a request as made. It is kept after the answer,
            // which then shows through the refreshed status instead.
            return m_bluetoothAsker ? Status::asking : Status::notAsked;
        case BluetoothAuthorization::Status::denied:
        case BluetoothAuthorization::Status::restricted:
            return Status::denied;
        case BluetoothAuthorization::Status::unavailable:
            return Status::unavailable;
        }
        break;
    case Kind::visualizer:
        return settings.liveVisualizer() ? Status::allowed : Status::notAsked;
    }
    // Reached only by a value that matches no case above. The switches have no default label, so a
    // compiler can warn when a new enum value is left out.
    return Status::notAsked;
}

void SetupAccess::ask(Kind kind, AppSettings& settings, CalendarController& calendarController) {
    switch (kind) {
    case Kind::accessibility:
        // The desktop has no trust prompt of its own; the pane is all there is to show.
        (void)m_urlOpener.open(*settingsURL(Kind::accessibility));
        break;
    case Kind::calendar:
        // Set before the request, so that a status() read while it runs already gives asking for
        // an undetermined calendar. Nothing here sets it back.
        m_askedCalendar = true;
        calendarController.requestAccess();
        break;
    case Kind::bluetooth:
        // The earlier request, if any, is dropped once the new one is made.
        m_bluetoothAsker = m_bluetoothAuthorization.ask();
        break;
    case Kind::visualizer:
        // This kind has no system prompt: the setting itself is the consent, and status() gives
        // allowed at once.
        settings.setLiveVisualizer(true);
        break;
    }
}

bool SetupAccess::canOpenSettings() const {
    // An empty optional means not looked up yet; a false answer is kept as well. One pane is
    // enough to test, since the addresses differ only after the scheme.
    if (!m_canOpenSettings) {
        const auto pane = settingsURL(Kind::accessibility);
        m_canOpenSettings = pane && hasSchemeHandler(pane->scheme());
    }
    return *m_canOpenSettings;
}

std::optional<QUrl> SetupAccess::settingsURL(Kind kind) {
    QString pane;
    switch (kind) {
    case Kind::accessibility:
        pane = QStringLiteral("Accessibility");
        break;
    case Kind::calendar:
        pane = QStringLiteral("Calendars");
        break;
    case Kind::bluetooth:
        pane = QStringLiteral("Bluetooth");
        break;
    case Kind::visualizer:
        return std::nullopt;
    }
    return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_") +
                pane);
}

void SetupAccess::switchOff(const std::vector<Kind>& kinds, AppSettings& settings) {
    for (Kind kind : kinds) {
        switch (kind) {
        case Kind::accessibility:
            settings.setReplaceSystemHUD(false);
            break;
        case Kind::calendar:
            settings.setCalendarPage(false);
            settings.setCalendarEnabled(false);
            settings.setMeetingAlerts(false);
            break;
        case Kind::bluetooth:
            settings.setDeviceActivity(false);
            break;
        case Kind::visualizer:
            break;
        }
    }
}

} // namespace velmora
