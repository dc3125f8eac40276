/*
 * Exercises a media key tap against a private X server, with a second client playing both the user
 * who types and the other program that grabs keys. Keystrokes sent through that client reach the
 * tap, whose callback appends them to a shared list that the tests wait on and compare. Ownership
 * is probed from outside: a grab by the second client fails while the tap holds that key with
 * those modifiers, and succeeds otherwise.
 */
#include "platform/linux/X11MediaKeyTap.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using Event = MediaKeyTap::KeyEvent;
using Modifiers = MediaKeyTap::Modifiers;

// These codes are what the tap reports in its events, whatever keycodes the server's keymap gives
// the same keys.
constexpr qint64 soundUp = 0;
constexpr qint64 soundDown = 1;
constexpr qint64 mute = 7;
constexpr qint64 play = 16;
constexpr qint64 next = 17;

// Keys to catch, the modifier sets to catch them with, then keys to watch only. In each pair the
// first flag is Alt and the second Shift, so {true, false}, Alt alone, is deliberately absent.
const MediaKeyTap::Catch volumeKeys{
    {soundUp, soundDown, mute}, {{false, false}, {false, true}, {true, true}}, {play, next}};

// The server is declared before the keyboard so that it is destroyed after it. Each tap is a local
// of a test body and goes before the fixture, which keeps the `this` captured by its callback
// valid.
class X11MediaKeyTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString problem = xvfb.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        keyboard = std::make_unique<XTestKeyboard>(xvfb.display());
        ASSERT_TRUE(keyboard->isConnected());
        // X keycodes start at 8, so 0 can only mean that the keymap lacks the key.
        ASSERT_NE(keyboard->keycode(XTestKeyboard::raiseVolume), 0) << "no volume key in keymap";
    }

    MediaKeyTap::Result install(X11MediaKeyTap& tap) {
        return tap.install(volumeKeys, [this](MediaKeyTap::EventType type, const Event& event) {
            if (type == MediaKeyTap::EventType::key) events.push_back(event);
            return true;
        });
    }
    // A lower bound only: surplus events do not fail it, so a test that cares compares the whole
    // list afterwards.
    bool receive(std::size_t count) {
        return waitUntil([&] { return events.size() >= count; });
    }

    XvfbServer xvfb;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::vector<Event> events;
};

TEST_F(X11MediaKeyTapTest, CaughtKeysArriveWithTheirModifiersAndMediaKeysAreReported) {
    X11MediaKeyTap tap(xvfb.display());
    ASSERT_EQ(install(tap), MediaKeyTap::Result::installed);
    EXPECT_TRUE(tap.isInstalled());

    keyboard->type(XTestKeyboard::raiseVolume);
    keyboard->type(XTestKeyboard::lowerVolume, {XTestKeyboard::shift});
    keyboard->type(XTestKeyboard::mute, {XTestKeyboard::shift, XTestKeyboard::alt});
    keyboard->type(XTestKeyboard::play);
    // Four keys typed, each giving a press and a release.
    ASSERT_TRUE(receive(8));
    const std::vector<Event> expected{
        {soundUp, true, false, {}},
        {soundUp, false, false, {}},
        {soundDown, true, false, {false, true}},
        {soundDown, false, false, {false, true}},
        {mute, true, false, {true, true}},
        {mute, false, false, {true, true}},
        {play, true, false, {}},
        {play, false, false, {}},
    };
    EXPECT_EQ(events, expected);

    // A second press while the key is held is a repeat.
    events.clear();
    keyboard->press(XTestKeyboard::next);
    keyboard->press(XTestKeyboard::next);
    keyboard->release(XTestKeyboard::next);
    ASSERT_TRUE(receive(3));
    EXPECT_FALSE(events[0].isRepeat);
    EXPECT_TRUE(events[1].isRepeat);
}

TEST_F(X11MediaKeyTapTest, OnlyTheAskedModifierSetsAreTakenFromTheSystem) {
    X11MediaKeyTap tap(xvfb.display());
    ASSERT_EQ(install(tap), MediaKeyTap::Result::installed);

    // Alt alone stays with the system: another program may take it, and we see nothing.
    EXPECT_TRUE(keyboard->grab(XTestKeyboard::raiseVolume, XCB_MOD_MASK_1));
    // The asked sets are ours, with Caps Lock and Num Lock too.
    EXPECT_FALSE(
        keyboard->grab(XTestKeyboard::raiseVolume, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK));
    // Num Lock alone counts as no modifier, so this clashes with the asked set {false, false}.
    EXPECT_FALSE(keyboard->grab(XTestKeyboard::mute, XCB_MOD_MASK_2));
    // Media keys are only watched.
    EXPECT_TRUE(keyboard->grab(XTestKeyboard::play));

    // Uninstalling gives every key back.
    tap.uninstall();
    EXPECT_FALSE(tap.isInstalled());
    // The server takes the two connections' requests in no fixed order.
    EXPECT_TRUE(waitUntil([&] { return keyboard->grab(XTestKeyboard::mute, XCB_MOD_MASK_2); }));
}

TEST_F(X11MediaKeyTapTest, AKeyHeldByAnotherProgramIsLeftToItAndTheOthersAreCaught) {
    // Must come before the install: the server refuses a grab that another client already has, so
    // the first one wins.
    ASSERT_TRUE(keyboard->grab(XTestKeyboard::mute)); // bare only
    X11MediaKeyTap tap(xvfb.display());
    ASSERT_EQ(install(tap), MediaKeyTap::Result::installed);
    EXPECT_EQ(tap.heldKeys(), std::set<qint64>{mute});
    EXPECT_EQ(tap.catchHeldKeys(), std::set<qint64>{mute}) << "still held";

    keyboard->type(XTestKeyboard::raiseVolume);
    keyboard->type(XTestKeyboard::play);
    ASSERT_TRUE(receive(4));
    EXPECT_EQ(events[0], (Event{soundUp, true, false, {}}));
    EXPECT_EQ(events[2], (Event{play, true, false, {}}));
    // The held key is left whole: none of its modifier sets stays grabbed by us.
    EXPECT_TRUE(waitUntil([&] { return keyboard->grab(XTestKeyboard::mute, XCB_MOD_MASK_SHIFT); }));
    // Shift is one of the asked sets, so this probing grab would itself keep the key held in the
    // retry below.
    keyboard->ungrab(XTestKeyboard::mute, XCB_MOD_MASK_SHIFT);

    // Once the other program lets go, trying again catches it.
    keyboard->ungrab(XTestKeyboard::mute);
    // Every poll is a fresh attempt to catch the key, since the ungrab may reach the server after
    // the first one.
    EXPECT_TRUE(waitUntil([&] { return tap.catchHeldKeys().empty(); }));
    EXPECT_TRUE(tap.heldKeys().empty());
    events.clear();
    keyboard->type(XTestKeyboard::mute, {XTestKeyboard::shift});
    ASSERT_TRUE(receive(2));
    EXPECT_EQ(events[0], (Event{mute, true, false, {false, true}}));
    // The bare key is refused to the other client now, so the tap really holds it.
    EXPECT_FALSE(keyboard->grab(XTestKeyboard::mute));
}

TEST(X11MediaKeyTapUnavailableTest, WithoutADisplayNothingCanBeCaught) {
    X11MediaKeyTap tap(QStringLiteral(":nonexistent"));
    // A display that cannot be reached shows in the result of the install, not in the constructor.
    EXPECT_EQ(tap.install(volumeKeys, [](auto, const auto&) { return false; }),
              MediaKeyTap::Result::failed);
    EXPECT_FALSE(tap.isInstalled());
}

} // namespace
