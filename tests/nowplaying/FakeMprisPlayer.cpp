/*
 * Puts two kinds of media player on a bus under the same object path. One keeps its state in plain
 * fields that small adaptors expose as D-Bus properties; incoming calls are recorded, change those
 * fields where they have an effect, and lead to a signal. A test may also set the fields directly,
 * which changes what a reader sees without a signal. The other kind has no adaptors: it receives
 * the raw messages and builds its replies by hand, so it can delay, refuse or withhold them. Both
 * take their bus name when constructed and give it up when destroyed.
 */
#include "nowplaying/FakeMprisPlayer.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QTimer>

namespace velmora::test {

namespace {
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

MprisRootAdaptor::MprisRootAdaptor(FakeMprisPlayer* player)
    : QDBusAbstractAdaptor(player)
    , m_player(player) {}
QString MprisRootAdaptor::identity() const {
    return QStringLiteral("Fake Player");
}
QString MprisRootAdaptor::desktopEntry() const {
    return m_player->desktopEntry;
}

MprisPlayerAdaptor::MprisPlayerAdaptor(FakeMprisPlayer* player)
    : QDBusAbstractAdaptor(player)
    , m_player(player) {}
QString MprisPlayerAdaptor::playbackStatus() const {
    return m_player->status;
}
QVariantMap MprisPlayerAdaptor::metadata() const {
    return m_player->trackMetadata;
}
qlonglong MprisPlayerAdaptor::position() const {
    return m_player->positionMicros;
}
double MprisPlayerAdaptor::rate() const {
    return 1.0;
}
bool MprisPlayerAdaptor::shuffle() const {
    return m_player->shuffleOn;
}

// Reached by a property write over the bus, not by a method call. The flag is recorded as a
// number, so switching shuffle off adds "Shuffle 0" to the calls.
void MprisPlayerAdaptor::setShuffle(bool on) {
    m_player->calls << QStringLiteral("Shuffle %1").arg(on);
    m_player->shuffleOn = on;
    m_player->announce({{QStringLiteral("Shuffle"), on}});
}

void MprisPlayerAdaptor::Play() {
    m_player->calls << QStringLiteral("Play");
    m_player->setStatus(QStringLiteral("Playing"));
}
void MprisPlayerAdaptor::Pause() {
    m_player->calls << QStringLiteral("Pause");
    m_player->setStatus(QStringLiteral("Paused"));
}
// Anything but "Playing" turns into "Playing", so a stopped player starts as a paused one does.
void MprisPlayerAdaptor::PlayPause() {
    m_player->calls << QStringLiteral("PlayPause");
    m_player->setStatus(m_player->status == QStringLiteral("Playing") ? QStringLiteral("Paused")
                                                                      : QStringLiteral("Playing"));
}
// Recorded only: the track and its position stay as they are, so a test that wants a new track
// calls setTrack itself.
void MprisPlayerAdaptor::Next() {
    m_player->calls << QStringLiteral("Next");
}
void MprisPlayerAdaptor::Previous() {
    m_player->calls << QStringLiteral("Previous");
}
// The offset is relative and may be negative: from 30000000, an offset of -5000000 leads to
// 25000000. The result is not held within 0 and the track length.
void MprisPlayerAdaptor::Seek(qlonglong offset) {
    m_player->calls << QStringLiteral("Seek %1").arg(offset);
    m_player->setPosition(m_player->positionMicros + offset);
}
// The track id is recorded but not compared with the current track, so the jump happens for an id
// that is out of date as well.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& track, qlonglong position) {
    m_player->calls << QStringLiteral("SetPosition %1 %2").arg(track.path()).arg(position);
    m_player->setPosition(position);
}

MprisPositionlessAdaptor::MprisPositionlessAdaptor(FakeMprisPlayer* player)
    : QDBusAbstractAdaptor(player)
    , m_player(player) {}
QString MprisPositionlessAdaptor::playbackStatus() const {
    return m_player->status;
}
QVariantMap MprisPositionlessAdaptor::metadata() const {
    return m_player->trackMetadata;
}
double MprisPositionlessAdaptor::rate() const {
    return 1.0;
}

FakeMprisPlayer::FakeMprisPlayer(QDBusConnection bus, const QString& name, Position position)
    : m_bus(std::move(bus))
    , m_service(QStringLiteral("org.mpris.MediaPlayer2.") + name) {
    // The adaptors are children of this object, which deletes them, so no pointer is needed for
    // that. m_player is kept only to emit Seeked, and it stays null for a player without a
    // position.
    new MprisRootAdaptor(this);
    if (position == Position::told)
        m_player = new MprisPlayerAdaptor(this);
    else
        new MprisPositionlessAdaptor(this);
    // The object goes up before the name, so a client that reacts to the name appearing finds the
    // object already there.
    m_bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    m_bus.registerService(m_service);
}

FakeMprisPlayer::~FakeMprisPlayer() {
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(objectPath);
}

// The track number rises with each call, so setting the same title twice still gives two ids, the
// first being /org/example/track/1. The position returns to 0 without a Seeked signal; a test that
// wants another start position must set it after this call. An empty artwork URL leaves the key
// out of the metadata altogether.
void FakeMprisPlayer::setTrack(const QString& title, const QStringList& artists,
                               const QString& album, qlonglong lengthMicros,
                               const QString& artUrl) {
    trackMetadata = {
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(
             QDBusObjectPath(QStringLiteral("/org/example/track/%1").arg(++m_tracks)))},
        {QStringLiteral("mpris:length"), lengthMicros},
        {QStringLiteral("xesam:title"), title},
        {QStringLiteral("xesam:artist"), artists},
        {QStringLiteral("xesam:album"), album},
    };
    if (!artUrl.isEmpty()) trackMetadata.insert(QStringLiteral("mpris:artUrl"), artUrl);
    positionMicros = 0;
    announce({{QStringLiteral("Metadata"), trackMetadata}});
}

void FakeMprisPlayer::setStatus(const QString& newStatus) {
    status = newStatus;
    announce({{QStringLiteral("PlaybackStatus"), status}});
}

void FakeMprisPlayer::setPosition(qlonglong micros) {
    positionMicros = micros;
    if (m_player) Q_EMIT m_player->Seeked(micros);
}

// Qt's adaptors do not send PropertiesChanged when a property changes, so the signal is built by
// hand. Its arguments are the interface whose properties changed, the new values, and the names of
// properties that changed without a value, of which there are none here.
void FakeMprisPlayer::announce(const QVariantMap& changed) {
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << playerInterface << changed << QStringList();
    m_bus.send(signal);
}

SlowMprisPlayer::SlowMprisPlayer(QDBusConnection bus, const QString& name, int answerDelayMs)
    : m_bus(std::move(bus))
    , m_service(QStringLiteral("org.mpris.MediaPlayer2.") + name)
    , m_answerDelayMs(answerDelayMs) {
    // As a virtual object, this one gets each message for the path in handleMessage, where it can
    // choose when to reply.
    m_bus.registerVirtualObject(objectPath, this);
    m_bus.registerService(m_service);
}

SlowMprisPlayer::~SlowMprisPlayer() {
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(objectPath);
}

QString SlowMprisPlayer::introspect(const QString&) const {
    return {};
}

// An unknown interface gives an empty map: Get then finds no value and replies with an error,
// while GetAll sends the empty map.
QVariantMap SlowMprisPlayer::properties(const QString& interface) const {
    if (interface == rootInterface)
        return {{QStringLiteral("Identity"), QStringLiteral("Slow Player")},
                {QStringLiteral("DesktopEntry"), desktopEntry}};
    if (interface == playerInterface)
        return {{QStringLiteral("PlaybackStatus"), status},
                {QStringLiteral("Metadata"), trackMetadata},
                {QStringLiteral("Position"), qlonglong(0)},
                {QStringLiteral("Rate"), 1.0}};
    return {};
}

// Returning true tells Qt that the message is dealt with, even if no reply has been sent yet;
// false leaves it to Qt to answer. For both Get and GetAll the first argument is the interface
// asked about.
bool SlowMprisPlayer::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    const QString interface = message.arguments().value(0).toString();
    if (message.interface() == propertiesInterface && message.member() == QStringLiteral("Get")) {
        const QVariant value = properties(interface).value(message.arguments().value(1).toString());
        m_bus.send(value.isValid()
                       ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                       : message.createErrorReply(QDBusError::InvalidArgs, "no such property"));
        return true;
    }
    if (message.interface() != propertiesInterface || message.member() != QStringLiteral("GetAll"))
        return false;
    ++readings;
    // Counts this reading as waiting before the maximum is taken: a second question that arrives
    // while the first is unanswered makes it 2. With a negative delay the count does not go down
    // again.
    mostWaiting = std::max(mostWaiting, ++m_waiting);
    if (m_answerDelayMs < 0) return true;
    // With this object as the context, the timer is dropped if the player is destroyed first. The
    // properties are read when the answer is sent, so a change made during the delay shows up in
    // it, and refusals are used up in the order of the answers.
    QTimer::singleShot(m_answerDelayMs, this, [this, message, interface] {
        --m_waiting;
        if (refusals > 0) {
            --refusals;
            m_bus.send(message.createErrorReply(QDBusError::Failed, "not now"));
            return;
        }
        m_bus.send(message.createReply(QVariant::fromValue(properties(interface))));
    });
    return true;
}

} // namespace velmora::test
