/*
 * Tests how the classic sound names map to events of the installed sound theme, and how sounds are
 * played through libcanberra on a queue away from the main thread. The first tests use real files
 * and the real library; the later ones put a recording driver behind the queue and a manual clock
 * behind its retry delays. Since play() returns before the work is done, the tests call
 * waitUntilIdle() before they judge what was played or logged.
 */
#include "platform/AgentDoneSound.h"
#include "core/MainThread.h"
#include "platform/linux/CanberraSystemSounds.h"
#include "support/ManualScheduler.h"

#include <canberra.h>

#include <atomic>
#include <future>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QStringList classicNames = {"Glass",     "Pop",  "Ping", "Tink", "Purr",  "Hero",   "Bottle",
                                  "Submarine", "Blow", "Funk", "Frog", "Morse", "Sosumi", "Basso"};
// Names that have no theme event and so must not be found as system sounds.
const QStringList toneNames = {"Droplet", "Cheers",  "Slide", "Antic",
                               "Rattle",  "Passage", "Portal"};

// Warnings of the sounds category, collected while the object lives.
class SoundWarnings {
public:
    // Qt takes a plain function as message handler, so the state is static and only one of these
    // objects may live at a time.
    SoundWarnings() { s_previous = qInstallMessageHandler(&collect); }
    ~SoundWarnings() {
        // The handler goes first, so that nothing is added after the list has been cleared.
        qInstallMessageHandler(s_previous);
        s_messages.clear();
    }
    QStringList messages() const { return s_messages; }

private:
    // Messages of other categories or levels are dropped, not passed on to the previous handler.
    // The list has no lock, so the tests read it once the queue is idle.
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && QLatin1String(context.category) == "com.tarrow.velmora.Sounds")
            s_messages << text;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_messages;
};

// Sets an environment variable for a scope and puts the old state back. Whether it was set at all
// is kept apart from its value, because an unset variable and an empty one both read as an empty
// array.
struct ScopedEnvironment {
    QByteArray name;
    QByteArray old;
    bool had;
    ScopedEnvironment(const char* n, const QByteArray& value)
        : name(n)
        , old(qgetenv(n))
        , had(qEnvironmentVariableIsSet(n)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
};

} // namespace

TEST(CanberraSystemSoundsTest, EveryClassicNameHasADistinctEventOfTheInstalledTheme) {
    QSet<QString> events;
    for (const QString& name : classicNames) {
        auto event = CanberraSystemSounds::eventID(name);
        ASSERT_TRUE(event) << name.toStdString();
        events.insert(*event);
        EXPECT_TRUE(CanberraSystemSounds::themeFile(*event)) << event->toStdString();
    }
    // A set drops duplicates, so equal sizes mean that no two names share an event.
    EXPECT_EQ(events.size(), classicNames.size());
    // Names are matched with case, and an event's own ID, such as the "complete" behind Glass, is
    // not accepted as a name.
    EXPECT_EQ(CanberraSystemSounds::eventID("glass"), std::nullopt);
    EXPECT_EQ(CanberraSystemSounds::eventID("complete"), std::nullopt);
}

TEST(CanberraSystemSoundsTest, ANameExistsOnlyWhenTheThemeHasItsFile) {
    QTemporaryDir empty;
    // With the system folders replaced by an empty one, only the data home can supply a theme
    // file.
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", empty.path().toUtf8());
    CanberraSystemSounds sounds;
    EXPECT_EQ(sounds.named("Glass"), nullptr);
    EXPECT_EQ(sounds.named("Nope"), nullptr);

    QDir home(qEnvironmentVariable("XDG_DATA_HOME"));
    ASSERT_TRUE(home.mkpath("sounds/freedesktop/stereo"));
    // Glass maps to the event "complete". An empty file is enough, as named() looks for the file
    // and not for sound in it. The same object found nothing a moment ago, so a miss is not
    // remembered.
    QFile file(home.filePath("sounds/freedesktop/stereo/complete.oga"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_NE(sounds.named("Glass"), nullptr);
    EXPECT_EQ(sounds.named("Pop"), nullptr);
}

TEST(CanberraSystemSoundsTest, FileSoundsNeedAReadableFileAndThereIsNoToneLibrary) {
    CanberraSystemSounds sounds;
    QTemporaryDir folder;
    QFile file(folder.filePath("tone.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_NE(sounds.fromFile(file.fileName()), nullptr);
    EXPECT_EQ(sounds.fromFile(folder.filePath("missing.wav")), nullptr);
    EXPECT_EQ(sounds.alertToneFolder(), std::nullopt);
}

// Uses the real library with a driver name that does not exist. Two plays fail but only one
// warning appears, and it names the event, not "Glass".
TEST(CanberraSystemSoundsTest, PlayingWithoutASoundSystemWarnsOnceAndGoesOn) {
    ScopedEnvironment driver("CANBERRA_DRIVER", "no-such-driver");
    SoundWarnings warnings;
    CanberraSystemSounds sounds;
    auto glass = sounds.named("Glass");
    ASSERT_NE(glass, nullptr);
    glass->stop();
    glass->play();
    glass->stop();
    glass->play();
    sounds.waitUntilIdle();
    ASSERT_EQ(warnings.messages().size(), 1) << warnings.messages().join('\n').toStdString();
    EXPECT_TRUE(warnings.messages().front().contains("complete"));
}

namespace {

// Records what the sound queue asks of libcanberra; opening fails while `failing`.
class FakeDriver final : public CanberraSystemSounds::Driver {
public:
    // Shared between test and driver, because the driver itself is handed over to the sounds
    // object. The queue's thread writes while the test reads, hence the lock and the atomics.
    struct Log {
        std::mutex mutex;
        QStringList calls;
        std::atomic<bool> failing{true};
        std::atomic<bool> offMainThread{true};
        std::shared_future<void> openGate; // open() waits for it when valid
        // Empties the record as it returns it, so each check sees only the calls since the one
        // before.
        QStringList take() {
            std::lock_guard lock(mutex);
            return std::exchange(calls, {});
        }
    };
    explicit FakeDriver(std::shared_ptr<Log> log)
        : m_log(std::move(log)) {}
    int open() override {
        // Waits before recording, so a hanging open leaves the log empty.
        if (m_log->openGate.valid()) m_log->openGate.wait();
        add("open");
        return m_log->failing ? CA_ERROR_NODRIVER : CA_SUCCESS;
    }
    int play(std::uint32_t, const char*, const char* value) override {
        add(QStringLiteral("play ") + value);
        return CA_SUCCESS;
    }
    void cancel(std::uint32_t) override { add("cancel"); }
    void close() override { add("close"); }

private:
    void add(const QString& call) {
        // One call on the main thread clears the flag for good, so a single check at the end
        // covers the whole test.
        if (isMainThread()) m_log->offMainThread = false;
        std::lock_guard lock(m_log->mutex);
        m_log->calls << call;
    }
    std::shared_ptr<Log> m_log;
};

} // namespace

TEST(CanberraSystemSoundsTest, PlaysOffTheMainThreadAndReturnsAtOnce) {
    auto log = std::make_shared<FakeDriver::Log>();
    log->failing = false;
    std::promise<void> release;
    // Set before the sounds object exists, since the gate is read on the queue's thread without
    // the lock.
    log->openGate = release.get_future().share();
    test::ManualScheduler scheduler;
    CanberraSystemSounds sounds(scheduler, std::make_unique<FakeDriver>(log));
    auto glass = sounds.named("Glass");
    ASSERT_NE(glass, nullptr);
    glass->stop();
    glass->play(); // returns although opening the driver hangs
    glass->play();
    EXPECT_TRUE(log->take().isEmpty());
    release.set_value();
    sounds.waitUntilIdle();
    // One open serves both plays, and the stop() before them left no cancel because nothing had
    // been played.
    EXPECT_EQ(log->take(), QStringList({"open", "play complete", "play complete"}));
    glass->restart();
    sounds.waitUntilIdle();
    // The driver is still open, so restarting cancels and plays without opening again.
    EXPECT_EQ(log->take(), QStringList({"cancel", "play complete"}));
    EXPECT_TRUE(log->offMainThread);
}

TEST(CanberraSystemSoundsTest, AfterAFailedOpenWaitsLongerAndLongerBeforeTryingAgain) {
    auto log = std::make_shared<FakeDriver::Log>();
    test::ManualScheduler scheduler;
    SoundWarnings warnings;
    CanberraSystemSounds sounds(scheduler, std::make_unique<FakeDriver>(log));
    auto glass = sounds.named("Glass");
    ASSERT_NE(glass, nullptr);
    // Moves the clock, tries to play once and returns how often the driver was opened for it: 1
    // for a new attempt, 0 while the delay lasts or the driver is open.
    auto playAfter = [&](double wait) {
        scheduler.advance(wait);
        glass->stop();
        glass->play();
        sounds.waitUntilIdle();
        return log->take().filter("open").size();
    };
    EXPECT_EQ(playAfter(0), 1);
    EXPECT_EQ(playAfter(1), 0);
    // The steps add up: 1 s, then firstRetry - 2, then 1 s more make exactly firstRetry since the
    // failure. The attempt just before that must not open the driver, nor may it push the deadline
    // back.
    EXPECT_EQ(playAfter(CanberraSystemSounds::firstRetry - 2), 0);
    EXPECT_EQ(playAfter(1), 1) << "30 s after the failure";
    EXPECT_EQ(playAfter(59), 0);
    EXPECT_EQ(playAfter(1), 1) << "then 60 s";
    for (int i = 0; i < 6; ++i) // 120, 240, 480, then 600 s at most
        playAfter(CanberraSystemSounds::lastRetry);
    // The delay has stopped growing: 599 s is still too early and one second more is enough.
    EXPECT_EQ(playAfter(599), 0);
    EXPECT_EQ(playAfter(1), 1);
    EXPECT_EQ(warnings.messages().size(), 1) << "the same failure is logged once";

    log->failing = false;
    EXPECT_EQ(playAfter(CanberraSystemSounds::lastRetry), 1);
    EXPECT_EQ(playAfter(0), 0) << "open now";
    glass->play();
    sounds.waitUntilIdle();
    // playAfter() emptied the log, so this is the last play alone, without another open.
    EXPECT_EQ(log->take(), QStringList{"play complete"});
}

TEST(CanberraSystemSoundsTest, AlertTonesAreNoSystemSoundsAndPlayGlassInstead) {
    auto log = std::make_shared<FakeDriver::Log>();
    log->failing = false;
    test::ManualScheduler scheduler;
    CanberraSystemSounds sounds(scheduler, std::make_unique<FakeDriver>(log));
    for (const QString& tone : toneNames) {
        EXPECT_EQ(CanberraSystemSounds::eventID(tone), std::nullopt) << tone.toStdString();
        EXPECT_EQ(sounds.named(tone), nullptr) << tone.toStdString();
    }
    AgentDoneSound::useSystemSounds(&sounds);
    AgentDoneSound::play("Droplet");
    sounds.waitUntilIdle();
    // AgentDoneSound holds a plain pointer to the local object, so it is cleared before that
    // object goes.
    AgentDoneSound::useSystemSounds(nullptr);
    EXPECT_EQ(log->take().filter("play"), QStringList{"play complete"});
}
