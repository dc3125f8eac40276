// One media player on the session bus, as the MPRIS interface shows it. Its properties
// are read once and then followed through PropertiesChanged and Seeked, which the bus
// delivers only from the current owner of the player's name. A reading that fails or
// is not answered in time is asked again after a pause that grows, one question at a
// time, until the player answers.
#pragma once

#include "PlayerPayload.h"
#include "WebArtwork.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace velmora::adapter {

// Where a player's artwork is read from: nowhere, local files only (a single reading,
// which cannot wait for the network), or local files and web addresses (the stream).
enum class ArtworkReading { none, localFiles, localFilesAndWeb };

class MprisPlayer final : public QObject {
    Q_OBJECT
public:
    // `web` fetches the web addresses when `artwork` asks for them. The player counts as
    // read `firstReadingWaitMs` after it is created at the latest, with what is known of
    // it by then.
    MprisPlayer(const QDBusConnection& bus, const QString& service, ArtworkReading artwork,
                WebArtwork* web, int firstReadingWaitMs, QObject* parent = nullptr);

    const PlayerState& state() const { return m_state; }
    QString service() const { return QString::fromStdString(m_state.service); }
    // True once the first readings of its properties have been answered or have failed,
    // or the first reading's wait is over.
    bool isReady() const { return m_ready; }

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
    // The reading of all properties of one interface.
    struct Reading {
        explicit Reading(const QString& name)
            : interface(name) {}
        const QString interface;
        bool asked = false;    // a question waits for its answer
        bool again = false;    // asked again once that answer is in
        bool finished = false; // the first question has been answered or has failed
        int failures = 0;      // in a row
        QTimer retry;
    };

    void readAll(Reading& reading);
    void readAllFinished(Reading& reading, const QDBusMessage& reply);
    void readPosition();
    void takePlayerProperties(const QVariantMap& properties);
    void readArtworkIfNeeded();
    void checkReady();

    QDBusConnection m_bus;
    PlayerState m_state;
    ArtworkReading m_artwork;
    WebArtwork* m_web;
    QString m_artworkUrl;
    std::unique_ptr<WebArtwork::Fetch> m_artworkFetch; // for m_artworkUrl
    Reading m_root;
    Reading m_player;
    QTimer m_firstReadingWait;
    bool m_ready = false;
};

} // namespace velmora::adapter
