/*
 * Answers whether a pointing device scrolls naturally by reading an XInput 2 device property, and
 * keeps each answer until an event makes it stale. The first isNatural() call opens the connection
 * and selects the events. Each later call first drains pending events, which drop outdated answers
 * from the shared map, and asks the server only for a device missing there. The socket notifier
 * runs the same draining between questions. A failed connection attempt or a lost display is
 * final: from then on the answer is none.
 */
#include "platform/linux/X11NaturalScrolling.h"

#include "core/Log.h"
#include "platform/linux/XcbDisplay.h"
#include "platform/linux/XcbReply.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace velmora {

struct X11NaturalScrolling::Private {
    xcb_connection_t* connection = nullptr;
    std::uint8_t xinputOpcode = 0;
    xcb_atom_t property = XCB_NONE;
    std::unique_ptr<QSocketNotifier> notifier;
    // Each device's setting as last read (none: the device does not say).
    std::map<qint64, std::optional<bool>> known;

    ~Private() {
        // The notifier watches the connection's descriptor, so it must go before xcb_disconnect
        // closes that descriptor.
        notifier.reset();
        if (connection) xcb_disconnect(connection);
    }

    bool connect(const QString& display);
    std::optional<bool> read(qint64 device) const;
    void handle(const xcb_generic_event_t* event);
};

bool X11NaturalScrolling::Private::connect(const QString& display) {
    const xcb_window_t root = connectToDisplay(display, connection);
    if (root == XCB_NONE) return false;

    // xcb owns this data, so unlike the replies below it is not freed here.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_input_id);
    if (!extension || !extension->present) return false;
    // XInput 2 expects a client to announce its version before its other requests; the server
    // answers with the version it will use.
    XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 0), nullptr));
    if (!version || version->major_version < 2) return false;
    xinputOpcode = extension->major_opcode;

    // Made when missing: a device that the driver takes later gets the same atom.
    const std::size_t length = std::strlen(propertyName);
    XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(length), propertyName), nullptr));
    if (!atom) return false;
    property = atom->atom;

    // A device's setting changes, or devices come and go (their ids are used again).
    selectXInputEvents(connection, root, XCB_INPUT_DEVICE_ALL,
                       XCB_INPUT_XI_EVENT_MASK_PROPERTY | XCB_INPUT_XI_EVENT_MASK_HIERARCHY);
    // Selecting events has no reply to wait for, so the request could otherwise stay in xcb's
    // buffer.
    xcb_flush(connection);
    return true;
}

std::optional<bool> X11NaturalScrolling::Private::read(qint64 device) const {
    // The protocol's device ids have 16 bits: without this check 65538 would be cut to 2 and give
    // another device's setting.
    if (device < 0 || device > 0xffff) return std::nullopt;
    // Asks for one 32-bit unit from the start, without deleting the property; in format 8 that may
    // hold up to four items, of which only the first counts.
    XcbReply<xcb_input_xi_get_property_reply_t> reply(xcb_input_xi_get_property_reply(
        connection,
        xcb_input_xi_get_property(connection, xcb_input_device_id_t(device), 0, property,
                                  XCB_ATOM_ANY, 0, 1),
        nullptr));
    if (!reply || reply->type == XCB_NONE || reply->num_items < 1) return std::nullopt;
    const auto* items =
        static_cast<const std::uint8_t*>(xcb_input_xi_get_property_items(reply.get()));
    std::uint32_t value = 0;
    switch (reply->format) {
    case 8:
        value = items[0];
        break;
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, items, sizeof v);
        value = v;
        break;
    }
    case 32:
        std::memcpy(&value, items, sizeof value);
        break;
    default:
        return std::nullopt;
    }
    return value != 0;
}

void X11NaturalScrolling::Private::handle(const xcb_generic_event_t* event) {
    // The mask removes the bit that marks events sent by another client.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != xinputOpcode) return;
    if (generic->event_type == XCB_INPUT_HIERARCHY) {
        known.clear();
    } else if (generic->event_type == XCB_INPUT_PROPERTY) {
        const auto* change = reinterpret_cast<const xcb_input_property_event_t*>(event);
        // Only forgets the answer; the next question reads the new value, or none if the property
        // was deleted.
        if (change->property == property) known.erase(change->deviceid);
    }
}

X11NaturalScrolling::X11NaturalScrolling(const QString& display)
    : m_display(display) {}

X11NaturalScrolling::~X11NaturalScrolling() = default;

std::optional<bool> X11NaturalScrolling::isNatural(qint64 device) {
    if (!m_tried) {
        m_tried = true;
        auto reader = std::make_unique<Private>();
        if (!reader->connect(m_display)) {
            qCInfo(lcTimer) << "No XInput 2 display to read the natural-scrolling setting from";
            return std::nullopt;
        }
        reader->notifier = std::make_unique<QSocketNotifier>(
            xcb_get_file_descriptor(reader->connection), QSocketNotifier::Read);
        QObject::connect(reader->notifier.get(), &QSocketNotifier::activated, this,
                         &X11NaturalScrolling::readEvents);
        d = std::move(reader);
    }
    if (!d) return std::nullopt;
    // Changes that arrived since the last question, before the kept answers are trusted.
    readEvents();
    // Draining the events drops the reader if the connection has failed.
    if (!d) return std::nullopt;
    if (const auto found = d->known.find(device); found != d->known.end()) return found->second;
    const std::optional<bool> natural = d->read(device);
    // An answer of none is kept too, so a device without the property is not asked again until an
    // event clears it.
    d->known.emplace(device, natural);
    return natural;
}

void X11NaturalScrolling::readEvents() {
    if (!d) return;
    // Waiting for a reply in read() can move events from the socket into xcb's queue, where the
    // notifier cannot see them, so the queue is emptied here.
    while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
        d->handle(event);
        std::free(event);
    }
    if (xcb_connection_has_error(d->connection)) {
        qCWarning(lcTimer) << "Lost the X11 display that the natural-scrolling setting was read on";
        d.reset();
    }
}

} // namespace velmora
