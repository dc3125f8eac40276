/*
 * Follows one player on the bus and keeps its state up to date. Two readings, of the root and of
 * the player interface, give the first state; signals change it after that, and a player signal
 * that names properties without their values leads to a new reading. ready() comes once, when both
 * readings have ended or the first wait is over, while changed() may come without any difference
 * in the state. Answers arrive through the event loop, so no method here waits for the player.
 */
#include "MprisPlayer.h"

#include "BusCall.h"

#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace velmora::adapter {

namespace {

// Artwork files beyond this are not sent: the app decodes what it gets.
constexpr qint64 largestArtwork = 16 * 1024 * 1024;

// The pause before a failed reading is asked again: 1 s, doubled after each failure in a
// row, at most 30 s.
int retryPauseMs(int failures) {
    // `failures` must be at least 1, or the shift would be negative. Failures 1 to 6 give 1000,
    // 2000, 4000, 8000, 16000 and 30000, the last cut from 32000; the inner limit keeps a long row
    // of failures from overflowing.
    return std::min(1000 << std::min(failures - 1, 5), 30000);
}

// Base64 of the artwork file at a local "mpris:artUrl"; empty for anything else.
QString readLocalArtwork(const QString& artUrl) {
    const QUrl url(artUrl);
    if (!url.isLocalFile()) return {};
    const QFileInfo info(url.toLocalFile());
    // isFile() keeps out folders, pipes and devices. The limit is applied again to the read below,
    // as the file may have grown in between.
    if (!info.isFile() || info.size() > largestArtwork) return {};
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.read(largestArtwork).toBase64());
}

} // namespace

MprisPlayer::MprisPlayer(const QDBusConnection& bus, const QString& service, ArtworkReading artwork,
                         WebArtwork* web, int firstReadingWaitMs, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_artwork(artwork)
    , m_web(web)
    , m_root(rootInterface)
    , m_player(playerInterface) {
    m_state.service = service.toStdString();
    // The signals are connected before the first readings are asked for, so that a change made
    // while those are on their way is not lost.
    m_bus.connect(service, mprisPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                  this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.connect(service, mprisPath, playerInterface, QStringLiteral("Seeked"), this,
                  SLOT(onSeeked(qlonglong)));
    for (Reading* reading : {&m_root, &m_player}) {
        reading->retry.setSingleShot(true);
        connect(&reading->retry, &QTimer::timeout, this, [this, reading] { readAll(*reading); });
    }
    m_firstReadingWait.setSingleShot(true);
    m_firstReadingWait.setInterval(firstReadingWaitMs);
    connect(&m_firstReadingWait, &QTimer::timeout, this, &MprisPlayer::checkReady);
    m_firstReadingWait.start();
    readAll(m_root);
    readAll(m_player);
}

void MprisPlayer::readAll(Reading& reading) {
    // At most one reading of an interface is on its way. A request made meanwhile is remembered
    // and sent once that answer is in, since the answer may be older than the request.
    if (reading.asked) {
        reading.again = true;
        return;
    }
    reading.asked = true;
    reading.retry.stop();
    callAsync(
        m_bus, propertiesCall(service(), QStringLiteral("GetAll"), {reading.interface}), this,
        [this, &reading](const QDBusMessage& reply) { readAllFinished(reading, reply); },
        propertiesReadingTimeoutMs);
}

void MprisPlayer::readAllFinished(Reading& reading, const QDBusMessage& reply) {
    reading.asked = false;
    const bool answered =
        reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    if (answered) {
        reading.failures = 0;
        const QVariantMap properties = toVariantMap(reply.arguments().first());
        if (&reading == &m_root)
            m_state.desktopEntry =
                textOf(busValue(properties.value(QStringLiteral("DesktopEntry"))));
        else
            takePlayerProperties(properties);
    } else {
        ++reading.failures;
    }
    // A remembered request goes out at once, even after a failure; the pause is for a failure with
    // no request waiting.
    if (std::exchange(reading.again, false))
        readAll(reading);
    else if (!answered)
        reading.retry.start(retryPauseMs(reading.failures));
    // Set after a failure too, so that a player that answers with errors still becomes ready.
    reading.finished = true;
    checkReady();
    Q_EMIT changed();
}

void MprisPlayer::checkReady() {
    if (m_ready) return;
    // A single-shot timer is no longer active when its timeout arrives, so the call it makes gets
    // past this line even with readings outstanding.
    if (m_firstReadingWait.isActive() && !(m_root.finished && m_player.finished)) return;
    m_ready = true;
    m_firstReadingWait.stop();
    Q_EMIT ready();
}

void MprisPlayer::takePlayerProperties(const QVariantMap& properties) {
    const PlayerProperties taken = playerProperties(properties);
    const bool readAgain = m_state.takePlayerProperties(taken, epochMicrosNow());
    // m_state has taken the metadata by now; readArtworkIfNeeded reads the address from there.
    if (taken.metadata) readArtworkIfNeeded();
    if (readAgain) readPosition();
}

void MprisPlayer::readPosition() {
    callAsync(m_bus,
              propertiesCall(service(), QStringLiteral("Get"),
                             {playerInterface, QStringLiteral("Position")}),
              this, [this](const QDBusMessage& reply) {
                  // A player that refuses the position no longer has a known one.
                  QVariant value;
                  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                      value = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
                  m_state.setPosition(busValue(value), epochMicrosNow());
                  Q_EMIT changed();
              });
}

void MprisPlayer::readArtworkIfNeeded() {
    if (m_artwork == ArtworkReading::none) return;
    const QString url = QString::fromStdString(textOf(m_state.metadata.artUrl));
    if (url == m_artworkUrl) return;
    m_artworkUrl = url;
    // A new address drops the fetch of the one before, whatever it would have brought.
    m_artworkFetch.reset();
    // This also clears the image of the track before: a web address, or none, gives an empty text.
    m_state.artworkData = readLocalArtwork(url).toStdString();
    if (m_artwork != ArtworkReading::localFilesAndWeb || !m_web) return;
    // The track is reported at once without artwork; the image follows on its own.
    m_artworkFetch = m_web->fetch(url, [this, url](std::optional<QByteArray> bytes) {
        if (!bytes || url != m_artworkUrl) return;
        m_state.artworkData = bytes->toBase64().toStdString();
        Q_EMIT changed();
    });
}

void MprisPlayer::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                      const QStringList& invalidated) {
    if (interface == rootInterface) {
        if (changed.contains(QStringLiteral("DesktopEntry")))
            m_state.desktopEntry = textOf(busValue(changed.value(QStringLiteral("DesktopEntry"))));
        // `this->` picks the signal, which the parameter of the same name hides.
        Q_EMIT this->changed();
        return;
    }
    if (interface != playerInterface) return;
    takePlayerProperties(changed);
    if (!invalidated.isEmpty()) readAll(m_player);
    Q_EMIT this->changed();
}

void MprisPlayer::onSeeked(qlonglong position) {
    m_state.setPosition(BusValue::ofSigned(position), epochMicrosNow());
    Q_EMIT changed();
}

void MprisPlayer::call(const QString& method, const QVariantList& arguments,
                       std::function<void(bool)> done) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service(), mprisPath, playerInterface, method);
    message.setArguments(arguments);
    callAsync(m_bus, message, this, [done](const QDBusMessage& reply) {
        done(reply.type() == QDBusMessage::ReplyMessage);
    });
}

void MprisPlayer::setShuffle(bool on, std::function<void(bool)> done) {
    // "Set" expects its value as a variant, and the QDBusVariant makes the boolean travel as one.
    // m_state is left alone here; the new value comes in with the player's own signal.
    const QDBusMessage message = propertiesCall(
        service(), QStringLiteral("Set"),
        {playerInterface, QStringLiteral("Shuffle"), QVariant::fromValue(QDBusVariant(on))});
    callAsync(m_bus, message, this, [done](const QDBusMessage& reply) {
        done(reply.type() == QDBusMessage::ReplyMessage);
    });
}

} // namespace velmora::adapter
