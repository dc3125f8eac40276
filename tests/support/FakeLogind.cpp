/*
 * Answers SetBrightness on a separate thread and turns each accepted call into a file write. The
 * call log is shared with the test's thread, so a mutex guards it.
 */
#include "support/FakeLogind.h"

#include <QDBusMessage>
#include <QFile>
#include <QMutexLocker>

namespace velmora::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
} // namespace

QStringList FakeLogindSession::calls() const {
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void FakeLogindSession::SetBrightness(const QString& subsystem, const QString& name,
                                      uint brightness) {
    {
        // Logged before the checks, so calls() also lists refused requests.
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("%1 %2 %3").arg(subsystem, name).arg(brightness);
    }
    QFile file(m_root + QLatin1Char('/') + name + QStringLiteral("/brightness"));
    // Opening can create the brightness file but not its directory, so a device without a
    // directory under the root is refused.
    if (subsystem != u"backlight" || name.contains(u'/') ||
        !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchDevice"),
                       QStringLiteral("No such device"));
        return;
    }
    file.write(QByteArray::number(brightness) + '\n');
}

FakeLogind::FakeLogind(QDBusConnection connection, const QString& root)
    : m_connection(std::move(connection))
    , m_session(new FakeLogindSession(root)) {
    // QtDBus runs slots in the object's own thread, so the move comes before registration.
    m_session->moveToThread(&m_thread);
    m_thread.start();
    m_registered =
        m_connection.registerObject(sessionPath, m_session, QDBusConnection::ExportAllSlots) &&
        m_connection.registerService(service);
}

FakeLogind::~FakeLogind() {
    m_connection.unregisterService(service);
    m_connection.unregisterObject(sessionPath);
    // The thread must have ended before the session it serves is deleted from here.
    m_thread.quit();
    m_thread.wait();
    delete m_session;
}

} // namespace velmora::test
