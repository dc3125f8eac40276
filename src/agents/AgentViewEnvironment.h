// What the coding-agent views need besides the session store: time, the user's
// accessibility settings, the agents' apps and icons, and the desktop services behind
// links, "Show in File Manager" and "Open". Everything is owned elsewhere and outlives the views.
#pragma once

namespace velmora {

class Accessibility;
class AgentAppIcon;
class AnimationClock;
class AppLocator;
class ApplicationLauncher;
class Clock;
class FileViewer;
class Scheduler;
class UrlOpener;

struct AgentViewEnvironment {
    Scheduler& scheduler;       // the once-a-second clocks and the confirmation timer
    Clock& clock;               // "now" for the session tests and elapsed times
    AnimationClock& animations; // spinner, shimmer, marks and the chat's scrolling
    const Accessibility& accessibility;
    AgentAppIcon& appIcons;
    const AppLocator& locator;
    ApplicationLauncher& launcher;
    UrlOpener& urlOpener;
    FileViewer& fileViewer;
};

} // namespace velmora
