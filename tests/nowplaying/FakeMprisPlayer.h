// A media player on a test bus that speaks the MPRIS interface
// (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player): it answers property reads,
// announces its changes with PropertiesChanged and Seeked, and carries out the methods
// it receives, which it also records.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace velmora::test {

class FakeMprisPlayer;

class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
public:
    explicit MprisRootAdaptor(FakeMprisPlayer* player);
    QString identity() const;
    QString desktopEntry() const;

private:
    FakeMprisPlayer* m_player;
};

class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
public:
    explicit MprisPlayerAdaptor(FakeMprisPlayer* player);
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong position() const;
    double rate() const;
    bool shuffle() const;
    void setShuffle(bool on);

public Q_SLOTS:
    void Play();
    void Pause();
    void PlayPause();
    void Next();
    void Previous();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& track, qlonglong position);

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    FakeMprisPlayer* m_player;
};

// The player interface of a player that does not tell its position: no "Position"
// property (reading it fails), no methods.
class MprisPositionlessAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ rate)
public:
    explicit MprisPositionlessAdaptor(FakeMprisPlayer* player);
    QString playbackStatus() const;
    QVariantMap metadata() const;
    double rate() const;

private:
    FakeMprisPlayer* m_player;
};

class FakeMprisPlayer final : public QObject {
    Q_OBJECT
public:
    enum class Position { told, refused };

    // Registers org.mpris.MediaPlayer2.<name> on `bus`.
    FakeMprisPlayer(QDBusConnection bus, const QString& name, Position position = Position::told);
    ~FakeMprisPlayer() override;

    // Sets a track: title, artists, album, length and artwork URL, with track id
    // /org/example/track/<n>.
    void setTrack(const QString& title, const QStringList& artists, const QString& album,
                  qlonglong lengthMicros, const QString& artUrl = {});
    void setStatus(const QString& status);
    void setPosition(qlonglong micros); // a jump: announced with Seeked

    QString status = QStringLiteral("Stopped");
    QVariantMap trackMetadata;
    qlonglong positionMicros = 0;
    bool shuffleOn = false;
    QString desktopEntry;
    // The methods received, such as "PlayPause" or "SetPosition /org/example/track/1 5".
    QStringList calls;

private:
    friend class MprisPlayerAdaptor;
    void announce(const QVariantMap& changed);

    QDBusConnection m_bus;
    QString m_service;
    MprisPlayerAdaptor* m_player = nullptr; // none for a player that refuses its position
    int m_tracks = 0;
};

// A player that takes its time over every reading of all its properties, as one that
// writes out a track of megabytes does; it answers `GetAll` `answerDelayMs` after the
// question (never, when negative), refuses the first `refusals` of them, and announces
// nothing by itself. A `Get` is answered at once.
class SlowMprisPlayer final : public QDBusVirtualObject {
    Q_OBJECT
public:
    // Registers org.mpris.MediaPlayer2.<name> on `bus`.
    SlowMprisPlayer(QDBusConnection bus, const QString& name, int answerDelayMs);
    ~SlowMprisPlayer() override;

    QString status = QStringLiteral("Stopped");
    QVariantMap trackMetadata;
    QString desktopEntry;
    int refusals = 0;
    // The readings of all properties asked for, and the most that waited at once for
    // their answer.
    int readings = 0;
    int mostWaiting = 0;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QVariantMap properties(const QString& interface) const;

    QDBusConnection m_bus;
    QString m_service;
    int m_answerDelayMs;
    int m_waiting = 0;
};

} // namespace velmora::test
