// The adapter's stream under players that send far more than a report shows: megabyte
// titles, endless artist lists, addresses and identifiers no player means. What the
// stream keeps of a player stays small whatever it sent, and it reports the last track.
#include "nowplaying-adapter/BusCall.h"
#include "nowplaying-adapter/PlayerTracker.h"
#include "nowplaying/FakeMprisPlayer.h"
#include "nowplaying/Waits.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusObjectPath>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::adapter;
using test::FakeMprisPlayer;
using test::waitUntil;

namespace {

constexpr qsizetype megabyte = 1024 * 1024;

// Bytes a kept value holds, its list's entries included.
std::size_t heldBytes(const BusValue& value) {
    std::size_t bytes = value.text.size();
    for (const std::string& entry : value.textList)
        bytes += entry.size();
    return bytes;
}

std::size_t heldBytes(const PlayerState& state) {
    const TrackMetadata& m = state.metadata;
    return state.service.size() + state.desktopEntry.size() + state.playbackStatus.size() +
           heldBytes(m.title) + heldBytes(m.artists) + heldBytes(m.album) + heldBytes(m.length) +
           heldBytes(m.artUrl) + heldBytes(m.trackId);
}

std::string field(const Payload& payload, const std::string& key) {
    for (const PayloadField& f : payload)
        if (f.key == key) return std::get<std::string>(f.value);
    return "(absent)";
}

QStringList manyArtists(int count) {
    QStringList artists;
    for (int i = 0; i < count; ++i)
        artists << QStringLiteral("A%1").arg(i % 10);
    return artists;
}

} // namespace

TEST(AdapterFlood, WhatIsKeptOfAPlayerStaysSmallWhateverItSends) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    QTemporaryDir folder;
    // An artwork file beside a path no file system has: the address is dropped, not cut
    // down to another file's.
    const QString art = folder.filePath(QStringLiteral("art.png"));
    QFile(art).open(QIODevice::WriteOnly);

    FakeMprisPlayer flood(bus.connect(), QStringLiteral("flood"));
    // Within the bus call's time limit even on a loaded machine.
    const qsizetype beyond = 4 * longestKeptText;
    flood.desktopEntry = QString(beyond, u'd');
    flood.status = QStringLiteral("Paused");
    flood.trackMetadata = {
        {QStringLiteral("xesam:title"), QString(megabyte, u't')},
        {QStringLiteral("xesam:artist"), manyArtists(20000)},
        {QStringLiteral("xesam:album"), QString(511, u'y') + QString::fromUtf8("é漢😀")},
        {QStringLiteral("mpris:artUrl"),
         QUrl::fromLocalFile(art).toString() + QStringLiteral("?") + QString(beyond, u'q')},
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/t/") + QString(beyond, u'x')))},
    };

    PlayerTracker tracker(bus.connect(), ArtworkReading::localFilesAndWeb);
    tracker.start();
    // The player counts as read after a while even where its answer has not come yet (a
    // busy machine takes longer to bring its megabytes through the bus): what is kept of it
    // is looked at once its answer is in.
    ASSERT_TRUE(waitUntil(
        [&] {
            return tracker.isReady() && tracker.active() &&
                   !tracker.active()->state().playbackStatus.empty();
        },
        20000));
    const PlayerState& state = tracker.active()->state();
    ASSERT_EQ(state.playbackStatus, "Paused") << "the player was read";
    EXPECT_LT(heldBytes(state), std::size_t(256 * 1024)) << "megabytes were sent";
    EXPECT_EQ(state.metadata.artUrl.kind, BusValue::Kind::none) << "an address cut short";
    EXPECT_EQ(state.metadata.trackId.kind, BusValue::Kind::none);

    // The report is what it was with everything kept: 512 characters of each text.
    const Payload payload = nowPlayingPayload(state, true);
    EXPECT_EQ(field(payload, "title"), std::string(512, 't'));
    EXPECT_EQ(field(payload, "album"), std::string(511, 'y') + "é");
    EXPECT_EQ(field(payload, "artist"),
              QByteArray("A0, A1, A2, A3, A4, A5, A6, A7, A8, A9, ").repeated(13).left(512)
                  .toStdString());
    EXPECT_EQ(field(payload, "bundleIdentifier"), std::string(512, 'd'));
    EXPECT_EQ(field(payload, "artworkData"), "(absent)");

    // A flood of new tracks: each is taken in, and the last is what stays.
    flood.setStatus(QStringLiteral("Playing"));
    for (int i = 0; i < 8; ++i)
        flood.setTrack(QString(megabyte, QChar(u'a' + i)), manyArtists(20000),
                       QString(megabyte / 4, u'b'), 1000000);
    ASSERT_TRUE(waitUntil([&] { return field(nowPlayingPayload(state, false), "title") ==
                                       std::string(512, 'a' + 7); },
                          60000));
    EXPECT_TRUE(state.isPlaying());
    EXPECT_LT(heldBytes(state), std::size_t(256 * 1024));
}

// Texts and lists within the limits are kept exactly as sent, and so are addresses.
TEST(AdapterFlood, OrdinaryValuesAreKeptWhole) {
    const QString longTitle = QString(longestKeptText - 2, u'x') + QString::fromUtf8("😀");
    const BusValue title = busValue(longTitle);
    EXPECT_FALSE(title.cut);
    EXPECT_EQ(title.text, longTitle.toStdString());

    // Cut where a character would be split: the pair goes whole or not at all.
    const BusValue over = busValue(QString(longestKeptText - 1, u'x') + QString::fromUtf8("😀z"));
    EXPECT_TRUE(over.cut);
    EXPECT_EQ(over.text, std::string(longestKeptText - 1, 'x'));

    const BusValue artists = busValue(QStringList{"One", "Two"});
    EXPECT_FALSE(artists.cut);
    EXPECT_EQ(artists.textList, (std::vector<std::string>{"One", "Two"}));
    const BusValue one = busValue(QStringList{QString(3000, u'o')});
    EXPECT_EQ(textOf(one), std::string(3000, 'o')) << "a list of one is its entry";
    const BusValue two = busValue(QStringList{QString(3000, u'o'), "Second"});
    EXPECT_EQ(two.textList.size(), 2u) << "a list of several stays one";

    TrackMetadata metadata;
    const std::string address = "https://example.org/" + std::string(4000, 'a') + ".png";
    metadata.take("mpris:artUrl", busValue(QString::fromStdString(address)));
    EXPECT_EQ(textOf(metadata.artUrl), address);
    BusValue cutAddress = busValue(QString(longestKeptText + 1, u'a'));
    metadata.take("mpris:artUrl", cutAddress);
    EXPECT_EQ(metadata.artUrl.kind, BusValue::Kind::none);
}
