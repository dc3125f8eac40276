/*
 * Merges lock signals from two buses into one locked state and posts a notification when that
 * state changes. The signals arrive in three slots, which check the sender, and for session
 * signals the object path too, before calling report, where m_locked is changed. Either bus may be
 * absent or disconnected; its source is then left out and the other works alone.
 */
#include "platform/linux/LogindScreenLock.h"

#include "platform/linux/BusNameOwner.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace velmora {

namespace {
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

LogindScreenLock::LogindScreenLock(std::optional<QDBusConnection> systemBus,
                                   std::optional<QDBusConnection> sessionBus,
                                   const QString& sessionPath)
    : m_sessionPath(sessionPath) {
    // No sender in the matches: each signal's sender is checked against the name's
    // current owner, so that an impostor's signal is seen and refused.
    if (systemBus && systemBus->isConnected()) {
        m_logind = std::make_unique<BusNameOwner>(*systemBus, login1, [] {});
        const QString interface = QStringLiteral("org.freedesktop.login1.Session");
        systemBus->connect(QString(), QString(), interface, QStringLiteral("Lock"), this,
                           SLOT(sessionLock(QDBusMessage)));
        systemBus->connect(QString(), QString(), interface, QStringLiteral("Unlock"), this,
                           SLOT(sessionUnlock(QDBusMessage)));
        // Until the answer arrives m_sessionPath is empty and fromSession refuses every session
        // signal. If logind answers with an error it stays that way, while screensaver signals
        // still count.
        if (m_sessionPath.isEmpty()) askForSession(*systemBus);
    }
    if (sessionBus && sessionBus->isConnected()) {
        m_screenSaver = std::make_unique<BusNameOwner>(*sessionBus, screenSaver, [] {});
        sessionBus->connect(QString(), QString(), screenSaver, QStringLiteral("ActiveChanged"),
                            this, SLOT(screenSaverActiveChanged(bool, QDBusMessage)));
    }
}

LogindScreenLock::~LogindScreenLock() = default;

void LogindScreenLock::askForSession(QDBusConnection systemBus) {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        login1, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    ask << uint(::getpid());
    // The call is asynchronous, so the constructor does not wait for logind. The watcher is a
    // child of this object and is destroyed with it if no answer has come.
    auto* pending = new QDBusPendingCallWatcher(systemBus.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                // The call went to the name, so only its owner answered.
                if (reply.isValid()) m_sessionPath = reply.value().path();
            });
}

// A service whose bus was not usable has no BusNameOwner and does not hold up the result, so with
// neither bus this returns true.
bool LogindScreenLock::knowsOwners() const {
    return (!m_logind || !m_logind->owner().isEmpty()) &&
           (!m_screenSaver || !m_screenSaver->owner().isEmpty());
}

bool LogindScreenLock::fromSession(const QDBusMessage& message) const {
    return m_logind && m_logind->isFrom(message) && !m_sessionPath.isEmpty() &&
           message.path() == m_sessionPath;
}

void LogindScreenLock::report(bool locked) {
    // Lock followed by ActiveChanged(true) posts once, and whichever source first reports an
    // unlock ends the lock for both. m_locked starts false, so an unlock before any lock posts
    // nothing.
    if (locked == m_locked) return;
    m_locked = locked;
    if (locked)
        postLocked();
    else
        postUnlocked();
}

void LogindScreenLock::sessionLock(const QDBusMessage& message) {
    if (fromSession(message)) report(true);
}

void LogindScreenLock::sessionUnlock(const QDBusMessage& message) {
    if (fromSession(message)) report(false);
}

void LogindScreenLock::screenSaverActiveChanged(bool active, const QDBusMessage& message) {
    if (m_screenSaver && m_screenSaver->isFrom(message)) report(active);
}

} // namespace velmora
