// The app as a user starts it: the built program on a private X server, with a
// throwaway home, private session and system buses, and the pointer moved through XTest.
#include "support/AppProcess.h"
#include "support/Compositor.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XTestKeyboard.h"
#include "support/XvfbServer.h"
#include "ui/SnapshotFolder.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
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

// Whether the block of the screenshot shows a pixel drawn bright, as text the user typed is.
bool hasBrightPixel(const QImage& image, const QRect& area) {
    if (image.isNull()) return false;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200) return true;
        }
    return false;
}

// Whether a pixel shows Claude's orange over the notch's black.
bool isAgentOrange(QRgb p) {
    return qRed(p) > 120 && qRed(p) - qBlue(p) > 60;
}

// Whether the closed notch shows the working agents' view: black across the middle and
// out to its right end, as wide as that view, and not open below it. The right end is
// looked at past the elapsed time, which is drawn up to 18 pixels from the end: a spot
// among its digits is black only before they are drawn.
bool showsClosedAgentsView(const QImage& screen) {
    return isBlackAround(screen, QPoint(screenWidth / 2 + 40, 16), 4) &&
           isBlackAround(screen, QPoint(screenWidth / 2 + 143, 16), 2) &&
           !isBlackAround(screen, QPoint(screenWidth / 2 - 120, 72), 2);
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
    // The setup's first step in place: the white left end of its "Get Started" button
    // beside the black between it and the step dots.
    static bool isFirstSetupStep(const QImage& screen) {
        return isBlackAround(screen, QPoint(screenWidth / 2 + 70, 235), 3) &&
               isWhite(screen, QRect(screenWidth / 2 + 90, 232, 8, 6));
    }
    bool waitForSetup() {
        return waitUntil([&] { return isFirstSetupStep(x->screenshot()); }, 15000);
    }
    // The app started into the setup: its first step shows on the notch's panel (`panel`),
    // which has the keys.
    void waitForSetupWithTheKeys(App& app, xcb_window_t& panel) {
        ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
        panel = waitForPanel();
        ASSERT_NE(panel, 0u);
        ASSERT_TRUE(waitForSetup());
        ASSERT_TRUE(waitUntil([&] { return x->inputFocus() == panel; }))
            << "the setup has the keys";
    }
    // The notch's panel: 820 wide at the top centre of the display.
    xcb_window_t waitForPanel() {
        xcb_window_t panel = 0;
        waitUntil([&] {
            for (xcb_window_t w : x->managedWindows()) {
                const QRect frame = x->frame(w);
                if (x->isViewable(w) && frame.top() == 0 && frame.width() == 820 &&
                    frame.left() == (screenWidth - 820) / 2 && x->title(w) == "Velmora")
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
    // The offer shows before the rest of the start, but after the program has loaded and
    // reached the display: on a busy machine that takes seconds (the program mostly waits
    // for a processor), so the offer gets the time any start gets.
    const bool asks = waitUntil(
        [&] {
            for (xcb_window_t w : x->topLevelWindows())
                if (x->isViewable(w) && x->title(w) == QLatin1String("Install Velmora"))
                    return true;
            return false;
        },
        20000);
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

QByteArray hookEventIn(const char* session, const char* name, const QString& folder,
                       const char* extra = "") {
    return QStringLiteral(R"({"hook_event_name": "%1", "session_id": "%2", "cwd": "%3"%4})")
        .arg(QLatin1String(name), QLatin1String(session), folder, QLatin1String(extra))
        .toUtf8();
}

QByteArray hookEvent(const char* name, const QString& folder, const char* extra = "") {
    return hookEventIn("s1", name, folder, extra);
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
    // The same late activation can show it again after it was minimised: minimised again.
    ASSERT_TRUE(waitUntil([&] {
        if (!x->isViewable(settings)) return true;
        x->iconify(settings);
        return false;
    })) << "minimised";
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
    // The agent stops once the app has the text in its field (bright, where the placeholder
    // is dim): on a busy machine the Stop's message can reach the app before the focus and
    // the keys that went ahead of it, and a Stop that comes before the user writes is not
    // held.
    const QRect typed(screenWidth / 2 - 230, 316, 70, 16);
    const bool inTheField = waitUntil([&] { return hasBrightPixel(x->screenshot(), typed); }, 15000);
    saveSnapshot(x->screenshot(), "typed");
    ASSERT_TRUE(inTheField) << "the typed text is not in the field; the keyboard is with "
                            << (x->inputFocus() == panel ? "the panel" : "another window");
    HookCommand stop(socket, hookEvent("Stop", folder));
    // Held: the field's border takes the agent's colour, and the hook waits.
    const bool held = waitUntil(
        [&] { return isAgentOrange(x->screenshot().pixel(screenWidth / 2, 305)); }, 15000);
    saveSnapshot(x->screenshot(), "composing");
    EXPECT_TRUE(held && stop.isRunning()) << "the Stop is held";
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

// Under openbox, with and without a compositor: the settings window has the keyboard (a
// window of the app itself) while the notch shows two sessions; the user picks the other
// session, then the working one again, then clicks once into the prompt field. That one
// click takes the keyboard for the field: the text typed goes into the prompt.
class ComposerFirstClick : public Startup, public testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(, ComposerFirstClick, testing::Values(false, true), [](const auto& info) {
    return info.param ? "WithPicom" : "WithoutCompositor";
});

TEST_P(ComposerFirstClick, TheFirstClickIntoTheFieldTakesTheKeysFromTheSettingsWindow) {
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
    Compositor picom;
    if (GetParam()) {
        ASSERT_EQ(picom.start(xvfb.display(), *x), QString());
    }
    writeCompletedSetup();
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    const xcb_window_t panel = waitForPanel();
    ASSERT_NE(panel, 0u);
    {
        App second(xvfb.display(), root.path());
        ASSERT_TRUE(second.waitForExit() && second.exitCode() == 0);
    }
    xcb_window_t settings = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (xcb_window_t w : x->managedWindows())
            if (x->title(w) == QLatin1String("Velmora Settings")) settings = w;
        return settings != 0 && x->activeWindow() == settings && x->inputFocus() == settings;
    })) << "the settings window has the keys";

    const QString socket = root.path() + "/home/.local/share/Velmora/agents.sock";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }));
    const QString project = root.path() + "/project", other = root.path() + "/other";
    QDir().mkpath(project);
    QDir().mkpath(other);
    for (const QByteArray& event :
         {hookEventIn("s2", "UserPromptSubmit", other, R"(, "prompt": "Lint")"),
          hookEventIn("s2", "Stop", other),
          hookEventIn("s1", "UserPromptSubmit", project, R"(, "prompt": "Run the tests")")}) {
        HookCommand hook(socket, event);
        ASSERT_TRUE(hook.waitForAnswer());
    }
    // The working agent's view in the closed notch opens the agents page, to its full
    // height, with the session column (the working session first). The greeting, played
    // at start, is black there too: a pill that grows down to some 100 pixels, whose
    // rounded corner leaves the spot clicked bare desktop while it grows. Without a
    // compositor the panel takes no click where it does not show, and openbox answers a
    // click on the desktop by taking the keys from every window. So the click waits for
    // the greeting to be gone and the notch to be under the spot.
    const QPoint agentView(screenWidth / 2 + 125, 12);
    ASSERT_TRUE(waitUntil([&] { return showsClosedAgentsView(x->screenshot()); }, 30000))
        << "the working agent's view in the closed notch";
    x->moveTo(agentView.x(), agentView.y());
    x->click();
    const bool opened = waitUntil(
        [&] { return isBlackAround(x->screenshot(), QPoint(screenWidth / 2 - 120, 348), 4); },
        10000);
    ASSERT_TRUE(opened);
    // The other session's done activity (under the page, 5 s) gone: the page in its place.
    ASSERT_TRUE(waitUntil(
        [&] { return !isBlackAround(x->screenshot(), QPoint(screenWidth / 2 - 250, 380), 2); }, 10000));
    saveSnapshot(x->screenshot(), GetParam() ? "first-click-picom" : "first-click");
    ASSERT_EQ(x->inputFocus(), settings) << "the settings window keeps the keys meanwhile";

    const int column = screenWidth / 2 - 220;
    x->moveTo(column, 103); // the other session
    x->click();
    QThread::msleep(120);
    x->moveTo(column, 57); // the working one again
    x->click();
    QThread::msleep(150);
    x->moveTo(screenWidth / 2 + 60, 324); // its prompt field, once
    x->click();
    XTestKeyboard keys(xvfb.display());
    EXPECT_TRUE(waitUntil([&] { return x->inputFocus() == panel; }, 5000));
    typeText(keys, "First try");
    keys.type(0xff0d); // Return: queued for the end of the turn
    EXPECT_TRUE(waitUntil([&] { return x->inputFocus() == settings; }, 5000))
        << "the settings window gets the keyboard back after the send";
    HookCommand stop(socket, hookEventIn("s1", "Stop", project));
    ASSERT_TRUE(stop.waitForAnswer());
    EXPECT_TRUE(stop.answer().contains(R"("reason":"First try")")) << stop.answer().constData();
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

// Under openbox, with and without a compositor, while an editor had the keyboard: the user,
// in the field of the session shown, picks the other session in the column and clicks into
// its prompt field a few milliseconds later, again and again. Each time the field takes
// the keys: the text typed then goes into that session's prompt, which its Stop hands to
// it. Openbox holds the row's release with its grab and the X server reports it on the
// field: the panel now takes it where the pointer was, and the row is chosen. On a busy
// machine the field's press is read well after the row's: the keyboard stays with the
// panel for a moment after the row's click, so the keys typed then are not lost to the
// editor.
class QuickClicks : public Startup, public testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(, QuickClicks, testing::Values(false, true), [](const auto& info) {
    return info.param ? "WithPicom" : "WithoutCompositor";
});

TEST_P(QuickClicks, ARowThenItsFieldAFewMillisecondsApartTakesTheKeys) {
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
    Compositor picom;
    if (GetParam()) {
        ASSERT_EQ(picom.start(xvfb.display(), *x), QString());
    }
    const xcb_window_t editor = x->openApplicationWindow(QRect(0, 0, screenWidth, screenHeight));
    writeCompletedSetup();
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    const xcb_window_t panel = waitForPanel();
    ASSERT_NE(panel, 0u);
    x->moveTo(300, 600);
    x->click();
    ASSERT_TRUE(waitUntil([&] { return x->inputFocus() == editor; })) << "the editor has the keys";

    const QString socket = root.path() + "/home/.local/share/Velmora/agents.sock";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }));
    const QString folders[] = {root.path() + "/project", root.path() + "/other"};
    const char* sessions[] = {"s1", "s2"};
    for (const QString& folder : folders)
        QDir().mkpath(folder);
    // Both at work; the one written to last stands first in the column, and is shown.
    for (const int i : {1, 0}) {
        HookCommand hook(socket, hookEventIn(sessions[i], "UserPromptSubmit", folders[i],
                                             R"(, "prompt": "Run the tests")"));
        ASSERT_TRUE(hook.waitForAnswer());
    }
    const QPoint agentView(screenWidth / 2 + 125, 12);
    const bool agentsShown =
        waitUntil([&] { return showsClosedAgentsView(x->screenshot()); }, 30000);
    if (!agentsShown) {
        saveSnapshot(x->screenshot(),
                     GetParam() ? "quick-clicks-agents-picom" : "quick-clicks-agents");
        FAIL() << "the working agents' view in the closed notch; the app said:\n"
               << app.output().constData();
    }
    x->moveTo(agentView.x(), agentView.y());
    x->click();
    ASSERT_TRUE(waitUntil(
        [&] { return isBlackAround(x->screenshot(), QPoint(screenWidth / 2 - 120, 348), 4); },
        10000));
    saveSnapshot(x->screenshot(), GetParam() ? "quick-clicks-picom" : "quick-clicks");

    XTestKeyboard keys(xvfb.display());
    const QPoint secondRow(screenWidth / 2 - 220, 103), field(screenWidth / 2 + 60, 324);
    QStringList missed;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The second row is the session not shown: the other one was written to last.
        const int chosen = attempt % 2 == 0 ? 1 : 0;
        // The field has the keys to begin with. On a busy machine the page may still be
        // settling after the last try's send when the pointer gets there: a click that
        // did not reach the field is made again, as a person would.
        bool inField = false;
        for (int click = 0; click < 3 && !inField; ++click) {
            x->moveTo(field.x(), field.y());
            x->click();
            inField = waitUntil([&] { return x->inputFocus() == panel; }, 3000);
        }
        if (!inField) missed << QStringLiteral("the first field of try %1").arg(attempt);
        x->moveTo(secondRow.x(), secondRow.y());
        x->click();
        QThread::msleep(attempt % 5);
        x->moveTo(field.x(), field.y());
        x->click();
        // Openbox holds each click with a grab until it passes it on: keys typed meanwhile
        // would reach the field before the clicks (the user types later than that).
        ASSERT_TRUE(waitUntil([&] { return x->pointerIsFree(); }));
        const bool focused = waitUntil([&] { return x->inputFocus() == panel; }, 3000);
        const QString text = QStringLiteral("try%1").arg(attempt);
        typeText(keys, text);
        keys.type(0xff0d); // Return: queued for the end of the turn
        if (!waitUntil([&] { return x->inputFocus() == editor; }, 3000))
            keys.type(0xff1b); // Escape, should the field still hold the keys
        HookCommand stop(socket, hookEventIn(sessions[chosen], "Stop", folders[chosen]));
        ASSERT_TRUE(stop.waitForAnswer())
            << text.toStdString() << ": the Stop of its session was held, the field having "
            << "kept the focus without the text sent";
        if (!stop.answer().contains(text.toUtf8()))
            missed << QStringLiteral("%1 (%2; its session's Stop was answered %3)")
                          .arg(text,
                               focused ? "the panel had the keys" : "the panel never had the keys",
                               QString::fromUtf8(stop.answer()));
        HookCommand again(socket, hookEventIn(sessions[chosen], "UserPromptSubmit", folders[chosen],
                                              R"(, "prompt": "Go on")"));
        ASSERT_TRUE(again.waitForAnswer());
        QThread::msleep(100);
    }
    EXPECT_TRUE(missed.isEmpty()) << "tries whose text the field did not take: "
                                  << missed.join(", ").toStdString();
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

namespace {

// The help text (tooltip) window shown now, none without one.
xcb_window_t shownHelpText(XClient& x) {
    for (xcb_window_t w : x.topLevelWindows())
        if (x.isViewable(w) && x.hasAtom(w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_TOOLTIP"))
            return w;
    return 0;
}

// Where `window` (or the window manager's frame around it) stands among the screen's
// windows, bottom first; -1 when it is not there.
int stackingPlace(XClient& x, xcb_window_t window) {
    const QRect frame = x.frame(window);
    const std::vector<xcb_window_t> all = x.topLevelWindows();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == window || (x.isViewable(all[i]) && x.frame(all[i]) == frame)) return int(i);
    return -1;
}

// The share of the block's pixels that are light, and of those that are dark.
std::pair<double, double> lightAndDark(const QImage& image, const QRect& block) {
    int light = 0, dark = 0;
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x) {
            const int value = qGray(image.pixel(x, y));
            light += value > 200;
            dark += value < 100;
        }
    const double all = std::max(1, block.width() * block.height());
    return {light / all, dark / all};
}

} // namespace

// Under openbox, with an editor active, with and without a compositor: resting the pointer
// on an item of the open notch shows its help text (a page dot's page title), above the
// panel and readable, while the editor keeps the keyboard.
class HelpTexts : public Startup, public testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(, HelpTexts, testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "Compositor" : "NoCompositor");
});

TEST_P(HelpTexts, UnderOpenboxTheOpenNotchShowsHelpTextsWithoutTakingTheKeyboard) {
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
    Compositor picom;
    if (GetParam()) {
        ASSERT_EQ(picom.start(xvfb.display(), *x), QString());
    }
    const xcb_window_t editor = x->openApplicationWindow(QRect(0, 0, screenWidth, screenHeight));
    writeCompletedSetup();
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    const xcb_window_t panel = waitForPanel();
    ASSERT_NE(panel, 0u);
    x->moveTo(300, 600);
    x->click();
    ASSERT_TRUE(waitUntil([&] { return x->inputFocus() == editor; })) << "the editor has the keys";

    x->moveTo(screenWidth / 2, 4);
    x->moveTo(screenWidth / 2, 3);
    // The page dots at the top right in their place (the first page's white pill, the
    // second page's grey dot beside it): the pointer goes onto that dot and rests there.
    const QPoint dot(screenWidth / 2 + 184, 20);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage now = x->screenshot();
            return now.pixel(dot - QPoint(18, 0)) == qRgb(255, 255, 255) &&
                   qAbs(qGray(now.pixel(dot)) - 71) < 12 &&
                   now.pixel(dot + QPoint(6, 0)) == qRgb(0, 0, 0);
        },
        10000))
        << "the open notch's page dots";
    for (int step = 4; step >= 0; --step)
        x->moveTo(dot.x() - 10 * step, dot.y());
    xcb_window_t help = 0;
    const bool shown = waitUntil([&] { return (help = shownHelpText(*x)) != 0; }, 10000);
    ASSERT_TRUE(shown) << "no help text";
    const QRect frame = x->frame(help);
    EXPECT_LT((frame.center() - dot).manhattanLength(), 120) << "beside the pointer";
    EXPECT_GT(stackingPlace(*x, help), stackingPlace(*x, panel)) << "above the panel";
    // Light with dark text where it stands on the screen (not the notch's black over it,
    // nor a black label).
    std::pair<double, double> shares;
    EXPECT_TRUE(waitUntil(
        [&] {
            shares = lightAndDark(x->screenshot(), frame);
            return shares.first > 0.5 && shares.second > 0.01;
        },
        5000))
        << "light " << shares.first << ", dark " << shares.second;
    saveSnapshot(x->screenshot(), "help-text");
    EXPECT_EQ(x->inputFocus(), editor) << "the editor keeps the keyboard";
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

// Under openbox: the first-run setup shows with the pointer away, above an application
// window, and has the keyboard. A click that comes the moment the pointer lands on it (a
// jump from far away while the pointer is polled at its slower pace) reaches the notch, with
// either button: nothing reaches the window beneath, which would take the keyboard (over a
// bare desktop, a right click would open the window manager's menu).
TEST_F(Startup, UnderOpenboxAClickOnArrivalReachesTheShownSetup) {
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
    const xcb_window_t below = x->openApplicationWindow(QRect(0, 0, screenWidth, screenHeight));
    x->moveTo(100, 700);
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    const xcb_window_t panel = waitForPanel();
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(waitForSetup()) << "the setup";
    const QPoint getStarted(screenWidth / 2 + 142, 235);
    ASSERT_TRUE(waitUntil([&] { return x->inputFocus() == panel; })) << "the setup has the keys";
    for (const int button : {3, 1}) {
        SCOPED_TRACE(button);
        // The user's hand on the move far away for a moment (a fifth of a second), then the
        // jump and the click.
        for (int step = 0; step < 20; ++step) {
            x->moveTo(100 + step, 700);
            QThread::msleep(10);
        }
        x->clickOnArrival(getStarted.x(), getStarted.y(), button);
        EXPECT_FALSE(waitUntil([&] { return x->pressesOn(below) > 0; }, 1000))
            << "the click fell through";
        EXPECT_EQ(x->inputFocus(), panel);
    }
    // The left click pressed "Get Started": the first step has gone.
    EXPECT_TRUE(waitUntil([&] { return !isFirstSetupStep(x->screenshot()); }, 5000));
    saveSnapshot(x->screenshot(), "after-get-started");
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

// A Return held for three seconds in the first-run setup, on a busy machine, is one press:
// X repeats it as release and press pairs, many of which Qt does not flag as repeats when
// the app is slow to read them. The setup moves from the welcome to the name step (a
// lower notch), and nothing of its end is written.
TEST_F(Startup, AHeldReturnInTheSetupMovesOneStep) {
    App app(xvfb.display(), root.path());
    xcb_window_t panel = 0;
    ASSERT_NO_FATAL_FAILURE(waitForSetupWithTheKeys(app, panel));
    // Where the open notch ends below the middle of the display.
    const auto bottom = [&] {
        const QImage screen = x->screenshot();
        for (int y = screenHeight / 2; y > 0; --y)
            if ((screen.pixel(screenWidth / 2, y) & 0xffffff) == 0) return y;
        return 0;
    };
    const int welcome = bottom();
    ASSERT_GT(welcome, 150);

    // Every core busy while the key is held.
    std::vector<std::unique_ptr<QProcess>> load;
    for (int i = 0; i < QThread::idealThreadCount(); ++i) {
        load.push_back(std::make_unique<QProcess>());
        load.back()->start("sh", {"-c", "while :; do :; done"});
    }
    XTestKeyboard keys(xvfb.display());
    constexpr xcb_keysym_t returnKey = 0xff0d;
    keys.press(returnKey);
    QThread::msleep(3000); // X repeats the key meanwhile
    keys.release(returnKey);
    for (auto& process : load)
        process->kill();
    for (auto& process : load)
        process->waitForFinished(5000);

    // The name step's notch is 36 points lower than the welcome's; the look step's taller.
    EXPECT_TRUE(waitUntil([&] { return std::abs(bottom() - (welcome - 36)) <= 3; }, 5000))
        << "the notch ends at " << bottom() << ", the welcome's at " << welcome;
    QThread::msleep(500);
    processPostedEvents();
    EXPECT_LE(std::abs(bottom() - (welcome - 36)), 3) << "and stays on the name step";
    saveSnapshot(x->screenshot(), "held-return");
    QFile preferences(root.path() + "/home/.config/Velmora/com.tarrow.velmora.json");
    if (preferences.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(preferences.readAll().contains("completedSetup"));
    }
    EXPECT_FALSE(QFile::exists(root.path() + "/home/.config/autostart/com.tarrow.velmora.desktop"));
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

// The setup takes the keyboard while it shows. When it ends ("Set Up Later") with no
// window active any more, the keyboard goes back to the desktop: nothing is active. On a
// bare server nothing else would move it; under openbox the editor that was active when the
// setup began has been closed meanwhile.
class SetupKeyboard : public Startup, public testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(, SetupKeyboard, testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "OpenboxActiveWindowClosed" : "BareServer");
});

TEST_P(SetupKeyboard, TheEndOfTheSetupGivesTheKeyboardBackToTheDesktop) {
    WindowManager openbox;
    // The editor is another program's: quitting it takes its window away.
    std::optional<XClient> editorProgram;
    const bool managed = GetParam();
    if (managed) {
        ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
        editorProgram.emplace(xvfb.display(), screenWidth, screenHeight);
        const xcb_window_t editor =
            editorProgram->openApplicationWindow(QRect(0, 400, screenWidth, 400));
        // Clicked into until the window manager, which takes it in meanwhile, activates it.
        ASSERT_TRUE(waitUntil([&] {
            if (x->activeWindow() == editor) return true;
            const QPoint inside = x->frame(editor).center();
            x->moveTo(inside.x(), inside.y());
            x->click();
            return false;
        }));
    }
    App app(xvfb.display(), root.path());
    xcb_window_t panel = 0;
    ASSERT_NO_FATAL_FAILURE(waitForSetupWithTheKeys(app, panel));
    editorProgram.reset();
    const QPoint later(screenWidth / 2 - 155, 235);
    x->moveTo(later.x(), later.y());
    ASSERT_TRUE(waitUntil([&] { return !x->inputShape(panel).empty(); }));
    x->click();
    EXPECT_TRUE(waitUntil([&] {
        return x->inputFocus() != panel && x->activeWindow() == XCB_NONE;
    })) << "focus "
        << x->inputFocus() << ", active " << x->activeWindow();
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

// Under openbox, with and without a compositor, at 1x and 1.5x: the setup had the keys,
// another program's window took them and closed, and openbox left the keyboard with
// nobody. A click on the setup's empty part (the band beside the step, not a control or
// its title) gives the setup the keys back: Tab brings the blue ring to "Get Started" and
// Return presses it.
struct KeysBackCase {
    bool compositor;
    double scale;
    friend void PrintTo(const KeysBackCase& c, std::ostream* out) {
        *out << (c.compositor ? "picom, " : "no compositor, ") << c.scale << "x";
    }
};

class SetupKeysBack : public Startup, public testing::WithParamInterface<KeysBackCase> {
protected:
    // A point given in points from the top centre of the display, in the screen's pixels.
    QPoint at(int fromCentre, int down) const {
        const double scale = GetParam().scale;
        return {screenWidth / 2 + int(std::lround(fromCentre * scale)),
                int(std::lround(down * scale))};
    }
    // The notch's panel: 820 points wide at the top centre of the display (its left edge
    // rounded to a whole point).
    xcb_window_t waitForScaledPanel() {
        const int width = int(std::lround(820 * GetParam().scale));
        xcb_window_t panel = 0;
        waitUntil([&] {
            for (xcb_window_t w : x->managedWindows()) {
                const QRect frame = x->frame(w);
                if (x->isViewable(w) && frame.top() == 0 && frame.width() == width &&
                    std::abs(frame.left() - (screenWidth - width) / 2) <= 1 &&
                    x->title(w) == "Velmora")
                    panel = w;
            }
            return panel != 0;
        });
        return panel;
    }
    // "Get Started" in place: white, beside the black between it and the step dots.
    bool showsGetStarted() {
        const QImage screen = x->screenshot();
        return isWhite(screen, QRect(at(90, 232), QSize(4, 4))) &&
               isBlackAround(screen, at(70, 235), 2);
    }
    // The keyboard's blue ring on "Get Started".
    bool ringsGetStarted() {
        const QImage screen = x->screenshot();
        const QRect button(at(85, 221), at(200, 250));
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int px = button.left(); px <= button.right(); ++px) {
                const QColor c = screen.pixelColor(px, y);
                if (c.blue() > 200 && c.red() < 80 && c.green() > 90 && c.green() < 180)
                    return true;
            }
        return false;
    }
};

INSTANTIATE_TEST_SUITE_P(, SetupKeysBack,
                         testing::Values(KeysBackCase{false, 1}, KeysBackCase{true, 1},
                                         KeysBackCase{false, 1.5}, KeysBackCase{true, 1.5}),
                         [](const auto& info) {
                             return std::string(info.param.compositor ? "Picom" : "Openbox") +
                                    (info.param.scale == 1 ? "At1x" : "At1point5x");
                         });

TEST_P(SetupKeysBack, AClickOnTheEmptyPartGivesTheSetupTheKeysBack) {
    WindowManager openbox;
    ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
    Compositor picom;
    if (GetParam().compositor) {
        ASSERT_EQ(picom.start(xvfb.display(), *x), QString());
    }
    const double scale = GetParam().scale;
    App app(xvfb.display(), root.path(), [scale](QProcessEnvironment& env) {
        env.insert("QT_SCALE_FACTOR", QString::number(scale));
    });
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    const xcb_window_t panel = waitForScaledPanel();
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(waitUntil([&] { return showsGetStarted(); }, 15000)) << "the setup";
    ASSERT_TRUE(waitUntil([&] { return x->inputFocus() == panel; })) << "the setup has the keys";

    // Another program's window takes the keyboard with a click, and closes.
    std::optional<XClient> other;
    other.emplace(xvfb.display(), screenWidth, screenHeight);
    const xcb_window_t window =
        WindowManager::openFocusedWindow(*other, QRect(100, 620, 500, 150), "Terminal");
    ASSERT_NE(window, 0u) << "the other window takes the keyboard";
    ASSERT_TRUE(waitUntil([&] { return x->inputFocus() == window; }));
    other.reset();
    // Openbox settles with the keyboard on its own window: nothing has it.
    const xcb_window_t nobody = x->windowManagerWindow();
    ASSERT_TRUE(waitUntil([&] { return x->inputFocus() == nobody; }))
        << "focus " << x->inputFocus() << ", active " << x->activeWindow();

    // The click on the band beside the step, inside the notch.
    const QPoint band = at(-210, 120);
    ASSERT_TRUE(std::ranges::any_of(x->inputShape(panel),
                                    [&](const QRect& r) { return r.contains(band); }));
    x->moveTo(band.x(), band.y());
    x->click();
    // Openbox holds a click with a grab until it passes it on: keys typed meanwhile would
    // reach the app before the click (the user types later than that).
    ASSERT_TRUE(waitUntil([&] { return x->pointerIsFree(); }));
    EXPECT_TRUE(waitUntil([&] { return x->inputFocus() == panel; }))
        << "focus " << x->inputFocus() << ", active " << x->activeWindow();

    XTestKeyboard keys(xvfb.display());
    keys.type(0xff09); // Tab
    EXPECT_TRUE(waitUntil([&] { return ringsGetStarted(); }, 5000)) << "Tab took no effect";
    saveSnapshot(x->screenshot(), "keys-back-tab");
    keys.type(0xff0d); // Return
    EXPECT_TRUE(waitUntil([&] { return !showsGetStarted(); }, 5000)) << "Return took no effect";
    saveSnapshot(x->screenshot(), "keys-back-return");
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

// The app starting with the window manager, as a session starts both (the app from its
// autostart entry), with and without a compositor: the panel ends up taken in at the top
// centre, and resting the pointer there opens the notch. Openbox drops the map requests
// that come for a while after it took over the screen.
struct WithWindowManagerCase {
    // Openbox starts as the app opens the display (the test build takes most of a second
    // to get there, where the release program takes a tenth); else a second after the app.
    bool together;
    bool compositor;
};

class StartsWithWindowManager : public Startup,
                                public testing::WithParamInterface<WithWindowManagerCase> {};

INSTANTIATE_TEST_SUITE_P(, StartsWithWindowManager,
                         testing::Values(WithWindowManagerCase{true, false},
                                         WithWindowManagerCase{true, true},
                                         WithWindowManagerCase{false, false},
                                         WithWindowManagerCase{false, true}),
                         [](const auto& info) {
                             return std::string(info.param.together ? "Together" : "AppFirst") +
                                    (info.param.compositor ? "WithPicom" : "WithoutCompositor");
                         });

TEST_P(StartsWithWindowManager, ThePanelIsTakenInAndOpensOnHover) {
    writeCompletedSetup();
    x->moveTo(screenWidth / 2, 300);
    const std::size_t windowsBefore = x->topLevelWindows().size();
    WindowManager openbox;
    Compositor picom;
    App app(xvfb.display(), root.path());
    if (GetParam().together) {
        ASSERT_TRUE(waitUntil([&] { return x->topLevelWindows().size() > windowsBefore; }, 30000))
            << "the app did not open the display";
    } else {
        QThread::msleep(1000);
    }
    ASSERT_EQ(openbox.launch(xvfb.display()), QString());
    if (GetParam().compositor) {
        ASSERT_EQ(picom.start(xvfb.display(), *x), QString());
    }
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();

    const xcb_window_t panel = waitForPanel();
    ASSERT_NE(panel, 0u) << app.output().constData();
    const QPoint inside(screenWidth / 2 - 120, 120);
    ASSERT_TRUE(waitUntil([&] { return !isBlackAround(x->screenshot(), inside); }, 10000))
        << "the notch rests";
    x->moveTo(screenWidth / 2, 4);
    x->moveTo(screenWidth / 2, 3);
    EXPECT_TRUE(waitUntil([&] { return isBlackAround(x->screenshot(), inside); }, 10000))
        << "the open notch's black surface below the top centre";
    saveSnapshot(x->screenshot(), QStringLiteral("with-window-manager-") +
                                      (GetParam().together ? "together" : "app-first") +
                                      (GetParam().compositor ? "-picom" : ""));
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}
