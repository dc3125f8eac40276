// velmora-nowplaying-stream: the now-playing adapter's Qt program, which
// velmora-nowplaying-adapter runs with its own command line for everything but the
// reading without artwork:
//
//   stream [--micros] [--debounce=<ms>]   JSON lines while the players change
//   get [--no-artwork]                    the current payload, once
//   send <code>                           a media command to the active player
//   seek <microseconds>                   moves the active player
//   test                                  exits 0 when the session bus answers
//
// Times in payloads are always in microseconds ("--micros" is accepted for the command
// line the app uses).
#include "OneShotCommands.h"
#include "PlayerTracker.h"
#include "StreamReporter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <cstdio>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace velmora::adapter;

namespace {

constexpr int usageError = 2;
// The stream ends with this once the bus it followed has gone and a new one answers.
constexpr int busReplacedStatus = 1;
constexpr int busProbeIntervalMs = 1000;

// After the bus connection has ended: asks once a second whether a bus answers at the
// session address again, and ends the stream when one does, so that the app starts it
// anew on that bus. Meanwhile the stream has reported that nothing plays.
void endWhenTheBusIsBack() {
    std::fprintf(stderr, "velmora-nowplaying-adapter: the session bus went away\n");
    auto* probe = new QTimer(qApp);
    QObject::connect(probe, &QTimer::timeout, qApp, [] {
        const QString name = QStringLiteral("velmora-bus-probe");
        const bool back =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, name).isConnected();
        QDBusConnection::disconnectFromBus(name);
        if (back) QCoreApplication::exit(busReplacedStatus);
    });
    probe->start(busProbeIntervalMs);
}

std::optional<qint64> integerArgument(const QStringList& arguments, int index) {
    bool ok = false;
    const qint64 value = arguments.value(index).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<int> debounceOption(const QStringList& options) {
    int debounce = 50;
    for (const QString& option : options) {
        if (option == QStringLiteral("--micros")) continue;
        if (!option.startsWith(QStringLiteral("--debounce="))) return std::nullopt;
        bool ok = false;
        debounce = option.section(u'=', 1).toInt(&ok);
        if (!ok || debounce < 0) return std::nullopt;
    }
    return debounce;
}

// Sets up the command; false for a command line it does not know.
bool setUp(const QStringList& arguments, const QDBusConnection& bus) {
    const QString command = arguments.value(1);
    const QStringList rest = arguments.mid(2);
    if (command == QStringLiteral("stream")) {
        const auto debounce = debounceOption(rest);
        if (!debounce) return false;
        auto* tracker =
            new PlayerTracker(bus, ArtworkReading::localFilesAndWeb, callTimeoutMs, qApp);
        new StreamReporter(*tracker, *debounce, qApp);
        QObject::connect(tracker, &PlayerTracker::busLost, qApp, endWhenTheBusIsBack);
        tracker->start();
        return true;
    }
    if (command == QStringLiteral("get") &&
        (rest.isEmpty() || rest == QStringList{QStringLiteral("--no-artwork")})) {
        runGet(bus, rest.isEmpty());
        return true;
    }
    const auto number = integerArgument(arguments, 2);
    if (command == QStringLiteral("send") && rest.size() == 1 && number) {
        runSend(bus, int(*number));
        return true;
    }
    if (command == QStringLiteral("seek") && rest.size() == 1 && number) {
        runSeek(bus, *number);
        return true;
    }
    if (command == QStringLiteral("test") && rest.isEmpty()) {
        runSelfTest(bus);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
#ifdef __GLIBC__
    // One allocator arena for all threads: the bus library's thread reads the players'
    // messages, megabytes at times, and what its arena keeps at the top of its heap would
    // stay with the process for good; the main arena's can be handed back (PlayerTracker).
    mallopt(M_ARENA_MAX, 1);
#endif
    QCoreApplication app(argc, argv);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "velmora-nowplaying-adapter: no session bus\n");
        return 1;
    }
    if (!setUp(app.arguments(), bus)) {
        std::fprintf(stderr, "usage: velmora-nowplaying-adapter stream [--micros] "
                             "[--debounce=ms] | get [--no-artwork] | send <code> | "
                             "seek <microseconds> | test\n");
        return usageError;
    }
    return app.exec();
}
