/*
 * Turns D-Bus signals from logind and the desktop screensaver into calls of one callback with a
 * short reason. The constructor makes all the subscriptions, on whichever of the two buses is
 * given and connected; after that the slots pass on only the waking half of the signals that carry
 * a flag. Nothing merges the sources, so a single unlock may run the callback more than once.
 */
#include "platform/linux/WakeSignals.h"

#include <QByteArray>

namespace velmora {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");

// logind's escaping of a session id into an object path element: letters and digits
// stay (except a leading digit), every other byte becomes "_" and two hex digits.
QString escapeBusLabel(const QByteArray& id) {
    if (id.isEmpty()) return QStringLiteral("_");
    QString label;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        // "c2" stays "c2", while "12" becomes "_312", since a leading "1" is byte 0x31. The quint8
        // cast below keeps bytes above 127 from being sign-extended into more than two hex digits.
        if (letter || (digit && i > 0))
            label += QLatin1Char(c);
        else
            label += QStringLiteral("_%1").arg(uint(quint8(c)), 2, 16, QLatin1Char('0'));
    }
    return label;
}

} // namespace

WakeSignals::WakeSignals(std::optional<QDBusConnection> systemBus,
                         std::optional<QDBusConnection> sessionBus, const QString& sessionPath,
                         std::function<void(const QString& reason)> onWake)
    : m_onWake(std::move(onWake)) {
    // A named service makes Qt deliver only what its current owner sends.
    if (systemBus && systemBus->isConnected()) {
        systemBus->connect(login1, QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        if (!sessionPath.isEmpty())
            systemBus->connect(login1, sessionPath,
                               QStringLiteral("org.freedesktop.login1.Session"),
                               QStringLiteral("Unlock"), this, SLOT(unlocked()));
    }
    if (sessionBus && sessionBus->isConnected()) {
        // Each name serves as both service and interface, and the empty path accepts the signal
        // from any object of that service.
        for (const char* service : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
            sessionBus->connect(QLatin1String(service), QString(), QLatin1String(service),
                                QStringLiteral("ActiveChanged"), this,
                                SLOT(screenSaverActiveChanged(bool)));
    }
}

WakeSignals::~WakeSignals() = default;

QString WakeSignals::currentSessionPath() {
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    // Returns before the prefix is added, because the constructor takes only an empty path as the
    // sign to skip Unlock.
    if (id.isEmpty()) return {};
    return QStringLiteral("/org/freedesktop/login1/session/") + escapeBusLabel(id);
}

void WakeSignals::prepareForSleep(bool goingToSleep) {
    if (!goingToSleep) m_onWake(QStringLiteral("system woke"));
}

void WakeSignals::unlocked() {
    m_onWake(QStringLiteral("session unlocked"));
}

void WakeSignals::screenSaverActiveChanged(bool active) {
    if (!active) m_onWake(QStringLiteral("screen unlocked"));
}

} // namespace velmora
