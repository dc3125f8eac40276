#include "app/AppDelegate.h"
#include "app/ApplicationsMover.h"
#include "app/DisplayPlatform.h"
#include "app/SingleInstance.h"
#include "app/VelmoraApp.h"
#include "core/Log.h"
#include "core/PacedQtWarnings.h"
#include "core/Scheduler.h"
#include "core/PreferenceDomain.h"
#include "notchkit/Brand.h"
#include "notchui/NotchCoordinator.h"
#include "platform/linux/IconTheme.h"
#include "settings/SettingsWindowController.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
// Set once a termination signal has asked the app to quit.
bool terminationAsked = false;
// Whether the main event loop runs: before it, only a question's own loop can be ended.
bool mainLoopRuns = false;

void onTerminationSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop normally, so the app stops its services.
void quitOnTerminationSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
        terminationAsked = true;
        // Before the main loop (the install offer asking) quit() would be ignored: exit()
        // ends the question's loop.
        if (mainLoopRuns)
            app.quit();
        else
            QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    // Before the application object: Qt picks its platform while it is created.
    const bool choseX11 = velmora::chooseDisplayPlatform(argc, argv);
    // Repainted pixels go to the X server inside the requests, not through shared memory.
    // With shared memory Qt's X11 backing store waits for a round trip to the server before
    // each paint that overlaps the pixels it sent last (until the server has read them):
    // music in the closed notch repaints the same bars every frame, and that wait was three
    // of the four thread wake-ups of each frame. A frame of the bars is a few hundred bytes;
    // an opening of the notch measured the same CPU either way. Qt makes this choice for
    // its whole display connection, not per window. A choice in the environment stands,
    // and ours is not handed on to the programs the app starts.
    const bool unsharedPixels = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (unsharedPixels) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationDomain(QStringLiteral("tarrow.com"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.tarrow.velmora"));
    QApplication app(argc, argv);
    if (unsharedPixels) qunsetenv("QT_XCB_NO_MITSHM"); // read as the display connected
    // What a peer on the bus can make Qt write by the thousand is said once, then counted.
    velmora::PacedQtWarnings pacedQtWarnings(velmora::BootTimeScheduler::shared());
    // An accessory app: closing its last window does not end it.
    app.setQuitOnLastWindowClosed(false);
    // Before any file icon is drawn: a session that names no icon theme would show blank
    // pages for them.
    velmora::useInstalledIconTheme();
    quitOnTerminationSignals(app);
    if (choseX11)
        qCInfo(velmora::lcApp) << "Display platform:" << QGuiApplication::platformName()
                               << "(XWayland in a Wayland session)";
    else
        qCInfo(velmora::lcApp) << "Display platform:" << QGuiApplication::platformName();

    // One Velmora per user: a later launch hands over to the running one and exits.
    velmora::SingleInstance instance;
    if (!instance.claim()) return 0;

    // A copy started from a build folder or a download offers to install itself; when it
    // does, the installed copy starts once this one has quit.
    {
        velmora::PreferenceDomain preferences(velmora::PreferenceDomain::standardFilePath());
        if (velmora::ApplicationsMover::offerIfNeeded(preferences)) return 0;
    }
    // The installed copy clears up after installs that were cut short, without holding
    // up the start.
    const std::jthread installLeftovers = velmora::ApplicationsMover::sweepEarlierInstalls(
        QCoreApplication::applicationFilePath(), QDir::homePath());
    // A signal while the offer was asking ended the question's own loop; the main loop
    // has not started yet and would not hear it again.
    if (terminationAsked) return 0;

    velmora::AppDelegate delegate;
    // Opening the running app again shows the settings window.
    instance.onReopen = [&delegate] { delegate.settingsWindow().show(); };
    std::unique_ptr<velmora::VelmoraApp> menuBarItem;
    QTimer::singleShot(0, &app, [&delegate, &menuBarItem] {
        delegate.applicationDidFinishLaunching();
        velmora::VelmoraApp::Actions actions;
        actions.toggleNotch = [&delegate] {
            if (auto* coordinator = delegate.coordinator()) coordinator->toggleNotch();
        };
        actions.showSettings = [&delegate] { delegate.settingsWindow().show(); };
        actions.quit = &velmora::AppDelegate::quit;
        actions.menuOpened = [&delegate] {
            if (auto* coordinator = delegate.coordinator()) coordinator->menuOpened();
        };
        menuBarItem = std::make_unique<velmora::VelmoraApp>(
            delegate.settings(), delegate.timer(), delegate.activities(), delegate.updates(),
            delegate.trayHost(), std::move(actions), velmora::Brand::menuBarIcon());
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate, &menuBarItem] {
        menuBarItem.reset();
        delegate.applicationWillTerminate();
    });
    mainLoopRuns = true;
    return app.exec();
}
