// The adapter's reading without artwork, which the lean program answers without Qt,
// against the same reading taken by the Qt program, for the same players on a private
// bus: the two must print the same bytes.
#include "nowplaying-adapter/ActivePlayerRecord.h"
#include "nowplaying-adapter/PlayerPayload.h"
#include "nowplaying-adapter/StreamReporter.h"
#include "nowplaying/FakeAdapterProgram.h"
#include "nowplaying/FakeMprisPlayer.h"
#include "nowplaying/Waits.h"
#include "support/PrivateBus.h"
#include "support/ProcessorWait.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <dbus/dbus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace velmora;
using namespace velmora::adapter;
using test::FakeMprisPlayer;
using test::waitUntil;

namespace {

// Qt's writer wants an array or object at the root, so the number goes into an array of one and
// the brackets are cut off again: 1.5 is written as "[1.5]", 5 bytes, and the 3 bytes from index 1
// are "1.5".
QByteArray qtNumber(double value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

TEST(LeanAdapterJsonTest, NumbersAreWrittenAsQtWritesThem) {
    // Picked where the written form may change: both zeros, small fractions, whole numbers around
    // 2^53, and the smallest and largest doubles. Infinities and NaN are left out, so the test
    // says nothing about them.
    std::vector<double> values{0.0,
                               -0.0,
                               1.0,
                               0.5,
                               -5.0,
                               1.25,
                               0.1,
                               1e-4,
                               1.2e-4,
                               1e-3,
                               1e-5,
                               1.5e-7,
                               100000.0,
                               1.8e8,
                               1e15,
                               9e15,
                               9.1e15,
                               1e16,
                               1.2e16,
                               1.23e17,
                               1e21,
                               1e300,
                               -1e300,
                               5e-324,
                               12345678901234567890.0,
                               9007199254740992.0, // 2^53, the last whole number in full
                               9007199254740994.0,
                               -9007199254740992.0,
                               1797334383103514.0,
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::min()};
    // Numbers of every size, whole and not, as positions, rates and times come.
    QRandomGenerator random(91);
    // The generator has a fixed seed, so every run sees the same 20000 numbers and a mismatch can
    // be found again.
    for (int i = 0; i < 20000; ++i) {
        const double mantissa = random.generateDouble() * 2 - 1;
        // The upper bound is not included, so exponents run from -30 to 29.
        const int exponent = int(random.bounded(-30, 30));
        double value = mantissa * std::pow(10.0, exponent);
        // Every third number is made whole and every seventh is cut to three decimals, so 12.34567
        // becomes 12346 / 1000 = 12.346. Small negative numbers round to -0.0, which brings that
        // case in again.
        if (i % 3 == 0) value = std::round(value);
        if (i % 7 == 0) value = std::round(value * 1000) / 1000;
        values.push_back(value);
    }
    int mismatches = 0;
    for (double value : values) {
        // In JSON, and as text (a title that a player sends as a number).
        const std::string qtText = QVariant(value).toString().toStdString();
        // Both forms must agree for a value to pass, since the JSON number and the plain text are
        // made by different functions.
        if (jsonNumber(value) == qtNumber(value).toStdString() &&
            textOf(BusValue::ofFloating(value)) == qtText)
            continue;
        // Only the first ten mismatches are printed, but all are counted, so a broken writer does
        // not flood the log and the check after the loop still shows how far the damage goes.
        if (++mismatches <= 10)
            ADD_FAILURE() << jsonNumber(value) << " vs Qt " << qtNumber(value).toStdString() << ", "
                          << textOf(BusValue::ofFloating(value)) << " vs Qt " << qtText;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(LeanAdapterJsonTest, PayloadsAreWrittenAsQtWritesThem) {
    // Holds characters with a short escape (such as \n), control characters without one (\x01,
    // \x1f), a slash and markup that a writer might escape needlessly, and UTF-8 sequences of two,
    // three and four bytes.
    const std::string awkward = "Quote \" back\\slash /slash \b\f\n\r\t \x01\x1f\x7f "
                                "é ü 漢字 😀 \u2028 <tag>&amp;";
    // From no key at all to every kind of value: text, truth value, floating and 64-bit integer.
    // The keys stand in alphabetical order because that is how a QJsonObject writes them. The
    // timestamp is below 2^53, so a double holds it exactly.
    const Payload payloads[] = {
        {},
        {{"playing", false}},
        {{"album", awkward},
         {"artist", std::string("A, B")},
         {"bundleIdentifier", std::string("org.example.Player")},
         {"durationMicros", 215e6},
         {"elapsedTimeMicros", -5.0},
         {"playbackRate", 1.5},
         {"playing", true},
         {"shuffleMode", std::int64_t(3)},
         {"timestampEpochMicros", 1797334383103514.0},
         {"title", std::string("\"\\")}},
    };
    for (const Payload& payload : payloads) {
        const QByteArray qt = QJsonDocument(payloadObject(payload)).toJson(QJsonDocument::Compact);
        EXPECT_EQ(compactJson(payload), qt.toStdString());
    }
}

// Follows a player's state through to its text. The bus name loses its prefix and its instance
// part and becomes "vlc", the artists are joined with a comma and a space, "Playing" gives a rate
// of 1, and shuffle off is written as mode 1.
TEST(LeanAdapterJsonTest, PayloadKeysFollowTheWritersOrder) {
    PlayerState state;
    state.service = "org.mpris.MediaPlayer2.vlc.instance4711";
    state.playbackStatus = "Playing";
    state.metadata.title = BusValue::ofText("T");
    state.metadata.artists = BusValue::ofTextList({"A", "B"});
    state.metadata.album = BusValue::ofText("L");
    state.metadata.length = BusValue::ofUnsigned(3'000'000);
    // The position and its time get different small numbers, so the expected text shows if the two
    // are swapped.
    state.positionMicros = 1;
    state.positionEpochMicros = 2;
    state.shuffle = false;
    state.artworkData = "QUJD";
    const Payload payload = nowPlayingPayload(state, true);
    EXPECT_EQ(compactJson(payload),
              R"({"album":"L","artist":"A, B","artworkData":"QUJD","bundleIdentifier":"vlc",)"
              R"("durationMicros":3000000,"elapsedTimeMicros":1,"playbackRate":1,"playing":true,)"
              R"("shuffleMode":1,"timestampEpochMicros":2,"title":"T"})");
    // The literal above pins the text itself; this second check ties the same payload to Qt's
    // writer, so a change in either one is noticed.
    EXPECT_EQ(compactJson(payload),
              QJsonDocument(payloadObject(payload)).toJson(QJsonDocument::Compact).toStdString());
}

namespace {

// Without the variable, the programs are looked for beside the folder of the test program: a test
// in /build/tests leads to /build/tests/../src/ and the name.
QString programPath(const QString& name) {
    return qEnvironmentVariable("VELMORA_BINARY_DIR",
                                QCoreApplication::applicationDirPath() + QStringLiteral("/..")) +
           QStringLiteral("/src/") + name;
}

// What one run of a program left behind. The two epoch times are wall-clock bounds for the
// timestamp that the program prints, while the elapsed time comes from a timer of its own and is
// the one to compare with waiting limits.
struct ProgramRun {
    bool finished = false;
    // Stays at -1 when the program crashed. Whether it ended in time is told by the finished flag
    // alone, so tests look at both.
    int status = -1;
    QByteArray output;
    qint64 startedMicros = 0;
    qint64 endedMicros = 0;
    qint64 elapsedMs = 0;
    // How long its threads waited for a processor, as last seen before it ended: what a
    // busy machine added to its time.
    qint64 waitedForProcessorMs = 0;
};

// Runs a program to its end while the test's own players keep answering.
ProgramRun runProgram(const QString& program, const QStringList& arguments) {
    ProgramRun run;
    QProcess process;
    // The child's error text goes to the test's own error stream, so it can be read in the log and
    // does not mix with the output that is compared.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    // Taken before the start, so that no reading time printed by the child can lie before it.
    run.startedMicros = epochMicrosNow();
    process.start(program, arguments);
    // The wait lets the event loop run, where QProcess learns of the child's end. A blocking
    // waitForFinished would hold up that loop. If the time runs out, the QProcess kills the child
    // when it is destroyed on return.
    run.finished = waitUntil(
        [&] {
            // There is no process id before the start or after the end, and the folder under /proc
            // goes away with the process. So the figure is taken on each poll and the largest one
            // kept.
            if (const qint64 pid = process.processId())
                run.waitedForProcessorMs =
                    std::max(run.waitedForProcessorMs,
                             test::processorWaitMs(QStringLiteral("/proc/%1/task").arg(pid)));
            return process.state() == QProcess::NotRunning;
        },
        10000);
    run.endedMicros = epochMicrosNow();
    run.elapsedMs = clock.elapsed();
    run.output = process.readAllStandardOutput();
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The output with its reading time taken out, once it is checked to lie within the run.
QByteArray withoutReadingTime(const ProgramRun& run) {
    static const QRegularExpression time(QStringLiteral("\"timestampEpochMicros\":([0-9]+)"));
    const QString text = QString::fromUtf8(run.output);
    const QRegularExpressionMatch match = time.match(text);
    // A reading without a position has no time in it, nor has the empty "{}", and both come back
    // as they are.
    if (!match.hasMatch()) return run.output;
    const qint64 readAt = match.captured(1).toLongLong();
    // Both bounds are included, as a quick run can start, read and end within the same microsecond
    // count.
    EXPECT_GE(readAt, run.startedMicros);
    EXPECT_LE(readAt, run.endedMicros);
    // The time differs between any two runs, so it becomes a plain T:
    // "timestampEpochMicros":1797334383103514 turns into "timestampEpochMicros":T. The result is
    // no longer valid JSON and serves only for comparing text.
    return QString(text).replace(time, QStringLiteral("\"timestampEpochMicros\":T")).toUtf8();
}

// Gives each test a bus of its own and the players on it. Tests add players with player() and then
// let bothReadings() run the two programs against them, so a test that checks the lean text has
// checked the Qt program as well.
class LeanAdapterBusTest : public testing::Test {
public:
    // A fatal failure here keeps the test body from running, so no test goes on without its bus.
    void SetUp() override { ASSERT_TRUE(bus.isRunning()); }

    // The fixture owns the player; the pointer stays good while the list grows, but not after the
    // list is cleared. The name is also set as the desktop entry, and it comes out as the bundle
    // identifier in the readings.
    FakeMprisPlayer* player(const QString& name, const QString& status) {
        // One connection per player: each exports the same object path.
        players.push_back(std::make_unique<FakeMprisPlayer>(bus.connect(), name));
        players.back()->desktopEntry = name;
        players.back()->setStatus(status);
        return players.back().get();
    }

    // The lean reading and the Qt program's, which must agree; returns the lean one. A busy
    // machine can take longer to bring a player's megabytes through the bus than a reading
    // waits for a player (it then answers without it, as for any silent player): readings
    // that waited out their time are taken again, up to six times (at a load of 40 on 8
    // processors, three in a row have waited out their time).
    QByteArray bothReadings() {
        ProgramRun lean, qt;
        for (int attempt = 0; attempt < 6; ++attempt) {
            lean = runProgram(programPath("velmora-nowplaying-adapter"), {"get", "--no-artwork"});
            qt = runProgram(programPath("velmora-nowplaying-stream"), {"get", "--no-artwork"});
            // Both programs must have been quick enough in the same attempt. After the sixth
            // attempt the last pair is checked as it is, so a reading that is slow every time
            // still shows up as a failure below.
            if (lean.elapsedMs < singleReadingWaitMs && qt.elapsedMs < singleReadingWaitMs) break;
        }
        EXPECT_TRUE(lean.finished && qt.finished);
        EXPECT_EQ(lean.status, 0);
        EXPECT_EQ(qt.status, 0);
        // The newline is checked here because it is trimmed from the returned text, which lets
        // tests compare with a bare JSON object.
        EXPECT_TRUE(lean.output.endsWith('\n')) << lean.output.toStdString();
        const QByteArray leanText = withoutReadingTime(lean);
        // Taking the time out also checks, for each program, that it lies within that program's
        // own run.
        EXPECT_EQ(leanText.toStdString(), withoutReadingTime(qt).toStdString());
        return leanText.trimmed();
    }

    test::PrivateSessionBus bus;
    std::vector<std::unique_ptr<FakeMprisPlayer>> players;
};

} // namespace

TEST_F(LeanAdapterBusTest, ReadsThePlayersAsTheQtProgramDoes) {
    struct Case {
        const char* name;
        // Gets the fixture as an argument, since the cases are built once and each adds its
        // players only when its turn comes.
        std::function<void(LeanAdapterBusTest&)> setUp;
        QByteArray expected; // the lean reading, reading time as T
    };
    const Case cases[] = {
        {"no player", [](LeanAdapterBusTest&) {}, "{}"},
        {"one playing",
         [](LeanAdapterBusTest& t) {
             FakeMprisPlayer* music = t.player("music", "Playing");
             music->setTrack("Song", {"Band", "Guest"}, "Album", 215'000'000);
             music->setPosition(10'000'000);
         },
         R"({"album":"Album","artist":"Band, Guest","bundleIdentifier":"music",)"
         R"("durationMicros":215000000,"elapsedTimeMicros":10000000,"playbackRate":1,)"
         R"("playing":true,"shuffleMode":1,"timestampEpochMicros":T,"title":"Song"})"},
        {"stopped",
         [](LeanAdapterBusTest& t) { t.player("music", "Stopped")->setTrack("S", {}, "", 0); },
         "{}"},
        {"escapes and other scripts",
         [](LeanAdapterBusTest& t) {
             FakeMprisPlayer* music = t.player("music", "Paused");
             music->setTrack(QString::fromUtf8("Say \"hi\"\\ \t\n\x01 é 漢字 😀"),
                             {QString::fromUtf8("Björk"), "A/B"}, "", 0);
             music->shuffleOn = true;
         },
         "{\"artist\":\"Björk, A/B\",\"bundleIdentifier\":\"music\",\"elapsedTimeMicros\":0,"
         "\"playbackRate\":0,\"playing\":false,\"shuffleMode\":3,\"timestampEpochMicros\":T,"
         "\"title\":\"Say \\\"hi\\\"\\\\ \\t\\n\\u0001 é 漢字 😀\"}"},
        {"a flood of text: kept to 512 characters, the artist list read only so far",
         [](LeanAdapterBusTest& t) {
             // Each name is two characters and each separator two, so ten names fill 40 and 13
             // rounds fill 520. Cut to 512 that is 128 names with the last separator still there:
             // the joined text is cut by characters, not by names.
             QStringList artists;
             for (int i = 0; i < 100000; ++i)
                 artists << QStringLiteral("A%1").arg(i % 10);
             // The title is over a million characters, of which 512 stay. The album shows that
             // characters are counted, not bytes: after 511 times y the é is number 512 and is
             // kept whole, although the text then has 513 bytes, and 漢 is dropped.
             t.player("flood", "Paused")
                 ->setTrack(QString(1024 * 1024, u'x') + "end", artists,
                            QString(511, u'y') + QString::fromUtf8("é漢"), 0);
         },
         "{\"album\":\"" + QByteArray(511, 'y') + "é\",\"artist\":\"" +
             QByteArray("A0, A1, A2, A3, A4, A5, A6, A7, A8, A9, ").repeated(13).left(512) +
             "\",\"bundleIdentifier\":\"flood\",\"elapsedTimeMicros\":0,\"playbackRate\":0,"
             "\"playing\":false,\"shuffleMode\":1,\"timestampEpochMicros\":T,\"title\":\"" +
             QByteArray(512, 'x') + "\"}"},
        {"missing fields and a bus name with an instance",
         [](LeanAdapterBusTest& t) {
             FakeMprisPlayer* vlc = t.player("vlc.instance4711", "Paused");
             // With no desktop entry the identifier comes from the bus name, without its instance
             // part. No track was set, so title, artist, album and duration are left out.
             vlc->desktopEntry.clear();
         },
         R"({"bundleIdentifier":"vlc","elapsedTimeMicros":0,"playbackRate":0,"playing":false,)"
         R"("shuffleMode":1,"timestampEpochMicros":T})"},
        {"values of other types",
         [](LeanAdapterBusTest& t) {
             FakeMprisPlayer* odd = t.player("odd", "Playing");
             // A number as title becomes the text "42", a single string is taken as the artist
             // list, and a floating length becomes whole microseconds. An object path is no album
             // name and is dropped, and the odd track id does no harm to the rest.
             odd->trackMetadata = {
                 {"xesam:title", 42},
                 {"xesam:artist", "Solo"},
                 {"xesam:album", QVariant::fromValue(QDBusObjectPath("/album"))},
                 {"mpris:length", 1.5e8},
                 {"mpris:trackid", "not a path"},
             };
         },
         R"({"artist":"Solo","bundleIdentifier":"odd","durationMicros":150000000,)"
         R"("elapsedTimeMicros":0,"playbackRate":1,"playing":true,"shuffleMode":1,)"
         R"("timestampEpochMicros":T,"title":"42"})"},
        {"unsigned length",
         [](LeanAdapterBusTest& t) {
             // 2^40 is 1099511627776, more than 32 bits hold, and it is sent as an unsigned 64-bit
             // value.
             t.player("big", "Paused")->trackMetadata = {{"mpris:length", qulonglong(1) << 40},
                                                         {"xesam:title", "Long"}};
         },
         R"({"bundleIdentifier":"big","durationMicros":1099511627776,"elapsedTimeMicros":0,)"
         R"("playbackRate":0,"playing":false,"shuffleMode":1,"timestampEpochMicros":T,)"
         R"("title":"Long"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The players of the case before have to leave the bus first, or they would be candidates
        // in this case too.
        players.clear();
        c.setUp(*this);
        EXPECT_EQ(bothReadings().toStdString(), c.expected.toStdString());
    }
}

// When the player refuses its position, the reading leaves out both the elapsed time and the
// timestamp that belongs to it, and still shows the rest.
TEST_F(LeanAdapterBusTest, PositionlessPlayerHasNoElapsedTime) {
    players.push_back(std::make_unique<FakeMprisPlayer>(bus.connect(), "quiet",
                                                        FakeMprisPlayer::Position::refused));
    players.back()->setTrack("Q", {}, "", 0);
    players.back()->setStatus("Playing");
    EXPECT_EQ(bothReadings().toStdString(),
              R"({"bundleIdentifier":"quiet","playbackRate":1,"playing":true,"title":"Q"})");
}

TEST_F(LeanAdapterBusTest, ThePlayerTheStreamShowsIsPreferredWhileAsGoodAChoice) {
    player("first", "Paused")->setTrack("One", {}, "", 0);
    player("second", "Paused")->setTrack("Two", {}, "", 0);
    ActivePlayerRecord record;
    // Each of the two equal players is recorded in turn. One of them alone could also be the
    // choice by chance, through the order of names or of arrival.
    for (const char* shown : {"first", "second"}) {
        // The record holds the full bus name and is how the separate programs learn which player
        // is shown.
        record.save(std::string("org.mpris.MediaPlayer2.") + shown);
        EXPECT_TRUE(bothReadings().contains(QByteArray("\"bundleIdentifier\":\"") + shown))
            << shown;
    }
    // A player that plays goes before the paused one that is shown.
    FakeMprisPlayer* third = player("third", "Paused");
    third->setTrack("Three", {}, "", 0);
    third->setStatus("Playing");
    // The record still names the second player here, so this shows that playing counts for more
    // than being shown.
    EXPECT_TRUE(bothReadings().contains("\"title\":\"Three\""));
    // One that is gone is no choice.
    record.save("org.mpris.MediaPlayer2.gone");
    // A recorded name that is not on the bus is passed over, and the choice falls to the playing
    // one as before.
    EXPECT_TRUE(bothReadings().contains("\"title\":\"Three\""));
}

TEST_F(LeanAdapterBusTest, TheStreamsFirstPayloadMatchesAndItsPlayerIsRecorded) {
    FakeMprisPlayer* music = player("music", "Paused");
    music->setTrack("Song", {"Band"}, "Album", 215'000'000);
    player("other", "Paused")->setTrack("Other", {}, "", 0);

    QProcess stream;
    stream.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    stream.start(programPath("velmora-nowplaying-adapter"), {"stream", "--micros"});
    ASSERT_TRUE(waitUntil([&] { return stream.canReadLine(); }, test::childWaitMs));
    // The stream wraps its payload in an outer object. Taking the payload out and writing it
    // compactly again gives the same form as a one-shot reading, so the two can be compared as
    // text.
    const QJsonObject line = QJsonDocument::fromJson(stream.readLine()).object();
    const QByteArray first =
        QJsonDocument(line.value("payload").toObject()).toJson(QJsonDocument::Compact);
    // The record is written by another process and need not be there when the line arrives, so it
    // is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !ActivePlayerRecord::load().empty(); }, test::childWaitMs));
    // The record outlives the killed stream, and the readings below use it to prefer the same one
    // of two paused players.
    stream.kill();
    stream.waitForFinished();

    static const QRegularExpression time(QStringLiteral("\"timestampEpochMicros\":[0-9]+"));
    const QByteArray reading = bothReadings();
    EXPECT_EQ(QString::fromUtf8(first).replace(time, "\"timestampEpochMicros\":T").toStdString(),
              reading.toStdString());
    // The prefix "org.mpris.MediaPlayer2." is 23 characters long, so what is left of the recorded
    // name is "music" or "other".
    EXPECT_TRUE(reading.contains(QByteArray("\"bundleIdentifier\":\"") +
                                 QByteArray::fromStdString(ActivePlayerRecord::load()).mid(23)));
}

TEST_F(LeanAdapterBusTest, APlayerSlowToAnswerIsReadAndOneThatNeverAnswersCostsTheWait) {
    FakeMprisPlayer* music = player("music", "Paused");
    music->setTrack("Song", {}, "", 0);
    // A player that takes longer than a bus call may take to write out its properties,
    // and plays.
    test::SlowMprisPlayer slow(bus.connect(), "slow", callTimeoutMs + 500);
    // Unlike the music player this one plays, so it must win if it is read at all. A reading that
    // gave up after the limit of one call would show the paused "Song" instead.
    slow.desktopEntry = "slow";
    slow.status = "Playing";
    slow.trackMetadata = {{"xesam:title", "Late"}};
    // A connection that takes a player's name and never reads what comes to it.
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* silent =
        dbus_connection_open_private(bus.address().toUtf8().constData(), &error);
    // A connection opened by address has not yet introduced itself to the bus, and it must do so
    // before it can ask for a name.
    ASSERT_TRUE(silent && dbus_bus_register(silent, &error)) << error.message;
    // With this switched on, libdbus would end the whole test process when the connection is lost.
    dbus_connection_set_exit_on_disconnect(silent, false);
    // Being the primary owner proves that the name is really on the bus, so both programs will
    // find it and ask it.
    ASSERT_EQ(dbus_bus_request_name(silent, "org.mpris.MediaPlayer2.silent", 0, &error),
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);

    const ProgramRun lean =
        runProgram(programPath("velmora-nowplaying-adapter"), {"get", "--no-artwork"});
    const ProgramRun qt =
        runProgram(programPath("velmora-nowplaying-stream"), {"get", "--no-artwork"});
    // A private connection is not shared, so it has to be closed by hand before its last reference
    // is given up.
    dbus_connection_close(silent);
    dbus_connection_unref(silent);
    dbus_error_free(&error);

    EXPECT_EQ(lean.status, 0);
    EXPECT_EQ(qt.status, 0);
    // The silent player is waited for as long as the reading may wait, which ends well
    // before the app gives up on the reading (5 s); it has nothing to show. The slow one
    // plays, so it is chosen.
    EXPECT_GE(lean.elapsedMs, singleReadingWaitMs - 100);
    // Time spent waiting for a processor is taken off, so a busy machine does not fail the upper
    // limit.
    EXPECT_LT(lean.elapsedMs - lean.waitedForProcessorMs, 5000)
        << lean.elapsedMs << " ms, of which it waited " << lean.waitedForProcessorMs
        << " ms for a processor";
    EXPECT_EQ(withoutReadingTime(lean).trimmed().toStdString(),
              R"({"bundleIdentifier":"slow","elapsedTimeMicros":0,"playbackRate":1,)"
              R"("playing":true,"timestampEpochMicros":T,"title":"Late"})");
    EXPECT_EQ(withoutReadingTime(lean).toStdString(), withoutReadingTime(qt).toStdString());
}

TEST_F(LeanAdapterBusTest, OtherCommandLinesGoToTheQtProgram) {
    FakeMprisPlayer* music = player("music", "Playing");
    music->setTrack("Song", {}, "", 0);
    const QString adapter = programPath("velmora-nowplaying-adapter");
    // Arguments with the exit status expected of them: a command line that is not understood gives
    // 2, and a command that is understood but cannot be carried out gives 1.
    const std::pair<QStringList, int> statuses[] = {
        {{"test"}, 0}, {{"get", "--bogus"}, 2}, {{"get", "--no-artwork", "extra"}, 2},
        {{}, 2},       {{"send", "3"}, 1},
    };
    for (const auto& [arguments, status] : statuses) {
        const ProgramRun run = runProgram(adapter, arguments);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.status, status) << arguments.join(' ').toStdString();
    }
    // "get" with artwork is the Qt program's; without any artwork it reads the same.
    const ProgramRun withArtwork = runProgram(adapter, {"get"});
    // The newline is added back because bothReadings() returns its text trimmed.
    EXPECT_EQ(withoutReadingTime(withArtwork).toStdString(), bothReadings().toStdString() + "\n");
    ASSERT_EQ(runProgram(adapter, {"send", "1"}).status, 0);
    // Exactly one call in all: the readings and the refused command lines before it sent the
    // player nothing.
    EXPECT_EQ(music->calls, QStringList{"Pause"});
}

TEST(ActivePlayerRecordTest, IsKeptInTheUsersOwnRuntimeFolder) {
    // A runtime folder that is named but missing is made, for the user alone.
    const QString folder = test::home() + "/run-record";
    qputenv("XDG_RUNTIME_DIR", folder.toUtf8());
    EXPECT_EQ(ActivePlayerRecord::load(), "");
    ActivePlayerRecord record;
    record.save("org.mpris.MediaPlayer2.music");
    // Qt reports the rights of the owner a second time as those of the current user when the two
    // are the same, so both sets are expected. Group and others have none.
    EXPECT_EQ(QFile::permissions(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                              QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_EQ(ActivePlayerRecord::load(), "org.mpris.MediaPlayer2.music");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"velmora-nowplaying-active"})
        << "nothing left beside it";

    // Written by hand: spaces around the name do not count; a long file is not a name.
    const QString path = QString::fromStdString(ActivePlayerRecord::path(false));
    const auto readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    test::writeFile(path, " org.mpris.MediaPlayer2.other\n", readWrite);
    EXPECT_EQ(ActivePlayerRecord::load(), "org.mpris.MediaPlayer2.other");
    // Of a longer file only the first 1024 bytes are taken. This content also stays as a marker
    // for the last check.
    test::writeFile(path, QByteArray(5000, 'x'), readWrite);
    EXPECT_EQ(ActivePlayerRecord::load().size(), 1024u);

    // A folder others may write to is not trusted with it.
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOther));
    // The file is still there, but while others may write to its folder it reads as if there were
    // no record.
    EXPECT_EQ(ActivePlayerRecord::load(), "");
    record.save("org.mpris.MediaPlayer2.third");
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::permissions(folder) & ~QFileDevice::WriteOther));
    // The refused name has 28 characters, so a length of 1024 shows that the old content was not
    // replaced.
    EXPECT_EQ(ActivePlayerRecord::load().size(), 1024u) << "the save went nowhere";
}
