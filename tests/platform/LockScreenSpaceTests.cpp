/*
 * Checks the order of window server calls that puts a window into a space above the screen locker,
 * and what happens when a call fails or is absent. Server supplies the calls as functions that log
 * their arguments as text, so a test can compare the whole sequence at once. WindowServerSpace
 * gets them through make() and is driven by add(), which makes the space when needed and then
 * hands over the window. LogCapture shows which failures are reported.
 */
#include "agents/LogCapture.h"
#include "platform/LockScreenSpace.h"
#include "platform/linux/UnavailableLockScreen.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A window server that records its calls.
struct Server {
    // The number the next spaceCreate returns; 0 stands for a failure to make the space.
    std::int32_t nextSpace = 9;
    std::int32_t status = 0;
    std::vector<QString> calls;

    // The functions capture `this`, so the Server must outlive the space using them. In return, a
    // test can change `status` after make() and the next call sees it.
    WindowServerSpace::Calls make() {
        WindowServerSpace::Calls c;
        c.mainConnectionID = [this] {
            calls.push_back("connection");
            return std::int32_t(5);
        };
        c.spaceCreate = [this](std::int32_t connection, int a, int b) {
            calls.push_back(QStringLiteral("create %1 %2 %3").arg(connection).arg(a).arg(b));
            // Returns the current number, and a 0 is replaced by 9 for the next time: the first
            // attempt fails and the second succeeds.
            return std::exchange(nextSpace, nextSpace == 0 ? 9 : nextSpace);
        };
        c.spaceSetAbsoluteLevel = [this](std::int32_t connection, std::int32_t space, int level) {
            calls.push_back(QStringLiteral("level %1 %2 %3").arg(connection).arg(space).arg(level));
        };
        c.showSpaces = [this](std::int32_t connection, const QList<std::int32_t>& spaces) {
            calls.push_back(QStringLiteral("show %1 %2").arg(connection).arg(spaces.value(0)));
        };
        c.addWindowsAndRemoveFromSpaces = [this](std::int32_t connection, std::int32_t space,
                                                 const QList<qint64>& windows, int options) {
            calls.push_back(QStringLiteral("add %1 %2 %3 %4")
                                .arg(connection)
                                .arg(space)
                                .arg(windows.value(0))
                                .arg(options));
            return status;
        };
        return c;
    }
};

} // namespace

TEST(WindowServerSpace, MakesTheSpaceOnceAndReusesIt) {
    Server server;
    WindowServerSpace space(server.make());
    EXPECT_TRUE(space.add(71));
    EXPECT_TRUE(space.add(72));
    // Connection, creation, level and showing happen once, in this order; the second window adds
    // only its own "add" line.
    EXPECT_EQ(server.calls, (std::vector<QString>{"connection", "create 5 1 0", "level 5 9 400",
                                                  "show 5 9", "add 5 9 71 7", "add 5 9 72 7"}));
    EXPECT_EQ(space.space(), 9);
}

TEST(WindowServerSpace, ASpaceNotMadeIsTriedAgainOnTheNextWindow) {
    Server server;
    server.nextSpace = 0;
    WindowServerSpace space(server.make());
    LogCapture log;
    EXPECT_FALSE(space.add(71));
    EXPECT_FALSE(space.space().has_value());
    EXPECT_TRUE(space.add(71));
    EXPECT_EQ(space.space(), 9);
    // After the failed creation nothing is levelled, shown or added, and the next window starts
    // again from the connection.
    EXPECT_EQ(server.calls,
              (std::vector<QString>{"connection", "create 5 1 0", "connection", "create 5 1 0",
                                    "level 5 9 400", "show 5 9", "add 5 9 71 7"}));
    EXPECT_TRUE(
        log.contains("No window can go above the screen locker; nothing shows on the lock screen"));
}

TEST(WindowServerSpace, ARefusedMoveIsAFailure) {
    Server server;
    server.status = 1000;
    WindowServerSpace space(server.make());
    LogCapture log;
    EXPECT_FALSE(space.add(71));
    EXPECT_TRUE(log.contains("Window 71 handed to lock screen space 9 (1000)"));
    // A refused window does not spoil the space: the next attempt succeeds once the server returns
    // 0.
    server.status = 0;
    EXPECT_TRUE(space.add(71));
}

TEST(WindowServerSpace, WithoutTheCallsEveryWindowIsRefusedWithAReason) {
    // Any one missing call is enough; Linux has none of them.
    Server server;
    // The other calls are present and working here, so an empty call list below proves that the
    // check comes before the first of them.
    WindowServerSpace::Calls noShow = server.make();
    noShow.showSpaces = nullptr;
    WindowServerSpace partial(noShow);
    const auto unavailable = makeUnavailableLockScreenSpace();
    QWidget window;
    LogCapture log;
    EXPECT_FALSE(partial.add(71));
    EXPECT_FALSE(unavailable->add(window));
    EXPECT_FALSE(unavailable->add(window));
    // One message from the partial space and two from the unavailable one: each refused window is
    // logged, not just the first.
    EXPECT_EQ(log.lines.count(
                  "No window can go above the screen locker; nothing shows on the lock screen"),
              3);
    EXPECT_TRUE(server.calls.empty());
    // Only a space with every call counts as available (the settings offer it then).
    EXPECT_FALSE(partial.isAvailable());
    EXPECT_FALSE(unavailable->isAvailable());
    EXPECT_TRUE(WindowServerSpace(server.make()).isAvailable());
    EXPECT_EQ(makeUnavailableLockScreenClock(), nullptr);
}
