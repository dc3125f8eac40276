/*
 * Keeps each setting twice, as an observable in memory and as a key in the preference domain, and
 * carries values between the two. The constructor fills the observables through the readSetting
 * overloads; from then on the getters answer from memory. A generated setter passes its value
 * through settable, keeps the result in the observable and writes its storedForm. The setting's
 * type picks these overloads, so a new type needs a readSetting and a storedForm that agree on the
 * stored shape. The reset spells out its values by hand.
 */
#include "core/AppSettings.h"

#include <cmath>

namespace velmora {

namespace {

// MARK: reading a stored value, by the setting's type. Anything absent, of the wrong
// kind or no raw value reads as the default; the store never fails on a bad value.

bool readSetting(const PreferenceDomain& d, const QString& key, bool def) {
    // A stored Boolean is taken as it is. Otherwise the number decides: 1 is true, 0 is false, and
    // 2 or 0.5 falls through to the default.
    QVariant v = d.object(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // Numbers 0 and 1 convert to Booleans as well.
    if (auto n = d.number(key); n && (*n == 0 || *n == 1)) return *n == 1;
    return def;
}

// The notch turns the hover and close delays into whole milliseconds: a value that is
// not a finite, non-negative number reads as the default, a long one as the longest.
constexpr double kLongestDelay = 10;

// Both readSetting and settable ask here, so a key added to this test is limited on load and on
// assignment alike.
bool isDelay(QStringView key) {
    return key == u"hoverDelay" || key == u"closeDelay";
}

// With a default of 0.12, -1 and infinity give 0.12, 25 gives 10 and 0 stays 0. NaN needs the
// finite test, because it does not compare as less than 0.
double sanitizedDelay(double value, double def) {
    if (!std::isfinite(value) || value < 0) return def;
    return std::min(value, kLongestDelay);
}

double readSetting(const PreferenceDomain& d, const QString& key, double def) {
    auto n = d.number(key);
    // A missing or non-finite number becomes the default for any double setting; only the two
    // delays are then limited as well.
    const double value = n && std::isfinite(*n) ? *n : def;
    return isDelay(key) ? sanitizedDelay(value, def) : value;
}

QString readSetting(const PreferenceDomain& d, const QString& key, const QString& def) {
    return d.string(key).value_or(def);
}

// Serves the enums whose raw value is a string; a string that matches no case gives the default.
template <class E>
requires hasStringRaw<E> E readSetting(const PreferenceDomain& d, const QString& key, E def) {
    auto s = d.string(key);
    return s ? fromRaw<E>(*s).value_or(def) : def;
}

PauseBehavior readSetting(const PreferenceDomain& d, const QString& key, PauseBehavior def) {
    auto n = d.integer(key);
    // The range test must come before the narrowing: 4294967296 cut to a 32-bit int would be 0 and
    // could pass for a real case.
    if (!n || *n < INT_MIN || *n > INT_MAX) return def;
    return fromRaw<PauseBehavior>(int(*n)).value_or(def);
}

// The default goes unused: the only date setting defaults to none.
OptionalDate readSetting(const PreferenceDomain& d, const QString& key, const OptionalDate&) {
    return d.date(key);
}

PageOrder readSetting(const PreferenceDomain& d, const QString& key, const PageOrder&) {
    auto array = d.array(key);
    std::optional<QStringList> names;
    // One element that is not a string discards the whole array. The names then stay unset, and
    // pageOrder answers with the standing order.
    if (array && std::all_of(array->begin(), array->end(),
                             [](const QVariant& v) { return v.typeId() == QMetaType::QString; }))
        names = QVariant(*array).toStringList();
    return AppSettings::pageOrder(names);
}

DesignOverrides readSetting(const PreferenceDomain& d, const QString& key,
                            const DesignOverrides& def) {
    auto dict = d.dictionary(key);
    if (!dict) return def;
    DesignOverrides result;
    for (auto it = dict->begin(); it != dict->end(); ++it) {
        // One value of another type rejects the whole map, not just its entry. Design names are
        // not checked here; displayDesignOverride does that when it looks one up.
        if (it.value().typeId() != QMetaType::QString) return def;
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

TimerPresets readSetting(const PreferenceDomain& d, const QString& key, const TimerPresets& def) {
    auto array = d.array(key);
    // Presets are taken as a set of three or not at all: two or four entries, or one that is not a
    // LongLong, give the default.
    if (!array || array->size() != 3) return def;
    TimerPresets result;
    for (const QVariant& v : *array) {
        if (v.typeId() != QMetaType::LongLong) return def;
        result.push_back(v.toLongLong());
    }
    return result;
}

// MARK: the stored form of a value, by the setting's type.

QVariant storedForm(bool v) {
    return v;
}
QVariant storedForm(double v) {
    return v;
}
QVariant storedForm(const QString& v) {
    return v;
}
// Stored as a number, unlike the other enums, and widened to qint64; readSetting narrows it again.
QVariant storedForm(PauseBehavior v) {
    return qint64(toRaw(v));
}
template <class E>
requires hasStringRaw<E> QVariant storedForm(E v) {
    return toRaw(v);
}
// No date becomes an invalid QVariant, which is how setAccessRemindedAt(std::nullopt) hands "none"
// to the domain.
QVariant storedForm(const OptionalDate& v) {
    return v ? QVariant(*v) : QVariant();
}
// The position in the list is the only record of the order, so the names are written exactly in
// sequence.
QVariant storedForm(const PageOrder& v) {
    QVariantList list;
    for (NotchPage page : v)
        list << toRaw(page);
    return list;
}
QVariant storedForm(const DesignOverrides& v) {
    QVariantMap map;
    for (auto it = v.begin(); it != v.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}
// Each qint64 gives a QVariant of type LongLong, the type readSetting demands of every preset.
QVariant storedForm(const TimerPresets& v) {
    QVariantList list;
    for (qint64 minutes : v)
        list << minutes;
    return list;
}

// MARK: the value a setter keeps. An invalid date has no stored form: it means none.

template <class T>
T settable(T value, QStringView, const T&) {
    // Types without an overload below are kept as given. A non-template match wins, so double and
    // OptionalDate do not come here.
    return value;
}
// Applies on assignment the limit used on load: setHoverDelay(25) keeps and stores 10.
double settable(double value, QStringView key, const double& def) {
    return isDelay(key) ? sanitizedDelay(value, def) : value;
}
OptionalDate settable(OptionalDate value, QStringView, const OptionalDate&) {
    // An invalid date left in place would count as a past reminder, and msecsTo gives 0 for it, so
    // the next reminder would not come due.
    if (value && !value->isValid()) return std::nullopt;
    return value;
}

// In seconds, 7 * 86400, to match the division by 1000 in shouldRemindAboutAccess.
constexpr auto kReminderInterval = 604800.0; // 7 days

} // namespace

AppSettings::AppSettings(PreferenceDomain& defaults)
    : m_defaults(defaults) {
// T(def) gives the default the setting's own type and so selects the overload: std::nullopt
// becomes an OptionalDate and picks the date reader.
#define VELMORA_READ_SETTING(T, name, Name, def)                                                   \
    m_##name.set(readSetting(defaults, QStringLiteral(#name), T(def)));
    VELMORA_SETTINGS(VELMORA_READ_SETTING)
#undef VELMORA_READ_SETTING

    // An earlier version kept only a Boolean "timerSound": false meant no sound.
    if (!defaults.string("timerSoundName")) {
        // Runs only when no name is stored, so a stored name wins over the old Boolean. True or
        // nothing under "timerSound" gives "Glass".
        QVariant legacy = defaults.object("timerSound");
        bool off = legacy.typeId() == QMetaType::Bool && !legacy.toBool();
        m_timerSoundName.set(off ? QString() : QStringLiteral("Glass"));
    }
    // Not part of VELMORA_SETTINGS, so it is read by hand here and has its own setter.
    m_settingsPane.set(defaults.string(QStringLiteral("settingsPane")).value_or(QString()));
}

// The domain is written first because the second line moves the string away.
void AppSettings::setSettingsPane(QString rawValue) {
    m_defaults.set(rawValue, QStringLiteral("settingsPane"));
    m_settingsPane.set(std::move(rawValue));
}

// Every assignment writes its key; only a real change notifies.
#define VELMORA_DEFINE_SETTER(T, name, Name, def)                                                  \
    void AppSettings::set##Name(T value) {                                                         \
        m_##name.set(settable(std::move(value), u"" #name, T(def)));                               \
        m_defaults.set(storedForm(m_##name.peek()), QStringLiteral(#name));                        \
    }
// The stored form is taken from the observable after the set: the argument has been moved from by
// then, and settable may have changed it. Memory and domain thus receive the same value.
VELMORA_SETTINGS(VELMORA_DEFINE_SETTER)
#undef VELMORA_DEFINE_SETTER

const QStringList& AppSettings::Key::all() {
    // Built once, on the first call, and shared by every later one; callers that need another
    // order sort a copy.
    static const QStringList keys = [] {
        QStringList list;
// Runs once per setting, comparing its name as text, so a new entry in VELMORA_SETTINGS joins the
// list by itself.
#define VELMORA_KEY(T, name, Name, def)                                                            \
    if (QStringLiteral(#name) == "timerSoundName") list << QStringLiteral("timerSound");           \
    if (QStringLiteral(#name) != "userName") list << QStringLiteral(#name);
        VELMORA_SETTINGS(VELMORA_KEY)
#undef VELMORA_KEY
        return list;
    }();
    return keys;
}

bool AppSettings::shouldRemindAboutAccess(const QDateTime& now) const {
    if (!remindsAboutAccess()) return false;
    const OptionalDate& last = accessRemindedAt();
    if (!last) return true;
    // The absolute distance also counts a last reminder that lies in the future, as after the
    // clock was set back. Six days, 518400 seconds, is too short; eight days in either direction
    // is enough.
    const double distance = std::abs(double(last->msecsTo(now)) / 1000.0);
    return distance >= kReminderInterval;
}

bool AppSettings::showsPage(NotchPage page) const {
    switch (page) {
    case NotchPage::player:
        return true;
    case NotchPage::calendar:
        return calendarPage();
    case NotchPage::timer:
        return timerPage();
    case NotchPage::agents:
        return agentsPage();
    case NotchPage::shelf:
        return shelfPage();
    // These two pages have no setting that could turn them on, so the answer is fixed.
    case NotchPage::outputs:
    case NotchPage::setup:
        return false;
    }
    return false;
}

bool AppSettings::canMovePage(NotchPage page, int offset) const {
    const PageOrder& order = pageOrder();
    auto it = std::find(order.begin(), order.end(), page);
    if (it == order.end()) return false;
    // Computed in 64 bits so that a large offset cannot overflow. With four pages, index 3 and
    // offset 1 give 4, which is past the last index 3, so the move is refused.
    const auto target = (it - order.begin()) + qint64(offset);
    return target >= 0 && target <= qint64(order.size()) - 1;
}

void AppSettings::movePage(NotchPage page, int offset) {
    if (!canMovePage(page, offset)) return;
    // Works on a copy and hands it to setPageOrder, so that the change is both observed and
    // stored.
    PageOrder order = pageOrder();
    auto index = std::find(order.begin(), order.end(), page) - order.begin();
    // Exchanges the two pages and leaves those between them alone: in A, B, C, moving A by 2 gives
    // C, B, A.
    std::swap(order[index], order[index + offset]);
    setPageOrder(order);
}

std::optional<NotchDesign> AppSettings::displayDesignOverride(std::uint32_t displayID) const {
    const DesignOverrides& overrides = displayDesignOverrides();
    auto it = overrides.find(QString::number(displayID));
    if (it == overrides.end()) return std::nullopt;
    // A stored name that matches no design reads as no override, just like a missing entry.
    return fromRaw<NotchDesign>(it.value());
}

void AppSettings::setDisplayDesignOverride(std::optional<NotchDesign> design,
                                           std::uint32_t displayID) {
    const QString key = QString::number(displayID);
    // A mutation of the dictionary: observers hear of it on every call.
    m_displayDesignOverrides.mutate([&](DesignOverrides& overrides) {
        if (design)
            overrides.insert(key, toRaw(*design));
        else
            overrides.remove(key);
    });
    // The generated setter is bypassed here, so the whole map has to be written by hand after the
    // change.
    m_defaults.set(storedForm(m_displayDesignOverrides.peek()), "displayDesignOverrides");
}

// Each value goes through its setter so that observers see it. These values repeat the defaults in
// VELMORA_SETTINGS and must change with them; a setting left out here would lose its key but keep
// its current value in memory.
void AppSettings::resetToDefaults() {
    setDisplayMode(DisplayMode::notchDisplay);
    setOpenOnHover(true);
    setHoverDelay(0.12);
    setCloseDelay(0.09);
    setHapticFeedback(true);
    setFullScreenBehavior(FullScreenBehavior::show);
    setTheaterMode(false);
    setPauseBehavior(PauseBehavior::afterShortDelay);
    setShowMenuBarIcon(true);
    setLiveVisualizer(false);
    setCalendarPage(true);
    setTimerPage(true);
    setShelfPage(true);
    setAgentsPage(true);
    setPageOrder(PageOrder(standingOrder.begin(), standingOrder.end()));
    setRemindsAboutAccess(true);
    setAccessRemindedAt(std::nullopt);
    setCalendarEnabled(false);
    setLyricsEnabled(true);
    setLyricsVisible(true);
    setReplaceSystemHUD(true);
    setHudPlacement(HUDPlacement::notch);
    setNotchDesign(NotchDesign::island);
    setDisplayDesignOverrides({});
    setChargingActivity(true);
    setDeviceActivity(true);
    setTimerSoundName(QStringLiteral("Glass"));
    setTimerRing(TimerAlarm::Ring::untilStopped);
    setClaudeDoneSound(QStringLiteral("Droplet"));
    setCodexDoneSound(QStringLiteral("Pop"));
    setMeetingAlerts(true);
    setMeetingAlertsAllEvents(false);
    setMeetingSound(QStringLiteral("Glass"));
    setTimerStyle(TimerStyle::outline);
    setTimerClicks(true);
    setTimerPresets(Default::timerPresets());
    setShelfOpensOnDrag(true);
    setLiquidGlass(true);
    setGlassClarity(0.75);
    setLockScreenPlayer(true);
    setLockScreenLyrics(true);
    // Must follow the setters, since each of them writes its key. Removing "timerSound" too keeps
    // an old false from silencing the timer at the next start.
    for (const QString& key : Key::all())
        m_defaults.removeObject(key);
}

QString AppSettings::describedForReport() const {
    QStringList keys = Key::all();
    std::sort(keys.begin(), keys.end());
    QStringList lines;
    for (const QString& key : keys) {
        // Reads the domain and not the observables, so the report shows what is stored even where
        // loading replaced it with a default.
        QVariant stored = m_defaults.object(key);
        lines << key + " = " +
                     (stored.isValid() ? PreferenceDomain::describe(stored)
                                       : QStringLiteral("(not set)"));
    }
    return lines.join('\n');
}

PageOrder AppSettings::pageOrder(const std::optional<QStringList>& names) {
    PageOrder result;
    auto contains = [&result](NotchPage p) {
        return std::find(result.begin(), result.end(), p) != result.end();
    };
    for (const QString& name : names.value_or(QStringList())) {
        auto page = fromRaw<NotchPage>(name);
        // Drops names that match no page, repeats, and pages outside the standing order.
        if (!page || contains(*page) ||
            std::find(standingOrder.begin(), standingOrder.end(), *page) == standingOrder.end())
            continue;
        result.push_back(*page);
    }
    // Appends what the names left out, so each standing page appears in the result. With a
    // standing order of A, B, C, the names C, C, X give C, A, B.
    for (NotchPage page : standingOrder)
        if (!contains(page)) result.push_back(page);
    return result;
}

} // namespace velmora
