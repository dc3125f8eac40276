/*
 * Catches media keys with passive grabs and watches others through XInput 2 raw events, on an X
 * connection of its own. install() builds a Private step by step and keeps it only if no grab
 * failed for a reason other than another program holding the key. From then on the socket notifier
 * calls readEvents(), which has keyEvent() translate X events through the key-code maps and hands
 * the results to the handler. catchHeld() moves codes from held to caught once they come free.
 * Destroying the Private ends everything at once, since closing the connection drops its grabs.
 */
#include "platform/linux/X11MediaKeyTap.h"

#include "core/Log.h"
#include "platform/linux/XcbDisplay.h"
#include "platform/linux/XcbReply.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <array>
#include <cstdlib>
#include <map>
#include <set>

namespace velmora {

namespace {

template <class T>
using Reply = XcbReply<T>;

// The X keysyms of the special keys, with the system's number for each.
constexpr std::array<std::pair<xcb_keysym_t, qint64>, 13> specialKeys{{
    {0x1008FF13, 0},  // XF86AudioRaiseVolume
    {0x1008FF11, 1},  // XF86AudioLowerVolume
    {0x1008FF02, 2},  // XF86MonBrightnessUp
    {0x1008FF03, 3},  // XF86MonBrightnessDown
    {0x1008FF12, 7},  // XF86AudioMute
    {0x1008FF14, 16}, // XF86AudioPlay
    {0x1008FF17, 17}, // XF86AudioNext
    {0x1008FF16, 18}, // XF86AudioPrev
    {0x1008FF97, 19}, // XF86AudioForward
    {0x1008FF3E, 20}, // XF86AudioRewind
    {0x1008FF05, 21}, // XF86KbdBrightnessUp
    {0x1008FF06, 22}, // XF86KbdBrightnessDown
    {0x1008FF04, 23}, // XF86KbdLightOnOff
}};

constexpr xcb_keysym_t numLockSym = 0xff7f;
constexpr xcb_keysym_t altLeftSym = 0xffe9;
constexpr xcb_keysym_t altRightSym = 0xffea;
// The core X error for a grab that another client already has with the same key and modifiers.
constexpr std::uint8_t badAccess = 10;

} // namespace

// All state of one installed tap. It exists only while the tap is installed, so the pointer to it
// doubles as the installed flag.
struct X11MediaKeyTap::Private {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t* symbols = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    // Empty until raw events have been selected; meanwhile keyEvent() ignores generic events.
    std::optional<std::uint8_t> xinputOpcode;
    // Mod1 and Mod2 are the fallbacks for a keymap in which findModifierMasks() finds no Alt or
    // Num Lock key.
    std::uint16_t altMask = XCB_MOD_MASK_1;
    std::uint16_t numLockMask = XCB_MOD_MASK_2;
    // Key codes of the caught keys and of the observed ones, with the system's numbers.
    std::map<xcb_keycode_t, qint64> caught;
    std::map<xcb_keycode_t, qint64> observed;
    // Caught keys that another program holds, with the system's numbers.
    std::map<xcb_keycode_t, qint64> held;
    // Kept from grab(), so that catchHeld() retries with the same modifier sets.
    std::vector<Modifiers> modifiers;
    // Keys now held down, to tell a held key's repeats from new presses.
    std::set<xcb_keycode_t> down;
    Handler handler;

    ~Private() {
        // The notifier watches the connection's socket, so it has to go before the disconnect
        // closes that descriptor. Each part is tested on its own because connect() can stop
        // halfway.
        notifier.reset();
        if (symbols) xcb_key_symbols_free(symbols);
        if (connection) xcb_disconnect(connection);
    }

    bool connect(const QString& display);
    void findModifierMasks();
    std::vector<xcb_keycode_t> keycodes(xcb_keysym_t sym) const;
    // The codes another program holds (none of their grabs stay), and whether X refused
    // a grab for any other reason.
    struct Grabbed {
        std::set<xcb_keycode_t> held;
        bool refused = false;
    };
    Grabbed grabCodes(const std::vector<xcb_keycode_t>& codes);
    Result grab(const Catch& keys);
    std::set<qint64> heldKeys() const;
    std::set<qint64> catchHeld();
    void observeRawKeys();
    std::optional<KeyEvent> keyEvent(const xcb_generic_event_t* event);
};

bool X11MediaKeyTap::Private::connect(const QString& display) {
    root = connectToDisplay(display, connection);
    if (root == XCB_NONE) return false;
    symbols = xcb_key_symbols_alloc(connection);
    return symbols != nullptr;
}

// Alt and Num Lock sit on whichever modifier the keymap gives them.
void X11MediaKeyTap::Private::findModifierMasks() {
    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    // The reply is a flat table of eight rows, one per modifier bit, in the order Shift, Lock,
    // Control, Mod1 to Mod5. Num Lock found in row 4 gives 1 << 4 = 16, which is Mod2. Unused
    // slots hold 0.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0) continue;
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, 0);
            if (sym == numLockSym) numLockMask = std::uint16_t(1u << modifier);
            if (sym == altLeftSym || sym == altRightSym) altMask = std::uint16_t(1u << modifier);
        }
    }
}

// Several key codes can carry the same keysym, so all are returned. The list from xcb ends with
// XCB_NO_SYMBOL, and a null list gives an empty result.
std::vector<xcb_keycode_t> X11MediaKeyTap::Private::keycodes(xcb_keysym_t sym) const {
    std::vector<xcb_keycode_t> found;
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, sym));
    for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code)
        found.push_back(*code);
    return found;
}

X11MediaKeyTap::Private::Grabbed
X11MediaKeyTap::Private::grabCodes(const std::vector<xcb_keycode_t>& codes) {
    // X matches a grab's modifiers exactly, so a grab without Caps Lock would not fire while Caps
    // Lock is on. Two codes with two modifier sets therefore take 2 x 2 x 4 = 16 grabs.
    const std::array<std::uint16_t, 4> locks{0, XCB_MOD_MASK_LOCK, numLockMask,
                                             std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask)};
    // All grabs are sent before any is checked, so that the checks do not cost a round trip to the
    // server for every single grab.
    std::vector<std::pair<xcb_keycode_t, xcb_void_cookie_t>> cookies;
    for (xcb_keycode_t code : codes)
        for (const Modifiers& set : modifiers) {
            const std::uint16_t mask =
                (set.shift ? XCB_MOD_MASK_SHIFT : 0) | (set.option ? altMask : 0);
            for (std::uint16_t lock : locks)
                cookies.emplace_back(
                    code, xcb_grab_key_checked(connection, 0, root, std::uint16_t(mask | lock),
                                               code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    Grabbed result;
    for (const auto& [code, cookie] : cookies) {
        Reply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
        if (!error) continue;
        // Codes refused for another reason are added too, so that their remaining grabs are
        // released below.
        result.held.insert(code);
        if (error->error_code != badAccess) {
            if (!result.refused)
                qCWarning(lcMediaKeys) << "X11 refused a key grab, error" << error->error_code;
            result.refused = true;
        }
    }
    // A key another program holds with one modifier set is left to it with every set:
    // it is caught whole once the other program lets go.
    for (xcb_keycode_t code : result.held)
        xcb_ungrab_key(connection, code, root, XCB_MOD_MASK_ANY);
    // The ungrab requests are only buffered, and nothing here waits for a reply after them; the
    // flush makes the keys available to other programs now.
    if (!result.held.empty()) xcb_flush(connection);
    return result;
}

// Sorts the codes into caught and observed, then tries to grab the caught ones. A key asked for
// both ways is caught. Another program holding keys is no failure: the result is still
// `installed`, and heldKeys() tells which are missing.
MediaKeyTap::Result X11MediaKeyTap::Private::grab(const Catch& keys) {
    modifiers = keys.modifiers;
    std::vector<xcb_keycode_t> codes;
    for (const auto& [sym, system] : specialKeys) {
        const bool isCaught = keys.caught.contains(system);
        if (!isCaught && !keys.reported.contains(system)) continue;
        for (xcb_keycode_t code : keycodes(sym)) {
            (isCaught ? caught : observed).emplace(code, system);
            if (isCaught) codes.push_back(code);
        }
    }
    const Grabbed grabbed = grabCodes(codes);
    if (grabbed.refused) return Result::failed;
    // extract() moves the entry with its system number, so keyEvent() no longer takes the code for
    // a caught one.
    for (xcb_keycode_t code : grabbed.held)
        held.insert(caught.extract(code));
    return Result::installed;
}

// Answers with system numbers, not key codes: a key with two codes is listed once, and is listed
// while either code is held.
std::set<qint64> X11MediaKeyTap::Private::heldKeys() const {
    std::set<qint64> keys;
    for (const auto& [code, system] : held)
        keys.insert(system);
    return keys;
}

// Tries every held code again and returns the keys still held afterwards. The codes are copied
// first because the loop below removes entries from held.
std::set<qint64> X11MediaKeyTap::Private::catchHeld() {
    std::vector<xcb_keycode_t> codes;
    for (const auto& [code, system] : held)
        codes.push_back(code);
    const Grabbed grabbed = grabCodes(codes);
    for (xcb_keycode_t code : codes)
        if (!grabbed.held.contains(code)) caught.insert(held.extract(code));
    return heldKeys();
}

void X11MediaKeyTap::Private::observeRawKeys() {
    // This data belongs to the connection's own cache and must not be freed, hence the bare
    // pointer.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_input_id);
    Reply<xcb_input_xi_query_version_reply_t> version;
    if (extension && extension->present)
        version.reset(xcb_input_xi_query_version_reply(
            connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
    // Not fatal to the tap: the grabs do not depend on XInput, so caught keys still arrive.
    if (!version || version->major_version < 2) {
        qCWarning(lcMediaKeys) << "No XInput 2 on this display: play, next and previous keys"
                               << "are not seen";
        return;
    }
    xinputOpcode = extension->major_opcode;
    selectXInputEvents(connection, root, XCB_INPUT_DEVICE_ALL_MASTER,
                       XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE);
}

// Translates one X event, giving nothing for events that are not about a caught or observed key.
// Caught keys come as core key events, observed ones as raw XInput events, whose modifiers are
// left at their defaults.
std::optional<MediaKeyTap::KeyEvent>
X11MediaKeyTap::Private::keyEvent(const xcb_generic_event_t* event) {
    // The top bit only marks an event made with SendEvent, so it is masked off before the type is
    // compared.
    const std::uint8_t type = event->response_type & 0x7f;
    xcb_keycode_t code = 0;
    bool isDown = false;
    Modifiers modifiers;
    bool flaggedRepeat = false;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (!caught.contains(key->detail)) return std::nullopt;
        code = key->detail;
        isDown = type == XCB_KEY_PRESS;
        modifiers = {bool(key->state & altMask), bool(key->state & XCB_MOD_MASK_SHIFT)};
    } else if (type == XCB_GE_GENERIC && xinputOpcode) {
        auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        // Generic events are shared by all extensions; the opcode picks out those of XInput.
        if (raw->extension != *xinputOpcode) return std::nullopt;
        if (raw->event_type != XCB_INPUT_RAW_KEY_PRESS &&
            raw->event_type != XCB_INPUT_RAW_KEY_RELEASE)
            return std::nullopt;
        // Raw events come for caught keys too; those arrive through their grab.
        if (!observed.contains(xcb_keycode_t(raw->detail))) return std::nullopt;
        code = xcb_keycode_t(raw->detail);
        isDown = raw->event_type == XCB_INPUT_RAW_KEY_PRESS;
        flaggedRepeat = raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT;
    } else {
        return std::nullopt;
    }
    // A press finds the code already in `down` when no release came in between. Press, press,
    // release gives wasDown false, true, true, and only the second is reported as a repeat, since
    // a release never is.
    const bool wasDown = isDown ? !down.insert(code).second : down.erase(code) > 0;
    // at() finds an entry in one of the maps, because both branches above returned early for
    // unknown codes.
    const qint64 system = caught.contains(code) ? caught.at(code) : observed.at(code);
    return KeyEvent{system, isDown, isDown && (wasDown || flaggedRepeat), modifiers};
}

X11MediaKeyTap::X11MediaKeyTap(const QString& display)
    : m_display(display) {}

X11MediaKeyTap::~X11MediaKeyTap() = default;

bool X11MediaKeyTap::isAvailable() const {
    return !m_display.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY");
}

bool X11MediaKeyTap::isInstalled() const {
    return d != nullptr;
}

MediaKeyTap::Result X11MediaKeyTap::install(const Catch& keys, Handler handler) {
    // A second install changes nothing: the first set of keys and the first handler stay until
    // uninstall().
    if (d) return Result::installed;
    auto tap = std::make_unique<Private>();
    if (!tap->connect(m_display)) {
        qCWarning(lcMediaKeys) << "Cannot open the X11 display for the media keys";
        return Result::failed;
    }
    tap->findModifierMasks();
    // On failure the connection closes with `tap`, which drops the grabs that did succeed.
    if (const Result result = tap->grab(keys); result != Result::installed) return result;
    tap->observeRawKeys();
    // Sends requests that may still be buffered, since nothing after this waits for a reply that
    // would push them out.
    xcb_flush(tap->connection);
    tap->handler = std::move(handler);
    tap->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(tap->connection),
                                                      QSocketNotifier::Read);
    QObject::connect(tap->notifier.get(), &QSocketNotifier::activated, this,
                     &X11MediaKeyTap::readEvents);
    // Set only once every step has succeeded, so isInstalled() never reports a half-built tap.
    d = std::move(tap);
    // The replies waited for above may have queued events that the notifier won't see.
    QMetaObject::invokeMethod(this, &X11MediaKeyTap::readEvents, Qt::QueuedConnection);
    return Result::installed;
}

std::set<qint64> X11MediaKeyTap::heldKeys() const {
    return d ? d->heldKeys() : std::set<qint64>{};
}

std::set<qint64> X11MediaKeyTap::catchHeldKeys() {
    return d ? d->catchHeld() : std::set<qint64>{};
}

void X11MediaKeyTap::uninstall() {
    d.reset();
}

void X11MediaKeyTap::readEvents() {
    // The handler may uninstall the tap, so work on the tap of this call only.
    Private* const tap = d.get();
    if (!tap) return;
    // Reads until the queue is empty, because events that xcb has already taken from the socket no
    // longer make the notifier fire.
    while (xcb_generic_event_t* event = xcb_poll_for_event(tap->connection)) {
        const std::optional<KeyEvent> key = tap->keyEvent(event);
        std::free(event);
        if (!key) continue;
        // Copied because uninstalling from within the call destroys the tap's own handler while it
        // is running.
        const Handler handler = tap->handler;
        handler(EventType::key, *key);
        // Compares addresses only, as `tap` may be gone by now; if it was replaced, install() has
        // queued a reading for the new one.
        if (d.get() != tap) return;
    }
    // xcb_poll_for_event() also returns null on a broken connection, so the end of the loop alone
    // does not tell the two cases apart.
    if (xcb_connection_has_error(tap->connection)) {
        qCWarning(lcMediaKeys) << "Lost the X11 display that the media keys were caught on";
        // A closed socket stays readable and would fire the notifier without end. This comes
        // before the handler, which may destroy the tap; otherwise the tap counts as installed
        // until uninstall().
        tap->notifier->setEnabled(false);
        const Handler handler = tap->handler;
        handler(EventType::disabledByUserInput, {});
    }
}

} // namespace velmora
