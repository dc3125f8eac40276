// Follows the media players on the session bus and picks the active one: the player
// that plays (the one that started last, when several do), else the one seen most
// recently (the last to start playing or to appear).
#pragma once

#include "MprisPlayer.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QTimer>

namespace velmora::adapter {

// Hands the memory freed so far back to the system, where the allocator keeps it.
void releaseFreedMemory();

class PlayerTracker final : public QObject {
    Q_OBJECT
public:
    // Each player counts as read `firstReadingWaitMs` after it appears at the latest.
    PlayerTracker(const QDBusConnection& bus, ArtworkReading artwork,
                  int firstReadingWaitMs = callTimeoutMs, QObject* parent = nullptr);
    ~PlayerTracker() override;

    // Lists the players on the bus and follows them from then on.
    void start();
    // True once the players have been listed and each has been read once.
    bool isReady() const;
    // The active player, or none.
    MprisPlayer* active() const;
    // A player that active() picks over the others whenever it is as good a choice
    // (playing when some player plays); for commands, which have seen no history.
    void setPreferred(const QString& service) { m_preferred = service; }

Q_SIGNALS:
    void changed();
    // Emitted once, when the tracker becomes ready (also when listing fails).
    void ready();
    // The connection to the bus has ended (the bus daemon went away): every player went
    // with it, and nothing more will come on this connection.
    void busLost();

private Q_SLOTS:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void onDisconnected();

private:
    struct Entry {
        MprisPlayer* player = nullptr;
        quint64 seen = 0; // when it appeared or last started playing
        bool wasPlaying = false;
    };

    void add(const QString& service);
    void remove(const QString& service);
    void playerChanged(const QString& service);
    void checkReady();

    QDBusConnection m_bus;
    ArtworkReading m_artwork;
    int m_firstReadingWaitMs;
    WebArtwork m_web; // shared by the players
    QHash<QString, Entry> m_players;
    quint64 m_clock = 0;
    QString m_preferred;
    QTimer m_release; // hands freed memory back, a moment after a player's change
    bool m_listed = false;
    bool m_announcedReady = false;
};

} // namespace velmora::adapter
