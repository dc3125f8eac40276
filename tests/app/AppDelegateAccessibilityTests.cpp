#include "app/AppDelegate.h"
#include "fakes/FakeAccessibility.h"
#include "status/MediaKeyController.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// No display: the key tap stays inert instead of grabbing keys of a real session.
struct NoDisplay {
    NoDisplay()
        : display(qgetenv("DISPLAY")) {
        qunsetenv("DISPLAY");
    }
    ~NoDisplay() {
        if (!display.isEmpty()) qputenv("DISPLAY", display);
    }
    QByteArray display;
};

} // namespace

// The request for the right to catch keys comes at most once per signing identity, only
// after the first-run setup, only while the system HUD is replaced and trust is missing;
// the identity is stored before asking.
TEST(AppDelegateAccessibility, AsksOncePerIdentityAfterTheSetup) {
    NoDisplay noDisplay;
    const QString key = QStringLiteral("askedForAccessibilitySignature");
    const QString identity = MediaKeyController::signingIdentity();
    struct Case {
        const char* name;
        bool completedSetup;
        bool replaceHUD;
        bool trusted;
        std::optional<QString> stored;
        int requests;
        std::optional<QString> storedAfter;
    };
    const Case cases[] = {
        {"first launch", false, true, false, std::nullopt, 0, std::nullopt},
        {"never asked", true, true, false, std::nullopt, 1, identity},
        {"asked for another build", true, true, false, QStringLiteral("TEAM1"), 1, identity},
        {"asked for this build", true, true, false, identity, 0, identity},
        {"already trusted", true, true, true, QStringLiteral("TEAM1"), 0, QStringLiteral("TEAM1")},
        {"keys left to the system", true, false, false, std::nullopt, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preferences = std::make_unique<PreferenceDomain>();
        PreferenceDomain& domain = *preferences;
        if (c.completedSetup) domain.set(true, QStringLiteral("completedSetup"));
        if (c.stored) domain.set(*c.stored, key);
        auto accessibility = std::make_unique<test::FakeAccessibility>();
        accessibility->trusted = c.trusted;
        test::FakeAccessibility& fake = *accessibility;
        AppDelegate delegate(std::move(preferences), std::move(accessibility));
        delegate.settings().setReplaceSystemHUD(c.replaceHUD);
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(fake.trustRequests, c.requests);
        EXPECT_EQ(domain.string(key), c.storedAfter);
        delegate.applicationWillTerminate();
    }
}
