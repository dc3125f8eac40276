// The app as a user starts it: the built program on a private X server, with a
// throwaway home, private session and system buses, and the pointer moved through XTest.
#include "support/AppProcess.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XTestKeyboard.h"
#include "support/XvfbServer.h"
#include "ui/SnapshotFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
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

// Whether the band of the screenshot is all white: the bare desktop shows through.
bool isWhite(const QImage& image, const QRect& band) {
    if (image.isNull()) return false;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0xffffff) return false;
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
    // A user who has been through the setup and lets hovering open the notch.
    void writeCompletedSetup() {
        QDir().mkpath(root.path() + "/home/.config/Velmora");
        QFile preferences(root.path() + "/home/.config/Velmora/com.tarrow.velmora.json");
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"format": "com.tarrow.velmora.preferences", "values": )"
                          R"({"completedSetup": {"bool": true}, "openOnHover": {"bool": true}}})");
    }
    // The notch's panel: 820 wide at the top centre of the display.
    xcb_window_t waitForPanel() {
        xcb_window_t panel = 0;
        waitUntil([&] {
            for (xcb_window_t w : x->managedWindows()) {
                const QRect frame = x->frame(w);
                if (x->isViewable(w) && frame.top() == 0 && frame.width() == 820 &&
                    frame.left() == (screenWidth - 820) / 2)
                    panel = w;
            }
            return panel != 0;
        });
        return panel;
    }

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
    // A user who has been through the setup (and declined to install this build copy):
    // the notch greets and then rests.
    QDir().mkpath(root.path() + "/home/.config/Velmora");
    {
        QFile preferences(root.path() + "/home/.config/Velmora/com.tarrow.velmora.json");
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"format": "com.tarrow.velmora.preferences", "values": )"
                          R"({"completedSetup": {"bool": true}, "openOnHover": {"bool": true}, )"
                          R"("declinedMoveToApplications": {"bool": true}}})");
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

    // Libraries for what the start does not use stay out of the process: no calendar is
    // read without the user's consent, no zip made, no music analysed, no sound played,
    // no calendar app asked for, nothing fetched from the web.
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        EXPECT_TRUE(mapped.contains("libQt6Widgets")) << "the maps were read";
        for (const char* library : {"libecal", "libarchive", "libfftw3f", "libcanberra", "libgio",
                                    "libQt6Network", "velmora-web"})
            EXPECT_FALSE(mapped.contains(library)) << library << " loaded at start";
    }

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

// A copy run from the build folder asks whether to install itself; SIGTERM while it asks
// ends the program instead of going on as if "Not Now" had been chosen.
TEST_F(Startup, SIGTERMWhileTheInstallOfferAsksQuits) {
    App app(xvfb.display(), root.path(),
            [](QProcessEnvironment& env) { env.remove("VELMORA_VIRTUAL_DISPLAY"); });
    const bool asks = waitUntil([&] {
        for (xcb_window_t w : x->topLevelWindows())
            if (x->isViewable(w) && x->title(w) == QLatin1String("Install Velmora")) return true;
        return false;
    });
    ASSERT_TRUE(asks) << app.output().constData();
    app.terminate();
    EXPECT_TRUE(app.waitForExit()) << app.output().constData();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(app.output().contains("started")) << "the app did not go on to start";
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

// Under a window manager and without a compositor, a notch that draws nothing leaves the
// desktop visible at the top centre (no black bar); hovering shows the open notch.
TEST_F(Startup, WithoutACompositorAnIdleNotchShowsTheDesktop) {
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
    writeCompletedSetup();
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    ASSERT_NE(waitForPanel(), 0u) << app.output().constData();
    x->moveTo(screenWidth / 2, 600);
    // The closed notch's place: 190 by 24 at the top centre (after the greeting).
    const QRect place(screenWidth / 2 - 95, 0, 190, 24);
    const bool clear = waitUntil([&] { return isWhite(x->screenshot(), place); }, 15000);
    saveSnapshot(x->screenshot(), "idle-without-compositor");
    EXPECT_TRUE(clear) << "the desktop at the top centre";
    x->moveTo(screenWidth / 2, 4);
    x->moveTo(screenWidth / 2, 3);
    EXPECT_TRUE(waitUntil(
        [&] { return isBlackAround(x->screenshot(), QPoint(screenWidth / 2 - 120, 120)); }, 10000))
        << "the open notch is drawn";
    saveSnapshot(x->screenshot(), "open-without-compositor");
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

// Started by a Wayland session's autostart (WAYLAND_DISPLAY and DISPLAY set, no platform
// chosen), the program picks X11 through XWayland itself.
TEST_F(Startup, InAWaylandSessionWithXWaylandItRunsOnX11) {
    writeCompletedSetup();
    App app(xvfb.display(), root.path(), [](QProcessEnvironment& env) {
        env.remove("QT_QPA_PLATFORM");
        env.insert("WAYLAND_DISPLAY", "wayland-velmora-test");
        env.insert("XDG_SESSION_TYPE", "wayland");
    });
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    EXPECT_TRUE(app.output().contains(R"(Display platform: "xcb" (XWayland in a Wayland session))"))
        << app.output().constData();
    EXPECT_NE(waitForPanel(), 0u) << "the notch's panel on the X server";
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

namespace {

// The coding agents' hook command as the app writes it into their settings: the event
// on standard input, the app's answer on standard output.
class HookCommand {
public:
    HookCommand(const QString& socket, const QByteArray& event) {
        const QString command =
            "{ echo claude; cat; } | /usr/bin/nc -w 100 -U '" + socket + "' 2>/dev/null; true";
        m_process.start("/bin/sh", {"-c", command});
        m_process.write(event);
        m_process.closeWriteChannel();
    }
    ~HookCommand() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForAnswer(int timeoutMs = 10000) {
        const bool done = waitUntil([&] { return !isRunning(); }, timeoutMs);
        m_answer += m_process.readAllStandardOutput();
        return done;
    }
    QByteArray answer() const { return m_answer; }

private:
    QProcess m_process;
    QByteArray m_answer;
};

QByteArray hookEvent(const char* name, const QString& folder, const char* extra = "") {
    return QStringLiteral(R"({"hook_event_name": "%1", "session_id": "s1", "cwd": "%2"%3})")
        .arg(QLatin1String(name), folder, QLatin1String(extra))
        .toUtf8();
}

// Types plain text through XTest (lower case letters, digits, space and a few marks).
void typeText(XTestKeyboard& keys, const QString& text) {
    for (const QChar c : text) {
        const bool upper = c.isUpper();
        keys.type(upper ? c.toLower().unicode() : c.unicode(),
                  upper ? std::vector<xcb_keysym_t>{XTestKeyboard::shift}
                        : std::vector<xcb_keysym_t>{});
    }
}

} // namespace

// Under openbox: a later launch brings the settings window to the front with the keys,
// also after the user minimised it.
TEST_F(Startup, UnderOpenboxALaterLaunchBringsBackTheMinimisedSettingsWindow) {
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
    const xcb_window_t editor = x->openApplicationWindow(QRect(0, 0, screenWidth, screenHeight));
    writeCompletedSetup();
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    ASSERT_NE(waitForPanel(), 0u);
    const auto launchAgain = [&] {
        App second(xvfb.display(), root.path());
        return second.waitForExit() && second.exitCode() == 0;
    };
    xcb_window_t settings = 0;
    const auto shownWithTheKeys = [&] {
        return x->isViewable(settings) &&
               !x->hasAtom(settings, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN") &&
               x->activeWindow() == settings;
    };
    ASSERT_TRUE(launchAgain());
    ASSERT_TRUE(waitUntil([&] {
        for (xcb_window_t w : x->managedWindows())
            if (x->title(w) == QLatin1String("Velmora Settings")) settings = w;
        return settings != 0;
    })) << app.output().constData();
    ASSERT_TRUE(waitUntil(shownWithTheKeys)) << "the first reopen";

    // The user works in another window (beside the centred settings), then minimises
    // the settings. On a busy machine the app's own activation of the reopened window
    // can come after openbox already gave it the keys, and after the click: the user
    // clicks again then.
    ASSERT_TRUE(waitUntil([&] {
        if (x->inputFocus() == editor) return true;
        x->moveTo(100, 750);
        x->click();
        return false;
    })) << "the editor has the keys";
    x->iconify(settings);
    ASSERT_TRUE(waitUntil([&] { return !x->isViewable(settings); })) << "minimised";
    ASSERT_TRUE(launchAgain());
    EXPECT_TRUE(waitUntil(shownWithTheKeys)) << "back from the minimised state";
}

// Under openbox: a click into the prompt composer takes the keyboard from the window that
// had it; the agent's Stop is held while the user writes; Return hands the prompt to the
// waiting hook; Escape gives the keyboard back.
TEST_F(Startup, UnderOpenboxTheComposerTakesTheKeyboardAndAnswersAHeldStop) {
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
    const xcb_window_t editor = x->openApplicationWindow(QRect(0, 0, screenWidth, screenHeight));
    writeCompletedSetup();
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    ASSERT_NE(waitForPanel(), 0u);
    x->moveTo(300, 600);
    x->click();
    ASSERT_TRUE(waitUntil([&] { return x->inputFocus() == editor; })) << "the editor has the keys";

    const QString socket = root.path() + "/home/.local/share/Velmora/agents.sock";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }));
    const QString folder = root.path() + "/project";
    QDir().mkpath(folder);
    {
        HookCommand prompt(socket,
                           hookEvent("UserPromptSubmit", folder, R"(, "prompt": "Run the tests")"));
        ASSERT_TRUE(prompt.waitForAnswer());
    }
    // The working agent's view in the closed notch opens the agents page. (Black between
    // its mark and its clock, unlike the title bar of the window beneath.)
    const bool bubble = waitUntil(
        [&] { return isBlackAround(x->screenshot(), QPoint(screenWidth / 2 + 40, 16), 4); },
        10000);
    saveSnapshot(x->screenshot(), "working");
    ASSERT_TRUE(bubble);
    x->moveTo(screenWidth / 2 + 125, 12);
    x->click();
    // Open to its full height (the page comes in while the notch grows).
    const QPoint inside(screenWidth / 2 - 120, 348);
    const bool opened =
        waitUntil([&] { return isBlackAround(x->screenshot(), inside, 4); }, 10000);
    saveSnapshot(x->screenshot(), "agents");
    ASSERT_TRUE(opened);
    const xcb_window_t panel = waitForPanel();
    XTestKeyboard keys(xvfb.display());
    const QPoint composer(screenWidth / 2 - 100, 324);
    // A click into the composer; on a busy machine the field may still be settling into
    // place (or fading back after a send), so a click that took nothing is made again.
    auto clickComposer = [&] {
        for (int attempt = 0; attempt < 5; ++attempt) {
            x->moveTo(composer.x(), composer.y());
            x->click();
            if (waitUntil([&] { return x->inputFocus() == panel; }, 2000)) return true;
        }
        return false;
    };

    // While the agent works: a click into the composer takes the keyboard, the text goes
    // into the field, the Stop that arrives now is held, and Return answers it.
    ASSERT_TRUE(clickComposer()) << "the panel takes the keyboard";
    typeText(keys, "Add a test");
    HookCommand stop(socket, hookEvent("Stop", folder));
    EXPECT_FALSE(waitUntil([&] { return !stop.isRunning(); }, 1500)) << "the Stop is held";
    saveSnapshot(x->screenshot(), "composing");
    keys.type(0xff0d); // Return
    ASSERT_TRUE(stop.waitForAnswer());
    EXPECT_TRUE(stop.answer().contains(R"("decision":"block")")) << stop.answer().constData();
    EXPECT_TRUE(stop.answer().contains("Add a test")) << stop.answer().constData();
    EXPECT_TRUE(waitUntil([&] { return x->inputFocus() == editor; }, 5000))
        << "the editor gets the keyboard back after the send";

    // A prompt sent while the agent works is queued and goes in at its Stop.
    {
        HookCommand prompt(socket,
                           hookEvent("UserPromptSubmit", folder, R"(, "prompt": "Add a test")"));
        ASSERT_TRUE(prompt.waitForAnswer());
    }
    ASSERT_TRUE(clickComposer());
    typeText(keys, "Then lint");
    keys.type(0xff0d);
    EXPECT_TRUE(waitUntil([&] { return x->inputFocus() == editor; }, 5000));
    {
        HookCommand queued(socket, hookEvent("Stop", folder));
        ASSERT_TRUE(queued.waitForAnswer());
        EXPECT_TRUE(queued.answer().contains("Then lint")) << queued.answer().constData();
    }

    // Escape gives the keyboard back without sending (the agent at work again).
    {
        HookCommand prompt(socket,
                           hookEvent("UserPromptSubmit", folder, R"(, "prompt": "Then lint")"));
        ASSERT_TRUE(prompt.waitForAnswer());
    }
    ASSERT_TRUE(clickComposer());
    keys.type(0xff1b); // Escape
    EXPECT_TRUE(waitUntil([&] { return x->inputFocus() == editor; }, 5000))
        << "the window that had the keyboard gets it back";
    saveSnapshot(x->screenshot(), "after");
    {
        HookCommand prompt(socket,
                           hookEvent("UserPromptSubmit", folder, R"(, "prompt": "Fix it")"));
        ASSERT_TRUE(prompt.waitForAnswer());
        HookCommand done(socket, hookEvent("Stop", folder,
                                           R"(, "last_assistant_message": "Done: tests pass.")"));
        ASSERT_TRUE(done.waitForAnswer());
    }
    // A click elsewhere in the open notch leaves the keyboard where it is, and the
    // finished conversation where it is.
    x->moveTo(screenWidth / 2, 200);
    x->click();
    typeText(keys, "abc");
    EXPECT_FALSE(waitUntil([&] { return x->inputFocus() != editor; }, 1000));
    saveSnapshot(x->screenshot(), "finished-click");
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}
