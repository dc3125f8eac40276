// A media player on the session bus that floods: org.mpris.MediaPlayer2.flood plays, and
// announces <count> tracks in a row, as fast as the bus takes them, each with a title of
// <characters> characters, an album of a quarter of that and 2000 artists; then it stays
// <hold> ms and quits. For tests/benchmarks/metadata-flood.sh.
//
//   velmora_mpris_flood [count] [characters] [hold ms]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <cstdio>

namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The title is one letter repeated, picked by number % 26, so neighbouring tracks differ: track 1
// is all 'b', track 2 all 'c', track 27 all 'b' again. D-Bus strings travel as UTF-8, so 8388608
// characters make a title of 8 MiB and an album of 2 MiB; the artists add 2000 * 64 = 128000
// bytes.
QVariantMap track(int number, int characters) {
    QStringList artists;
    for (int i = 0; i < 2000; ++i)
        artists << QString(64, QChar(u'A' + i % 26));
    return {
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/track/%1").arg(number)))},
        {QStringLiteral("xesam:title"), QString(characters, QChar(u'a' + number % 26))},
        {QStringLiteral("xesam:artist"), artists},
        {QStringLiteral("xesam:album"), QString(characters / 4, u'b')},
        {QStringLiteral("mpris:length"), qlonglong(200'000'000)},
    };
}

class Player final : public QDBusVirtualObject {
public:
    explicit Player(int characters)
        : m_characters(characters) {}
    // Number of the track announced last, 0 before the first. main raises it while building each
    // signal, so a GetAll answered in mid-flood describes that same track.
    int tracks = 0;

    QString introspect(const QString&) const override { return {}; }
    // Picks the answer by member name alone. Returning false tells Qt that the call was not
    // handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QVariant answer;
        if (message.member() == QStringLiteral("GetAll")) {
            QVariantMap properties;
            // value(0) of an empty argument list is an invalid QVariant, which reads as an empty
            // string and so takes the other branch.
            if (message.arguments().value(0).toString() == playerInterface)
                properties = {{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")},
                              {QStringLiteral("Metadata"), track(tracks, m_characters)},
                              {QStringLiteral("Rate"), 1.0},
                              {QStringLiteral("Position"), qlonglong(0)}};
            else
                properties = {{QStringLiteral("DesktopEntry"), QStringLiteral("flood")}};
            answer = QVariant::fromValue(properties);
        } else if (message.member() == QStringLiteral("Get")) {
            // Whatever property is asked for, the answer is 0. Get returns a D-Bus variant, hence
            // the QDBusVariant around the number.
            answer = QVariant::fromValue(QDBusVariant(qlonglong(0)));
        } else {
            return false;
        }
        QDBusConnection(connection).send(message.createReply(answer));
        return true;
    }

private:
    int m_characters;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 30;
    const int characters = argc > 2 ? std::atoi(argv[2]) : 8 * 1024 * 1024;
    const int holdMs = argc > 3 ? std::atoi(argv[3]) : 20000;
    QDBusConnection bus = QDBusConnection::sessionBus();
    Player player(characters);
    // The object goes up before the name, so whoever sees the name appear can already call it.
    if (!bus.registerVirtualObject(objectPath, &player) ||
        !bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.flood"))) {
        std::fprintf(stderr, "velmora_mpris_flood: no session bus\n");
        return 1;
    }
    QTimer next;
    // One track per timeout, so the event loop can serve calls to the player in between. With a
    // count of 30, timeouts 1 to 30 send tracks 1 to 30 and the 31st stops the timer and starts
    // the hold.
    QObject::connect(&next, &QTimer::timeout, [&] {
        if (player.tracks == count) {
            next.stop();
            QTimer::singleShot(holdMs, &app, &QCoreApplication::quit);
            return;
        }
        QDBusMessage changed = QDBusMessage::createSignal(
            objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        changed << playerInterface
                << QVariantMap{{QStringLiteral("Metadata"), track(++player.tracks, characters)}}
                << QStringList();
        bus.send(changed);
    });
    // The stream reads the player first.
    QTimer::singleShot(1000, [&] { next.start(0); });
    return app.exec();
}
