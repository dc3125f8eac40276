/*
 * Runs the login switch against a fake system service and checks what its observers hear. The
 * status is what the service reports, read at construction and again after a request, and not what
 * was asked for. An error stays until a request succeeds.
 */
#include "platform/LaunchAtLogin.h"
#include "fakes/FakeLoginItems.h"

#include <gtest/gtest.h>

using namespace velmora;
using test::FakeLoginItems;
using Status = LaunchAtLogin::Status;

namespace {

// Counts the changes observers hear of, one tracking call after another.
struct Changes {
    int status = 0;
    int error = 0;
    ObservationToken statusToken, errorToken;
    // Each callback fires for the first change alone and is not armed again, so one call of watch
    // adds at most 1 to each count. The callbacks hold this, so the object must stay in place
    // while they are armed.
    void watch(const LaunchAtLogin& login) {
        statusToken = withObservationTracking([&] { (void)login.status(); }, [this] { ++status; });
        errorToken = withObservationTracking([&] { (void)login.lastError(); }, [this] { ++error; });
    }
};

} // namespace

TEST(LaunchAtLogin, StartsFromTheSystemsStatusAndRereadsItAfterEveryChange) {
    FakeLoginItems items;
    items.current = Status::enabled;
    LaunchAtLogin login(items);
    EXPECT_EQ(login.status(), Status::enabled);
    EXPECT_EQ(login.lastError(), std::nullopt);

    Changes changes;
    changes.watch(login);
    login.setEnabled(true); // already on: the service is still asked
    EXPECT_EQ(items.calls, QList<bool>{true});
    EXPECT_EQ(changes.status, 0) << "an equal status tells nobody";
    EXPECT_EQ(changes.error, 0);

    items.afterRegister = Status::requiresApproval;
    login.setEnabled(false);
    login.setEnabled(true);
    EXPECT_EQ(login.status(), Status::requiresApproval);
    EXPECT_EQ(login.lastError(), std::nullopt);
    // The status changed twice, from enabled to off and then to requiresApproval, but the tracking
    // had already fired on the first change.
    EXPECT_EQ(changes.status, 1);
}

TEST(LaunchAtLogin, AFailureIsKeptAsLastErrorUntilASuccess) {
    FakeLoginItems items;
    items.current = Status::enabled;
    LaunchAtLogin login(items);
    items.failure = QStringLiteral("Couldn't remove the entry");
    login.setEnabled(false);
    EXPECT_EQ(login.lastError(), items.failure);
    EXPECT_EQ(login.status(), Status::enabled) << "the status is whatever the system reports";

    Changes changes;
    changes.watch(login);
    login.setEnabled(false); // the same failure again: nothing new to tell
    EXPECT_EQ(changes.error, 0);
    items.failure.reset();
    login.setEnabled(false);
    EXPECT_EQ(login.lastError(), std::nullopt);
    EXPECT_EQ(login.status(), Status::notRegistered);
    EXPECT_EQ(changes.error, 1);
}
