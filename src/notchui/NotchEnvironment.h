// The app-level services the notch's views use besides the view model: accessibility,
// time, and the desktop services behind links, files and applications. The app owns one
// for the life of the process and hands it through the coordinator to every notch; tests
// build one from fakes. Everything it refers to must outlive it.
#pragma once

#include "agents/AgentViewEnvironment.h"
#include "notchkit/ActivityEnvironment.h"
#include "player/PlayerComponents.h"

namespace velmora {

class CalendarAppOpener;
class TrayHost;

class NotchEnvironment final {
public:
    struct Services {
        const Accessibility& accessibility;
        UrlOpener& urlOpener;
        CalendarAppOpener& calendarApp;
        const AppLocator& appLocator;
        ApplicationLauncher& launcher;
        FileViewer& fileViewer;
        AgentAppIcon& agentAppIcons;
        Scheduler& scheduler;
        Clock& clock;
        AnimationClock& animations;
        // Whether the desktop shows the tray icon (the setup says where Settings are).
        const TrayHost& trayHost;
    };

    explicit NotchEnvironment(const Services& services)
        : services(services)
        , activities{services.animations, services.scheduler, services.clock,
                     &services.accessibility, &services.agentAppIcons}
        , agents{services.scheduler,     services.clock,         services.animations,
                 services.accessibility, services.agentAppIcons, services.appLocator,
                 services.launcher,      services.urlOpener,     services.fileViewer} {}
    NotchEnvironment(const NotchEnvironment&) = delete;
    NotchEnvironment& operator=(const NotchEnvironment&) = delete;

    const Accessibility& accessibility() const { return services.accessibility; }
    PlayerTime playerTime() const { return {services.scheduler, services.clock}; }

    const Services services;
    // The same services as the activity and agent views take them; views keep references
    // to these, so they live here rather than being made per view.
    const ActivityEnvironment activities;
    const AgentViewEnvironment agents;
};

} // namespace velmora
