// The outcome of each lyrics lookup on disk, one small JSON file per track: lyrics that
// were found stay valid for good, the service's "none" for three days. The file work
// runs on the cache's own serial queue; answers come back on the main thread.
#pragma once

#include "lyrics/Lyrics.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace velmora {

class SerialQueue;

class LyricsCache {
public:
    // The entry holds lyrics.
    struct Found {
        Lyrics lyrics;
        bool operator==(const Found&) const = default;
    };
    // The service had no lyrics, less than `unavailableLifetime` ago.
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    using Hit = std::variant<Found, Unavailable>;

    static constexpr double unavailableLifetime = 259200; // seconds: three days
    // Twice the largest answer the service client accepts; a larger entry reads as damaged.
    static constexpr qint64 maximumEntrySize = 8 * 1024 * 1024;

    // No directory: every lookup misses and nothing is written. The folder need not
    // exist yet.
    explicit LyricsCache(std::optional<QString> directory);
    ~LyricsCache();
    LyricsCache(const LyricsCache&) = delete;
    LyricsCache& operator=(const LyricsCache&) = delete;

    // "Velmora/Lyrics" in the user's cache folder; none when there is no cache folder.
    static std::optional<QString> defaultDirectory();
    // 64 lower-case hexadecimal digits: SHA-256 of the NFC, lower-cased title, artist
    // and album joined by U+001F.
    static QString key(const QString& title, const QString& artist, const QString& album);

    const std::optional<QString>& directory() const { return m_directory; }

    // The usable entry for `key` at `now`, or none: `done` runs on the main thread.
    void hit(const QString& key, const QDateTime& now,
             std::function<void(std::optional<Hit>)> done);
    // Records `lyrics` (none: the service has none) for `key`, saved at `now`; failures
    // write nothing. `done`, when given, runs on the main thread afterwards.
    void store(const std::optional<Lyrics>& lyrics, const QString& key, const QDateTime& now,
               std::function<void()> done = {});

    // The file work itself, on the calling thread.
    static std::optional<Hit> read(const QString& directory, const QString& key,
                                   const QDateTime& now);
    static void write(const QString& directory, const QString& key,
                      const std::optional<Lyrics>& lyrics, const QDateTime& now);

private:
    std::optional<QString> m_directory;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace velmora
