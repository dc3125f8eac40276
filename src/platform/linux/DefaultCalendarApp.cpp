#include "platform/linux/DefaultCalendarApp.h"

#include <QProcess>
#include <QUrl>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace velmora {

namespace {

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
    GAppInfo* app = g_app_info_get_default_for_type("text/calendar", FALSE);
    if (!app) return false;
    bool launched = false;
    const char* id = g_app_info_get_id(app);
    const char* exec = G_IS_DESKTOP_APP_INFO(app)
                           ? g_app_info_get_commandline(app)
                           : nullptr;
    if (id && exec) {
        if (const auto arguments = showEventArguments(QString::fromUtf8(id), event)) {
            QStringList command = desktopExecCommand(QString::fromUtf8(exec));
            if (!command.isEmpty()) {
                const QString program = command.takeFirst();
                launched = QProcess::startDetached(program, command + *arguments);
            }
        }
    }
    g_object_unref(app);
    return launched;
}

bool DefaultCalendarApp::openCalendarApp() {
    GAppInfo* app = g_app_info_get_default_for_type("text/calendar", FALSE);
    if (!app) return false;
    GError* error = nullptr;
    const bool launched = g_app_info_launch(app, nullptr, nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(app);
    return launched;
}

} // namespace velmora
