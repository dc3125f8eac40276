/*
 * Keeps the outcome of lyrics lookups as JSON files named by a hash of the track. hit() and
 * store() copy the folder and their arguments into a job on the serial queue, where the static
 * read() and write() do the file work, and then post the caller's callback to the main thread. An
 * entry with "lyrics" is good at any age, while one without it records that there were none and
 * expires by its "savedAt".
 */
#include "lyrics/LyricsCache.h"

#include "core/AtomicFile.h"
#include "core/BoundedRead.h"
#include "core/MainThread.h"
#include "core/SerialQueue.h"
#include "lyrics/LyricsLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace velmora {

namespace {

// "savedAt" counts seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& referenceDate() {
    // Built on the first call. C++ makes that initialization thread-safe, which matters because
    // read() and write() run on whichever thread calls them.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

QString path(const QString& directory, const QString& key) {
    return QDir(directory).filePath(key + QStringLiteral(".json"));
}

// Composing first makes "e" followed by U+0301 and the single character "é" give the same key;
// lower-casing then merges spellings that differ only in case.
QString folded(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toLower();
}

} // namespace

LyricsCache::LyricsCache(std::optional<QString> directory)
    : m_directory(std::move(directory))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.tarrow.velmora.lyrics-cache"))) {
    // What writes that were killed halfway left, on the cache's own queue like its writes.
    if (m_directory)
        m_queue->async([directory = *m_directory] { removeInterruptedWritesIn(directory); });
}

LyricsCache::~LyricsCache() = default;

std::optional<QString> LyricsCache::defaultDirectory() {
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (caches.isEmpty()) return std::nullopt;
    return QDir(caches).filePath(QStringLiteral("Velmora/Lyrics"));
}

QString LyricsCache::key(const QString& title, const QString& artist, const QString& album) {
    // The separator keeps the field borders in the hash: title "ab" with artist "c" and title "a"
    // with artist "bc" get different keys.
    const QString joined =
        folded(title) + QChar(0x1F) + folded(artist) + QChar(0x1F) + folded(album);
    return QString::fromLatin1(
        QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void LyricsCache::hit(const QString& key, const QDateTime& now,
                      std::function<void(std::optional<Hit>)> done) {
    // The job holds copies and no `this`, so it does not depend on the cache object's members.
    // Without a directory the callback still runs, with none.
    m_queue->async([directory = m_directory, key, now, done = std::move(done)]() mutable {
        std::optional<Hit> result = directory ? read(*directory, key, now) : std::nullopt;
        postToMain([done = std::move(done), result = std::move(result)] { done(result); });
    });
}

void LyricsCache::store(const std::optional<Lyrics>& lyrics, const QString& key,
                        const QDateTime& now, std::function<void()> done) {
    m_queue->async([directory = m_directory, lyrics, key, now, done = std::move(done)]() mutable {
        if (directory) write(*directory, key, lyrics, now);
        if (done) postToMain(std::move(done));
    });
}

std::optional<LyricsCache::Hit> LyricsCache::read(const QString& directory, const QString& key,
                                                  const QDateTime& now) {
    QFile file;
    // A file that cannot be opened is a plain miss and returns before the warning below.
    if (!openRegularFile(file, path(directory, key))) return std::nullopt;
    const auto bytes = readBounded(file, maximumEntrySize);
    // A failed or oversized read leaves a null document; its object is empty, so the checks below
    // reject it like broken JSON.
    const QJsonDocument document = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
    const QJsonValue savedAt = document.object().value("savedAt");
    const QJsonValue lyrics = document.object().value("lyrics");
    std::optional<Lyrics> decoded;
    // A missing or null "lyrics" is a valid record of "none". Only a value that is present but
    // does not decode makes the entry unreadable.
    if (!lyrics.isUndefined() && !lyrics.isNull()) decoded = Lyrics::fromJson(lyrics);
    const bool readable = document.isObject() && savedAt.isDouble() &&
                          (lyrics.isUndefined() || lyrics.isNull() || decoded);
    if (!readable) {
        // Left where it is: the next store for this track replaces it.
        qCWarning(lcLyrics) << "Unreadable lyrics cache file ignored:"
                            << key + QStringLiteral(".json");
        return std::nullopt;
    }
    if (decoded) return Found{std::move(*decoded)};
    // With "savedAt" 1000, a `now` of 260199 gives an age of 259199 and still answers Unavailable;
    // at 260200 the age reaches 259200 and the lookup misses.
    const double age = double(referenceDate().msecsTo(now)) / 1000 - savedAt.toDouble();
    // A date in the future (a wrong clock, an edited file) does not keep "none" alive.
    if (age >= 0 && age < unavailableLifetime) return Unavailable{};
    return std::nullopt;
}

void LyricsCache::write(const QString& directory, const QString& key,
                        const std::optional<Lyrics>& lyrics, const QDateTime& now) {
    QJsonObject entry{{"savedAt", double(referenceDate().msecsTo(now)) / 1000}};
    // Leaving the key out is how "none" is stored; read() relies on it.
    if (lyrics) entry.insert("lyrics", lyrics->toJson());
    // Done on every write, so a folder deleted while the app runs is created again.
    QDir().mkpath(directory);
    // A failure is ignored: the entry is looked up again next time.
    (void)writeFileAtomically(path(directory, key),
                              QJsonDocument(entry).toJson(QJsonDocument::Compact));
}

} // namespace velmora
