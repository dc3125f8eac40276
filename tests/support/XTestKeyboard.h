// Another X client for key tests: types keys through the XTest extension and takes key
// grabs of its own, as a second program on the desktop would.
#pragma once

#include <QString>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <vector>

namespace velmora::test {

class XTestKeyboard {
public:
    static constexpr xcb_keysym_t raiseVolume = 0x1008FF13;
    static constexpr xcb_keysym_t lowerVolume = 0x1008FF11;
    static constexpr xcb_keysym_t mute = 0x1008FF12;
    static constexpr xcb_keysym_t brightnessUp = 0x1008FF02;
    static constexpr xcb_keysym_t play = 0x1008FF14;
    static constexpr xcb_keysym_t next = 0x1008FF17;
    static constexpr xcb_keysym_t shift = 0xffe1;
    static constexpr xcb_keysym_t alt = 0xffe9;

    explicit XTestKeyboard(const QString& display) {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~XTestKeyboard() {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    xcb_keycode_t keycode(xcb_keysym_t sym) const {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    // Answers whether the grab was granted (not when another client holds the key).
    bool grab(xcb_keysym_t sym, std::uint16_t modifiers = 0) {
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 0, m_root, modifiers, keycode(sym),
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void ungrab(xcb_keysym_t sym, std::uint16_t modifiers = 0) {
        xcb_ungrab_key(m_connection, keycode(sym), m_root, modifiers);
        sync();
    }

    void press(xcb_keysym_t sym) { fake(XCB_KEY_PRESS, sym); }
    void release(xcb_keysym_t sym) { fake(XCB_KEY_RELEASE, sym); }
    // Presses and releases the key with the modifier keys held.
    void type(xcb_keysym_t sym, const std::vector<xcb_keysym_t>& modifiers = {}) {
        for (xcb_keysym_t modifier : modifiers)
            press(modifier);
        press(sym);
        release(sym);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            release(*it);
    }

    // Returns once the server has carried out every request sent so far.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    void fake(std::uint8_t type, xcb_keysym_t sym) {
        xcb_test_fake_input(m_connection, type, keycode(sym), XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_key_symbols_t* m_symbols = nullptr;
};

} // namespace velmora::test
