// The app as a user starts it: the built program on a private X server, with a
// throwaway home, private session and system buses, and the pointer moved through XTest.
#include "support/AppProcess.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"
#include "ui/SnapshotFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace velmora::test;

namespace {

constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;

// Whether the block of the screenshot around `centre` is all black: the open notch's
// surface (the test paints the bare screen white).
bool isBlackAround(const QImage& image, QPoint centre, int half = 10) {
    if (image.isNull()) return false;
    for (int y = centre.y() - half; y <= centre.y() + half; ++y)
        for (int x = centre.x() - half; x <= centre.x() + half; ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0) return false;
    return true;
}

void saveSnapshot(const QImage& image, const QString& name) {
    const QString path = snapshotPath(name);
    QDir().mkpath(QFileInfo(path).path());
    image.save(path);
}

} // namespace

// A private X server painted white, private buses and a throwaway home for each test.
class Startup : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(program())) << qPrintable(program());
        ASSERT_EQ(xvfb.start(), QString());
        ASSERT_TRUE(session.isRunning() && system.isRunning());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/home") && QDir().mkpath(root.path() + "/run"));
        QFile::setPermissions(root.path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        x.emplace(xvfb.display(), screenWidth, screenHeight);
        x->whitenRoot();
    }

    XvfbServer xvfb{screenWidth, screenHeight};
    PrivateBus session{PrivateBus::Kind::session};
    PrivateBus system{PrivateBus::Kind::system};
    QTemporaryDir root;
    std::optional<XClient> x;
};

TEST_F(Startup, StartsOpensOnHoverHandsASecondLaunchOverAndStopsCleanly) {
    // A user who has been through the setup: the notch greets and then rests.
    QDir().mkpath(root.path() + "/home/.config/Velmora");
    {
        QFile preferences(root.path() + "/home/.config/Velmora/com.tarrow.velmora.json");
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"format": "com.tarrow.velmora.preferences", "values": )"
                          R"({"completedSetup": {"bool": true}, "openOnHover": {"bool": true}}})");
    }

    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    ASSERT_FALSE(app.output().contains("not a preference file")) << app.output().constData();

    // The notch's panel: 820 wide at the top centre of the display.
    xcb_window_t panel = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (xcb_window_t w : x->topLevelWindows()) {
            const QRect frame = x->frame(w);
            if (x->isViewable(w) && frame.top() == 0 && frame.width() == 820 &&
                frame.left() == (screenWidth - 820) / 2)
                panel = w;
        }
        return panel != 0;
    })) << app.output().constData();

    // At rest on a display without a camera housing the notch draws nothing; resting the
    // pointer at the top centre opens it.
    const QPoint inside(screenWidth / 2 - 120, 120);
    x->moveTo(screenWidth / 2, 300);
    const bool rests = waitUntil([&] { return !isBlackAround(x->screenshot(), inside); }, 10000);
    saveSnapshot(x->screenshot(), "rest");
    ASSERT_TRUE(rests);
    x->moveTo(screenWidth / 2, 4);
    x->moveTo(screenWidth / 2, 3);
    EXPECT_TRUE(waitUntil([&] { return isBlackAround(x->screenshot(), inside); }, 10000))
        << "the open notch's black surface below the top centre";
    saveSnapshot(x->screenshot(), "open");

    // A second launch hands over to the first and exits.
    {
        App second(xvfb.display(), root.path());
        ASSERT_TRUE(second.waitForExit());
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_TRUE(app.waitForOutput("asked to reopen")) << app.output().constData();
    // Reopening shows the settings window.
    EXPECT_TRUE(waitUntil([&] {
        for (xcb_window_t w : x->topLevelWindows())
            if (x->isViewable(w) && x->title(w) == QLatin1String("Velmora Settings")) return true;
        return false;
    })) << "the settings window";

    // SIGTERM runs the stop sequence: the hook socket goes, the preferences are written.
    const QString socket = root.path() + "/home/.local/share/Velmora/agents.sock";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(socket); }));
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(app.output().contains("Velmora stopped")) << app.output().constData();
    EXPECT_FALSE(QFile::exists(socket));
    EXPECT_TRUE(QFile::exists(root.path() + "/home/.config/Velmora/com.tarrow.velmora.json"));
}

// A first launch (an empty home) brings the first-run setup into the notch by itself.
TEST_F(Startup, AFirstLaunchShowsTheSetupInTheNotch) {
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    // The pointer stays away: only the setup can open the notch.
    x->moveTo(screenWidth / 2, 600);
    const QPoint inside(screenWidth / 2 - 120, 120);
    const bool shows = waitUntil([&] { return isBlackAround(x->screenshot(), inside); }, 15000);
    saveSnapshot(x->screenshot(), "setup");
    EXPECT_TRUE(shows) << app.output().constData();
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}
