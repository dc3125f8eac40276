// The desktop's tray hosts: the X11 system tray (the owner of _NET_SYSTEM_TRAY_S<n>,
// followed through XFixes on a connection of its own) and the status notifier watcher
// on the session bus, which counts only while it says a host shows its items. Both are
// followed as they come and go; nothing wakes the app in between. Items for the watcher
// are published on the same bus; the X tray's icon is a window of the app's own.
#pragma once

#include "platform/TrayHost.h"
#include "platform/linux/StatusNotifierItem.h"
#include "platform/linux/X11TrayIcon.h"
#include "platform/linux/XcbDisplay.h"
#include "platform/linux/XcbReply.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <memory>

namespace velmora {

class SystemTrayHost final : public TrayHost {
public:
    explicit SystemTrayHost(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                            Scheduler& scheduler = BootTimeScheduler::shared())
        : m_bus(bus)
        , m_hosts(bus, [this] { update(); }, scheduler) {
        watchX11();
        update();
    }
    ~SystemTrayHost() override {
        m_notifier.reset();
        if (m_connection) xcb_disconnect(m_connection);
    }
    SystemTrayHost(const SystemTrayHost&) = delete;
    SystemTrayHost& operator=(const SystemTrayHost&) = delete;

    std::unique_ptr<QObject> showOnBus(const QIcon& icon, const QString& title,
                                       QMenu& menu) const override {
        if (!m_bus.isConnected()) return nullptr;
        return std::make_unique<StatusNotifierItem>(m_bus, icon, title, menu);
    }
    std::unique_ptr<QObject> showInXTray(const QIcon& icon, const QString& title,
                                         QMenu& menu) const override {
        return X11TrayIcon::open(icon, title, menu);
    }

private:
    void watchX11() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        int screen = 0;
        m_connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(m_connection)) return;
        const xcb_screen_t* root = screenOf(m_connection, screen);
        if (!root) return;
        m_selection = internAtom(m_connection,
                                 ("_NET_SYSTEM_TRAY_S" + QByteArray::number(screen)).constData());
        if (m_selection == XCB_NONE) return;
        m_firstEvent = followSelectionOwner(m_connection, root->root, m_selection);
        if (!m_firstEvent) return;
        XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
        m_hasTray = owner && owner->owner != XCB_NONE;
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection),
                                                       QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { readEvents(); });
        xcb_flush(m_connection);
    }
    void readEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            XcbReply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7f) != m_firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            m_hasTray = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                        notify->owner != XCB_NONE;
        }
        if (xcb_connection_has_error(m_connection)) m_notifier.reset();
        update();
    }
    void update() {
        hostsOnBus.set(m_hosts.hasHost());
        isAvailable.set(m_hasTray || m_hosts.hasHost());
    }

    QDBusConnection m_bus;
    StatusNotifierHosts m_hosts;
    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    xcb_atom_t m_selection = XCB_NONE;
    std::uint8_t m_firstEvent = 0;
    bool m_hasTray = false;
};

} // namespace velmora
