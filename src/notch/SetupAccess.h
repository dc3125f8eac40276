// The permissions behind the features chosen in the setup: which ones are needed,
// whether the system grants them, how to ask for one, and switching off the features
// whose permission is still missing.
#pragma once

#include "core/Observable.h"
#include "core/RawEnum.h"
#include "platform/BluetoothAuthorization.h"
#include "platform/CalendarStore.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class Accessibility;
class AppSettings;
class CalendarController;
class UrlOpener;

class SetupAccess final {
public:
    enum class Kind { accessibility, calendar, bluetooth, visualizer };
    // `unavailable`: nothing to allow (no Bluetooth adapter); never missing.
    // `unreachable`: calendar access was given but the calendar server does not answer;
    // a server that is down is no refusal, so it is never missing either.
    enum class Status { allowed, notAsked, asking, denied, unavailable, unreachable };

    // Reads the three system states. Everything given must outlive the object.
    SetupAccess(Accessibility& accessibility, CalendarStore& calendarStore,
                BluetoothAuthorization& bluetoothAuthorization, UrlOpener& urlOpener);
    SetupAccess(const SetupAccess&) = delete;
    SetupAccess& operator=(const SetupAccess&) = delete;

    bool isTrusted() const { return m_isTrusted.get(); }
    CalendarStore::Authorization calendar() const { return m_calendar.get(); }
    BluetoothAuthorization::Status bluetooth() const { return m_bluetooth.get(); }
    const BluetoothAsker* bluetoothAsker() const { return m_bluetoothAsker.get(); }
    bool askedCalendar() const { return m_askedCalendar; }

    // Cheap enough to poll: writes (and notifies) only what changed.
    void refresh();

    std::vector<Kind> kinds(const AppSettings& settings) const;
    // The needed kinds that are not allowed; never the visualizer, nor the calendar once
    // access was given and only its server's answer is awaited or it is away.
    std::vector<Kind> missingKinds(const AppSettings& settings) const;
    // The needed kinds given, whose server has not answered (yet): the calendar, asking
    // after the user allowed it or unreachable.
    std::vector<Kind> awaitedKinds(const AppSettings& settings) const;
    Status status(Kind kind, const AppSettings& settings) const;
    // Asks without waiting; the answer shows in a later refresh().
    void ask(Kind kind, AppSettings& settings, CalendarController& calendarController);

    // Whether the desktop has a handler for the privacy panes' addresses (read once): only
    // there do the cards offer Open Settings and the step show its guide.
    bool canOpenSettings() const;

    // The privacy pane of a kind; none for the visualizer, which is never sent there.
    static std::optional<QUrl> settingsURL(Kind kind);
    static void switchOff(const std::vector<Kind>& kinds, AppSettings& settings);

private:
    Accessibility& m_accessibility;
    CalendarStore& m_calendarStore;
    BluetoothAuthorization& m_bluetoothAuthorization;
    UrlOpener& m_urlOpener;

    Observable<bool> m_isTrusted{false};
    Observable<CalendarStore::Authorization> m_calendar;
    Observable<BluetoothAuthorization::Status> m_bluetooth;
    // Not observed: asking changes status() at once but tells nobody.
    std::unique_ptr<BluetoothAsker> m_bluetoothAsker;
    bool m_askedCalendar = false;
    mutable std::optional<bool> m_canOpenSettings;
};

template <>
struct RawEnumTraits<SetupAccess::Kind> {
    static constexpr std::array<std::pair<SetupAccess::Kind, std::string_view>, 4> table{{
        {SetupAccess::Kind::accessibility, "accessibility"},
        {SetupAccess::Kind::calendar, "calendar"},
        {SetupAccess::Kind::bluetooth, "bluetooth"},
        {SetupAccess::Kind::visualizer, "visualizer"},
    }};
};

} // namespace velmora
