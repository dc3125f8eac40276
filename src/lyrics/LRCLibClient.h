// Finds lyrics for one track at the LRCLIB web service: exact lookups first, then
// searches with a cleaned-up title and artist, and the best of the records returned.
#pragma once

#include "lyrics/Lyrics.h"

#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

class Scheduler;

class LRCLibClient {
public:
    struct Query {
        QString title;
        QString artist;      // as reported; may name several artists
        QString album;       // empty when the player reports none
        double duration = 0; // seconds; not above 0 (or NaN) when unknown
    };

    // Query items in the order they are sent.
    using QueryItems = std::vector<std::pair<QString, QString>>;

    struct Get {
        QueryItems items;
        bool operator==(const Get&) const = default;
    };
    struct Search {
        QueryItems items;
        // Only records by this artist count, when given.
        std::optional<QString> matchingArtist;
        bool operator==(const Search&) const = default;
    };
    using Attempt = std::variant<Get, Search>;

    // One record of the service. A missing or null key is absent.
    struct Record {
        std::optional<QString> trackName;
        std::optional<QString> artistName;
        std::optional<QString> albumName;
        std::optional<double> duration;
        std::optional<bool> instrumental;
        std::optional<QString> plainLyrics;
        std::optional<QString> syncedLyrics;

        // Instrumental, else parsable synced lyrics, else plain lyrics.
        std::optional<Lyrics> lyrics() const;
        bool operator==(const Record&) const = default;
    };

    struct Error {
        enum class Kind {
            badResponse, // `status`: an HTTP status other than 200 and 404
            network,     // `status`: the network layer's error number
            timedOut,    // no byte for `timeout`
            decoding,    // a body that is no record (or list of records), or too large
            cancelled,
        };
        Kind kind;
        int status = 0;
        bool operator==(const Error&) const = default;
    };

    using Result = std::expected<std::optional<Lyrics>, Error>;
    using Completion = std::function<void(Result)>;

    // A running lookup. Cancelling ends it: the request under way is aborted and the
    // completion gets a cancellation error, or the lyrics found so far.
    class Lookup {
    public:
        virtual ~Lookup() = default;
        virtual void cancel() = 0;
    };

    static inline const QUrl defaultOrigin{QStringLiteral("https://lrclib.net")};
    static constexpr std::chrono::seconds timeout{10};
    static constexpr std::array<std::chrono::seconds, 2> retryDelays{std::chrono::seconds(1),
                                                                     std::chrono::seconds(3)};
    // Answers longer than this are not lyrics.
    static constexpr qint64 maximumBodySize = 4 * 1024 * 1024;
    static QByteArray userAgent();

    // `origin`: scheme, host and port of the service, which serves "/api/get" and
    // "/api/search". Back-off waits run on `scheduler`.
    explicit LRCLibClient(QUrl origin, Scheduler& scheduler);

    // Looks the track up; `done` runs on the main thread, never before this returns.
    std::shared_ptr<Lookup> lyrics(const Query& query, Completion done) const;

    static std::vector<Attempt> attempts(const Query& query);
    static QString cleanTitle(const QString& title);
    static QString primaryArtist(const QString& artist);
    static std::optional<Record> best(const std::vector<Record>& records, const Query& query,
                                      const std::optional<QString>& matchingArtist);

    // The body of a "get" answer, and of a "search" answer.
    static std::optional<Record> decodeRecord(const QByteArray& body);
    static std::optional<std::vector<Record>> decodeRecords(const QByteArray& body);

private:
    QUrl m_origin;
    Scheduler* m_scheduler;
};

} // namespace velmora
