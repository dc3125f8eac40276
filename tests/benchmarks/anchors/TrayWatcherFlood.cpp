// A status notifier watcher on the session bus that floods: it takes the watcher's name
// and, for <seconds>, sends its host signals as fast as the bus takes them; then it stays,
// quiet, until it is ended. For tests/benchmarks/tray-watcher-flood.sh.
//
//   velmora_tray_watcher_flood flip [seconds]     StatusNotifierHostRegistered and
//       StatusNotifierHostUnregistered in turn, each Get answered with the state of the
//       moment; a host is registered once the flood ends.
//   velmora_tray_watcher_flood silent [seconds]   StatusNotifierHostUnregistered in a
//       loop; Get is never answered.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString path = QStringLiteral("/StatusNotifierWatcher");

class Watcher final : public QDBusVirtualObject {
public:
    bool answers = true;
    bool hasHost = true;
    long gets = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("RegisterStatusNotifierItem")) {
            QDBusConnection(connection).send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("Get")) return false;
        ++gets;
        if (answers)
            QDBusConnection(connection).send(
                message.createReply(QVariant::fromValue(QDBusVariant(hasHost))));
        return true; // unanswered when silent
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const bool silent = argc > 1 && QByteArray(argv[1]) == "silent";
    const int floodMs = (argc > 2 ? std::atoi(argv[2]) : 60) * 1000;
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    watcher.answers = !silent;
    if (!bus.registerVirtualObject(path, &watcher) || !bus.registerService(service)) {
        std::fprintf(stderr, "velmora_tray_watcher_flood: no session bus\n");
        return 1;
    }
    long sent = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer flood;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        if (clock.elapsed() >= floodMs) {
            flood.stop();
            if (!silent) {
                watcher.hasHost = true;
                bus.send(QDBusMessage::createSignal(
                    path, service, QStringLiteral("StatusNotifierHostRegistered")));
            }
            std::fprintf(stderr, "velmora_tray_watcher_flood: %ld signals sent, %ld Get asked\n",
                         sent, watcher.gets);
            return;
        }
        for (int i = 0; i < 200; ++i, ++sent) {
            if (!silent) watcher.hasHost = !watcher.hasHost;
            const bool registered = !silent && watcher.hasHost;
            bus.send(QDBusMessage::createSignal(
                path, service,
                registered ? QStringLiteral("StatusNotifierHostRegistered")
                           : QStringLiteral("StatusNotifierHostUnregistered")));
        }
    });
    flood.start(0);
    return app.exec();
}
