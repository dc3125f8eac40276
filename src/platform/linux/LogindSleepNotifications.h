// Sleep and wake from logind's PrepareForSleep signal on the system bus. Only signals
// sent by the current owner of org.freedesktop.login1 count: anyone on the bus can emit
// a signal with that name.
#pragma once

#include "platform/SleepNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

class QDBusServiceWatcher;

namespace velmora {

class LogindSleepNotifications final : public QObject, public SleepNotifications {
    Q_OBJECT
public:
    explicit LogindSleepNotifications(QDBusConnection bus = QDBusConnection::systemBus());

private Q_SLOTS:
    void prepareForSleep(bool start, const QDBusMessage& message);

private:
    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    QString m_owner; // unique name of logind's connection; empty while it has none
};

} // namespace velmora
