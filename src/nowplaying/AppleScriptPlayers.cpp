/*
 * Reads the playback state of a fixed set of MPRIS media players over D-Bus and passes the chosen
 * track on through onUpdate as a payload map. A repeating timer drives poll, which asks the
 * players for their properties in parallel; track parses each answer, pick chooses one and report
 * publishes it and remembers its player as the target for commands. Artwork is downloaded
 * separately, and a finished picture travels with the next report. Commands and seeks go to the
 * remembered player, and each one ends in commandFinished, which polls again. Bus and network
 * answers arrive later, so their callbacks hold a weak reference to m_life and return early once
 * the object is gone.
 */
#include "nowplaying/AppleScriptPlayers.h"

#include "core/Log.h"
#include "nowplaying/PlayerTimes.h"
#include "platform/WebTransport.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QJsonValue>
#include <QUrl>

#include <cmath>

namespace velmora {

Q_LOGGING_CATEGORY(lcAppleScriptPlayers, "com.tarrow.velmora.AppleScriptPlayers")

namespace {

// MPRIS fixes the object path and interface names for every player, so only the bus name tells one
// player from another.
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A map that may still be wrapped as it came off the bus.
QVariantMap toMap(const QVariant& value) {
    // A map nested inside a D-Bus variant arrives as an undecoded QDBusArgument, on which toMap
    // would give an empty map. The cast does the decoding.
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value);
    return value.toMap();
}

// Takes off one variant layer if there is one and returns other values unchanged, so callers need
// not know whether the bus library has already unwrapped them. An invalid QVariant from a missing
// key passes through as well.
QVariant unwrap(const QVariant& value) {
    if (value.canConvert<QDBusVariant>()) return value.value<QDBusVariant>().variant();
    return value;
}

// An artwork address as the log may show it: a player's address can carry a token in its
// user part, query or fragment, so those are left out.
QString loggedAddress(const QString& address) {
    const QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty()) return QStringLiteral("(not an address)");
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Checks the type strictly, because QVariant::toString would also turn a number into text. A
// missing or differently typed field gives nullopt instead of an empty string.
std::optional<QString> stringValue(const QVariant& value) {
    if (value.metaType().id() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

// Accepts the 32-bit and 64-bit integers and also a double, since players differ in the type they
// send. Strings, booleans and missing values give nullopt. The result is a double, ready for the
// division into seconds.
std::optional<double> integerValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

QDBusMessage playerCall(const QString& busName, const QString& interface, const QString& method,
                        const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(busName, objectPath, interface, method);
    message.setArguments(arguments);
    return message;
}

} // namespace

AppleScriptPlayers::AppleScriptPlayers(QDBusConnection bus, Scheduler& scheduler, Clock& clock)
    : m_bus(std::move(bus))
    , m_scheduler(scheduler)
    , m_clock(clock) {}

// The pending calls go with m_context; a download under way is aborted (its answer finds
// the source gone).
AppleScriptPlayers::~AppleScriptPlayers() {
    // Must come before the abort: an answer delivered from inside abort would otherwise pass the
    // life check and touch members of an object that is being destroyed.
    m_life.reset();
    if (const auto download = m_download) download->abort();
}

QString AppleScriptPlayers::bundleIdentifier(const QString& busName) {
    // Takes the part after the last dot, so "org.mpris.MediaPlayer2.abc" gives "abc"; a name
    // without a dot is returned whole. report compares these short names to find the player again,
    // so they must differ between players.
    return busName.section(QLatin1Char('.'), -1);
}

void AppleScriptPlayers::start() {
    // A second call must not arm a second chain of ticks beside the first.
    if (m_isStarted) return;
    m_isStarted = true;
    poll();
    scheduleTick();
}

void AppleScriptPlayers::scheduleTick() {
    // Each tick arms the next one and stores it in m_timer, so cancelling m_timer at any moment
    // ends the chain.
    std::weak_ptr<int> life = m_life;
    m_timer = m_scheduler.after(seconds(pollInterval), [this, life] {
        if (!life.lock()) return;
        scheduleTick(); // first, so the rhythm stays at one second
        poll();
    });
}

void AppleScriptPlayers::stop() {
    // Ends the ticking and lets a later start begin again. Calls already on the bus are not
    // withdrawn and still deliver their answers.
    m_isStarted = false;
    m_timer.cancel();
}

std::optional<AppleScriptPlayers::Track>
AppleScriptPlayers::track(const QString& busName, const QVariantMap& properties, bool& malformed) {
    // A stopped player, or one without a status, gives no track but does not set malformed, so the
    // other player's answer still counts. Playing and paused are the two states that yield a
    // track.
    const QString status = unwrap(properties.value(QStringLiteral("PlaybackStatus"))).toString();
    if (status != QLatin1String("Playing") && status != QLatin1String("Paused"))
        return std::nullopt;
    const QVariantMap metadata = toMap(unwrap(properties.value(QStringLiteral("Metadata"))));
    const auto field = [&](const char* key) { return unwrap(metadata.value(QLatin1String(key))); };
    Track track;
    track.bundleIdentifier = bundleIdentifier(busName);
    track.isPlaying = status == QLatin1String("Playing");
    const std::optional<QString> title = stringValue(field("xesam:title"));
    // A playing or paused player without a title text marks the whole round as malformed, and poll
    // then discards the other player's track too.
    if (!title) {
        malformed = true;
        return std::nullopt;
    }
    track.title = *title;
    const QVariant artist = field("xesam:artist");
    // MPRIS gives the artists as a list, which becomes one text such as "A, B". A plain string is
    // accepted too, and another type leaves the artist unset.
    if (artist.metaType().id() == QMetaType::QStringList)
        track.artist = artist.toStringList().join(QStringLiteral(", "));
    else
        track.artist = stringValue(artist);
    track.album = stringValue(field("xesam:album"));
    // MPRIS counts in microseconds and Track in seconds: a length of 215000000 becomes 215. A
    // missing length or position stays unset here, and report sends it as 0.
    if (const auto length = integerValue(field("mpris:length"))) track.duration = *length / 1e6;
    if (const auto position = integerValue(unwrap(properties.value(QStringLiteral("Position")))))
        track.position = *position / 1e6;
    const QVariant shuffle = unwrap(properties.value(QStringLiteral("Shuffle")));
    // The type check keeps "not offered by this player" apart from "off": without a boolean,
    // shuffled stays unset and report leaves the shuffle mode out of the payload.
    if (shuffle.metaType().id() == QMetaType::Bool) track.shuffled = shuffle.toBool();
    // Only the first player's artwork is fetched.
    if (busName == players.first()) track.artworkURL = stringValue(field("mpris:artUrl"));
    const QVariant trackId = field("mpris:trackid");
    // The track id may come as a D-Bus object path or as a plain string; both end up as an object
    // path, which seek needs to name the track.
    if (trackId.canConvert<QDBusObjectPath>() &&
        trackId.metaType().id() == qMetaTypeId<QDBusObjectPath>())
        track.trackId = trackId.value<QDBusObjectPath>();
    else if (const auto path = stringValue(trackId))
        track.trackId = QDBusObjectPath(*path);
    return track;
}

std::optional<AppleScriptPlayers::Track>
AppleScriptPlayers::pick(const std::vector<Track>& tracks) {
    // The first playing track wins; without one, the first paused track is taken. Paused A with
    // playing B gives B, while paused A with paused B gives A, so the order of players decides
    // ties.
    for (const Track& track : tracks)
        if (track.isPlaying) return track;
    if (tracks.empty()) return std::nullopt;
    return tracks.front();
}

void AppleScriptPlayers::poll() {
    // One round at a time: while answers are outstanding, further ticks and the polls after
    // commands do nothing, so a slow older round cannot report after a newer one.
    if (m_isQuerying) return;
    m_isQuerying = true;
    // One read of the player properties per player, in parallel; the answers are taken
    // up in the players' order once all have come (or failed: a player not on the bus).
    struct Round {
        std::vector<std::optional<QVariantMap>> answers;
        int pending = 0;
    };
    auto round = std::make_shared<Round>();
    round->answers.resize(players.size());
    // Set to the full count before the first call goes out, so the countdown reaches zero with the
    // last answer and not earlier.
    round->pending = int(players.size());
    std::weak_ptr<int> life = m_life;
    for (int i = 0; i < players.size(); ++i) {
        const QDBusMessage message = playerCall(players[i], propertiesInterface,
                                                QStringLiteral("GetAll"), {playerInterface});
        // The watcher belongs to m_context, which is also the receiver of the connection, so
        // destroying the context drops both the pending call and its callback.
        auto* watcher =
            new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeoutMs), m_context.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context.get(),
                         [this, life, round, i](QDBusPendingCallWatcher* call) {
                             call->deleteLater();
                             if (!life.lock()) return;
                             QDBusPendingReply<QVariantMap> reply = *call;
                             // On an error, such as a timeout or an absent player, the slot stays
                             // empty, but the answer still counts down; otherwise the round would
                             // never finish and m_isQuerying would block later polls.
                             if (!reply.isError()) round->answers[i] = reply.value();
                             // With two players, the first answer lowers the count from 2 to 1 and
                             // returns; the second lowers it to 0 and goes on to evaluate both.
                             if (--round->pending > 0) return;
                             m_isQuerying = false;
                             std::vector<Track> tracks;
                             bool malformed = false;
                             for (int k = 0; k < players.size(); ++k)
                                 if (round->answers[k])
                                     if (auto t = track(players[k], *round->answers[k], malformed))
                                         tracks.push_back(std::move(*t));
                             // One malformed answer empties the round, which is then reported as
                             // if nothing were playing.
                             if (malformed) tracks.clear();
                             report(pick(tracks));
                         });
    }
}

void AppleScriptPlayers::report(const std::optional<Track>& track) {
    if (!track) {
        // Without a current player, perform, seek and toggleShuffle do nothing.
        m_currentPlayer.reset();
        m_currentTrackId.reset();
        // The empty payload goes out once per quiet spell, not on every tick. The artwork address
        // and picture are kept, so the same track coming back needs no new download.
        if (m_reportedEmpty) return;
        m_reportedEmpty = true;
        if (onUpdate) onUpdate({}, false);
        return;
    }
    m_reportedEmpty = false;
    // Maps the short name back to a full bus name. Anything that does not match the first player
    // is taken to be the second, so this line and the players list must change together.
    m_currentPlayer = players[track->bundleIdentifier == bundleIdentifier(players[0]) ? 0 : 1];
    m_currentTrackId = track->trackId;
    // Runs when the address changes, including a change to none, as happens when the second player
    // takes over. The old picture is dropped at once so that it is not sent with the new track. An
    // unchanged address is not fetched again, even after a failed download.
    if (track->artworkURL != m_artworkURL) {
        m_artworkURL = track->artworkURL;
        m_artworkBase64.reset();
        if (const auto download = m_download) download->abort();
        if (m_artworkURL) loadArtwork(*m_artworkURL);
    }
    NowPlayingPayload payload;
    payload[QStringLiteral("bundleIdentifier")] = track->bundleIdentifier;
    payload[QStringLiteral("title")] = track->title;
    payload[QStringLiteral("artist")] = track->artist.value_or(QString());
    payload[QStringLiteral("album")] = track->album.value_or(QString());
    payload[QStringLiteral("playing")] = track->isPlaying;
    payload[QStringLiteral("playbackRate")] = track->isPlaying ? 1 : 0;
    payload[QStringLiteral("durationMicros")] = track->duration.value_or(0) * 1e6;
    payload[QStringLiteral("elapsedTimeMicros")] = track->position.value_or(0) * 1e6;
    // Milliseconds times 1000 give microseconds. The time is taken while the payload is built, so
    // it marks roughly the moment at which the elapsed time was true.
    payload[QStringLiteral("timestampEpochMicros")] =
        double(m_clock.now().toMSecsSinceEpoch()) * 1000;
    // Until the download has finished the key is absent; the picture joins the first report after
    // that.
    if (m_artworkBase64) payload[QStringLiteral("artworkData")] = *m_artworkBase64;
    if (track->shuffled) payload[QStringLiteral("shuffleMode")] = *track->shuffled ? 3 : 1;
    if (onUpdate) onUpdate(payload, false);
}

void AppleScriptPlayers::loadArtwork(const QString& address) {
    // The address comes from another program: only web addresses are fetched.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A "file:" address, for example, is refused here. The address stays in m_artworkURL, so it is
    // refused and logged once and not on every poll.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCInfo(lcAppleScriptPlayers, "Artwork address refused: %s",
                qUtf8Printable(loggedAddress(address)));
        return;
    }
    // Redirects are followed only to the same kind of web address (never from https to
    // http).
    WebRequest request;
    request.url = url;
    request.byteLimit = artworkByteLimit;
    std::weak_ptr<int> life = m_life;
    // Numbers the downloads so that a late callback can tell whether it is still the newest. If
    // download 1 is aborted and 2 has begun, the answer to 1 finds 1 != 2 and leaves the timeout
    // and handle of 2 alone.
    const int download = ++m_downloads;
    m_download = WebTransport::shared().send(
        request, [this, life, download, address](const WebAnswer& answer) {
            if (!life.lock()) return;
            if (download == m_downloads) {
                m_downloadTimeout.cancel();
                m_download.reset();
            }
            // An answer without a status counts as 0 and so fails the check for 200 to 299.
            const int status = answer.status.value_or(0);
            const QString finalScheme = answer.url.scheme().toLower();
            const bool web =
                finalScheme == QLatin1String("http") || finalScheme == QLatin1String("https");
            if (answer.failure != WebAnswer::Failure::none || status < 200 || status > 299 ||
                !web) {
                qCInfo(lcAppleScriptPlayers, "Artwork download failed: %s",
                       qUtf8Printable(loggedAddress(address)));
                return;
            }
            const QByteArray& bytes = answer.body;
            // Checks the size again on the received body, independently of the limit given to the
            // request.
            if (bytes.size() > artworkByteLimit) {
                qCInfo(lcAppleScriptPlayers, "Artwork download failed: %s",
                       qUtf8Printable(loggedAddress(address)));
                return;
            }
            // The track may have changed while the download ran; a picture for an earlier address
            // must not be attached to the current one.
            if (m_artworkURL != address) return;
            m_artworkBase64 = QString::fromLatin1(bytes.toBase64());
        });
    // Puts a bound on the whole transfer. The answer cancels this timer, and the number check
    // keeps a timer left from an older download from aborting a newer one.
    m_downloadTimeout = m_scheduler.after(seconds(artworkTimeout), [this, life, download] {
        if (!life.lock() || download != m_downloads) return;
        if (const auto transfer = m_download) transfer->abort();
    });
}

// The last argument of each call is just the text that a failure puts in the log; the method name
// is what goes over the bus. Without a current player the command is dropped silently.
void AppleScriptPlayers::send(NowPlayingCommand command) {
    switch (command) {
    case NowPlayingCommand::play:
        return perform(QStringLiteral("Play"), {}, QStringLiteral("play()"));
    case NowPlayingCommand::pause:
        return perform(QStringLiteral("Pause"), {}, QStringLiteral("pause()"));
    case NowPlayingCommand::togglePlayPause:
        return perform(QStringLiteral("PlayPause"), {}, QStringLiteral("playpause()"));
    case NowPlayingCommand::nextTrack:
        return perform(QStringLiteral("Next"), {}, QStringLiteral("nextTrack()"));
    case NowPlayingCommand::previousTrack:
        return perform(QStringLiteral("Previous"), {}, QStringLiteral("previousTrack()"));
    case NowPlayingCommand::toggleShuffle:
        return toggleShuffle();
    }
}

void AppleScriptPlayers::seek(double position) {
    // Not-a-number, infinity and negative places become 0, which also keeps the conversion to an
    // integer below well defined. A position of 12.5 seconds becomes 12500000 microseconds.
    const double at = std::isfinite(position) && position > 0 ? position : 0.0;
    // From 2^53 µs on a double no longer counts microseconds; such a place is no track's.
    const qlonglong micros = qlonglong(std::min(at * 1e6, double(playerTimeLimitMicros - 1)));
    const QString statement = QStringLiteral("playerPosition = %1").arg(at);
    if (!m_currentPlayer) return;
    // MPRIS moves to an absolute place only within the track it names.
    const QDBusObjectPath track = m_currentTrackId.value_or(
        QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
    // SetPosition expects an object path and a signed 64-bit integer, so the argument types matter
    // here: a plain string or an int would give the call a different D-Bus signature.
    perform(QStringLiteral("SetPosition"), {QVariant::fromValue(track), micros}, statement);
}

void AppleScriptPlayers::perform(const QString& method, const QVariantList& arguments,
                                 const QString& statement) {
    if (!m_currentPlayer) return;
    // Copied because a poll may change m_currentPlayer before the answer comes, and the log should
    // name the player that got the command.
    const QString player = *m_currentPlayer;
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(playerCall(player, playerInterface, method, arguments), callTimeoutMs),
        m_context.get());
    std::weak_ptr<int> life = m_life;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context.get(),
                     [this, life, statement, player](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         if (!life.lock()) return;
                         commandFinished(!call->isError(), statement, player);
                     });
}

// MPRIS offers shuffle as a property with no toggle method, so this reads the current value and
// then writes its opposite. Reading afresh avoids acting on a polled value that the user has since
// changed in the player. Both calls use the copied name, so they reach the same player even if the
// current one changes in between.
void AppleScriptPlayers::toggleShuffle() {
    if (!m_currentPlayer) return;
    const QString player = *m_currentPlayer;
    const QString statement = QStringLiteral("shuffle = !shuffle");
    const QDBusMessage get = playerCall(player, propertiesInterface, QStringLiteral("Get"),
                                        {playerInterface, QStringLiteral("Shuffle")});
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(get, callTimeoutMs), m_context.get());
    std::weak_ptr<int> life = m_life;
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, m_context.get(),
        [this, life, statement, player](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            if (!life.lock()) return;
            QDBusPendingReply<QDBusVariant> reply = *call;
            const QVariant on = reply.isError() ? QVariant() : reply.value().variant();
            // A failed read or a player without a boolean shuffle property ends here as a failed
            // command, and nothing is written.
            if (on.metaType().id() != QMetaType::Bool) {
                commandFinished(false, statement, player);
                return;
            }
            // Set takes its value as a D-Bus variant, hence the QDBusVariant around the boolean; a
            // bare boolean would not match the method's signature.
            const QDBusMessage set = playerCall(player, propertiesInterface, QStringLiteral("Set"),
                                                {playerInterface, QStringLiteral("Shuffle"),
                                                 QVariant::fromValue(QDBusVariant(!on.toBool()))});
            auto* setter =
                new QDBusPendingCallWatcher(m_bus.asyncCall(set, callTimeoutMs), m_context.get());
            QObject::connect(setter, &QDBusPendingCallWatcher::finished, m_context.get(),
                             [this, life, statement, player](QDBusPendingCallWatcher* done) {
                                 done->deleteLater();
                                 if (!life.lock()) return;
                                 commandFinished(!done->isError(), statement, player);
                             });
        });
}

// Both outcomes end in a poll, so after a failed command listeners are told the player's real
// state again. If a round is already running, a later tick picks up the change.
void AppleScriptPlayers::commandFinished(bool ok, const QString& statement, const QString& player) {
    if (!ok)
        qCWarning(lcAppleScriptPlayers, "Command %s for %s failed", qUtf8Printable(statement),
                  qUtf8Printable(bundleIdentifier(player)));
    // Report the new state at once (unless a read is already on its way).
    poll();
}

} // namespace velmora
