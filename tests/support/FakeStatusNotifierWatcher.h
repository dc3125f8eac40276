// A status notifier watcher on a test's bus (the host side of the tray on the session bus,
// as panels such as waybar run it) that records the items registering with it. It says a
// host shows its items unless made with none, as a KDE program outside a panel leaves a
// watcher behind; hosts register and go with setHosts. It counts the questions it is
// asked, and may hold them unanswered.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <utility>

namespace velmora::test {

class FakeStatusNotifierWatcher final : public QDBusVirtualObject {
public:
    explicit FakeStatusNotifierWatcher(QDBusConnection bus, int hosts = 1)
        : m_bus(std::move(bus))
        , m_hosts(hosts) {
        m_bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this);
        m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~FakeStatusNotifierWatcher() override {
        m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface>
)");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() == QLatin1String("RegisterStatusNotifierItem")) {
            items << message.arguments().value(0).toString();
            m_bus.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("Get") &&
            message.arguments().value(1).toString() ==
                QLatin1String("IsStatusNotifierHostRegistered")) {
            ++gets;
            if (holdsAnswers)
                held << message;
            else
                m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(m_hosts > 0))));
            return true;
        }
        return false;
    }

    // While set, questions are held unanswered until answerHeld().
    bool holdsAnswers = false;
    // Every question asked so far, and those held.
    int gets = 0;
    QList<QDBusMessage> held;
    // Answers the held questions with the hosts there are now.
    void answerHeld() {
        for (const QDBusMessage& message : std::exchange(held, {}))
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(m_hosts > 0))));
    }

    // Hosts register (a panel starts showing items) or go until `hosts` are left, each
    // with the watcher's signal, as KDE's watcher sends them.
    void setHosts(int hosts) {
        while (m_hosts != hosts) {
            const bool registers = m_hosts < hosts;
            m_hosts += registers ? 1 : -1;
            signal(registers);
        }
    }
    // Sends a host signal without a host coming or going, as a faulty watcher may.
    void signal(bool registered) {
        m_bus.send(QDBusMessage::createSignal(
            QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.kde.StatusNotifierWatcher"),
            registered ? QStringLiteral("StatusNotifierHostRegistered")
                       : QStringLiteral("StatusNotifierHostUnregistered")));
    }

    QStringList items;

private:
    QDBusConnection m_bus;
    int m_hosts;
};

} // namespace velmora::test
