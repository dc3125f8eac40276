/*
 * Takes one reading of the players over libdbus and blocks until it has a line of JSON or the
 * deadline passes. ListNames gives the players; each is asked for the properties of its root and
 * its player interface, and when the last of these calls has been answered or has failed, the
 * choice is made and the payload written. Calls wait in m_calls; libdbus only notes that a reply
 * arrived, and takeReplies runs its handler from the loop in read(), so that handlers may send
 * further calls. Handlers and loop share the state on one thread, without locks.
 */
#include "LeanReading.h"

#include "ActivePlayerRecord.h"
#include "PlayerPayload.h"

#include <dbus/dbus.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::adapter {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* busService = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
// The dot at the end keeps out the bare name "org.mpris.MediaPlayer2".
constexpr const char* mprisPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* mprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

// The basic value at `it`, which is of type T.
template <typename T>
T basic(DBusMessageIter* it) {
    // T must have the size of the type on the bus, since libdbus writes the whole value through
    // the pointer: a boolean fills the four bytes of a dbus_bool_t, which a C++ bool could not
    // hold. A text comes as a pointer into the message, good only while the message lives, so
    // callers copy it.
    T value{};
    dbus_message_iter_get_basic(it, &value);
    return value;
}

// A value as the bus carries it, variants unwrapped.
BusValue readValue(DBusMessageIter* it) {
    switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_INVALID:
        return {};
    case DBUS_TYPE_VARIANT: {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        return readValue(&inner);
    }
    case DBUS_TYPE_BOOLEAN:
        return BusValue::ofBoolean(basic<dbus_bool_t>(it));
    case DBUS_TYPE_INT16:
        return BusValue::ofSigned(basic<dbus_int16_t>(it));
    case DBUS_TYPE_INT32:
        return BusValue::ofSigned(basic<dbus_int32_t>(it));
    case DBUS_TYPE_INT64:
        return BusValue::ofSigned(basic<dbus_int64_t>(it));
    case DBUS_TYPE_BYTE:
        return BusValue::ofUnsigned(basic<unsigned char>(it));
    case DBUS_TYPE_UINT16:
        return BusValue::ofUnsigned(basic<dbus_uint16_t>(it));
    case DBUS_TYPE_UINT32:
        return BusValue::ofUnsigned(basic<dbus_uint32_t>(it));
    case DBUS_TYPE_UINT64:
        return BusValue::ofUnsigned(basic<dbus_uint64_t>(it));
    case DBUS_TYPE_DOUBLE:
        return BusValue::ofFloating(basic<double>(it));
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH: {
        const char* value = basic<const char*>(it);
        BusValue result = BusValue::ofText(value ? value : "");
        if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_OBJECT_PATH)
            result.kind = BusValue::Kind::objectPath;
        return result;
    }
    case DBUS_TYPE_ARRAY:
        if (dbus_message_iter_get_element_type(it) == DBUS_TYPE_STRING) {
            std::vector<std::string> list;
            DBusMessageIter item;
            dbus_message_iter_recurse(it, &item);
            // An empty array ends the loop at once, as its first item has the type
            // DBUS_TYPE_INVALID.
            while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING &&
                   list.size() < maximumTextListEntries) {
                const char* value = basic<const char*>(&item);
                list.emplace_back(value ? value : "");
                dbus_message_iter_next(&item);
            }
            return BusValue::ofTextList(std::move(list));
        }
        break;
    default:
        break;
    }
    BusValue other;
    other.kind = BusValue::Kind::other;
    return other;
}

// Calls `entry` with each key and value iterator of a map with string keys (variants
// around it unwrapped); a value that is no such map has no entries.
void forEachEntry(DBusMessageIter* it,
                  const std::function<void(const std::string&, DBusMessageIter*)>& entry) {
    // "GetAll" answers with a bare map, while the "Metadata" inside it is a map in a variant; the
    // recursion lets both go through here.
    if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        return forEachEntry(&inner, entry);
    }
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(it) != DBUS_TYPE_DICT_ENTRY)
        return;
    DBusMessageIter item;
    dbus_message_iter_recurse(it, &item);
    while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter pair;
        dbus_message_iter_recurse(&item, &pair);
        // An entry with another kind of key is passed over; read as a text, its bytes would be
        // taken for a pointer.
        if (dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_STRING) {
            const char* key = basic<const char*>(&pair);
            dbus_message_iter_next(&pair);
            entry(key ? key : "", &pair);
        }
        dbus_message_iter_next(&item);
    }
}

// The first argument of a successful reply; false for an error, a time-out or no
// arguments.
bool firstArgument(DBusMessage* reply, DBusMessageIter* it) {
    return reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
           dbus_message_iter_init(reply, it);
}

// The players on the bus, read once, and the choice among them; the same rules as the
// stream's, replies taken in the order they arrive.
class OneShotReader {
public:
    explicit OneShotReader(DBusConnection* bus)
        : m_bus(bus) {}
    ~OneShotReader() {
        // A cancelled call no longer reports to replied(), whose data points at a Call that goes
        // away with this object.
        for (auto& call : m_calls) {
            dbus_pending_call_cancel(call->pending);
            dbus_pending_call_unref(call->pending);
        }
    }

    std::optional<std::string> read() {
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(commandDeadlineMs);
        m_preferred = ActivePlayerRecord::load();
        listPlayers();
        while (!m_result) {
            takeReplies();
            if (m_result) break;
            const Clock::time_point now = Clock::now();
            if (now >= deadline) return std::nullopt;
            Clock::time_point wake = deadline;
            for (const auto& call : m_calls)
                wake = std::min(wake, call->expires);
            // Rounded up, so that the loop does not wake just before the moment and go round
            // again: 2.3 ms left give a wait of 3. The floor of 1 covers a call that expired after
            // takeReplies looked.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            if (!dbus_connection_read_write_dispatch(m_bus, int(std::max<long long>(wait, 1)))) {
                // The bus went away: nothing more will answer.
                for (auto& call : m_calls)
                    call->expires = Clock::now();
            }
        }
        return m_result;
    }

private:
    struct Call {
        OneShotReader* reader = nullptr;
        DBusPendingCall* pending = nullptr;
        Clock::time_point expires;
        std::function<void(DBusMessage* reply)> done; // null reply: failed or timed out
    };
    struct Player {
        PlayerState state;
        // Counts answers, failures and time-outs alike; at 0 the player no longer holds back the
        // choice.
        int initialReads = 2; // the root and the player interface
        // The value of m_clock when the player was added or last went over to playing; higher is
        // later.
        std::uint64_t seen = 0;
        bool wasPlaying = false;
    };

    // Takes over the caller's reference to `message`, which may be null. `done` never runs within
    // send itself: even a failure is queued for takeReplies, so a caller such as the loop over the
    // bus names can finish its own work first.
    void send(DBusMessage* message, std::function<void(DBusMessage*)> done,
              int timeoutMs = callTimeoutMs) {
        auto call = std::make_unique<Call>();
        call->reader = this;
        call->expires = Clock::now() + std::chrono::milliseconds(timeoutMs);
        call->done = std::move(done);
        DBusPendingCall* pending = nullptr;
        // On a connection that is already closed libdbus reports success but gives no pending
        // call, hence the test of `pending`. DBUS_TIMEOUT_INFINITE turns off the library's own
        // time limit; `expires` counts instead.
        const bool sent =
            message &&
            dbus_connection_send_with_reply(m_bus, message, &pending, DBUS_TIMEOUT_INFINITE) &&
            pending;
        if (message) dbus_message_unref(message);
        if (!sent) {
            // Fails at once, as a call on a closed connection does.
            m_failed.push_back(std::move(call->done));
            return;
        }
        call->pending = pending;
        // The address of the Call serves as the data. It stays the same when m_calls grows or
        // shrinks, since the vector holds pointers.
        dbus_pending_call_set_notify(pending, &OneShotReader::replied, call.get(), nullptr);
        m_calls.push_back(std::move(call));
    }

    // libdbus calls this while it dispatches, so it only notes the arrival, in order, and leaves
    // the handler to takeReplies.
    static void replied(DBusPendingCall*, void* data) {
        auto* call = static_cast<Call*>(data);
        call->reader->m_arrived.push_back(call);
    }

    static DBusMessage* propertiesCall(const std::string& service, const char* method,
                                       const char* interface, const char* property = nullptr) {
        DBusMessage* message =
            dbus_message_new_method_call(service.c_str(), mprisPath, propertiesInterface, method);
        if (!message) return nullptr;
        const bool appended =
            property ? dbus_message_append_args(message, DBUS_TYPE_STRING, &interface,
                                                DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID)
                     : dbus_message_append_args(message, DBUS_TYPE_STRING, &interface,
                                                DBUS_TYPE_INVALID);
        if (appended) return message;
        dbus_message_unref(message);
        return nullptr;
    }

    // Hands out the replies that arrived, in order, then the calls that failed or ran out
    // of time.
    void takeReplies() {
        while (!m_result && (!m_arrived.empty() || !m_failed.empty())) {
            if (!m_arrived.empty()) {
                Call* call = m_arrived.front();
                m_arrived.pop_front();
                // The reply and the handler are taken out before forget() releases the pending
                // call and deletes the Call. With the entry gone, `done` is free to add new calls
                // to m_calls.
                DBusMessage* reply = dbus_pending_call_steal_reply(call->pending);
                const auto done = std::move(call->done);
                forget(call);
                done(reply);
                if (reply) dbus_message_unref(reply);
                continue;
            }
            const auto done = std::move(m_failed.front());
            m_failed.pop_front();
            done(nullptr);
        }
        if (m_result) return;
        const Clock::time_point now = Clock::now();
        // Calls that were answered are gone by now, as m_arrived was emptied above. forget()
        // erases the entry at `i`, so the next one moves into its place and `i` stays.
        for (std::size_t i = 0; i < m_calls.size();) {
            Call* call = m_calls[i].get();
            if (call->expires > now) {
                ++i;
                continue;
            }
            dbus_pending_call_cancel(call->pending);
            m_failed.push_back(std::move(call->done));
            forget(call);
        }
        // The time-outs just queued are handed out now, since one of them may complete the
        // reading; otherwise the loop would sleep first.
        if (!m_failed.empty()) takeReplies();
    }

    void forget(Call* call) {
        for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
            if (it->get() != call) continue;
            dbus_pending_call_unref(call->pending);
            m_calls.erase(it);
            return;
        }
    }

    void listPlayers() {
        send(dbus_message_new_method_call(busService, busPath, busService, "ListNames"),
             [this](DBusMessage* reply) {
                 DBusMessageIter it;
                 // A failed listing passes as an empty one: m_listed is set all the same and
                 // checkReady goes on without players.
                 if (firstArgument(reply, &it)) {
                     const BusValue names = readValue(&it);
                     for (const std::string& name : names.textList) {
                         if (name.rfind(mprisPrefix, 0) == 0 && !has(name)) add(name);
                     }
                 }
                 m_listed = true;
                 checkReady();
             });
    }

    bool has(const std::string& service) const {
        for (const auto& player : m_players) {
            if (player->state.service == service) return true;
        }
        return false;
    }

    void add(const std::string& service) {
        auto player = std::make_unique<Player>();
        player->state.service = service;
        player->seen = ++m_clock;
        // The pointer stays good for the handlers: m_players holds each Player by unique_ptr and
        // no entry is removed during the reading.
        Player* added = player.get();
        m_players.push_back(std::move(player));
        readAll(added, rootInterface);
        readAll(added, playerInterface);
    }

    void readAll(Player* player, const char* interface) {
        const bool root = std::strcmp(interface, rootInterface) == 0;
        send(
            propertiesCall(player->state.service, "GetAll", interface),
            [this, player, root](DBusMessage* reply) {
                DBusMessageIter it;
                if (firstArgument(reply, &it)) {
                    if (root) {
                        BusValue desktopEntry;
                        forEachEntry(&it, [&](const std::string& key, DBusMessageIter* value) {
                            if (key == "DesktopEntry") desktopEntry = readValue(value);
                        });
                        player->state.desktopEntry = textOf(desktopEntry);
                    } else {
                        takePlayerProperties(player, &it);
                    }
                }
                // A failed reading counts down as well, so a player that does not answer cannot
                // keep the others from being reported.
                if (--player->initialReads == 0) checkReady();
                playerChanged(player);
            },
            // A player may take seconds to write out a track of megabytes.
            singleReadingWaitMs);
    }

    void takePlayerProperties(Player* player, DBusMessageIter* map) {
        PlayerProperties properties;
        forEachEntry(map, [&](const std::string& name, DBusMessageIter* value) {
            // readValue would reduce a map to Kind::other, so the track's entries are read one by
            // one. properties.metadata is set even when the map has none.
            if (name != "Metadata") return properties.take(name, readValue(value));
            TrackMetadata metadata;
            forEachEntry(value, [&](const std::string& key, DBusMessageIter* entry) {
                metadata.take(key, readValue(entry));
            });
            properties.metadata = std::move(metadata);
        });
        if (player->state.takePlayerProperties(properties, epochMicrosNow())) readPosition(player);
    }

    void readPosition(Player* player) {
        // This call is not counted in initialReads, so checkReady does not wait for it.
        send(propertiesCall(player->state.service, "Get", playerInterface, "Position"),
             [this, player](DBusMessage* reply) {
                 // A player that refuses the position no longer has a known one.
                 BusValue value;
                 DBusMessageIter it;
                 if (firstArgument(reply, &it) &&
                     dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT)
                     value = readValue(&it);
                 player->state.setPosition(value, epochMicrosNow());
                 playerChanged(player);
             });
    }

    void playerChanged(Player* player) {
        const bool playing = player->state.isPlaying();
        // Only the step from not playing to playing counts. With two players added at 1 and 2, the
        // first one found playing moves to 3, and a later answer that still says playing leaves it
        // there.
        if (playing && !player->wasPlaying) player->seen = ++m_clock;
        player->wasPlaying = playing;
    }

    void checkReady() {
        if (m_result || !m_listed) return;
        std::vector<PlayerCandidate> candidates;
        for (const auto& player : m_players) {
            // A single player with a first reading outstanding holds back the choice; its own last
            // answer or time-out leads here again.
            if (player->initialReads > 0) return;
            candidates.push_back({player->state.service, player->state.isPlaying(), player->seen});
        }
        // `candidates` has the order of m_players, so the chosen index fits both. Below, the
        // optional is tested and not its value, so index 0 is a choice too.
        const std::optional<std::size_t> chosen = chooseActivePlayer(candidates, m_preferred);
        m_result =
            compactJson(chosen ? nowPlayingPayload(m_players[*chosen]->state, false) : Payload());
    }

    DBusConnection* m_bus;
    std::string m_preferred;
    std::vector<std::unique_ptr<Call>> m_calls; // waiting for their replies
    // Each points at a Call that m_calls owns, so it has to be popped before forget() deletes that
    // Call.
    std::deque<Call*> m_arrived;                // replied, not yet handed out
    std::deque<std::function<void(DBusMessage*)>> m_failed;
    std::vector<std::unique_ptr<Player>> m_players;
    std::uint64_t m_clock = 0;
    bool m_listed = false;
    std::optional<std::string> m_result;
};

} // namespace

std::optional<std::string> readPayloadWithoutArtwork(DBusConnection* bus) {
    return OneShotReader(bus).read();
}

} // namespace velmora::adapter
