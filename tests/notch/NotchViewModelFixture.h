// One of each service the notch reads, built for real on a manual scheduler and clock,
// in-memory preferences and a temporary shelf folder, and a view model over them.
#pragma once

#include "agents/AgentMonitor.h"
#include "calendar/CalendarController.h"
#include "calendar/CalendarFixtures.h"
#include "calendar/MeetingAlerts.h"
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeApplicationIcons.h"
#include "fakes/FakeAudioHardware.h"
#include "fakes/FakeBluetoothAuthorization.h"
#include "fakes/FakeBookmarkCodec.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeFileViewer.h"
#include "fakes/FakeHaptics.h"
#include "platform/LaunchAtLogin.h"
#include "fakes/FakeLoginItems.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeSharing.h"
#include "fakes/FakeSystemAudio.h"
#include "fakes/FakeThumbnails.h"
#include "fakes/FakeUrlOpener.h"
#include "lyrics/LyricsController.h"
#include "activity/ActivityCenter.h"
#include "notch/NotchViewModel.h"
#include "nowplaying/FakeNowPlayingSource.h"
#include "nowplaying/NowPlayingController.h"
#include "platform/SleepNotifications.h"
#include "player/AudioVisualizer.h"
#include "notch/SetupAccess.h"
#include "notch/SetupModel.h"
#include "shelf/ShelfStore.h"
#include "status/AudioOutputController.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "timer/TimerController.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// The design's display: 1512 x 982 with a 190 x 32 housing.
inline NotchGeometry designDisplay() {
    return NotchGeometry(FakeScreens::builtIn());
}
// An external display with a virtual notch 190 x 24.
inline NotchGeometry externalDisplay() {
    // The frame begins at x = 1512, where the design display ends, so pointer positions on the two
    // never overlap. Its middle is 1512 + 960 = 2472.
    return NotchGeometry(FakeScreens::external(2, Rect(1512, 0, 1920, 1080)));
}

// GoogleTest builds a new fixture for each test, so preferences, clock and services start afresh
// every time. No model exists until a test calls model(), which leaves room to change settings or
// fill services beforehand.
class NotchViewModelTest : public testing::Test {
protected:
    // The members are already built when this body runs. nowPlayingSource is still null until it
    // is filled here, and play() delivers through it, so it has to be the same object that the
    // controller was told to use.
    NotchViewModelTest() {
        settings.setNotchDesign(NotchDesign::notch);
        nowPlayingSource = std::make_shared<FakeNowPlayingSource>();
        nowPlaying.use(nowPlayingSource, NowPlayingController::SourceKind::mediaRemote);
    }

    // A second call replaces the model, and references from the first call dangle. The new model
    // is built before the old one is destroyed, so for a moment both exist over the same services.
    NotchViewModel& model(NotchGeometry geometry = designDisplay()) {
        m_model = std::make_unique<NotchViewModel>(std::move(geometry), services, time.scheduler,
                                                   time.clock, haptics);
        return *m_model;
    }
    // Needs an earlier call to model() with no destroyModel() since, as it dereferences the
    // pointer unchecked.
    NotchViewModel& vm() { return *m_model; }
    // Ends the model alone; the services live on and can still be driven and read afterwards.
    void destroyModel() { m_model.reset(); }

    void play(bool playing = true) {
        NowPlayingPayload payload =
            QJsonDocument::fromJson(R"({"title":"Song","artist":"Band"})").object();
        payload["playing"] = playing;
        // Milliseconds times 1000 gives microseconds, held as a double because that is how JSON
        // carries numbers. Taking the manual clock's time makes the report exactly current.
        payload["timestampEpochMicros"] = double(time.clock.now().toMSecsSinceEpoch()) * 1000;
        nowPlayingSource->deliver(payload);
    }
    // A session of `agent` at work for `minutes`.
    void agentWorks(const QString& key, double minutes) {
        AgentMonitor::Session s;
        s.id = key;
        s.project = "app";
        // Counts back from the manual clock: 30 minutes becomes -1800 seconds. The cast drops any
        // fraction of a second.
        s.workingSince = time.clock.now().addSecs(qint64(-minutes * 60));
        s.updated = time.clock.now();
        s.lastActivity = time.clock.now();
        // Writes straight into the monitor's session map. Using a key again replaces that session,
        // while a new key adds another beside it.
        agents.sessions.mutate([&](auto& map) { map[key] = s; });
    }
    // Sets a waiting reason and leaves workingSince untouched. With a key already given to
    // agentWorks() the whole session is replaced, so its working time is gone.
    void agentWaits(const QString& key) {
        AgentMonitor::Session s;
        s.id = key;
        s.project = "app";
        s.waitingFor = QStringLiteral("permission");
        s.updated = time.clock.now();
        s.lastActivity = time.clock.now();
        agents.sessions.mutate([&](auto& map) { map[key] = s; });
    }
    // A meeting two minutes ahead, with a link (the clock reads 09:00) and the alerts re-read.
    void meetingAhead(bool withLink = true) {
        // Starts after 120 seconds and ends after 1920, so it lasts 30 minutes: 09:02 to 09:32 on
        // a clock at 09:00.
        auto item = storeItem("standup", time.clock.now().addSecs(120),
                              time.clock.now().addSecs(1920), "Standup");
        if (withLink) item.location = "https://zoom.us/j/42";
        // Replaces the store's whole list, so repeated calls still leave one item. The order then
        // matters: the calendar has to re-read the store before the alerts, which are built on the
        // calendar, are updated.
        calendarStore.items = {item};
        calendar.refresh(time.clock.now());
        meetings.update(time.clock.now());
    }
    // `count` real files on the shelf.
    void shelve(int count) {
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i) {
            // The counter runs on across calls, so shelve(2) followed by shelve(1) makes f0, f1
            // and f2 and never writes over a file already on the shelf.
            const QString path = shelfFiles.filePath(QStringLiteral("f%1.txt").arg(m_files++));
            // Closed at the end of each pass, so the contents are on disk before the shelf is
            // given the URLs.
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
            urls << QUrl::fromLocalFile(path);
        }
        shelf.add(urls, false);
    }

    // A first-run setup at `step`.
    std::shared_ptr<SetupModel> setupAt(SetupModel::Step step) {
        // Shares the fixture's settings, calendar and access objects, so changes made there are
        // made to the same ones the notch uses. The closing callback does nothing.
        return std::make_shared<SetupModel>(step, QString(), false, SetupModel::Agents{}, settings,
                                            launchAtLogin, calendar, setupAccess, [] {});
    }

    // Members are built in the order they are declared and destroyed in reverse, and many take
    // earlier ones as arguments. Time comes first because most services need its scheduler or
    // clock; a new member must go below whatever it is built from.
    ManualTime time;
    PreferenceDomain preferences;
    AppSettings settings{preferences};
    FakeHaptics haptics;
    FakeApplicationIcons icons;
    NowPlayingController nowPlaying{settings, {time.scheduler, time.clock, icons, nullptr}};
    std::shared_ptr<FakeNowPlayingSource> nowPlayingSource;
    QTemporaryDir lyricsCache;
    // The client is pointed at the loopback address, so a lookup never leaves the machine, and the
    // cache is a temporary folder removed with the fixture.
    LyricsController lyrics{
        settings, nowPlaying,
        LyricsController::Environment{time.scheduler, time.clock,
                                      LRCLibClient(QUrl("http://127.0.0.1:9"), time.scheduler),
                                      lyricsCache.path()}};
    FakeSystemAudio systemAudio;
    AudioVisualizer visualizer{systemAudio, time.scheduler};
    FakeAudioHardware hardware;
    SleepNotifications sleep;
    AudioOutputController audioOutputs{hardware, sleep, time.scheduler};
    ActivityCenter activities{time.scheduler};
    TimerController timer{time.scheduler, time.clock, preferences};
    // Two folders keep the shelf's own storage apart from the files that shelve() creates to put
    // on it.
    QTemporaryDir shelfStorage;
    QTemporaryDir shelfFiles;
    // Kept as members, unlike the fakes made in place inside the shelf below, so that a test can
    // reach the same object the shelf holds.
    std::shared_ptr<FakeSharingServices> sharing = std::make_shared<FakeSharingServices>();
    std::shared_ptr<FakeAppWindows> appWindows = std::make_shared<FakeAppWindows>();
    ShelfStore shelf{
        preferences, shelfStorage.path(),
        ShelfPlatform{std::make_shared<FakeBookmarkCodec>(), std::make_shared<FakeThumbnails>(),
                      std::make_shared<FakeFileViewer>(), sharing, appWindows, &time.scheduler}};
    FakeCalendarStore calendarStore;
    // A fixed locale and UTC keep dates and times the same on every machine.
    CalendarController calendar{calendarStore, preferences, time.scheduler, time.clock, [] {
                                    return LocalCalendar::of(QLocale("en_US"), QTimeZone::utc());
                                }};
    FakeUrlOpener opener;
    MeetingAlerts meetings{calendar, settings, opener, time.scheduler, time.clock};
    AgentMonitor agents{activities, time.scheduler, time.clock};
    FakeAccessibility accessibility;
    FakeBluetoothAuthorization bluetoothAuthorization;
    FakeLoginItems loginItems;
    LaunchAtLogin launchAtLogin{loginItems};
    SetupAccess setupAccess{accessibility, calendarStore, bluetoothAuthorization, opener};
    // Has to follow all the services it bundles; model() hands it to each view model, so
    // successive models work over the same ones.
    NotchServices services{settings, nowPlaying, lyrics,   visualizer, audioOutputs, activities,
                           timer,    shelf,      calendar, meetings,   agents};

private:
    int m_files = 0;
    // Declared last and so destroyed first, while the services it was built over still exist.
    std::unique_ptr<NotchViewModel> m_model;
};

} // namespace velmora::test
