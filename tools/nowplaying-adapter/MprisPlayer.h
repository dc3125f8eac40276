// One media player on the session bus, as the MPRIS interface shows it. Its properties
// are read once and then followed through PropertiesChanged and Seeked, which the bus
// delivers only from the current owner of the player's name.
#pragma once

#include "PlayerPayload.h"
#include "WebArtwork.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

namespace velmora::adapter {

// Where a player's artwork is read from: nowhere, local files only (a single reading,
// which cannot wait for the network), or local files and web addresses (the stream).
enum class ArtworkReading { none, localFiles, localFilesAndWeb };

class MprisPlayer final : public QObject {
    Q_OBJECT
public:
    // `web` fetches the web addresses when `artwork` asks for them.
    MprisPlayer(const QDBusConnection& bus, const QString& service, ArtworkReading artwork,
                WebArtwork* web, QObject* parent = nullptr);

    const PlayerState& state() const { return m_state; }
    QString service() const { return QString::fromStdString(m_state.service); }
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
    ArtworkReading m_artwork;
    WebArtwork* m_web;
    QString m_artworkUrl;
    std::unique_ptr<WebArtwork::Fetch> m_artworkFetch; // for m_artworkUrl
    int m_initialReads = 2;                            // the root and the player interface
};

} // namespace velmora::adapter
