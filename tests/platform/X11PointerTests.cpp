#include "platform/linux/X11Pointer.h"
#include "core/MainThread.h"
#include "support/TestEnvironment.h"
#include "support/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <signal.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int pointerScreenHeight = 800;

// Another program on the desktop: moves and presses through XTest, and drags.
class OtherClient {
public:
    explicit OtherClient(const QString& display) {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // The pointer's moves, for the time each one has (a source stamps its messages
        // with the time of the move that sent them).
        if (const auto* input = xcb_get_extension_data(m_c, &xcb_input_id); input && input->present) {
            m_input = input->major_opcode;
            free(xcb_input_xi_query_version_reply(m_c, xcb_input_xi_query_version(m_c, 2, 2), nullptr));
            struct {
                xcb_input_event_mask_t head;
                std::uint32_t bits;
            } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
            xcb_input_xi_select_events(m_c, m_root, 1, &mask.head);
            sync();
        }
    }
    ~OtherClient() { xcb_disconnect(m_c); }
    void moveTo(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
    void press(std::uint8_t button) { fake(XCB_BUTTON_PRESS, button); }
    // Swaps the first and third buttons, as a left-handed user's desktop does: the left
    // button is then the third physical one.
    void swapButtonsForTheLeftHand() {
        auto* map = xcb_get_pointer_mapping_reply(m_c, xcb_get_pointer_mapping(m_c), nullptr);
        ASSERT_TRUE(map && map->map_len >= 3);
        std::vector<std::uint8_t> buttons(xcb_get_pointer_mapping_map(map),
                                          xcb_get_pointer_mapping_map(map) + map->map_len);
        free(map);
        std::swap(buttons[0], buttons[2]);
        auto* set = xcb_set_pointer_mapping_reply(
            m_c, xcb_set_pointer_mapping(m_c, std::uint8_t(buttons.size()), buttons.data()), nullptr);
        ASSERT_TRUE(set && set->status == XCB_MAPPING_STATUS_SUCCESS);
        free(set);
    }
    void release(std::uint8_t button) { fake(XCB_BUTTON_RELEASE, button); }
    // Starts a drag as an Xdnd source does: owns XdndSelection, offering `types`.
    void startDrag(const std::vector<const char*>& types) {
        const xcb_window_t source = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, source, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        std::vector<xcb_atom_t> atoms;
        for (const char* type : types)
            atoms.push_back(atom(type));
        if (!atoms.empty())
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, source, atom("XdndTypeList"),
                                XCB_ATOM_ATOM, 32, std::uint32_t(atoms.size()), atoms.data());
        xcb_set_selection_owner(m_c, source, atom("XdndSelection"), XCB_CURRENT_TIME);
        m_source = source;
        sync();
    }
    // The XDND-aware window a drag source finds at the root window's (x, y), as Qt's
    // does; none where the window there is not aware.
    xcb_window_t dropTargetAt(int x, int y) {
        auto* at = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, m_root, m_root, std::int16_t(x), std::int16_t(y)),
            nullptr);
        const xcb_window_t child = at ? at->child : XCB_NONE;
        free(at);
        if (child == XCB_NONE) return XCB_NONE;
        auto* aware = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, child, atom("XdndAware"), XCB_ATOM_ANY, 0, 1), nullptr);
        const bool isAware = aware && aware->type != XCB_NONE;
        free(aware);
        return isAware ? child : XCB_NONE;
    }
    // The drag's messages to `target`: XdndEnter naming three types or fewer, XdndPosition,
    // XdndDrop.
    void enter(xcb_window_t target, const std::vector<const char*>& types) {
        std::uint32_t data[5] = {m_source, 5u << 24, XCB_NONE, XCB_NONE, XCB_NONE};
        for (std::size_t i = 0; i < types.size() && i < 3; ++i)
            data[i + 2] = atom(types[i]);
        message(target, "XdndEnter", data);
    }
    void position(xcb_window_t target, int x, int y) {
        const std::uint32_t data[5] = {m_source, 0, std::uint32_t(x << 16 | y), XCB_CURRENT_TIME,
                                       atom("XdndActionCopy")};
        message(target, "XdndPosition", data);
    }
    void drop(xcb_window_t target) {
        const std::uint32_t data[5] = {m_source, 0, XCB_CURRENT_TIME, 0, 0};
        message(target, "XdndDrop", data);
    }
    // The drop target's answer of that type to the source; none within a second.
    std::optional<xcb_client_message_event_t> reply(const char* type) {
        std::optional<xcb_client_message_event_t> found;
        waitUntil(
            [&] {
                while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                    const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->window == m_source &&
                        m->type == atom(type))
                        found = *m;
                    free(e);
                }
                return found.has_value();
            },
            1000);
        return found;
    }
    // Answers the questions asked of the drag so far, as its source: with `offered` data for
    // the types in it, refusing the others. The types asked for are kept in `asked`.
    // With `onlyAtMove`, only a question stamped with the time of that move (counted from
    // the first this client saw) is answered, as Qt's source answers only at the time of
    // the move that sent its last message to a drop target; the others are refused.
    void answer(const std::vector<const char*>& offered, std::optional<std::size_t> onlyAtMove = {}) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_GE_GENERIC &&
                reinterpret_cast<xcb_ge_generic_event_t*>(e)->extension == m_input &&
                reinterpret_cast<xcb_ge_generic_event_t*>(e)->event_type == XCB_INPUT_RAW_MOTION)
                moves.push_back(reinterpret_cast<xcb_input_raw_motion_event_t*>(e)->time);
            if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(e);
                asked.push_back(request->target);
                const bool refused = onlyAtMove && (*onlyAtMove >= moves.size() ||
                                                    moves[*onlyAtMove] != request->time);
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                for (const char* type : offered) {
                    if (refused || atom(type) != request->target) continue;
                    const char data[] = "file:///tmp/a\r\n";
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request->requestor,
                                        request->property, request->target, 8, sizeof data - 1,
                                        data);
                    notify.property = request->property;
                }
                xcb_send_event(m_c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
            }
            free(e);
        }
        sync();
    }
    std::vector<xcb_atom_t> asked;
    std::vector<xcb_timestamp_t> moves;
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, std::uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r->atom;
        free(r);
        return a;
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
        xcb_test_fake_input(m_c, type, detail, XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE, std::int16_t(x),
                            std::int16_t(y), 0);
        sync();
    }
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    void message(xcb_window_t target, const char* type, const std::uint32_t (&data)[5]) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = atom(type);
        std::copy(std::begin(data), std::end(data), event.data.data32);
        xcb_send_event(m_c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        sync();
    }
    xcb_connection_t* m_c;
    std::uint8_t m_input = 0;
    xcb_window_t m_root;
    xcb_window_t m_source = XCB_NONE;
};

struct X11PointerTest : testing::Test {
    // For `ms`, the drag's source refuses every question it is asked, as one offering
    // only text does, while the pasteboard is looked at.
    void refuseFor(X11DragPasteboard& drags, int ms) {
        waitUntil([&] {
            other->answer({"text/plain"});
            drags.types();
            return false;
        }, ms);
    }
    void SetUp() override {
        const QString error = xvfb.start();
        if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
        other = std::make_unique<OtherClient>(xvfb.display());
    }
    XvfbServer xvfb{1280, pointerScreenHeight};
    std::unique_ptr<OtherClient> other;
};

} // namespace

TEST_F(X11PointerTest, ReadsWhereThePointerIsAndTheLeftButton) {
    X11Pointer pointer(xvfb.display(), [](QPointF p) {
        return Point{p.x(), pointerScreenHeight - p.y() - 1};
    });
    ASSERT_TRUE(pointer.isConnected());
    other->moveTo(100, 200);
    EXPECT_EQ(pointer.state(), (PointerState{{100, 599}, false}));
    other->press(1);
    EXPECT_TRUE(pointer.state()->isLeftButtonDown);
    other->release(1);
    other->press(3);
    EXPECT_FALSE(pointer.state()->isLeftButtonDown);
    other->release(3);
}

TEST_F(X11PointerTest, ReadingAheadAnswersAsOfThePreviousReadAndAFreshReadStartsOver) {
    X11Pointer pointer(xvfb.display(), [](QPointF p) {
        return Point{p.x(), pointerScreenHeight - p.y() - 1};
    });
    ASSERT_TRUE(pointer.isConnected());
    auto at = [](double x, double y) { return PointerState{{x, pointerScreenHeight - y - 1}, false}; };
    auto answered = [] { waitUntil([] { return false; }, 50); }; // the server answers the ahead

    other->moveTo(100, 200);
    EXPECT_EQ(pointer.stateSinceLastRead(), at(100, 200)); // nothing asked yet: asks and waits
    answered();
    other->moveTo(300, 400); // a move the slow poll did not hear
    EXPECT_EQ(pointer.stateSinceLastRead(), at(100, 200)); // the answer asked for last time
    EXPECT_EQ(pointer.stateSinceLastRead(), at(300, 400));

    // A fresh read in between drops the question asked ahead: the next read asks anew.
    answered();
    other->moveTo(500, 100);
    EXPECT_EQ(pointer.state(), at(500, 100));
    answered();
    other->moveTo(600, 150);
    EXPECT_EQ(pointer.stateSinceLastRead(), at(600, 150));
}

TEST_F(X11PointerTest, HearsLeftAndRightClicksAnywhereAndMovesOnlyWhenAsked) {
    X11PointerEvents events(xvfb.display());
    ASSERT_TRUE(events.isConnected());
    std::vector<bool> presses;
    std::vector<std::string> clicks; // presses and releases, in order
    int moves = 0;
    events.onButtonDown = [&](bool left) {
        presses.push_back(left);
        clicks.push_back(left ? "left down" : "right down");
    };
    events.onButtonUp = [&](bool left) { clicks.push_back(left ? "left up" : "right up"); };
    events.onMotion = [&] { ++moves; };

    // The listener asks on a connection of its own: the server may take the other client's
    // first input before that question, so each part begins once an input is heard.
    ASSERT_TRUE(waitUntil([&] {
        other->press(3);
        other->release(3);
        return !presses.empty();
    }));
    waitUntil([] { return false; }, 100);
    presses.clear();
    clicks.clear();
    for (std::uint8_t button : {3, 4, 2, 1}) {
        other->press(button);
        other->release(button);
    }
    EXPECT_TRUE(waitUntil([&] { return clicks.size() >= 4; }));
    processPostedEvents();
    EXPECT_EQ(presses, (std::vector<bool>{false, true}));
    EXPECT_EQ(clicks, (std::vector<std::string>{"right down", "right up", "left down", "left up"}));

    other->moveTo(10, 10);
    processPostedEvents();
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(moves, 0);
    events.setReportsMotion(true);
    int step = 0;
    EXPECT_TRUE(waitUntil([&] {
        other->moveTo(20 + ++step % 2, 20);
        return moves > 0;
    }));
    events.setReportsMotion(false);
    processPostedEvents();
    waitUntil([] { return false; }, 300);
    moves = 0;
    other->moveTo(30, 30);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(moves, 0);
}

TEST_F(X11PointerTest, CountsDragsAndReadsTheOfferedTypes) {
    X11DragPasteboard drags(xvfb.display());
    ASSERT_TRUE(drags.isConnected());
    EXPECT_EQ(drags.changeCount(), 0);
    EXPECT_FALSE(drags.types());

    other->startDrag({"text/plain", "text/uri-list"});
    EXPECT_TRUE(waitUntil([&] { return drags.changeCount() == 1; }));
    EXPECT_EQ(drags.types(), (QStringList{"text/plain", "text/uri-list"}));

    other->startDrag({});
    EXPECT_TRUE(waitUntil([&] { return drags.changeCount() == 2; }));
    EXPECT_FALSE(drags.types()); // no type list: nothing is known of the offer yet
}

// A source that lists no types (as XDND allows for three or fewer) is asked whether it
// gives a file list; its answer holds for its own drag only. A refusal stands for no files
// at once, yet the source is asked again while the drag goes on, one question at a time
// and a bounded number of times: Qt's source now and then refuses a question that it
// answers when asked again.
TEST_F(X11PointerTest, ASourceWithoutATypeListIsAskedWhetherItGivesAFileList) {
    X11DragPasteboard drags(xvfb.display());
    ASSERT_TRUE(drags.isConnected());
    int news = 0;
    drags.onDragChange = [&] { ++news; };
    const QStringList fileList{"text/uri-list"};
    const std::vector<xcb_atom_t> once{other->atom("text/uri-list")};

    // Answered at once: the answer is kept and the source not asked again.
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 1; }));
    EXPECT_FALSE(drags.types()) << "not known before the source answers";
    std::optional<QStringList> types;
    EXPECT_TRUE(waitUntil([&] {
        other->answer({"text/uri-list"});
        types = drags.types();
        return types.has_value();
    }));
    EXPECT_EQ(types, fileList);
    for (int i = 0; i < 5; ++i) {
        other->answer({"text/uri-list"});
        EXPECT_EQ(drags.types(), fileList);
    }
    EXPECT_EQ(other->asked, once) << "the answer is kept for the drag";

    // Refused: no files at once; asked again, and a later yes turns it into a file drag
    // and is news by itself.
    other->asked.clear();
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 2; }));
    EXPECT_FALSE(drags.types());
    EXPECT_TRUE(waitUntil([&] {
        other->answer({});
        types = drags.types();
        return types.has_value();
    }));
    EXPECT_EQ(types, QStringList{}) << "a refusal: no files";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(drags.types(), QStringList{});
    const int newsBefore = news;
    other->answer({"text/uri-list"});
    EXPECT_EQ(other->asked.size(), 2u) << "asked again, one question out at a time";
    EXPECT_TRUE(waitUntil([&] { return news > newsBefore; })) << "the yes after a refusal is news";
    EXPECT_EQ(drags.types(), fileList);

    // Like Qt's: a source that answers only at the time of the move that sent its last
    // message to a drop target (its own window; the moves after it crossed bare desktop)
    // is asked with the times of the drag's moves until it answers. Once the drag is
    // dropped, it is asked no more.
    other->moveTo(10, 10);
    other->press(1);
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 3; }));
    waitUntil([&] {
        other->answer({});
        drags.types();
        return false;
    }, 200);
    other->moves.clear();
    for (int i = 1; i <= 6; ++i) {
        waitUntil([] { return false; }, 5); // moves a few ms apart, each at a time of its own
        other->moveTo(10 + 40 * i, 10 + 20 * i);
    }
    EXPECT_TRUE(waitUntil([&] {
        other->answer({"text/uri-list"}, 0);
        return drags.types() == fileList;
    })) << "never asked at the time of the first move";
    other->asked.clear();
    other->moves.clear();
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 4; }));
    refuseFor(drags, 300);
    for (int i = 1; i <= 4; ++i) {
        waitUntil([] { return false; }, 5); // moves a few ms apart, each at a time of its own
        other->moveTo(300 - 40 * i, 200);
    }
    refuseFor(drags, 500);
    EXPECT_GE(other->asked.size(), 4u) << "asked again with the times of the moves";
    other->release(1);
    refuseFor(drags, 300);
    const std::size_t asked = other->asked.size();
    for (int i = 1; i <= 4; ++i) {
        waitUntil([] { return false; }, 5); // moves a few ms apart, each at a time of its own
        other->moveTo(100 + 40 * i, 300);
    }
    refuseFor(drags, 300);
    EXPECT_EQ(other->asked.size(), asked) << "asked after the drop";
    EXPECT_EQ(drags.types(), QStringList{});

    // A new drag is asked anew, at once: the last drag's answer does not pass for its own,
    // nor does an answer that comes after a later drag began.
    other->asked.clear();
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 5; }));
    EXPECT_FALSE(drags.types());
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 6; }));
    // The fifth drag's question is answered yes, the sixth's refused.
    waitUntil([&] {
        other->answer({"text/uri-list"}, 0);
        return other->asked.size() >= 2;
    });
    other->answer({}); // the sixth drag's second question, if it came meanwhile
    EXPECT_TRUE(waitUntil([&] { return drags.types() == QStringList{}; }))
        << "the sixth drag took the fifth's answer";
}

// A busy app hears of a drag late, after the source has moved on from its own window
// over bare desktop: the moves made before it heard, the one its source answers to among
// them, are recalled from the server's record of the pointer's moves and asked with too.
TEST_F(X11PointerTest, TheMovesMadeBeforeTheDragWasHeardOfAreAskedWithToo) {
    X11DragPasteboard drags(xvfb.display());
    ASSERT_TRUE(drags.isConnected());
    other->moveTo(10, 10);
    other->press(1);
    other->startDrag({});
    other->answer({}); // takes in the move above: the moves are counted from the next
    other->moves.clear();
    for (int i = 1; i <= 6; ++i) {
        QThread::msleep(5); // a few ms apart, each at a time of its own; the app reads nothing
        other->moveTo(10 + 40 * i, 10 + 20 * i);
    }
    EXPECT_TRUE(waitUntil([&] {
        other->answer({"text/uri-list"}, 2);
        return drags.types() == QStringList{"text/uri-list"};
    })) << "never asked at the time of a move made before the drag was heard of";
}

// With the buttons swapped for the left hand, a drag is held and dropped with the third
// physical button, which is the left one: once it is dropped, the source is asked no more
// and the pointer's moves reach the pasteboard no more.
TEST_F(X11PointerTest, ALeftHandedDropEndsTheQuestionsAsAnyDropDoes) {
    X11DragPasteboard drags(xvfb.display());
    ASSERT_TRUE(drags.isConnected());
    other->swapButtonsForTheLeftHand();
    const auto moveAlong = [&](int y) {
        for (int i = 1; i <= 4; ++i) {
            waitUntil([] { return false; }, 5); // moves a few ms apart, each at a time of its own
            other->moveTo(100 + 40 * i, y);
        }
    };
    other->moveTo(300, 200);
    other->press(3); // the left button
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 1; }));
    refuseFor(drags, 300);
    moveAlong(200);
    refuseFor(drags, 500);
    EXPECT_GE(other->asked.size(), 4u) << "asked again with the times of the moves";
    other->release(3); // dropped
    refuseFor(drags, 300);
    const std::size_t asked = other->asked.size();
    moveAlong(300);
    refuseFor(drags, 300);
    EXPECT_EQ(other->asked.size(), asked) << "asked after the drop";
}

// A source that names three types or fewer only to the drop target under the pointer
// names them to the pasteboard's window over the areas it catches the offer in. That
// window refuses the drop, steps aside once the offer is known, and is there only while
// the offer of the drag under way is unknown.
TEST_F(X11PointerTest, TheOfferIsCaughtWhereAskedUntilTheSourceNamesIt) {
    X11DragPasteboard drags(xvfb.display());
    ASSERT_TRUE(drags.isConnected());
    int news = 0;
    drags.onDragChange = [&] { ++news; };
    const std::vector<QRect> area{QRect(500, 0, 200, 100)};
    drags.catchOffer(area);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(other->dropTargetAt(600, 50), XCB_NONE) << "no drag under way";

    other->startDrag({});
    EXPECT_TRUE(waitUntil([&] { return news == 1; })) << "a drag's beginning is news by itself";
    EXPECT_EQ(drags.changeCount(), 1);
    EXPECT_FALSE(drags.types());
    drags.catchOffer(area);
    xcb_window_t catcher = XCB_NONE;
    ASSERT_TRUE(waitUntil([&] { return (catcher = other->dropTargetAt(600, 50)) != XCB_NONE; }));
    EXPECT_EQ(other->dropTargetAt(450, 50), XCB_NONE) << "only over the area";
    EXPECT_EQ(other->dropTargetAt(600, 150), XCB_NONE) << "only over the area";

    other->position(catcher, 600, 50);
    const auto status = other->reply("XdndStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->data.data32[0], catcher);
    EXPECT_EQ(status->data.data32[1] & 1, 0u) << "the drop is refused";
    other->enter(catcher, {"text/plain", "text/uri-list"});
    EXPECT_TRUE(waitUntil([&] { return news == 2; })) << "the named offer is news by itself";
    EXPECT_EQ(drags.types(), (QStringList{"text/plain", "text/uri-list"}));
    EXPECT_TRUE(waitUntil([&] { return other->dropTargetAt(600, 50) == XCB_NONE; }))
        << "known: the windows there take the drag again";
    drags.catchOffer(area);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(other->dropTargetAt(600, 50), XCB_NONE);

    // The next drag is unknown again until named; an empty list ends the catch.
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 2; }));
    EXPECT_FALSE(drags.types()) << "the last drag's offer is not this one's";
    drags.catchOffer(area);
    EXPECT_TRUE(waitUntil([&] { return other->dropTargetAt(600, 50) != XCB_NONE; }));
    drags.catchOffer({});
    EXPECT_TRUE(waitUntil([&] { return other->dropTargetAt(600, 50) == XCB_NONE; }));

    // A source that refused the question for a file list has still to name its offer: it
    // is caught where asked, and what it names there holds over the refusal.
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 3; }));
    ASSERT_TRUE(waitUntil([&] {
        other->answer({});
        return drags.types() == QStringList{};
    })) << "refused";
    drags.catchOffer(area);
    ASSERT_TRUE(waitUntil([&] { return (catcher = other->dropTargetAt(600, 50)) != XCB_NONE; }));
    other->enter(catcher, {"text/uri-list"});
    EXPECT_TRUE(waitUntil([&] { return drags.types() == QStringList{"text/uri-list"}; }));
    EXPECT_TRUE(waitUntil([&] { return other->dropTargetAt(600, 50) == XCB_NONE; }));

    // A drop there (released before the source named its offer) is refused and ends it.
    other->startDrag({});
    ASSERT_TRUE(waitUntil([&] { return drags.changeCount() == 4; }));
    drags.catchOffer(area);
    ASSERT_TRUE(waitUntil([&] { return (catcher = other->dropTargetAt(600, 50)) != XCB_NONE; }));
    other->drop(catcher);
    const auto finished = other->reply("XdndFinished");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->data.data32[1] & 1, 0u);
    EXPECT_TRUE(waitUntil([&] { return other->dropTargetAt(600, 50) == XCB_NONE; }));
}

// The watch as the app runs it, in the helper program, and on the pointer's own thread.
struct X11PointerWatchTest : X11PointerTest, testing::WithParamInterface<bool> {
    static QString helperProgram() {
        return qEnvironmentVariable("VELMORA_BINARY_DIR") + QStringLiteral("/src/velmora-pointer-watch");
    }
    QString watchProgram() const { return GetParam() ? helperProgram() : QString(); }
};

INSTANTIATE_TEST_SUITE_P(, X11PointerWatchTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "InAHelper" : "OnAThread"; });

// The helper programs that run now, children of this test.
static std::vector<pid_t> runningHelpers() {
    std::vector<pid_t> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const auto close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // A process ended but not reaped shows as a zombie ("Z"): still counted.
        if (line.contains("(velmora-pointer") && fields.size() > 1 && fields[1].toInt() == getpid())
            found.push_back(pid);
    }
    return found;
}

TEST_P(X11PointerWatchTest, WatchDeliversOnlyNewsOnTheMainThreadUntilStopped) {
    X11Pointer pointer(xvfb.display(), [](QPointF p) {
        return Point{p.x(), pointerScreenHeight - p.y() - 1};
    }, watchProgram());
    auto at = [](double x, double y) { return PointerState{{x, pointerScreenHeight - y - 1}, false}; };
    auto quietFor = [](int ms) { waitUntil([] { return false; }, ms); };
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "reading ahead" : "asking each time");
        std::vector<std::optional<PointerState>> got;
        bool onMain = true;
        other->moveTo(100, 200);
        ASSERT_TRUE(pointer.watch(std::chrono::milliseconds(20), readAhead,
                                  [&](std::optional<PointerState> s) {
                                      got.push_back(s);
                                      onMain = onMain && isMainThread();
                                  }));
        ASSERT_TRUE(waitUntil([&] { return got.size() == 1; })); // the first reading
        EXPECT_EQ(got[0], at(100, 200));
        quietFor(150); // seven periods of a pointer that stays put
        EXPECT_EQ(got.size(), 1u);

        other->moveTo(300, 400); // a warp: no motion event reaches anyone
        ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
        EXPECT_EQ(got[1], at(300, 400));
        other->press(1);
        ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
        EXPECT_TRUE(got[2] && got[2]->isLeftButtonDown);
        other->release(1);
        ASSERT_TRUE(waitUntil([&] { return got.size() == 4; }));

        pointer.deliverNextReading(); // once more, unchanged
        ASSERT_TRUE(waitUntil([&] { return got.size() == 5; }));
        EXPECT_EQ(got[4], at(300, 400));
        quietFor(100);
        EXPECT_EQ(got.size(), 5u);
        EXPECT_TRUE(onMain);

        // Nothing of a stopped watch arrives, not even a reading already on its way.
        other->moveTo(10, 10);
        pointer.stopWatching();
        other->moveTo(20, 20);
        quietFor(150);
        EXPECT_EQ(got.size(), 5u);
    }
}

TEST_P(X11PointerWatchTest, ANewWatchReplacesTheOldAndTheDisplayGoingIsDeliveredOnce) {
    X11Pointer pointer(xvfb.display(), [](QPointF p) { return Point{p.x(), p.y()}; },
                       watchProgram());
    int first = 0;
    std::vector<std::optional<PointerState>> got;
    ASSERT_TRUE(pointer.watch(std::chrono::milliseconds(10), true, [&](auto) { ++first; }));
    ASSERT_TRUE(waitUntil([&] { return first == 1; }));
    other->moveTo(50, 60);
    ASSERT_TRUE(pointer.watch(std::chrono::milliseconds(20), true,
                              [&](std::optional<PointerState> s) { got.push_back(s); }));
    ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(got.front(), (PointerState{{50, 60}, false}));

    other.reset();
    xvfb.stop();
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[1], std::nullopt);
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(X11PointerTest, TheHelperRunsOnlyWhileThePointerLivesAndItsEndMovesTheWatchToAThread) {
    ASSERT_TRUE(QFileInfo::exists(X11PointerWatchTest::helperProgram()));
    std::vector<std::optional<PointerState>> got;
    {
        X11Pointer pointer(xvfb.display(), [](QPointF p) { return Point{p.x(), p.y()}; },
                           X11PointerWatchTest::helperProgram());
        EXPECT_TRUE(runningHelpers().empty()); // nothing before the first watch
        other->moveTo(70, 80);
        ASSERT_TRUE(pointer.watch(std::chrono::milliseconds(20), true,
                                  [&](std::optional<PointerState> s) { got.push_back(s); }));
        ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
        EXPECT_EQ(got[0], (PointerState{{70, 80}, false}));
        const std::vector<pid_t> helpers = runningHelpers();
        ASSERT_EQ(helpers.size(), 1u);

        // Killed (by the user, or the system short of memory): the watch goes on.
        kill(helpers[0], SIGKILL);
        other->moveTo(90, 100);
        ASSERT_TRUE(waitUntil([&] {
            return !got.empty() && got.back() == PointerState{{90, 100}, false};
        }));
        EXPECT_TRUE(waitUntil([] { return runningHelpers().empty(); })); // reaped
        const std::size_t before = got.size();
        other->press(1);
        ASSERT_TRUE(waitUntil([&] { return got.size() > before; }));
        EXPECT_TRUE(got.back() && got.back()->isLeftButtonDown);
        other->release(1);
        pointer.stopWatching();
    }
    {
        X11Pointer pointer(xvfb.display(), [](QPointF p) { return Point{p.x(), p.y()}; },
                           X11PointerWatchTest::helperProgram());
        ASSERT_TRUE(pointer.watch(std::chrono::milliseconds(20), false, [](auto) {}));
        ASSERT_TRUE(waitUntil([] { return runningHelpers().size() == 1; }));
    }
    EXPECT_TRUE(runningHelpers().empty()); // ended and reaped with the pointer

    // A program that is not there: the thread watches.
    X11Pointer pointer(xvfb.display(), [](QPointF p) { return Point{p.x(), p.y()}; },
                       QStringLiteral("/nonexistent/velmora-pointer-watch"));
    got.clear();
    ASSERT_TRUE(pointer.watch(std::chrono::milliseconds(20), true,
                              [&](std::optional<PointerState> s) { got.push_back(s); }));
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    EXPECT_TRUE(runningHelpers().empty());
}
