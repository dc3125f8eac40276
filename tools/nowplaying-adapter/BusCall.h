// Asynchronous calls on the bus, so that a player that hangs never stalls the adapter.
#pragma once

#include "PlayerPayload.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <functional>

namespace velmora::adapter {

// Sends `message` and calls `done` with the reply (an error reply on failure or when no
// answer came within `timeoutMs`) while `context` exists.
void callAsync(const QDBusConnection& bus, const QDBusMessage& message, QObject* context,
               std::function<void(const QDBusMessage& reply)> done, int timeoutMs = callTimeoutMs);

// A property call: org.freedesktop.DBus.Properties.<method> on the player's object.
QDBusMessage propertiesCall(const QString& service, const QString& method,
                            const QVariantList& arguments);

// A map from a bus reply, whether it came demarshalled already or as a raw argument.
QVariantMap toVariantMap(const QVariant& value);

// A value from a bus reply (unwrapped from its variants), for the payload's rules.
BusValue busValue(const QVariant& value);
// The entries of a track's "Metadata" map that the adapter reads.
TrackMetadata trackMetadata(const QVariant& value);
// The player interface's properties in a reading or a PropertiesChanged.
PlayerProperties playerProperties(const QVariantMap& properties);

inline const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace velmora::adapter
