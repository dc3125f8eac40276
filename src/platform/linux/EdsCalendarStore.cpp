#include "platform/linux/EdsCalendarStore.h"

#include "core/Log.h"
#include "core/PreferenceDomain.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSet>
#include <QTimeZone>

#include <libecal/libecal.h>

#include <algorithm>
#include <map>
#include <vector>

namespace velmora {

Q_LOGGING_CATEGORY(lcCalendar, "com.tarrow.velmora.Calendar")

namespace {

template <class T>
struct GUnref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GRef = std::unique_ptr<T, GUnref<T>>;

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

struct ErrorText {
    GError* error = nullptr;
    ~ErrorText() { g_clear_error(&error); }
    QString message() const {
        return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    }
};

std::optional<QString> text(const char* value) {
    if (!value) return std::nullopt;
    return QString::fromUtf8(value);
}

// All-day dates are midnights of the local time zone; floating times are local too.
QDateTime dateTime(ICalTime* time, const QTimeZone& local) {
    const QDate date(i_cal_time_get_year(time), i_cal_time_get_month(time),
                     i_cal_time_get_day(time));
    if (i_cal_time_is_date(time)) return date.startOfDay(local).toUTC();
    const QTime clock(i_cal_time_get_hour(time), i_cal_time_get_minute(time),
                      i_cal_time_get_second(time));
    if (i_cal_time_is_utc(time)) return QDateTime(date, clock, Qt::UTC);
    if (ICalTimezone* zone = i_cal_time_get_timezone(time))
        return QDateTime::fromSecsSinceEpoch(qint64(i_cal_time_as_timet_with_zone(time, zone)),
                                             Qt::UTC);
    return QDateTime(date, clock, local).toUTC();
}

std::optional<QString> recurrenceId(ICalComponent* component) {
    GRef<ICalProperty> property(
        i_cal_component_get_first_property(component, I_CAL_RECURRENCEID_PROPERTY));
    if (!property) return std::nullopt;
    GRef<ICalTime> rid(i_cal_component_get_recurrenceid(component));
    if (!rid || i_cal_time_is_null_time(rid.get())) return std::nullopt;
    GText value(i_cal_time_as_ical_string(rid.get()));
    return text(value.get());
}

std::optional<QUrl> url(ICalComponent* component) {
    GRef<ICalProperty> property(i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY));
    if (!property) return std::nullopt;
    const char* value = i_cal_property_get_url(property.get());
    if (!value) return std::nullopt;
    return QUrl(QString::fromUtf8(value));
}

struct Collector {
    const CalendarStore::Calendar& calendar;
    QString sourceUid;
    QTimeZone local;
    QDateTime start;
    QDateTime end;
    QList<CalendarStore::Item>& items;

    void add(ICalComponent* component, ICalTime* instanceStart, ICalTime* instanceEnd) {
        CalendarStore::Item item;
        if (const char* uid = i_cal_component_get_uid(component); uid && *uid)
            item.eventIdentifier = sourceUid + u'/' + QString::fromUtf8(uid);
        item.occurrence = recurrenceId(component);
        item.title = text(i_cal_component_get_summary(component));
        item.isAllDay = i_cal_time_is_date(instanceStart);
        item.start = dateTime(instanceStart, local);
        item.end = instanceEnd ? dateTime(instanceEnd, local) : item.start;
        if (item.isAllDay && item.end <= item.start)
            item.end = item.start.toTimeZone(local).addDays(1).toUTC();
        item.calendar = calendar;
        item.location = text(i_cal_component_get_location(component));
        item.url = url(component);
        item.notes = text(i_cal_component_get_description(component));
        // The server expands over a closed range; the store's window is half open.
        const bool overlaps = item.start < end &&
                              (item.end > start || (item.end == item.start && item.start >= start));
        if (overlaps) items << item;
    }

    static gboolean instance(ICalComponent* component, ICalTime* instanceStart,
                             ICalTime* instanceEnd, gpointer self, GCancellable*, GError**) {
        static_cast<Collector*>(self)->add(component, instanceStart, instanceEnd);
        return TRUE;
    }
};

bool glibDispatched() {
    auto* dispatcher = QAbstractEventDispatcher::instance(
        QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

// Calendars are read as the server has them, without waiting for a remote calendar's
// backend to come online (zero would wait for ever).
constexpr guint32 noWait = guint32(-1);

struct EdsCalendarStore::Private {
    struct Source {
        GRef<ECalClient> client;
        GRef<ECalClientView> view;
    };

    EdsCalendarStore& owner;
    PreferenceDomain& defaults;
    GRef<ESourceRegistry> registry;
    std::map<QString, Source> sources;
    QSet<QString> failedSources;
    bool reportedUnreachable = false;
    std::shared_ptr<int> life = std::make_shared<int>(0);

    Private(EdsCalendarStore& owner, PreferenceDomain& defaults)
        : owner(owner)
        , defaults(defaults) {}

    ~Private() {
        for (auto& [uid, source] : sources)
            forget(source);
        if (registry) g_signal_handlers_disconnect_by_data(registry.get(), this);
    }

    void forget(Source& source) {
        if (!source.view) return;
        g_signal_handlers_disconnect_by_data(source.view.get(), this);
        e_cal_client_view_stop(source.view.get(), nullptr);
    }

    // Change notices arrive inside the server's signal emission; the refresh they cause
    // runs on the next turn of the main loop, outside it.
    static void changed(gpointer, gpointer, gpointer self) {
        auto* d = static_cast<Private*>(self);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [d, life = std::weak_ptr<int>(d->life)] {
                if (!life.expired() && d->owner.onChange) d->owner.onChange();
            },
            Qt::QueuedConnection);
    }

    bool connectRegistry() {
        if (registry) return true;
        ErrorText error;
        registry.reset(e_source_registry_new_sync(nullptr, &error.error));
        if (!registry) {
            if (!reportedUnreachable)
                qCWarning(lcCalendar, "The calendar server cannot be reached: %s",
                          qUtf8Printable(error.message()));
            reportedUnreachable = true;
            return false;
        }
        reportedUnreachable = false;
        if (!glibDispatched())
            qCWarning(lcCalendar, "The main loop does not dispatch GLib sources; calendar "
                                  "changes are seen only by the periodic refresh");
        for (const char* signal : {"source-added", "source-removed", "source-enabled",
                                   "source-disabled", "source-changed"})
            g_signal_connect(registry.get(), signal, G_CALLBACK(&Private::changed), this);
        return true;
    }

    ECalClient* client(ESource* source, const QString& uid) {
        if (auto it = sources.find(uid); it != sources.end()) return it->second.client.get();
        ErrorText error;
        GRef<ECalClient> client(E_CAL_CLIENT(e_cal_client_connect_sync(
            source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, noWait, nullptr, &error.error)));
        if (!client) {
            if (!failedSources.contains(uid))
                qCWarning(lcCalendar, "Calendar %s cannot be opened: %s",
                          qUtf8Printable(redacted(uid)), qUtf8Printable(error.message()));
            failedSources.insert(uid);
            return nullptr;
        }
        failedSources.remove(uid);
        const QByteArray zoneId = QTimeZone::systemTimeZoneId();
        if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(zoneId.constData()))
            e_cal_client_set_default_timezone(client.get(), zone);
        Source entry{std::move(client), {}};
        watch(entry, uid);
        return sources.emplace(uid, std::move(entry)).first->second.client.get();
    }

    void watch(Source& source, const QString& uid) {
        ECalClientView* view = nullptr;
        ErrorText error;
        if (!e_cal_client_get_view_sync(source.client.get(), "#t", &view, nullptr, &error.error)) {
            qCWarning(lcCalendar, "Changes of calendar %s are not followed: %s",
                      qUtf8Printable(redacted(uid)), qUtf8Printable(error.message()));
            return;
        }
        source.view.reset(view);
        e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
        for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
            g_signal_connect(view, signal, G_CALLBACK(&Private::changed), this);
        e_cal_client_view_start(view, nullptr);
    }

    // Enabled calendars in a steady order: by name, then by identifier.
    std::vector<GRef<ESource>> enabledCalendars() {
        std::vector<GRef<ESource>> list;
        GList* enabled =
            e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
        for (GList* link = enabled; link; link = link->next)
            list.emplace_back(E_SOURCE(link->data));
        g_list_free(enabled);
        std::sort(list.begin(), list.end(), [](const GRef<ESource>& a, const GRef<ESource>& b) {
            const auto key = [](ESource* s) {
                return std::pair(QString::fromUtf8(e_source_get_display_name(s)).toCaseFolded(),
                                 QString::fromUtf8(e_source_get_uid(s)));
            };
            return key(a.get()) < key(b.get());
        });
        return list;
    }

    // Calendars that were removed or switched off stop being watched.
    void dropAllBut(const QSet<QString>& kept) {
        for (auto it = sources.begin(); it != sources.end();) {
            if (kept.contains(it->first)) {
                ++it;
                continue;
            }
            forget(it->second);
            it = sources.erase(it);
        }
    }
};

EdsCalendarStore::EdsCalendarStore(PreferenceDomain& defaults)
    : d(std::make_unique<Private>(*this, defaults)) {}

EdsCalendarStore::~EdsCalendarStore() = default;

CalendarStore::Authorization EdsCalendarStore::authorizationStatus() {
    const auto consent = d->defaults.boolean(QString::fromLatin1(consentKey));
    if (!consent) return Authorization::notDetermined;
    if (!*consent || !d->connectRegistry()) return Authorization::denied;
    return Authorization::fullAccess;
}

void EdsCalendarStore::requestFullAccess(
    std::function<void(bool granted, std::optional<QString> error)> completion) {
    // Asking is the user's consent: there is no system prompt to show.
    d->defaults.set(true, QString::fromLatin1(consentKey));
    const bool granted = authorizationStatus() == Authorization::fullAccess;
    std::optional<QString> error;
    if (!granted) error = QStringLiteral("The calendar server cannot be reached");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion = std::move(completion), granted, error] { completion(granted, error); },
        Qt::QueuedConnection);
}

QList<CalendarStore::Item> EdsCalendarStore::events(const QDateTime& start, const QDateTime& end) {
    if (authorizationStatus() != Authorization::fullAccess) return {};
    const QTimeZone local = QTimeZone::systemTimeZone();
    QList<Item> items;
    QSet<QString> kept;
    for (const GRef<ESource>& source : d->enabledCalendars()) {
        const QString uid = QString::fromUtf8(e_source_get_uid(source.get()));
        kept.insert(uid);
        ECalClient* client = d->client(source.get(), uid);
        if (!client) continue;
        auto* extension = static_cast<ESourceSelectable*>(
            e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR));
        GText color(e_source_selectable_dup_color(extension));
        const Calendar calendar{uid, color ? QColor(QString::fromUtf8(color.get())) : QColor()};
        Collector collector{calendar, uid, local, start, end, items};
        e_cal_client_generate_instances_sync(client, time_t(start.toSecsSinceEpoch()),
                                             time_t(end.toSecsSinceEpoch()), nullptr,
                                             &Collector::instance, &collector);
    }
    d->dropAllBut(kept);
    return items;
}

} // namespace velmora
