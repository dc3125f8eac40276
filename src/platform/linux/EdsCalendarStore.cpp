#include "platform/linux/EdsCalendarStore.h"
#include "core/LoadedLibrary.h"

#include "core/Log.h"
#include "core/MainThread.h"
#include "core/PacedLog.h"
#include "core/PreferenceDomain.h"
#include "core/SerialQueue.h"
#include "platform/linux/BusNameOwner.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSet>
#include <QTimeZone>
#include <QTimer>

#include <libecal/libecal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <vector>

namespace velmora {

Q_LOGGING_CATEGORY(lcCalendar, "com.tarrow.velmora.Calendar")

namespace {

// libecal and what it stands on (GIO, GObject, libical, libsoup, Kerberos, NSS, SQLite
// and more) load when the calendar server is first called, not with the program: most
// starts read no calendar at once, or never (no consent), and each library costs memory
// in every process that loads it. The calls below go through these pointers, which carry
// the functions' own names and so stand in for them in this file.
#define VELMORA_ECAL_FUNCTIONS(F)                                                                  \
    F(g_cancellable_cancel)                                                                        \
    F(g_cancellable_new)                                                                           \
    F(g_object_unref)                                                                              \
    F(g_signal_connect_data)                                                                       \
    F(g_signal_handlers_disconnect_matched)                                                        \
    F(e_cal_client_connect_sync)                                                                   \
    F(e_cal_client_generate_instances_sync)                                                        \
    F(e_cal_client_get_view_sync)                                                                  \
    F(e_cal_client_set_default_timezone)                                                           \
    F(e_cal_client_view_set_flags)                                                                 \
    F(e_cal_client_view_start)                                                                     \
    F(e_cal_client_view_stop)                                                                      \
    F(e_source_get_display_name)                                                                   \
    F(e_source_get_extension)                                                                      \
    F(e_source_get_uid)                                                                            \
    F(e_source_registry_list_enabled)                                                              \
    F(e_source_registry_new_sync)                                                                  \
    F(e_source_registry_ref_source)                                                                \
    F(e_source_selectable_dup_color)                                                               \
    F(i_cal_component_get_description)                                                             \
    F(i_cal_component_get_first_property)                                                          \
    F(i_cal_component_get_location)                                                                \
    F(i_cal_component_get_recurrenceid)                                                            \
    F(i_cal_component_get_summary)                                                                 \
    F(i_cal_component_get_uid)                                                                     \
    F(i_cal_property_get_url)                                                                      \
    F(i_cal_time_as_ical_string)                                                                   \
    F(i_cal_time_as_timet_with_zone)                                                               \
    F(i_cal_time_get_day)                                                                          \
    F(i_cal_time_get_hour)                                                                         \
    F(i_cal_time_get_minute)                                                                       \
    F(i_cal_time_get_month)                                                                        \
    F(i_cal_time_get_second)                                                                       \
    F(i_cal_time_get_timezone)                                                                     \
    F(i_cal_time_get_year)                                                                         \
    F(i_cal_time_is_date)                                                                          \
    F(i_cal_time_is_null_time)                                                                     \
    F(i_cal_time_is_utc)                                                                           \
    F(i_cal_timezone_get_builtin_timezone)

VELMORA_ECAL_FUNCTIONS(VELMORA_LIBRARY_POINTER)

// Loads libecal (its own ABI, the version its headers here were built for; it brings the
// rest) once for the process; it registers GLib types, so it stays. Empty when it is
// there, else why not.
QString loadEcal() {
    static const QString failure =
        loadLibrary("libecal-2.0.so.2", {VELMORA_ECAL_FUNCTIONS(VELMORA_LIBRARY_SYMBOL)});
    return failure;
}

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

// The server's going and coming back: said at once after a quiet period, then counted.
constexpr double logPeriod = 60;
const QString wentLine =
    QStringLiteral("The calendar server went away; its events are dropped until it answers again");
const QString backLine = QStringLiteral("The calendar server answers again");

void sayServerLine(const QString& line) {
    if (line == wentLine)
        qCWarning(lcCalendar, "%s", qUtf8Printable(line));
    else
        qCInfo(lcCalendar, "%s", qUtf8Printable(line));
}

void sayServerLineCounts(int total, const std::map<QString, int>& byLine) {
    QStringList counts;
    for (const auto& [line, count] : byLine)
        counts << QStringLiteral("%1 (%2)").arg(line).arg(count);
    qCInfo(lcCalendar, "Said %d more time(s) in %g s: %s", total, logPeriod,
           qUtf8Printable(counts.join(QStringLiteral("; "))));
}

bool glibDispatched() {
    auto* dispatcher = QAbstractEventDispatcher::instance(
        QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

// Calendars are read as the server has them, without waiting for a remote calendar's
// backend to come online (zero would wait for ever).
constexpr guint32 noWait = guint32(-1);
// A server that could not be reached is tried again at most this often.
constexpr auto retryPause = std::chrono::seconds(2);
// The calendar factory that came back with the registry knows the calendars only once its
// own registry has filled again, a moment after ours: until then it refuses to open them.
// For this long after the server came back, such a refusal is asked again this often.
constexpr auto settlingTime = std::chrono::seconds(5);
constexpr auto settlingRetry = std::chrono::milliseconds(250);

// What the worker thread keeps: the registry (made once, for the store's life), a client and
// a live view per calendar.
// Only the worker touches it, except at destruction once the worker has stopped.
struct EdsCalendarStore::Connection {
    struct Source {
        GRef<ECalClient> client;
        GRef<ECalClientView> view;
    };

    GRef<ESourceRegistry> registry;
    std::map<QString, Source> sources;
    QSet<QString> failedSources;
    bool reportedUnreachable = false;
    // The last attempt found the registry with its calendars, and not one of them opened.
    bool calendarsRefused = false;
    // Raised on the main thread when the server went: what is held here was made with the
    // server that went, and is dropped by the call queued then (begin()).
    int epoch = 0;
    // Made once the library is loaded; cancel() may come first, from the main thread.
    GRef<GCancellable> cancellable;
    std::atomic<GCancellable*> published{nullptr};
    std::atomic<bool> cancelled{false};
    // Called (on the main thread) when the server reports a change; `sourcesCame` when the
    // registry got a calendar source (as it does when it fills again after a restart).
    std::function<void(bool sourcesCame)> changed;

    ~Connection() {
        dropCalendars();
        if (registry) g_signal_handlers_disconnect_by_data(registry.get(), this);
    }

    // The calendars and their views are let go (stopped first, unless the server that made
    // them is gone: a call to it would start it again). The registry stays: it follows the
    // server's restarts by itself. Dropped while its thread takes in a server that goes or
    // comes, it would now and then leave that thread's main context (a descriptor with it)
    // behind for good.
    void dropCalendars(bool serverGone = false) {
        for (auto& [uid, source] : sources)
            forget(source, !serverGone);
        sources.clear();
        failedSources.clear();
    }

    // Every call of the worker begins here, with the epoch it was asked in.
    void begin(int current) {
        if (current == epoch) return;
        epoch = current;
        dropCalendars(true);
        // The store has said why it lost the server; a failure to reach it again is no news.
        reportedUnreachable = true;
    }

    // Calls in flight and later ones give up (any thread).
    void cancel() {
        cancelled = true;
        if (GCancellable* made = published) g_cancellable_cancel(made);
    }

    void forget(Source& source, bool stop = true) {
        if (!source.view) return;
        g_signal_handlers_disconnect_by_data(source.view.get(), this);
        if (stop) e_cal_client_view_stop(source.view.get(), nullptr);
    }

    // The server's signals come through GLib's default main context, which the main
    // thread's loop dispatches.
    static void onSignal(gpointer, gpointer, gpointer self) {
        auto* connection = static_cast<Connection*>(self);
        if (connection->changed) connection->changed(false);
    }
    static void onSourceCame(gpointer, gpointer, gpointer self) {
        auto* connection = static_cast<Connection*>(self);
        if (connection->changed) connection->changed(true);
    }

    bool connectRegistry() {
        if (!registry && !makeRegistry()) return false;
        // While the server is away (or on a bus where none runs or can be started) the
        // registry is empty: a server always has its built-in calendar.
        if (ESource* builtin = e_source_registry_ref_source(registry.get(), "system-calendar")) {
            g_object_unref(builtin);
            return true;
        }
        if (!reportedUnreachable)
            qCWarning(lcCalendar,
                      "The calendar server cannot be reached: no calendar server answers on the "
                      "session bus");
        reportedUnreachable = true;
        return false;
    }

    bool makeRegistry() {
        if (const QString failure = loadEcal(); !failure.isEmpty()) {
            if (!reportedUnreachable)
                qCWarning(lcCalendar, "The calendar server cannot be reached: %s",
                          qUtf8Printable(failure));
            reportedUnreachable = true;
            return false;
        }
        if (!cancellable) {
            cancellable.reset(g_cancellable_new());
            published = cancellable.get();
            if (cancelled) g_cancellable_cancel(cancellable.get());
        }
        ErrorText error;
        registry.reset(e_source_registry_new_sync(cancellable.get(), &error.error));
        if (!registry) {
            if (!reportedUnreachable)
                qCWarning(lcCalendar, "The calendar server cannot be reached: %s",
                          qUtf8Printable(error.message()));
            reportedUnreachable = true;
            return false;
        }
        if (!glibDispatched())
            qCWarning(lcCalendar, "The main loop does not dispatch GLib sources; calendar "
                                  "changes are seen only by the periodic refresh");
        for (const char* signal : {"source-added", "source-enabled"})
            g_signal_connect(registry.get(), signal, G_CALLBACK(&Connection::onSourceCame), this);
        for (const char* signal : {"source-removed", "source-disabled", "source-changed"})
            g_signal_connect(registry.get(), signal, G_CALLBACK(&Connection::onSignal), this);
        return true;
    }

    ECalClient* client(ESource* source, const QString& uid) {
        if (auto it = sources.find(uid); it != sources.end()) return it->second.client.get();
        ErrorText error;
        GRef<ECalClient> client(reinterpret_cast<ECalClient*>(e_cal_client_connect_sync(
            source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, noWait, cancellable.get(), &error.error)));
        if (!client) {
            // Once the server is known to be away, each calendar failing is no news.
            if (!failedSources.contains(uid) && !reportedUnreachable)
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
        if (!e_cal_client_get_view_sync(source.client.get(), "#t", &view, cancellable.get(),
                                        &error.error)) {
            qCWarning(lcCalendar, "Changes of calendar %s are not followed: %s",
                      qUtf8Printable(redacted(uid)), qUtf8Printable(error.message()));
            return;
        }
        source.view.reset(view);
        e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
        for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
            g_signal_connect(view, signal, G_CALLBACK(&Connection::onSignal), this);
        e_cal_client_view_start(view, nullptr);
    }

    // Enabled calendars in a steady order: by name, then by identifier.
    std::vector<GRef<ESource>> enabledCalendars() {
        std::vector<GRef<ESource>> list;
        GList* enabled =
            e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
        for (GList* link = enabled; link; link = link->next)
            list.emplace_back(static_cast<ESource*>(link->data));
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

    struct Opened {
        GRef<ESource> source;
        QString uid;
        ECalClient* client;
    };

    // The enabled calendars that could be opened. None when there are calendars and not one
    // of them opens: the registry answers, but the calendar factory does not.
    std::optional<std::vector<Opened>> openCalendars() {
        std::vector<Opened> opened;
        QSet<QString> kept;
        for (GRef<ESource>& source : enabledCalendars()) {
            QString uid = QString::fromUtf8(e_source_get_uid(source.get()));
            kept.insert(uid);
            if (ECalClient* calendarClient = client(source.get(), uid))
                opened.push_back({std::move(source), std::move(uid), calendarClient});
        }
        dropAllBut(kept);
        if (!opened.empty() || kept.isEmpty()) {
            reportedUnreachable = false;
            return opened;
        }
        if (!reportedUnreachable)
            qCWarning(lcCalendar, "The calendar server cannot be reached: no calendar opens");
        dropCalendars();
        reportedUnreachable = true;
        return std::nullopt;
    }

    // The server answers: its registry and its calendars.
    bool reach() {
        calendarsRefused = false;
        if (!connectRegistry()) return false;
        calendarsRefused = !openCalendars();
        return !calendarsRefused;
    }

    // Every occurrence in [start, end) over the enabled calendars; none when the server
    // cannot be reached.
    std::optional<QList<CalendarStore::Item>> read(const QDateTime& start, const QDateTime& end,
                                                   const QTimeZone& local) {
        if (!connectRegistry()) return std::nullopt;
        auto opened = openCalendars();
        if (!opened) return std::nullopt;
        QList<CalendarStore::Item> items;
        for (const Opened& calendarOpened : *opened) {
            auto* extension = static_cast<ESourceSelectable*>(
                e_source_get_extension(calendarOpened.source.get(), E_SOURCE_EXTENSION_CALENDAR));
            GText color(e_source_selectable_dup_color(extension));
            const CalendarStore::Calendar calendar{
                calendarOpened.uid, color ? QColor(QString::fromUtf8(color.get())) : QColor()};
            Collector collector{calendar, calendarOpened.uid, local, start, end, items};
            e_cal_client_generate_instances_sync(calendarOpened.client,
                                                 time_t(start.toSecsSinceEpoch()),
                                                 time_t(end.toSecsSinceEpoch()), cancellable.get(),
                                                 &Collector::instance, &collector);
        }
        return items;
    }
};

// Every call into the server runs on one worker thread; the interface's calls only read
// and update what the answers left here, on the main thread, and never wait.
struct EdsCalendarStore::Private {
    using Clock = std::chrono::steady_clock;
    using Completion = std::function<void(bool granted, std::optional<QString> error)>;
    enum class Reach { unknown, reachable, unreachable };
    struct Window {
        QDateTime start;
        QDateTime end;
        bool operator==(const Window&) const = default;
    };

    EdsCalendarStore& owner;
    PreferenceDomain& defaults;
    QDBusConnection bus;
    std::unique_ptr<Connection> connection = std::make_unique<Connection>();
    std::unique_ptr<SerialQueue> worker =
        std::make_unique<SerialQueue>(QStringLiteral("com.tarrow.velmora.calendar"));
    // Lets answers that arrive after the store is gone find out.
    std::shared_ptr<Private*> self = std::make_shared<Private*>(this);

    Reach reach = Reach::unknown;
    bool connecting = false;
    // The user asked (requestFullAccess) and the answer is not in yet.
    bool asking = false;
    std::optional<Clock::time_point> lastFailure;
    std::vector<Completion> waiting;
    // Raised each time the server goes: answers to calls made before are about a server
    // that is no more, and the worker lets go of what it made with it.
    int epoch = 0;
    // The server went while it was read; said once, until it answers again.
    bool lost = false;
    // Bumped on the main thread whenever the server may have become reachable: one of its
    // names got an owner, or the registry got a calendar source back. A connection that
    // fails after news came while it was under way asked too early, and asks again: the
    // registry fills again only some time after its restart, and the two names come back in
    // either order.
    int news = 0;
    int newsAtConnect = 0;
    std::optional<Clock::time_point> lastNews;
    // Its going and coming back, which a server that restarts again and again makes often.
    PacedLog serverLog;

    // The server's bus names, followed from the first call into the server on, and
    // their owners as last heard.
    std::unique_ptr<BusNameOwner> registryName;
    std::unique_ptr<BusNameOwner> factoryName;
    QString registryOwner;
    QString factoryOwner;

    std::optional<Window> cachedWindow;
    // The window events() was last asked for.
    std::optional<Window> askedWindow;
    QList<Item> cached;
    bool stale = true;
    bool reading = false;
    std::optional<Window> wanted;
    // What a read found differs from what the caller last heard of.
    bool unannounced = false;

    Private(EdsCalendarStore& owner, PreferenceDomain& defaults, QDBusConnection bus,
            Scheduler& scheduler)
        : owner(owner)
        , defaults(defaults)
        , bus(std::move(bus))
        , serverLog(scheduler, logPeriod, &sayServerLine, &sayServerLineCounts) {
        connection->changed = [weak = std::weak_ptr<Private*>(self)](bool sourcesCame) {
            postToMain([weak, sourcesCame] {
                if (const auto alive = weak.lock()) (*alive)->serverChanged(sourcesCame);
            });
        };
    }

    ~Private() {
        // Calls in flight give up; the worker finishes what is queued and stops.
        connection->cancel();
        worker.reset();
    }

    std::optional<bool> consent() const {
        return defaults.boolean(QString::fromLatin1(consentKey));
    }

    void followServer() {
        if (registryName) return;
        const auto follow = [this](const char* name) {
            return std::make_unique<BusNameOwner>(bus, QString::fromLatin1(name),
                                                  [this] { serverNameChanged(); });
        };
        registryName = follow("org.gnome.evolution.dataserver.Sources5");
        factoryName = follow("org.gnome.evolution.dataserver.Calendar8");
    }

    // One of the server's names changed owner: it went, it came back, or it was replaced.
    void serverNameChanged() {
        const QString registry = registryName->owner();
        const QString factory = factoryName->owner();
        const bool went = (!registryOwner.isEmpty() && registry != registryOwner) ||
                          (!factoryOwner.isEmpty() && factory != factoryOwner);
        const bool came = (!registry.isEmpty() && registry != registryOwner) ||
                          (!factory.isEmpty() && factory != factoryOwner);
        registryOwner = registry;
        factoryOwner = factory;
        if (went) serverWent();
        if (came) heardNews();
        // Back, or started by someone else: connect anew (a connection under way that began
        // before it went is not taken as an answer).
        if (reach != Reach::reachable && (!registry.isEmpty() || !factory.isEmpty()) &&
            consent() == true)
            connect(true);
    }

    // Nothing read from the server that went is shown as if it were still true.
    void serverWent() {
        ++epoch;
        // The worker lets go of the calendars of the server that went now, while it is away.
        worker->async([conn = connection.get(), asked = epoch] { conn->begin(asked); });
        stale = true;
        cachedWindow.reset();
        cached.clear();
        if (reach == Reach::reachable && !lost) {
            serverLog.add(wentLine);
            lost = true;
        }
        const Reach before = reach;
        reach = Reach::unreachable;
        lastFailure = Clock::now();
        if (before != reach && owner.onChange) owner.onChange();
    }

    void heardNews() {
        ++news;
        lastNews = Clock::now();
    }

    void connect(bool evenIfRecent) {
        if (connecting || reach == Reach::reachable) return;
        if (!evenIfRecent && lastFailure && Clock::now() - *lastFailure < retryPause) return;
        followServer();
        connecting = true;
        newsAtConnect = news;
        worker->async(
            [conn = connection.get(), weak = std::weak_ptr<Private*>(self), asked = epoch] {
                conn->begin(asked);
                const bool ok = conn->reach();
                postToMain([weak, ok, asked, refused = conn->calendarsRefused] {
                    if (const auto alive = weak.lock())
                        (*alive)->connected(ok, asked, true, refused);
                });
            });
    }

    // `fromConnect`: the answer to connect(), not to a read; `refused`: its registry had
    // calendars, and none opened.
    void connected(bool ok, int asked, bool fromConnect = false, bool refused = false) {
        if (fromConnect) connecting = false;
        // Asked of a server that went meanwhile: ask the one there is now, if the user
        // waits for it or it is back.
        if (asked != epoch) {
            if (!waiting.empty() || !registryOwner.isEmpty() || !factoryOwner.isEmpty())
                connect(true);
            return;
        }
        // Refused before what came meanwhile could be seen: that is no answer yet.
        if (!ok && fromConnect && news != newsAtConnect && consent() == true) {
            connect(true);
            return;
        }
        // The factory is there but does not know the calendars yet: asked again shortly,
        // while the connection stays under way (no other attempt starts meanwhile).
        if (!ok && fromConnect && refused && !factoryOwner.isEmpty() && lastNews &&
            Clock::now() - *lastNews < settlingTime && consent() == true) {
            connecting = true;
            QTimer::singleShot(settlingRetry, [weak = std::weak_ptr<Private*>(self)] {
                if (const auto alive = weak.lock()) {
                    (*alive)->connecting = false;
                    (*alive)->connect(true);
                }
            });
            return;
        }
        asking = false;
        const Reach before = reach;
        reach = ok ? Reach::reachable : Reach::unreachable;
        if (!ok) lastFailure = Clock::now();
        if (ok && std::exchange(lost, false)) serverLog.add(backLine);
        for (const Completion& completion : std::exchange(waiting, {}))
            completion(ok,
                       ok ? std::nullopt
                          : std::optional(QStringLiteral("The calendar server cannot be reached")));
        if (reach != before && owner.onChange) owner.onChange();
    }

    void serverChanged(bool sourcesCame) {
        if (sourcesCame) {
            heardNews();
            // The registry fills again after the server's restart: ask now rather than at the
            // next refresh, which waits out the pause after a failure.
            if (reach != Reach::reachable && consent() == true) connect(true);
        }
        stale = true;
        if (owner.onChange) owner.onChange();
    }

    void read(const Window& window) {
        if (reading) {
            wanted = window;
            return;
        }
        reading = true;
        stale = false;
        worker->async([conn = connection.get(), weak = std::weak_ptr<Private*>(self), window,
                       local = QTimeZone::systemTimeZone(), asked = epoch] {
            conn->begin(asked);
            auto items = conn->read(window.start, window.end, local);
            postToMain([weak, window, asked, items = std::move(items)] {
                if (const auto alive = weak.lock()) (*alive)->readDone(window, asked, items);
            });
        });
    }

    void readDone(const Window& window, int asked, const std::optional<QList<Item>>& items) {
        reading = false;
        if (asked != epoch) {
            // Read from a server that went meanwhile: nothing of it is kept.
            stale = true;
            if (const auto next = std::exchange(wanted, std::nullopt);
                next && reach == Reach::reachable)
                read(*next);
            return;
        }
        if (!items) {
            stale = true;
            connected(false, asked);
            return;
        }
        unannounced = unannounced || cachedWindow != window || cached != *items;
        cachedWindow = window;
        cached = *items;
        // A read asked for meanwhile may be about a change this one began before, even
        // for the same window: it runs, and the caller hears of both once it is done.
        if (const auto next = std::exchange(wanted, std::nullopt)) {
            read(*next);
            return;
        }
        if (std::exchange(unannounced, false) && owner.onChange) owner.onChange();
    }

    // What is known of a window while a fresh read is on its way.
    QList<Item> known(const Window& window) const {
        if (!cachedWindow) return {};
        if (*cachedWindow == window) return cached;
        QList<Item> overlapping;
        for (const Item& item : cached)
            if (item.start < window.end && (item.end > window.start || item.start >= window.start))
                overlapping << item;
        return overlapping;
    }
};

EdsCalendarStore::EdsCalendarStore(PreferenceDomain& defaults, QDBusConnection bus,
                                   Scheduler& scheduler)
    : d(std::make_unique<Private>(*this, defaults, std::move(bus), scheduler)) {}

EdsCalendarStore::~EdsCalendarStore() = default;

CalendarStore::Authorization EdsCalendarStore::authorizationStatus() {
    const auto consent = d->consent();
    if (!consent) return Authorization::notDetermined;
    if (!*consent) return Authorization::denied;
    d->connect(false);
    // The consent is not access: that is the server's answer.
    switch (d->reach) {
    case Private::Reach::reachable:
        return Authorization::fullAccess;
    case Private::Reach::unreachable:
        return Authorization::denied;
    case Private::Reach::unknown:
        break;
    }
    return Authorization::notDetermined;
}

bool EdsCalendarStore::isReaching() {
    return d->consent() == true && (d->reach == Private::Reach::unknown || d->asking);
}

bool EdsCalendarStore::isUnreachable() {
    return d->consent() == true && d->reach == Private::Reach::unreachable;
}

bool EdsCalendarStore::isReading() {
    return d->consent() == true && d->reach == Private::Reach::reachable &&
           (!d->cachedWindow || d->cachedWindow != d->askedWindow);
}

void EdsCalendarStore::requestFullAccess(
    std::function<void(bool granted, std::optional<QString> error)> completion) {
    // Asking is the user's consent: there is no system prompt to show. The answer is
    // whether the server can be reached.
    d->defaults.set(true, QString::fromLatin1(consentKey));
    if (d->reach == Private::Reach::reachable) {
        postToMain([completion = std::move(completion)] { completion(true, std::nullopt); });
        return;
    }
    d->asking = true;
    d->waiting.push_back(std::move(completion));
    d->connect(true);
}

QList<CalendarStore::Item> EdsCalendarStore::events(const QDateTime& start, const QDateTime& end) {
    if (authorizationStatus() != Authorization::fullAccess) {
        d->cachedWindow.reset();
        d->cached.clear();
        d->stale = true;
        return {};
    }
    const Private::Window window{start, end};
    d->askedWindow = window;
    // Without GLib's main context dispatched the server's notices never come: each
    // periodic read of the caller then asks the server again.
    if (d->stale || !glibDispatched() || d->cachedWindow != window) d->read(window);
    return d->known(window);
}

} // namespace velmora
