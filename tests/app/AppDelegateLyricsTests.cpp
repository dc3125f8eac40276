/*
 * Follows a track from a fake source through the delegate's now-playing controller to its lyrics
 * controller, which goes from Off to Loaded and back to Off with the setting.
 */
#include "app/AppDelegate.h"
#include "lyrics/LyricsCache.h"
#include "lyrics/LyricsController.h"
#include "nowplaying/FakeNowPlayingSource.h"
#include "nowplaying/NowPlayingController.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace velmora;

// The lyrics follow the delegate's now-playing track and its lyrics setting. The track's
// lyrics wait in the disk cache, so no request leaves the machine.
TEST(AppDelegateLyrics, TheControllerFollowsTheTrackAndTheSetting) {
    const Lyrics words{{{1, "Hello"}}, true, false};
    const auto folder = LyricsCache::defaultDirectory();
    ASSERT_TRUE(folder);
    // Stored before the track is delivered, under the same title, artist and album. With another
    // key the lookup would miss these words.
    LyricsCache::write(*folder, LyricsCache::key("Song", "Band", "Album"), words,
                       QDateTime::currentDateTimeUtc());

    AppDelegate delegate(std::make_unique<PreferenceDomain>());
    LyricsController& lyrics = delegate.lyrics();
    EXPECT_EQ(&lyrics, &delegate.lyrics()) << "created once";
    EXPECT_EQ(lyrics.state(), LyricsController::State(LyricsController::Off{}));

    auto source = std::make_shared<test::FakeNowPlayingSource>();
    delegate.nowPlaying().use(source, NowPlayingController::SourceKind::mediaRemote);
    source->deliver({{"title", "Song"}, {"artist", "Band"}, {"album", "Album"}, {"playing", true}});
    // Loading does not finish within deliver(), so the state is polled until the cached words are
    // there.
    EXPECT_TRUE(test::waitUntil([&] {
        return lyrics.state() == LyricsController::State(LyricsController::Loaded{words});
    }));

    delegate.settings().setLyricsEnabled(false);
    // The changed setting reaches the controller through the event loop, hence this pass before
    // the check.
    test::processPostedEvents();
    EXPECT_EQ(lyrics.state(), LyricsController::State(LyricsController::Off{}));
}
