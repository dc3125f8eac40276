// The user's choices: one observable property per setting, each written to the
// preference domain under its own name the moment it is set.
#pragma once

#include "core/Observable.h"
#include "core/PreferenceDomain.h"
#include "core/SettingEnums.h"
#include "core/NotchPage.h"
#include "core/TimerAlarm.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

using PageOrder = std::vector<NotchPage>;
using DesignOverrides = QMap<QString, QString>;
using TimerPresets = std::vector<qint64>;
using OptionalDate = std::optional<QDateTime>;

// X(type, name, Name, default): the 42 settings in declaration order.
#define VELMORA_SETTINGS(X)                                                                        \
    X(DisplayMode, displayMode, DisplayMode, DisplayMode::notchDisplay)                            \
    X(bool, openOnHover, OpenOnHover, true)                                                        \
    X(double, hoverDelay, HoverDelay, 0.12)                                                        \
    X(double, closeDelay, CloseDelay, 0.09)                                                        \
    X(bool, hapticFeedback, HapticFeedback, true)                                                  \
    X(FullScreenBehavior, fullScreenBehavior, FullScreenBehavior, FullScreenBehavior::show)        \
    X(bool, theaterMode, TheaterMode, false)                                                       \
    X(PauseBehavior, pauseBehavior, PauseBehavior, PauseBehavior::afterShortDelay)                 \
    X(bool, showMenuBarIcon, ShowMenuBarIcon, true)                                                \
    X(bool, liveVisualizer, LiveVisualizer, false)                                                 \
    X(bool, calendarEnabled, CalendarEnabled, false)                                               \
    X(bool, calendarPage, CalendarPage, true)                                                      \
    X(bool, timerPage, TimerPage, true)                                                            \
    X(bool, agentsPage, AgentsPage, true)                                                          \
    X(bool, shelfPage, ShelfPage, true)                                                            \
    X(bool, remindsAboutAccess, RemindsAboutAccess, true)                                          \
    X(OptionalDate, accessRemindedAt, AccessRemindedAt, std::nullopt)                              \
    X(PageOrder, pageOrder, PageOrder, PageOrder(standingOrder.begin(), standingOrder.end()))      \
    X(bool, lyricsEnabled, LyricsEnabled, true)                                                    \
    X(bool, lyricsVisible, LyricsVisible, true)                                                    \
    X(bool, replaceSystemHUD, ReplaceSystemHUD, true)                                              \
    X(NotchDesign, notchDesign, NotchDesign, NotchDesign::island)                                  \
    X(DesignOverrides, displayDesignOverrides, DisplayDesignOverrides, DesignOverrides())          \
    X(HUDPlacement, hudPlacement, HudPlacement, HUDPlacement::notch)                               \
    X(bool, chargingActivity, ChargingActivity, true)                                              \
    X(bool, deviceActivity, DeviceActivity, true)                                                  \
    X(QString, timerSoundName, TimerSoundName, QStringLiteral("Glass"))                            \
    X(TimerAlarm::Ring, timerRing, TimerRing, TimerAlarm::Ring::untilStopped)                      \
    X(QString, claudeDoneSound, ClaudeDoneSound, QStringLiteral("Droplet"))                        \
    X(QString, codexDoneSound, CodexDoneSound, QStringLiteral("Pop"))                              \
    X(bool, meetingAlerts, MeetingAlerts, true)                                                    \
    X(bool, meetingAlertsAllEvents, MeetingAlertsAllEvents, false)                                 \
    X(QString, meetingSound, MeetingSound, QStringLiteral("Glass"))                                \
    X(TimerStyle, timerStyle, TimerStyle, TimerStyle::outline)                                     \
    X(bool, timerClicks, TimerClicks, true)                                                        \
    X(TimerPresets, timerPresets, TimerPresets, (TimerPresets{5, 25, 60}))                         \
    X(bool, shelfOpensOnDrag, ShelfOpensOnDrag, true)                                              \
    X(bool, liquidGlass, LiquidGlass, true)                                                        \
    X(double, glassClarity, GlassClarity, 0.75)                                                    \
    X(bool, lockScreenPlayer, LockScreenPlayer, true)                                              \
    X(bool, lockScreenLyrics, LockScreenLyrics, true)                                              \
    X(QString, userName, UserName, QString())

// Holds the settings in memory and writes them through to a preference domain it does not own.
// Getters never go back to the domain, so a key changed there by other means is not seen until a
// new store is built.
class AppSettings final {
public:
    // Reads every key once; writes nothing. The domain must outlive the store.
    explicit AppSettings(PreferenceDomain& defaults);
    // Not copyable: a second store on the same domain would write the same keys while its
    // observables went their own way.
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

// The getter returns a reference to the value held in the observable, so a caller that wants to
// alter it takes a copy and passes that to the setter, as movePage does.
#define VELMORA_DECLARE_SETTING(T, name, Name, def)                                                \
    const T& name() const {                                                                        \
        return m_##name.get();                                                                     \
    }                                                                                              \
    void set##Name(T value);
    // For the entry hoverDelay this declares hoverDelay() and setHoverDelay(double). The name must
    // be given in both spellings, because the preprocessor cannot change the case of a letter.
    VELMORA_SETTINGS(VELMORA_DECLARE_SETTING)
#undef VELMORA_DECLARE_SETTING

    struct Key {
        // The 42 keys that reset and the report cover: settings 1 to 41, with the legacy
        // "timerSound" between "deviceActivity" and "timerSoundName". Not "userName".
        static const QStringList& all();
    };
    // Holds the one default that resetToDefaults fetches by name instead of writing it out.
    struct Default {
        // The same three numbers stand in VELMORA_SETTINGS, where the constructor takes its
        // default, so change both together and keep the count at three, the only length that
        // loads.
        static TimerPresets timerPresets() { return {5, 25, 60}; }
    };

    // True when reminders are on and either none is recorded or the last one is at least seven
    // days from now. It records nothing itself: the caller sets accessRemindedAt once the reminder
    // has been given.
    bool shouldRemindAboutAccess(const QDateTime& now) const;
    // Answers from the page's own switch where it has one; the player is shown whatever the
    // settings say.
    bool showsPage(NotchPage page) const;
    // False when the page is not in the order or the offset leads past either end. An offset of 0
    // is allowed for a page in the order.
    bool canMovePage(NotchPage page, int offset) const;
    // Does nothing when canMovePage refuses, so callers need not ask first. Otherwise the page
    // trades places with the one at the offset.
    void movePage(NotchPage page, int offset);
    // Looks the display up by its number in decimal text, so 7 is found under "7". Without a
    // usable entry the result is empty; it does not fall back to notchDesign, which is left to the
    // caller.
    std::optional<NotchDesign> displayDesignOverride(std::uint32_t displayID) const;
    // An empty design removes the display's entry, and removing one that is not there changes
    // nothing in the map. Entries of other displays are kept.
    void setDisplayDesignOverride(std::optional<NotchDesign> design, std::uint32_t displayID);
    // Sets the values first and then removes the stored keys, so that the next start finds them
    // absent and reads the defaults. The user name is not touched.
    void resetToDefaults();
    // One "key = value" line per key, sorted by name. A key with nothing stored still gets its
    // line, marked "(not set)".
    QString describedForReport() const;

    // Turns stored names into a complete order without repeats; no names at all give the standing
    // order. It shares its name with the generated getter pageOrder(), which takes no argument and
    // returns the current setting.
    static PageOrder pageOrder(const std::optional<QStringList>& names);

    // The settings window's selected pane, as stored under "settingsPane" (the raw
    // value; the settings window maps it to a pane). Kept apart from the settings above:
    // a reset and the bug report leave it alone. Absent reads as the empty string.
    const QString& settingsPane() const {
        // Answers from memory, like the generated getters.
        return m_settingsPane.get();
    }
    // Takes any string and stores it unchecked, under a key that Key::all() does not list.
    void setSettingsPane(QString rawValue);

    // Gives out the domain itself. Writing a setting's key through it changes neither the
    // observable nor its observers' view, so use the setters for those keys.
    PreferenceDomain& defaults() const {
        return m_defaults;
    }

private:
    // A reference, not a copy, so even const methods can read the domain and defaults() can hand
    // it out for writing.
    PreferenceDomain& m_defaults;
// One field per setting, named after it with m_ in front. The fields start out empty or
// default-built and get their real values in the constructor's body.
#define VELMORA_SETTING_FIELD(T, name, Name, def) Observable<T> m_##name;
    VELMORA_SETTINGS(VELMORA_SETTING_FIELD)
#undef VELMORA_SETTING_FIELD
    Observable<QString> m_settingsPane;
};

} // namespace velmora
