// logind's session object on a test bus, as far as the backlight needs it:
// org.freedesktop.login1.Session.SetBrightness on /org/freedesktop/login1/session/auto,
// which writes the level into the backlight's brightness file under `root`, as the real
// one writes sysfs. It answers from a thread of its own, so that code under test may
// wait for its answer on the main thread.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QThread>

namespace velmora::test {

class FakeLogindSession final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
public:
    explicit FakeLogindSession(QString root)
        : m_root(std::move(root)) {}

    // The calls received, as "subsystem name value".
    QStringList calls() const;

public Q_SLOTS:
    void SetBrightness(const QString& subsystem, const QString& name, uint brightness);

private:
    QString m_root;
    mutable QMutex m_mutex;
    QStringList m_calls;
};

class FakeLogind {
public:
    FakeLogind(QDBusConnection connection, const QString& root);
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    bool isRegistered() const { return m_registered; }
    QStringList calls() const { return m_session->calls(); }

private:
    QDBusConnection m_connection;
    QThread m_thread;
    FakeLogindSession* m_session;
    bool m_registered = false;
};

} // namespace velmora::test
