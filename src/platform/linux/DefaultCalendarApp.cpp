#include "platform/linux/DefaultCalendarApp.h"

#include "core/LoadedLibrary.h"

#include <QProcess>
#include <QUrl>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace velmora {

namespace {

// GIO (and GObject and the libraries under them) load when the desktop's calendar is
// first asked for, not with the program: each library costs memory in every process
// that loads it. GLib itself is linked (Qt's event loop runs on it).
struct Gio {
    decltype(&::g_app_info_get_default_for_type) defaultForType = nullptr;
    decltype(&::g_app_info_get_id) id = nullptr;
    decltype(&::g_app_info_get_commandline) commandLine = nullptr;
    decltype(&::g_app_info_launch) launch = nullptr;
    decltype(&::g_desktop_app_info_get_type) desktopAppInfoType = nullptr;
    decltype(&::g_type_check_instance_is_a) isA = nullptr;
    decltype(&::g_object_unref) unref = nullptr;
};

// The library's functions, or nothing when it cannot be loaded (no calendar app then).
const Gio* gio() {
    static Gio functions;
    const auto symbol = [](const char* name, auto& function) {
        return LibrarySymbol{name, reinterpret_cast<void**>(&function)};
    };
    static const bool loaded =
        loadLibrary("libgio-2.0.so.0",
                    {symbol("g_app_info_get_default_for_type", functions.defaultForType),
                     symbol("g_app_info_get_id", functions.id),
                     symbol("g_app_info_get_commandline", functions.commandLine),
                     symbol("g_app_info_launch", functions.launch),
                     symbol("g_desktop_app_info_get_type", functions.desktopAppInfoType),
                     symbol("g_type_check_instance_is_a", functions.isA),
                     symbol("g_object_unref", functions.unref)})
            .isEmpty();
    return loaded ? &functions : nullptr;
}

enum class CalendarHandler { other, gnomeCalendar, evolution };

CalendarHandler calendarHandlerOf(const QString& desktopId) {
    QString id = desktopId;
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    if (id == QLatin1String("org.gnome.Calendar") || id == QLatin1String("gnome-calendar"))
        return CalendarHandler::gnomeCalendar;
    if (id == QLatin1String("org.gnome.Evolution") || id == QLatin1String("evolution"))
        return CalendarHandler::evolution;
    return CalendarHandler::other;
}

QString calendarUriValue(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The arguments that make the handler with this desktop entry id show the event, or
// nothing for a handler that cannot be told which event to show.
std::optional<QStringList> showEventArguments(const QString& desktopId,
                                       const CalendarEventLocation& event) {
    switch (calendarHandlerOf(desktopId)) {
    case CalendarHandler::gnomeCalendar: {
        // GNOME Calendar names an event "<calendar>:<uid>", with ":<recurrence id>" for
        // one occurrence. Joined to the option so that a uid starting with "-" stays a value.
        QString uuid = event.calendar + u':' + event.event;
        if (event.occurrence) uuid += u':' + *event.occurrence;
        return QStringList{QStringLiteral("--uuid=") + uuid};
    }
    case CalendarHandler::evolution: {
        QString uri = QStringLiteral("calendar:///?source-uid=") + calendarUriValue(event.calendar) +
                      QStringLiteral("&comp-uid=") + calendarUriValue(event.event);
        if (event.occurrence) uri += QStringLiteral("&comp-rid=") + calendarUriValue(*event.occurrence);
        return QStringList{uri};
    }
    case CalendarHandler::other:
        break;
    }
    return std::nullopt;
}

// The program and arguments of a desktop entry's Exec line without its field codes (%U,
// %f and the like, and Flatpak's @@ markers); empty when it does not parse.
QStringList desktopExecCommand(const QString& exec) {
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(exec.toUtf8().constData(), nullptr, &argv, nullptr)) return {};
    QStringList command;
    for (gchar** arg = argv; *arg; ++arg) {
        QString text = QString::fromUtf8(*arg);
        if (text.startsWith(QLatin1String("@@"))) continue;
        if (text.size() == 2 && text.front() == u'%' && text != QLatin1String("%%")) continue;
        command << text.replace(QLatin1String("%%"), QLatin1String("%"));
    }
    g_strfreev(argv);
    return command;
}

} // namespace

bool DefaultCalendarApp::openEvent(const CalendarEventLocation& event) {
    const Gio* g = gio();
    if (!g) return false;
    GAppInfo* app = g->defaultForType("text/calendar", FALSE);
    if (!app) return false;
    bool launched = false;
    const char* id = g->id(app);
    const bool isDesktopEntry =
        g->isA(reinterpret_cast<GTypeInstance*>(app), g->desktopAppInfoType());
    const char* exec = isDesktopEntry ? g->commandLine(app) : nullptr;
    if (id && exec) {
        if (const auto arguments = showEventArguments(QString::fromUtf8(id), event)) {
            QStringList command = desktopExecCommand(QString::fromUtf8(exec));
            if (!command.isEmpty()) {
                const QString program = command.takeFirst();
                launched = QProcess::startDetached(program, command + *arguments);
            }
        }
    }
    g->unref(app);
    return launched;
}

bool DefaultCalendarApp::openCalendarApp() {
    const Gio* g = gio();
    if (!g) return false;
    GAppInfo* app = g->defaultForType("text/calendar", FALSE);
    if (!app) return false;
    GError* error = nullptr;
    const bool launched = g->launch(app, nullptr, nullptr, &error);
    if (error) g_error_free(error);
    g->unref(app);
    return launched;
}

} // namespace velmora
