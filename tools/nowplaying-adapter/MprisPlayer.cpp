#include "MprisPlayer.h"

#include "BusCall.h"

#include <QDBusVariant>

namespace velmora::adapter {

MprisPlayer::MprisPlayer(const QDBusConnection& bus, const QString& service, ArtworkReading artwork,
                         WebArtwork* web, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_artwork(artwork)
    , m_web(web) {
    m_state.service = service;
    m_bus.connect(service, mprisPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                  this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.connect(service, mprisPath, playerInterface, QStringLiteral("Seeked"), this,
                  SLOT(onSeeked(qlonglong)));
    readAll(rootInterface, true);
    readAll(playerInterface, true);
}

void MprisPlayer::readAll(const QString& interface, bool initial) {
    callAsync(m_bus, propertiesCall(m_state.service, QStringLiteral("GetAll"), {interface}), this,
              [this, interface, initial](const QDBusMessage& reply) {
                  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                      const QVariantMap properties = toVariantMap(reply.arguments().first());
                      if (interface == rootInterface)
                          m_state.desktopEntry =
                              properties.value(QStringLiteral("DesktopEntry")).toString();
                      else
                          takePlayerProperties(properties);
                  }
                  if (initial) finishInitialRead();
                  Q_EMIT changed();
              });
}

void MprisPlayer::finishInitialRead() {
    if (--m_initialReads == 0) Q_EMIT ready();
}

void MprisPlayer::takePlayerProperties(const QVariantMap& properties) {
    const qint64 now = epochMicrosNow();
    const std::optional<qint64> reached = m_state.currentPositionMicros(now);
    bool movesPosition = false;
    if (properties.contains(QStringLiteral("Metadata"))) {
        m_state.metadata = toVariantMap(properties.value(QStringLiteral("Metadata")));
        readArtworkIfNeeded();
        movesPosition = true;
    }
    if (properties.contains(QStringLiteral("PlaybackStatus"))) {
        m_state.playbackStatus = properties.value(QStringLiteral("PlaybackStatus")).toString();
        movesPosition = true;
    }
    if (properties.contains(QStringLiteral("Rate"))) {
        m_state.setRate(properties.value(QStringLiteral("Rate")));
        movesPosition = true;
    }
    if (properties.contains(QStringLiteral("Shuffle")))
        m_state.shuffle = properties.value(QStringLiteral("Shuffle")).toBool();
    if (properties.contains(QStringLiteral("Position"))) {
        m_state.setPosition(properties.value(QStringLiteral("Position")), now);
    } else if (movesPosition) {
        // Players do not announce the position; it is read whenever it may have jumped.
        // Until the reading comes, the change is reported with where the player had got
        // to by now, not with a reading from before it started or stopped playing.
        if (reached) {
            m_state.positionMicros = reached;
            m_state.positionEpochMicros = now;
        }
        readPosition();
    }
}

void MprisPlayer::readPosition() {
    callAsync(m_bus,
              propertiesCall(m_state.service, QStringLiteral("Get"),
                             {playerInterface, QStringLiteral("Position")}),
              this, [this](const QDBusMessage& reply) {
                  // A player that refuses the position no longer has a known one.
                  QVariant value;
                  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                      value = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
                  m_state.setPosition(value, epochMicrosNow());
                  Q_EMIT changed();
              });
}

void MprisPlayer::readArtworkIfNeeded() {
    if (m_artwork == ArtworkReading::none) return;
    const QString url = m_state.metadata.value(QStringLiteral("mpris:artUrl")).toString();
    if (url == m_artworkUrl) return;
    m_artworkUrl = url;
    // A new address drops the fetch of the one before, whatever it would have brought.
    m_artworkFetch.reset();
    m_state.artworkData = readLocalArtwork(url);
    if (m_artwork != ArtworkReading::localFilesAndWeb || !m_web) return;
    // The track is reported at once without artwork; the image follows on its own.
    m_artworkFetch = m_web->fetch(url, [this, url](std::optional<QByteArray> bytes) {
        if (!bytes || url != m_artworkUrl) return;
        m_state.artworkData = QString::fromLatin1(bytes->toBase64());
        Q_EMIT changed();
    });
}

void MprisPlayer::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                      const QStringList& invalidated) {
    if (interface == rootInterface) {
        if (changed.contains(QStringLiteral("DesktopEntry")))
            m_state.desktopEntry = changed.value(QStringLiteral("DesktopEntry")).toString();
        Q_EMIT this->changed();
        return;
    }
    if (interface != playerInterface) return;
    takePlayerProperties(changed);
    if (!invalidated.isEmpty()) readAll(playerInterface, false);
    Q_EMIT this->changed();
}

void MprisPlayer::onSeeked(qlonglong position) {
    m_state.setPosition(position, epochMicrosNow());
    Q_EMIT changed();
}

void MprisPlayer::call(const QString& method, const QVariantList& arguments,
                       std::function<void(bool)> done) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_state.service, mprisPath, playerInterface, method);
    message.setArguments(arguments);
    callAsync(m_bus, message, this, [done](const QDBusMessage& reply) {
        done(reply.type() == QDBusMessage::ReplyMessage);
    });
}

void MprisPlayer::setShuffle(bool on, std::function<void(bool)> done) {
    const QDBusMessage message = propertiesCall(
        m_state.service, QStringLiteral("Set"),
        {playerInterface, QStringLiteral("Shuffle"), QVariant::fromValue(QDBusVariant(on))});
    callAsync(m_bus, message, this, [done](const QDBusMessage& reply) {
        done(reply.type() == QDBusMessage::ReplyMessage);
    });
}

} // namespace velmora::adapter
