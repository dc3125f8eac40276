// Follows which connection owns a well-known name on a bus, so that signals are taken
// only from the service itself: anyone on the bus may send a signal with the service's
// object paths, but only the name's current owner speaks for it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

class QDBusServiceWatcher;

namespace velmora {

class BusNameOwner final : public QObject {
public:
    // `ownerChanged` runs on the main thread whenever the owner is learnt or changes
    // (the service started, restarted or went away).
    BusNameOwner(QDBusConnection bus, QString name, std::function<void()> ownerChanged);
    ~BusNameOwner() override;

    const QString& name() const { return m_name; }
    // The owner's unique name; empty while nobody owns the name.
    const QString& owner() const { return m_owner; }
    // Runs once when the bus's first answer is that nobody owns the name; ownerChanged
    // does not run then, as nothing changed. Set it before the event loop runs.
    std::function<void()> onNobody;
    // The message was sent by the current owner.
    bool isFrom(const QDBusMessage& message) const {
        return !m_owner.isEmpty() && message.service() == m_owner;
    }

private:
    void setOwner(const QString& owner);

    QDBusConnection m_bus;
    QString m_name;
    QString m_owner;
    std::function<void()> m_ownerChanged;
    QDBusServiceWatcher* m_watcher = nullptr;
    // Raised by every owner change, so that an older answer to the first question
    // does not overwrite what the bus has told since.
    quint64 m_changes = 0;
};

} // namespace velmora
