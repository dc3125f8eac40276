/*
 * Keeps a list of paired, reachable devices in step with the KDE Connect daemon and sends files to
 * them, all through asynchronous D-Bus calls. A change of the daemon's bus name or one of its
 * signals starts a full reading: one call for the identifiers, then one call per device for its
 * properties. The last answer passes the finished list to settle(), which notifies the listener
 * only if something changed. A generation counter shared by the readings makes late answers from
 * an older one harmless.
 */
#include "platform/linux/KdeConnectDevices.h"

#include "platform/linux/BusNameOwner.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>

#include <limits>
#include <map>

namespace velmora {

namespace {
const QString kdeConnectService = QStringLiteral("org.kde.kdeconnect");
const QString kdeConnectDaemonPath = QStringLiteral("/modules/kdeconnect");
const QString kdeConnectDevicesPrefix = QStringLiteral("/modules/kdeconnect/devices/");
const QString kdeConnectDaemonInterface = QStringLiteral("org.kde.kdeconnect.daemon");
const QString kdeConnectDeviceInterface = QStringLiteral("org.kde.kdeconnect.device");
const QString kdeConnectShareInterface = QStringLiteral("org.kde.kdeconnect.device.share");
const QString kdeConnectPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// libdbus's time-out that never ends a call (DBUS_TIMEOUT_INFINITE).
constexpr int untilTheDaemonAnswers = std::numeric_limits<int>::max();

// A device identifier becomes part of an object path: only the characters a path
// element may hold are accepted.
bool isDevicePathElement(const QString& id) {
    if (id.isEmpty() || id.size() > KdeConnectDevices::maximumIdLength) return false;
    // The limit of 128 matters because isLetterOrNumber() also accepts letters such as é, which an
    // object path may not hold. A hyphen is refused too.
    for (QChar c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_') return false;
    return true;
}
// The name as shown, cut to the longest name kept (never inside a surrogate pair).
QString shownName(const QString& name) {
    if (name.size() <= KdeConnectDevices::maximumNameLength) return name;
    qsizetype length = KdeConnectDevices::maximumNameLength;
    // The index is valid because the name is longer than the limit here. If the last unit kept is
    // the first half of a pair, it is dropped as well, leaving one unit less.
    if (name.at(length - 1).isHighSurrogate()) --length;
    return name.left(length);
}
} // namespace

// The state of one reading, shared by its reply handlers and freed when the last of them is gone.
struct KdeConnectDevices::Load {
    quint64 generation = 0;
    // Property calls still unanswered; the reading is complete when this returns to zero.
    int pending = 0;
    // Keeps the daemon's order, which the map, sorted by identifier, would lose.
    QStringList order;
    std::map<QString, NearbyDevice> found;
};

KdeConnectDevices::KdeConnectDevices(QDBusConnection bus)
    : m_bus(std::move(bus)) {
    // Without a bus m_owner stays null, which reload(), signalled() and send() each check for.
    if (!m_bus.isConnected()) return;
    m_owner = std::make_unique<BusNameOwner>(m_bus, kdeConnectService, [this] { reload(); });
    // Any sender: signalled() takes only the name's owner.
    const char* slot = SLOT(signalled(QDBusMessage));
    for (const char* name :
         {"deviceAdded", "deviceRemoved", "deviceVisibilityChanged", "deviceListChanged"})
        m_bus.connect(QString(), kdeConnectDaemonPath, kdeConnectDaemonInterface,
                      QString::fromLatin1(name), this, slot);
    // The object path is left open here because each device has a path of its own, while the
    // daemon's signals above come from one fixed path.
    for (const char* name :
         {"reachableChanged", "trustedChanged", "pairStateChanged", "nameChanged"})
        m_bus.connect(QString(), QString(), kdeConnectDeviceInterface, QString::fromLatin1(name),
                      this, slot);
}

KdeConnectDevices::~KdeConnectDevices() = default;

void KdeConnectDevices::signalled(const QDBusMessage& message) {
    if (!m_owner || !m_owner->isFrom(message)) return;
    reload();
}

// Asks for the reachable, paired devices, then reads each one's name and flags. Only
// the newest reading is kept.
void KdeConnectDevices::reload() {
    // Raised before the early return, so answers still under way are outdated even when the daemon
    // has gone. If reading 4 is waiting when reading 5 starts, its answers no longer match and
    // cannot overwrite the newer list.
    const quint64 generation = ++m_generation;
    if (!m_owner || m_owner->owner().isEmpty()) {
        settle({});
        return;
    }
    auto load = std::make_shared<Load>();
    load->generation = generation;
    QDBusMessage ask = QDBusMessage::createMethodCall(kdeConnectService, kdeConnectDaemonPath,
                                                      kdeConnectDaemonInterface, "devices");
    ask << true << true; // only reachable, only paired
    // As a child of this object the watcher dies with it, so no handler runs on a destroyed
    // object.
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(
        call, &QDBusPendingCallWatcher::finished, this, [this, load](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (load->generation != m_generation) return;
            // An error or a reply of another shape empties the list instead of leaving old devices
            // in it.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"as") {
                settle({});
                return;
            }
            for (const QString& id : reply.arguments().first().toStringList()) {
                if (load->order.size() == maximumDevices) break;
                // Skipped identifiers do not count towards the maximum. A repeated one would
                // otherwise be read twice and appear twice in the result.
                if (!isDevicePathElement(id) || load->order.contains(id)) continue;
                load->order << id;
                // Replies are handled from the event loop, not inside this loop, so the count
                // covers all devices before the first answer lowers it.
                ++load->pending;
                QDBusMessage get =
                    QDBusMessage::createMethodCall(kdeConnectService, kdeConnectDevicesPrefix + id,
                                                   kdeConnectPropertiesInterface, "GetAll");
                get << kdeConnectDeviceInterface;
                auto* props = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
                connect(props, &QDBusPendingCallWatcher::finished, this,
                        [this, load, id](QDBusPendingCallWatcher* p) {
                            p->deleteLater();
                            // Lowered for failed answers too, or the reading would never finish.
                            // With three devices and one error it still goes from 3 to 0, and the
                            // other two can be listed.
                            --load->pending;
                            const QDBusMessage answer = p->reply();
                            if (answer.type() == QDBusMessage::ReplyMessage &&
                                answer.signature() == u"a{sv}") {
                                const auto properties =
                                    qdbus_cast<QVariantMap>(answer.arguments().first());
                                // Older daemons call a trusted device paired.
                                const bool paired = properties.value("isTrusted").toBool() ||
                                                    properties.value("isPaired").toBool();
                                const QString name = shownName(properties.value("name").toString());
                                // The flags are checked again because a device may have changed
                                // since the list was asked for. One without a name is shown by its
                                // identifier.
                                if (paired && properties.value("isReachable").toBool())
                                    load->found[id] = {id, name.isEmpty() ? id : name};
                            }
                            if (load->pending == 0 && load->generation == m_generation) {
                                std::vector<NearbyDevice> devices;
                                for (const QString& each : load->order)
                                    if (auto it = load->found.find(each); it != load->found.end())
                                        devices.push_back(it->second);
                                settle(std::move(devices));
                            }
                        });
            }
            // With no identifier accepted, no property call was made and no later handler would
            // settle the reading.
            if (load->pending == 0) settle({});
        });
}

void KdeConnectDevices::settle(std::vector<NearbyDevice> devices) {
    // The comparison includes order and names, so a renamed device counts as a change, while a
    // burst of signals that alters nothing stays silent.
    if (devices == m_devices) return;
    m_devices = std::move(devices);
    if (onChanged) onChanged();
}

void KdeConnectDevices::send(const QString& deviceId, const QList<QUrl>& files,
                             std::function<void(std::optional<QString> error)> done) {
    auto finish = [done](std::optional<QString> error) {
        if (done) done(std::move(error));
    };
    // The identifier is checked again because it goes into the object path below. On this branch
    // `done` runs before send() returns; otherwise it runs when the reply arrives.
    if (!isDevicePathElement(deviceId) || !m_owner || m_owner->owner().isEmpty())
        return finish(QStringLiteral("The device is not available."));
    QStringList urls;
    for (const QUrl& file : files)
        urls << file.toString(QUrl::FullyEncoded);
    QDBusMessage share = QDBusMessage::createMethodCall(
        kdeConnectService, kdeConnectDevicesPrefix + deviceId + QStringLiteral("/share"),
        kdeConnectShareInterface, "shareUrls");
    share << urls;
    // The daemon answers once it has taken the files, however long that takes it: a wait
    // of ours that gave up would report files as unsent that the daemon then sent. If the
    // daemon leaves the bus without answering, the bus itself answers with an error.
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(share, untilTheDaemonAnswers), this);
    // The watcher belongs to this object: if that is destroyed first, `done` is not called.
    connect(call, &QDBusPendingCallWatcher::finished, this, [finish](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // Any reply counts as success and its contents are not read. For an error the message is
        // passed on, or the error's name when the message is empty.
        if (reply.type() == QDBusMessage::ReplyMessage)
            finish(std::nullopt);
        else
            finish(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    });
}

} // namespace velmora
