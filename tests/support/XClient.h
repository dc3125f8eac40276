// The tests' own X client on a private X server: plain windows, the pointer and buttons
// through XTest, questions about other clients' windows, and RandR monitors.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include <sys/uio.h>

namespace velmora::test {

class XClient {
public:
    explicit XClient(const QString& display, int screenWidth = 1280, int screenHeight = 800)
        : screenWidth(screenWidth)
        , screenHeight(screenHeight) {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    }
    ~XClient() { xcb_disconnect(m_c); }
    QSize screenSize() const { return {screenWidth, screenHeight}; }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, std::uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }
    std::vector<std::uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, atom(name), type, 0, 1024), nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return values;
    }
    bool hasAtom(xcb_window_t window, const char* property, const char* value) {
        const auto atoms = this->property(window, property, XCB_ATOM_ATOM);
        return std::find(atoms.begin(), atoms.end(), atom(value)) != atoms.end();
    }
    QRect frame(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        auto* place = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, window, m_screen->root, 0, 0), nullptr);
        QRect r;
        if (geometry && place)
            r = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(place);
        return r;
    }
    bool isViewable(xcb_window_t window) {
        auto* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
    }
    std::vector<QRect> inputShape(xcb_window_t window) { return shape(window, XCB_SHAPE_SK_INPUT); }
    // The part of the window that shows (the whole window when it has no shape).
    std::vector<QRect> boundingShape(xcb_window_t window) {
        return shape(window, XCB_SHAPE_SK_BOUNDING);
    }
    std::vector<QRect> shape(xcb_window_t window, xcb_shape_kind_t kind) {
        auto* reply = xcb_shape_get_rectangles_reply(
            m_c, xcb_shape_get_rectangles(m_c, window, kind), nullptr);
        std::vector<QRect> rects;
        if (reply) {
            const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                rects.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
        }
        free(reply);
        return rects;
    }
    // A plain window over the whole screen that hears button presses.
    xcb_window_t openWindowBelow() {
        const xcb_window_t w = xcb_generate_id(m_c);
        const std::uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_screen->root, 0, 0, screenWidth,
                          screenHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_EVENT_MASK, &events);
        xcb_map_window(m_c, w);
        sync();
        return w;
    }
    // A normal application window (titled, taking the focus when clicked) over `area`.
    xcb_window_t openApplicationWindow(QRect area, const char* title = "Below") {
        const xcb_window_t w = xcb_generate_id(m_c);
        const std::uint32_t values[] = {m_screen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS |
                                                                   XCB_EVENT_MASK_KEY_PRESS |
                                                                   XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_screen->root, std::int16_t(area.x()),
                          std::int16_t(area.y()), std::uint16_t(area.width()),
                          std::uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const std::uint32_t hints[9] = {1, 1}; // input: yes
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                            9, hints);
        // Placed where asked (USPosition, USSize), not where the window manager would.
        std::uint32_t sizeHints[18] = {1 | 2};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizeHints);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(strlen(title)), title);
        xcb_map_window(m_c, w);
        sync();
        return w;
    }
    xcb_window_t selectionOwner(const char* selection) {
        auto* reply = xcb_get_selection_owner_reply(
            m_c, xcb_get_selection_owner(m_c, atom(selection)), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
        free(reply);
        return owner;
    }
    void setSelectionOwner(const char* selection, xcb_window_t owner) {
        xcb_set_selection_owner(m_c, owner, atom(selection), XCB_CURRENT_TIME);
        sync();
    }
    void destroyWindow(xcb_window_t window) {
        xcb_destroy_window(m_c, window);
        sync();
    }
    // Asks the window manager to minimise `window`, as its title bar's button does
    // (WM_CHANGE_STATE to IconicState).
    void iconify(xcb_window_t window) { askWindowManager(window, "WM_CHANGE_STATE", {3}); }
    // Asks the window manager to put `window` into full screen or take it out, as an
    // application's own full-screen command does (_NET_WM_STATE).
    void setFullScreen(xcb_window_t window, bool on) {
        // Add (1) or remove (0) the state, asked by an application (source 1).
        askWindowManager(window, "_NET_WM_STATE",
                         {on ? 1u : 0u, atom("_NET_WM_STATE_FULLSCREEN"), 0, 1});
    }
    // Clicks into `window` where it is in sight, as the user gives it the focus: its middle,
    // else the first point across it that no other window covers (a window manager may
    // stack a new window it did not focus below the window that has the focus).
    void clickInto(xcb_window_t window) {
        const QRect r = frame(window);
        const xcb_window_t top = topLevel(window);
        QPoint at = r.center();
        for (int i = 0; i < 25 && topLevelAt(at) != top; ++i)
            at = r.topLeft() + QPoint(r.width() * (1 + i % 5) / 6, r.height() * (1 + i / 5) / 6);
        if (topLevelAt(at) != top) at = r.center();
        moveTo(at.x(), at.y());
        click();
    }
    // The window among the root's children that takes a click at (x, y); none for the root.
    xcb_window_t topLevelAt(QPoint p) {
        auto* at = xcb_translate_coordinates_reply(
            m_c,
            xcb_translate_coordinates(m_c, m_screen->root, m_screen->root, std::int16_t(p.x()),
                                      std::int16_t(p.y())),
            nullptr);
        const xcb_window_t child = at ? at->child : XCB_NONE;
        free(at);
        return child;
    }
    // Asks the window manager to activate (raise and focus) `window`, as a task bar does.
    void activate(xcb_window_t window) {
        askWindowManager(window, "_NET_ACTIVE_WINDOW", {2}); // from a pager or task bar
    }
    // A client message about `window` to the window manager, as EWMH and ICCCM have them.
    void askWindowManager(xcb_window_t window, const char* type,
                          std::initializer_list<std::uint32_t> data) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = atom(type);
        std::copy(data.begin(), data.end(), e.data.data32);
        xcb_send_event(m_c, 0, m_screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        sync();
    }
    // The window the window manager calls active (_NET_ACTIVE_WINDOW), none without one.
    xcb_window_t activeWindow() {
        const auto active = property(m_screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return active.empty() ? xcb_window_t(XCB_NONE) : active.front();
    }
    // The window that has the keyboard focus now.
    xcb_window_t inputFocus() {
        auto* reply = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
        free(reply);
        return focus;
    }
    // The running EWMH window manager's own window (_NET_SUPPORTING_WM_CHECK), none
    // without one: openbox gives it the keyboard when no window is left to have it.
    xcb_window_t windowManagerWindow() {
        const auto check = property(m_screen->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        return check.empty() ? xcb_window_t(XCB_NONE) : check.front();
    }
    // The running EWMH window manager's name, empty without one.
    QString windowManagerName() {
        const xcb_window_t check = windowManagerWindow();
        return check == XCB_NONE ? QString() : title(check);
    }
    // The applications' windows: the window manager's list when one runs, else the
    // root's children.
    std::vector<xcb_window_t> managedWindows() {
        const auto managed = property(m_screen->root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
        return managed.empty() ? topLevelWindows()
                               : std::vector<xcb_window_t>(managed.begin(), managed.end());
    }
    // The managed windows, bottom to top, as the window manager stacks them.
    std::vector<std::uint32_t> stacking() {
        return property(m_screen->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    }
    void moveTo(int x, int y) {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root,
                            std::int16_t(x), std::int16_t(y), 0);
        sync();
    }
    void press(int button = 1) {
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        sync();
    }
    void release(int button = 1) {
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        sync();
    }
    void click() {
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    // A press and a release of `button` on their own, for a click held a while.
    void pressButton(int button) {
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        sync();
    }
    void releaseButton(int button) {
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        sync();
    }
    // The pointer jumps to (x, y) and clicks `button` there in the same breath: the move
    // and the click go to the server together, before any other client can answer the move.
    void clickOnArrival(int x, int y, int button = 1) {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root,
                            std::int16_t(x), std::int16_t(y), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        sync();
    }
    // Whether no client holds the pointer: a window manager that took a click with a grab
    // of its own has passed it on (or let it go), so that it reaches the window beneath
    // before any key typed after this.
    bool pointerIsFree() {
        auto* reply = xcb_grab_pointer_reply(
            m_c,
            xcb_grab_pointer(m_c, 0, m_screen->root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                             XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (free) xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
        sync();
        return free;
    }
    // Button presses that reached `window` so far.
    int pressesOn(xcb_window_t window) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS &&
                reinterpret_cast<xcb_button_press_event_t*>(e)->event == window)
                ++m_presses;
            free(e);
        }
        return m_presses;
    }
    // Splits the screen into two displays side by side (RandR monitors): the left one
    // takes over the server's one output (replacing its own monitor), the right one has
    // none.
    bool splitIntoTwoDisplays() {
        auto* version =
            xcb_randr_query_version_reply(m_c, xcb_randr_query_version(m_c, 1, 5), nullptr);
        const bool has15 = version && (version->major_version > 1 || version->minor_version >= 5);
        free(version);
        if (!has15) return false;
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            m_c, xcb_randr_get_screen_resources_current(m_c, m_screen->root), nullptr);
        const bool hasOutput =
            resources && xcb_randr_get_screen_resources_current_outputs_length(resources) > 0;
        const xcb_randr_output_t output =
            hasOutput ? xcb_randr_get_screen_resources_current_outputs(resources)[0] : 0;
        free(resources);
        if (!hasOutput) return false;
        for (int i = 0; i < 2; ++i) {
            xcb_randr_monitor_info_t m{};
            m.name = atom(i == 0 ? "LEFT" : "RIGHT");
            m.primary = i == 0;
            m.x = std::int16_t(i * screenWidth / 2);
            m.width = screenWidth / 2;
            m.height = screenHeight;
            m.width_in_millimeters = 300;
            m.height_in_millimeters = 380;
            setMonitor(m, i == 0 ? std::optional(output) : std::nullopt);
        }
        sync();
        return true;
    }
    // Paints the bare screen white, so that anything drawn in black stands out.
    void whitenRoot() {
        const std::uint32_t white = m_screen->white_pixel;
        xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_BACK_PIXEL, &white);
        xcb_clear_area(m_c, 0, m_screen->root, 0, 0, 0, 0);
        sync();
    }
    // The window's parent (a window manager's frame, or the root), none once it is gone.
    xcb_window_t parent(xcb_window_t window) {
        auto* reply = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
        const xcb_window_t parent = reply ? reply->parent : xcb_window_t(XCB_NONE);
        free(reply);
        return parent;
    }
    // The root's children, bottom to top.
    std::vector<xcb_window_t> topLevelWindows() {
        auto* reply = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_screen->root), nullptr);
        std::vector<xcb_window_t> windows;
        if (reply) {
            const xcb_window_t* w = xcb_query_tree_children(reply);
            windows.assign(w, w + xcb_query_tree_children_length(reply));
        }
        free(reply);
        return windows;
    }
    // The top-level window (the root's child) that holds `window`.
    xcb_window_t topLevel(xcb_window_t window) {
        const auto tops = topLevelWindows();
        for (xcb_window_t w = window; w != XCB_NONE;) {
            if (std::find(tops.begin(), tops.end(), w) != tops.end()) return w;
            w = parent(w);
        }
        return XCB_NONE;
    }
    // Whether `upper` is stacked above `lower` among the root's children.
    bool isAbove(xcb_window_t upper, xcb_window_t lower) {
        const auto tops = topLevelWindows();
        const auto u = std::find(tops.begin(), tops.end(), topLevel(upper));
        const auto l = std::find(tops.begin(), tops.end(), topLevel(lower));
        return u != tops.end() && l != tops.end() && u > l;
    }
    bool isOverrideRedirect(xcb_window_t window) {
        auto* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const bool over = a && a->override_redirect;
        free(a);
        return over;
    }
    // The window's title (_NET_WM_NAME, else WM_NAME).
    QString title(xcb_window_t window) {
        for (const auto& [name, type] : {std::pair{"_NET_WM_NAME", atom("UTF8_STRING")},
                                         std::pair{"WM_NAME", xcb_atom_t(XCB_ATOM_STRING)}}) {
            auto* reply = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, window, atom(name), type, 0, 1024), nullptr);
            QString text;
            if (reply && reply->format == 8)
                text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                         xcb_get_property_value_length(reply));
            free(reply);
            if (!text.isEmpty()) return text;
        }
        return {};
    }
    // What the screen shows now (24-bit depth).
    QImage screenshot() {
        auto* reply = xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, 0, 0,
                          std::uint16_t(screenWidth), std::uint16_t(screenHeight), ~0u),
            nullptr);
        QImage image;
        if (reply && xcb_get_image_data_length(reply) >= screenWidth * screenHeight * 4)
            image =
                QImage(xcb_get_image_data(reply), screenWidth, screenHeight, QImage::Format_RGB32)
                    .copy();
        free(reply);
        return image;
    }
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    // RRSetMonitor sent by hand: libxcb's xcb_randr_set_monitor miscounts the request's
    // length and asserts.
    void setMonitor(xcb_randr_monitor_info_t monitor, std::optional<xcb_randr_output_t> output) {
        static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        xcb_randr_set_monitor_request_t head{};
        head.window = m_screen->root;
        monitor.nOutput = output ? 1 : 0;
        QByteArray body(reinterpret_cast<const char*>(&monitor), sizeof(monitor));
        if (output) body.append(reinterpret_cast<const char*>(&*output), sizeof(*output));
        iovec parts[4];
        parts[2].iov_base = &head;
        parts[2].iov_len = sizeof(head);
        parts[3].iov_base = body.data();
        parts[3].iov_len = std::size_t(body.size());
        xcb_send_request(m_c, XCB_REQUEST_CHECKED, parts + 2, &request);
    }

    int screenWidth;
    int screenHeight;
    xcb_connection_t* m_c;
    xcb_screen_t* m_screen;
    int m_presses = 0;
};

} // namespace velmora::test
