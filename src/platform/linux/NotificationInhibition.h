// Whether the desktop's notification server holds notifications back: the boolean
// property Inhibited of org.freedesktop.Notifications on the session bus, which KDE
// Plasma's Do Not Disturb sets. The value is read whenever the server's name gets an
// owner (at start, and when a server comes back) and then taken from the server's
// PropertiesChanged. Only signals sent by the name's current owner count: anyone on the
// bus can send one with the server's object path. Servers without inhibition (GNOME
// Shell's among them) answer the read with an error. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <memory>

namespace velmora {

class BusNameOwner;

class NotificationInhibition final : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // A value of the current server: `isRead` for the answer to a read, false for a
        // change the server announced. Repeated values are passed on as they come.
        std::function<void(bool inhibited, bool isRead)> value;
        // The server answered the read without a boolean Inhibited property.
        std::function<void()> unsupported;
    };

    // Starts following on `bus` at once; a bus that is not connected follows nothing.
    NotificationInhibition(QDBusConnection bus, Handlers handlers);
    ~NotificationInhibition() override;

    // The current server has answered with its value.
    bool isFollowing() const { return m_isKnown; }

private Q_SLOTS:
    void signalled(const QDBusMessage& message);

private:
    void read();

    QDBusConnection m_bus;
    Handlers m_handlers;
    std::unique_ptr<BusNameOwner> m_owner;
    // Raised by every read and every owner change: only the newest read is kept.
    quint64 m_reads = 0;
    bool m_isKnown = false;
};

} // namespace velmora
