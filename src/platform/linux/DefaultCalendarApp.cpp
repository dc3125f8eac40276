#include "platform/linux/DefaultCalendarApp.h"

#include <gio/gio.h>

namespace velmora {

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
