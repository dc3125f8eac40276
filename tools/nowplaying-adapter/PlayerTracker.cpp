#include "PlayerTracker.h"

#include "BusCall.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace velmora::adapter {

void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

namespace {

// The allocator keeps freed memory for the next allocations: after a player's messages of
// megabytes (whose texts the bus library and Qt decode whole) it would keep that much
// for good, as its thresholds rise with the largest blocks freed.
constexpr std::size_t heldFreeMemoryLimit = 4 * 1024 * 1024;
constexpr int releasePauseMs = 1000;

std::size_t freeMemoryHeld() {
#ifdef __GLIBC__
    return mallinfo2().fordblks;
#else
    return 0;
#endif
}

const QString mprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
// Where the bus library announces, to this process alone, that the connection has ended.
const QString localPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString localInterface = QStringLiteral("org.freedesktop.DBus.Local");
} // namespace

PlayerTracker::PlayerTracker(const QDBusConnection& bus, ArtworkReading artwork,
                             int firstReadingWaitMs, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_artwork(artwork)
    , m_firstReadingWaitMs(firstReadingWaitMs) {
    m_release.setSingleShot(true);
    m_release.setInterval(releasePauseMs);
    connect(&m_release, &QTimer::timeout, this, [] { releaseFreedMemory(); });
}

// The players go before the fetcher whose downloads they hold.
PlayerTracker::~PlayerTracker() {
    for (const Entry& entry : std::as_const(m_players))
        delete entry.player;
}

void PlayerTracker::start() {
    m_bus.connect(QString(), localPath, localInterface, QStringLiteral("Disconnected"), this,
                  SLOT(onDisconnected()));
    m_bus.connect(busService, busPath, busService, QStringLiteral("NameOwnerChanged"), this,
                  SLOT(onNameOwnerChanged(QString, QString, QString)));
    const QDBusMessage list = QDBusMessage::createMethodCall(busService, busPath, busService,
                                                             QStringLiteral("ListNames"));
    callAsync(m_bus, list, this, [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            for (const QString& name : reply.arguments().first().toStringList()) {
                if (name.startsWith(mprisPrefix) && !m_players.contains(name)) add(name);
            }
        }
        m_listed = true;
        checkReady();
    });
}

bool PlayerTracker::isReady() const {
    if (!m_listed) return false;
    for (const Entry& entry : m_players) {
        if (!entry.player->isReady()) return false;
    }
    return true;
}

MprisPlayer* PlayerTracker::active() const {
    std::vector<PlayerCandidate> candidates;
    std::vector<MprisPlayer*> players;
    candidates.reserve(size_t(m_players.size()));
    players.reserve(size_t(m_players.size()));
    for (const Entry& entry : m_players) {
        candidates.push_back(
            {entry.player->state().service, entry.player->state().isPlaying(), entry.seen});
        players.push_back(entry.player);
    }
    const std::optional<size_t> chosen = chooseActivePlayer(candidates, m_preferred.toStdString());
    return chosen ? players[*chosen] : nullptr;
}

void PlayerTracker::onNameOwnerChanged(const QString& name, const QString& oldOwner,
                                       const QString& newOwner) {
    if (!name.startsWith(mprisPrefix)) return;
    if (!oldOwner.isEmpty()) remove(name);
    if (!newOwner.isEmpty()) add(name);
    checkReady();
    Q_EMIT changed();
}

void PlayerTracker::onDisconnected() {
    // The players cannot be reached any more: none is shown as if it still played.
    const QList<QString> services = m_players.keys();
    for (const QString& service : services)
        remove(service);
    m_listed = true;
    checkReady();
    Q_EMIT changed();
    Q_EMIT busLost();
}

void PlayerTracker::add(const QString& service) {
    auto* player = new MprisPlayer(m_bus, service, m_artwork, &m_web, m_firstReadingWaitMs, this);
    m_players.insert(service, Entry{player, ++m_clock, false});
    connect(player, &MprisPlayer::changed, this, [this, service] { playerChanged(service); });
    connect(player, &MprisPlayer::ready, this, &PlayerTracker::checkReady);
}

void PlayerTracker::remove(const QString& service) {
    const auto it = m_players.find(service);
    if (it == m_players.end()) return;
    it->player->disconnect(this);
    // What the player's messages left in the allocator's free lists goes back to the
    // system with it, rather than staying with this long-lived process.
    connect(it->player, &QObject::destroyed, [] { releaseFreedMemory(); });
    it->player->deleteLater();
    m_players.erase(it);
}

void PlayerTracker::playerChanged(const QString& service) {
    const auto it = m_players.find(service);
    if (it == m_players.end()) return;
    const bool playing = it->player->state().isPlaying();
    if (playing && !it->wasPlaying) it->seen = ++m_clock;
    it->wasPlaying = playing;
    // Once the player's messages have been taken in, what they left free goes back to
    // the system (once a second at most while they keep coming).
    if (!m_release.isActive() && freeMemoryHeld() > heldFreeMemoryLimit) m_release.start();
    Q_EMIT changed();
}

void PlayerTracker::checkReady() {
    if (m_announcedReady || !isReady()) return;
    m_announcedReady = true;
    Q_EMIT ready();
}

} // namespace velmora::adapter
