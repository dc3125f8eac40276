// The adapter's one-shot commands: self-test, snapshot, media commands and seeks.
#include "nowplaying/MediaRemoteAdapter.h"

#include "core/Log.h"
#include "core/PreferenceDomain.h"
#include "nowplaying/ChildProcess.h"
#include "nowplaying/ProcessRunner.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <cmath>
#include <limits>

namespace velmora {

namespace {
constexpr double selfTestTimeout = 15;
constexpr double snapshotTimeout = 5;
// The stored value is the whole key of the setup whose self-test passed, not a flag, so a changed
// setup counts as untested.
const QString verifiedKey = QStringLiteral("mediaRemoteVerifiedFor");

// Any JSON value at the top level, not only objects and arrays.
std::optional<QJsonValue> parseJsonValue(const QByteArray& text) {
    QJsonParseError error;
    // The brackets make any single value a valid document: `null` becomes `[null]` and parses.
    // Empty text then gives no element and `1,2` gives two, and the size check refuses both.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1) return std::nullopt;
    return wrapped.array().first();
}

QString describeArguments(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << u'"' + argument + u'"';
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}
} // namespace

// Joins the system name, kernel version and application version. A change in any of them gives a
// key that differs from the stored one, so verify() runs the self-test again.
QString MediaRemoteAdapter::verificationKey() {
    const QString system =
        QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelVersion() + u')';
    return system + QStringLiteral(" | ") + QCoreApplication::applicationVersion();
}

// A stored key that matches is answered before this call returns; otherwise the answer comes from
// the process callback. Callers must be ready for both.
void MediaRemoteAdapter::verify(std::function<void(bool)> completion) {
    const QString key = verificationKey();
    // The preferences may be gone before the adapter (the self-test below keeps no
    // reference of its own to them): without them nothing is remembered or read.
    const std::weak_ptr<const void> preferences = m_preferences.lifetime();
    if (!preferences.expired() && m_preferences.string(verifiedKey) == key) {
        completion(true);
        return;
    }
    std::weak_ptr<int> life = m_life;
    ProcessRunner::run(
        m_location.executable, {QStringLiteral("test")}, selfTestTimeout,
        [this, life, preferences, key, completion](std::optional<ProcessRunner::Result> result) {
            const bool passed = result && result->status == 0;
            // The adapter may be gone by now, so its members are touched only while the life token
            // holds, yet the caller gets an answer either way. Only a pass is stored, so a failed
            // test is repeated next time.
            if (life.lock()) {
                qCInfo(lcMediaRemoteAdapter, "MPRIS self-test %s", passed ? "passed" : "failed");
                if (passed && preferences.lock()) m_preferences.set(key, verifiedKey);
            }
            completion(passed);
        });
}

void MediaRemoteAdapter::snapshot(
    std::function<void(std::optional<NowPlayingPayload>)> completion) {
    ProcessRunner::run(m_location.executable,
                       {QStringLiteral("get"), QStringLiteral("--no-artwork")}, snapshotTimeout,
                       [completion](std::optional<ProcessRunner::Result> result) {
                           if (!result || result->status != 0) return completion(std::nullopt);
                           const auto value = parseJsonValue(result->output);
                           if (!value) return completion(std::nullopt);
                           // Valid JSON that is no object, such as `null`, becomes an empty
                           // payload: nothing plays. That differs from nullopt, which says the
                           // reading itself failed.
                           completion(value->isObject() ? value->toObject() : NowPlayingPayload());
                       });
}

int MediaRemoteAdapter::commandCode(NowPlayingCommand command) {
    // The adapter's codes; 3 is not used.
    static constexpr std::pair<NowPlayingCommand, int> codes[] = {
        {NowPlayingCommand::play, 0},
        {NowPlayingCommand::pause, 1},
        {NowPlayingCommand::togglePlayPause, 2},
        {NowPlayingCommand::nextTrack, 4},
        {NowPlayingCommand::previousTrack, 5},
        {NowPlayingCommand::toggleShuffle, 6},
    };
    for (const auto& [each, code] : codes) {
        if (each == command) return code;
    }
    // Reached only by a value outside the table, which then gets 2, the code of togglePlayPause.
    return codes[2].second;
}

void MediaRemoteAdapter::send(NowPlayingCommand command) {
    runOnce({QStringLiteral("send"), QString::number(commandCode(command))});
}

qint64 MediaRemoteAdapter::seekMicroseconds(double position) {
    // NaN, infinite and negative positions all become 0. After rounding, 12.3456789 s gives
    // 12345679 microseconds.
    const double seconds = std::isfinite(position) && position > 0 ? position : 0.0;
    const double micros = std::round(seconds * 1'000'000.0);
    // 2^63 itself is already out of range for a signed 64-bit count.
    constexpr double limit = 9223372036854775808.0;
    // Converting a double beyond the range of qint64 is undefined, so this test comes first: 1e13
    // s would be 1e19 microseconds and gives the maximum instead.
    if (micros >= limit) return std::numeric_limits<qint64>::max();
    return qint64(micros);
}

void MediaRemoteAdapter::seek(double position) {
    runOnce({QStringLiteral("seek"), QString::number(seekMicroseconds(position))});
}

void MediaRemoteAdapter::runOnce(const QStringList& arguments) {
    auto pid = ChildProcess::spawn({m_location.executable, arguments});
    if (!pid) {
        qCWarning(lcMediaRemoteAdapter, "Adapter command %s failed: %s",
                  qUtf8Printable(describeArguments(arguments)), qUtf8Printable(pid.error()));
        return;
    }
    // The command's exit is not awaited here, but an ended child stays a zombie until its parent
    // collects it.
    ChildProcess::reapInBackground(*pid);
}

} // namespace velmora
