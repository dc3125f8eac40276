// One media player on the session bus, as the MPRIS interface shows it. Its properties
// are read once and then followed through PropertiesChanged and Seeked, which the bus
// delivers only from the current owner of the player's name.
#pragma once

#include "PlayerPayload.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace velmora::adapter {

class MprisPlayer final : public QObject {
    Q_OBJECT
public:
    MprisPlayer(const QDBusConnection& bus, const QString& service, bool readsArtwork,
                QObject* parent = nullptr);

    const PlayerState& state() const { return m_state; }
    // True once the first reading of its properties has been answered (or has failed).
    bool isReady() const { return m_initialReads == 0; }

    // Calls a method of the player interface; `done` gets whether the player accepted it.
    void call(const QString& method, const QVariantList& arguments, std::function<void(bool)> done);
    void setShuffle(bool on, std::function<void(bool)> done);

Q_SIGNALS:
    void changed();
    void ready();

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onSeeked(qlonglong position);

private:
    void readAll(const QString& interface, bool initial);
    void readPosition();
    void takePlayerProperties(const QVariantMap& properties);
    void readArtworkIfNeeded();
    void finishInitialRead();

    QDBusConnection m_bus;
    PlayerState m_state;
    bool m_readsArtwork;
    QString m_artworkUrl;
    int m_initialReads = 2; // the root and the player interface
};

} // namespace velmora::adapter
