// Whether a desktop service holds notifications back, as the desktops keep their Do Not
// Disturb on the session bus:
// - KDE Plasma: the boolean property Inhibited of org.freedesktop.Notifications;
// - dunst: the boolean property paused of org.dunstproject.cmd0, on the same object of
//   the same server (the owner of org.freedesktop.Notifications);
// - XFCE: xfce4-notifyd's setting /do-not-disturb in the xfconf channel xfce4-notifyd,
//   which xfconfd (org.xfce.Xfconf) serves; a setting that is not set, or removed, is off.
// The value is read whenever the service's name gets an owner (at start, and when a
// service comes back) and then taken from the service's change signals. Only signals sent
// by the name's current owner count: anyone on the bus can send one with the service's
// object path. A service without the facility (GNOME Shell's notification server has
// neither property) answers the read with an error and is left idle. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace velmora {

class BusNameOwner;

class NotificationInhibition final : public QObject {
    Q_OBJECT
public:
    struct Source {
        // A property read with org.freedesktop.DBus.Properties, or an xfconf setting.
        enum class Kind { property, xfconf };
        Kind kind;
        QString service;
        QString path;
        QString interface;
        // The xfconf channel; empty for a property.
        QString channel;
        // The property's name, or the setting's path in its channel.
        QString name;
        // What the service lacks when it answers without the facility.
        QString lacking;
    };
    static const Source plasma;
    static const Source dunst;
    static const Source xfce;

    enum class State {
        // The bus has not said yet who owns the name.
        unknown,
        // Nobody owns the name.
        noService,
        // The owner has been asked and has not answered yet.
        reading,
        // The owner answered with a value.
        following,
        // The owner answered without the facility.
        unsupported,
    };

    struct Handlers {
        // A value of the current service: `isRead` for the answer to a read, false for a
        // change the service announced. Repeated values are passed on as they come.
        std::function<void(bool inhibited, bool isRead)> value;
        // The source became idle: nobody owns the name, or its owner has no such value.
        std::function<void()> idle;
    };

    // Starts following on `bus` at once; a bus that is not connected follows nothing.
    NotificationInhibition(QDBusConnection bus, const Source& source, Handlers handlers);
    ~NotificationInhibition() override;

    State state() const { return m_state; }
    // The current service has answered with its value.
    bool isFollowing() const { return m_state == State::following; }

private Q_SLOTS:
    void signalled(const QDBusMessage& message);

private:
    void read();
    void answered(const QDBusMessage& reply);
    void setValue(bool inhibited, bool isRead);
    void setIdle(State state);
    QString signalInterface() const;
    QStringList signalNames() const;

    QDBusConnection m_bus;
    Source m_source;
    Handlers m_handlers;
    std::unique_ptr<BusNameOwner> m_owner;
    // Raised by every read and every owner change: only the newest read is kept.
    quint64 m_reads = 0;
    State m_state = State::unknown;
};

} // namespace velmora
