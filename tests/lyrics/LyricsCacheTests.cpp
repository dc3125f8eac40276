/*
 * Exercises the lyrics cache on disk against a temporary folder. Each entry is a JSON file named
 * after a hash of title, artist and album, and a lookup has three outcomes: found lyrics, a
 * remembered absence, or a miss. The fixture turns the callback-based calls into blocking ones, so
 * that a store has finished before the next lookup. The time is passed in with each call, which
 * lets the tests check expiry without waiting.
 */
#include "lyrics/LyricsCache.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using Hit = LyricsCache::Hit;

namespace {

// This is 818931600 seconds after the start of 2001: 9478 days and 9 hours. The JSON texts below
// use that number, so change both together.
const QDateTime now(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
const Lyrics cachedLyrics{{{1.5, "one"}, {3, "two"}}, true, false};

class LyricsCacheTest : public testing::Test {
protected:
    std::optional<Hit> hit(LyricsCache& c, const QString& key, const QDateTime& at = now) {
        // The outer optional says whether the callback ran, the inner one whether there was a hit.
        // The lambda writes into this local, so the wait must come before the return.
        std::optional<std::optional<Hit>> answer;
        c.hit(key, at, [&](std::optional<Hit> h) { answer = std::move(h); });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }
    void store(LyricsCache& c, const std::optional<Lyrics>& lyrics, const QString& key,
               const QDateTime& at = now) {
        bool done = false;
        c.store(lyrics, key, at, [&] { done = true; });
        EXPECT_TRUE(test::waitUntil([&] { return done; }));
    }
    QString file(const QString& key) const { return dir.filePath("Lyrics/" + key + ".json"); }
    void writeFile(const QString& key, const QByteArray& bytes) {
        // QFile doesn't create missing folders, and tests write here before anything was stored.
        QDir().mkpath(dir.filePath("Lyrics"));
        QFile f(file(key));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    LyricsCache cache{dir.filePath("Lyrics")};
    const QString key = LyricsCache::key("Song", "Band", "Album");
};

} // namespace

TEST(LyricsCacheKey, FoldsCaseAndCompositionButKeepsFieldsApart) {
    const QString key = LyricsCache::key(QString("Caf\u00e9"), "Band", "");
    // The first é is one code point, the second an E with a combining accent: normalising and
    // folding case must give the same hash.
    EXPECT_EQ(key, LyricsCache::key(QString("CAFE\u0301"), "BAND", ""));
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(key, key.toLower());
    EXPECT_NE(LyricsCache::key("A", "B", "C"), LyricsCache::key("A B", "", "C"));
    // SHA-256 of "a\x1fb\x1f".
    EXPECT_EQ(LyricsCache::key("A", "B", ""), QCryptographicHash::hash("a\x1f"
                                                                       "b\x1f",
                                                                       QCryptographicHash::Sha256)
                                                  .toHex());
}

TEST(LyricsCacheKey, DefaultFolderIsInTheUserCache) {
    EXPECT_EQ(LyricsCache::defaultDirectory(), test::home() + "/.cache/Velmora/Lyrics");
}

TEST_F(LyricsCacheTest, LyricsStayForGoodAndAbsenceForThreeDays) {
    store(cache, cachedLyrics, key, now.addYears(-5));
    EXPECT_EQ(hit(cache, key), Hit(LyricsCache::Found{cachedLyrics}));

    const QString none = LyricsCache::key("Other", "Band", "Album");
    store(cache, std::nullopt, none);
    const QJsonObject saved = QJsonDocument::fromJson([&] {
                                  QFile f(file(none));
                                  f.open(QIODevice::ReadOnly);
                                  return f.readAll();
                              }())
                                  .object();
    // An absence is written as a time alone, with no "lyrics" key.
    EXPECT_EQ(saved.keys(), QStringList{"savedAt"});
    EXPECT_DOUBLE_EQ(saved.value("savedAt").toDouble(), 818931600) << "seconds since 2001";

    // Three days are 259200 seconds: one second less still hits, and the limit itself is already a
    // miss.
    EXPECT_EQ(hit(cache, none, now.addSecs(259199)), Hit(LyricsCache::Unavailable{}));
    EXPECT_EQ(hit(cache, none, now.addSecs(259200)), std::nullopt);
    // Saved "in the future" (a wrong clock, an edited file): expired, looked up again.
    EXPECT_EQ(hit(cache, none, now.addSecs(-60)), std::nullopt);
    EXPECT_EQ(hit(cache, LyricsCache::key("Never", "Stored", "")), std::nullopt);
}

TEST_F(LyricsCacheTest, UnreadableFilesMissAndAreReplaced) {
    const QByteArray broken[] = {
        "{}",
        "\x00\xff garbage",
        R"({"savedAt":"yesterday"})",
        R"({"savedAt":818931600,"lyrics":{"lines":[],"isSynced":false}})",
        "[818931600]",
    };
    // Each file must read as a miss, not as a remembered absence, and must not keep the next store
    // from overwriting it.
    for (const QByteArray& bytes : broken) {
        writeFile(key, bytes);
        EXPECT_EQ(hit(cache, key), std::nullopt) << bytes.data();
        store(cache, cachedLyrics, key);
        EXPECT_EQ(hit(cache, key), Hit(LyricsCache::Found{cachedLyrics})) << bytes.data();
    }
    // Another version's extra keys and a null "lyrics" still read.
    writeFile(key, R"({"savedAt":818931600,"lyrics":null,"extra":[1]})");
    EXPECT_EQ(hit(cache, key), Hit(LyricsCache::Unavailable{}));
}

TEST_F(LyricsCacheTest, AnEntryPastTheSizeLimitMissesAndIsReplaced) {
    const QByteArray entry = R"({"savedAt":818931600,"lyrics":null})";
    // Padded with spaces to exactly the limit it still reads; one byte more and it does not.
    QByteArray padded = entry;
    // JSON allows trailing blanks, so the padding changes the size and nothing else.
    padded.append(LyricsCache::maximumEntrySize - entry.size(), ' ');
    writeFile(key, padded);
    EXPECT_EQ(hit(cache, key), Hit(LyricsCache::Unavailable{}));
    padded.append(' ');
    writeFile(key, padded);
    EXPECT_EQ(hit(cache, key), std::nullopt);

    writeFile(key, entry);
    // The factor 2LL keeps the product, 2147483648, from overflowing a 32-bit int.
    ASSERT_TRUE(QFile::resize(file(key), 2LL * 1024 * 1024 * 1024)); // sparse
    EXPECT_EQ(hit(cache, key), std::nullopt);
    store(cache, cachedLyrics, key);
    EXPECT_EQ(hit(cache, key), Hit(LyricsCache::Found{cachedLyrics}));
}

TEST_F(LyricsCacheTest, TheFolderComesBackAndNoFolderMeansNoCache) {
    store(cache, cachedLyrics, key);
    ASSERT_TRUE(QDir(dir.filePath("Lyrics")).removeRecursively());
    store(cache, cachedLyrics, key);
    EXPECT_TRUE(QFile::exists(file(key)));

    LyricsCache none{std::nullopt};
    // Without a folder the store keeps nothing but must still call back, or the helper would time
    // out.
    store(none, cachedLyrics, key);
    EXPECT_EQ(hit(none, key), std::nullopt);
}
