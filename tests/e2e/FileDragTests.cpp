// A file dragged to the notch from another program, as a user drags it: the built app under
// openbox on a private X server, a real XDND drag source in a process of its own, and the
// pointer moved through XTest at a person's pace and fast.
#include "support/AppProcess.h"
#include "support/Compositor.h"
#include "support/PrivateBus.h"
#include "support/SettingsDaemon.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"
#include "ui/SnapshotFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace velmora::test;

namespace {

constexpr int dragScreenWidth = 1280;
constexpr int dragScreenHeight = 800;

// Whether the pixel is the grey of a drop zone's fill over the notch's black (white at 5 %
// idle, 14 % under the pointer), not the black of another page nor the white desktop.
bool isZoneFill(QRgb pixel) {
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return r == g && g == b && r >= 6 && r <= 60;
}

// The open notch shows the drop zones: their fill near both ends of the zone row (points
// from the top centre, at the desktop's scale).
bool showsDropZones(const QImage& screen, double scale) {
    if (screen.isNull()) return false;
    const int mid = dragScreenWidth / 2;
    const int row = int(std::lround(120 * scale));
    const int side = int(std::lround(170 * scale));
    return isZoneFill(screen.pixel(mid - side, row)) && isZoneFill(screen.pixel(mid + side, row));
}

// The shelf's zone lit as the drop target: white at 14 %, not the 5 % idle. With no device
// to send to, it is the only zone and spans the open notch; probed near its left end.
bool showsShelfTargeted(const QImage& screen, double scale) {
    if (screen.isNull()) return false;
    const QRgb pixel = screen.pixel(dragScreenWidth / 2 - int(std::lround(170 * scale)),
                                    int(std::lround(120 * scale)));
    return isZoneFill(pixel) && qRed(pixel) >= 25;
}

// A music player on the test's bus, playing silence: mpv with its MPRIS plugin.
class Player {
public:
    static QString plugin() { return QStringLiteral("/usr/lib/mpv-mpris/mpris.so"); }
    ~Player() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate(); // SIGTERM to its pid
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }
    // Empty once it runs, else what went wrong.
    QString start(const QString& folder) {
        const QString program = QStandardPaths::findExecutable("mpv");
        if (program.isEmpty() || !QFile::exists(plugin())) return "mpv or mpv-mpris is not installed";
        const QString sound = folder + "/silence.wav";
        QFile file(sound);
        if (!file.open(QIODevice::WriteOnly)) return "no sound file";
        // One second of 8 kHz 8-bit mono silence.
        const quint32 samples = 8000;
        auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
        auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
        file.write("RIFF" + le32(36 + samples) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                   le32(8000) + le32(8000) + le16(1) + le16(8) + "data" + le32(samples) +
                   QByteArray(int(samples), char(0x80)));
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {"--no-config", "--script=" + plugin(), "--ao=null", "--no-video",
                                  "--really-quiet", "--loop=inf", sound});
        return m_process.waitForStarted(10000) ? QString() : "mpv did not start";
    }

private:
    QProcess m_process;
};

// Another program's window holding one file (tests/helpers/FileDragSource.cpp).
class DragSource {
public:
    // `place`: its top-left corner, in its own (scaled) pixels.
    DragSource(const QString& display, const QString& file, const char* mode, QPoint place) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.start(qEnvironmentVariable("VELMORA_BINARY_DIR") +
                            "/tests/velmora_file_drag_source",
                        {file, mode, QString::number(place.x()), QString::number(place.y())});
    }
    ~DragSource() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The middle of its window, once shown.
    std::optional<QPoint> waitForWindow() {
        if (!waitUntil([&] { return m_output.contains('\n'); }, 20000)) return std::nullopt;
        const QList<QByteArray> words = m_output.left(m_output.indexOf('\n')).split(' ');
        if (words.size() != 3 || words[0] != "ready") return std::nullopt;
        return QPoint(words[1].toInt(), words[2].toInt());
    }
    bool waitForEnd(const QByteArray& action) {
        return waitUntil([&] { return m_output.contains("ended " + action); }, 10000);
    }
    const QByteArray& output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

void saveDragSnapshot(const QImage& image, const QString& name) {
    const QString path = snapshotPath(name);
    QDir().mkpath(QFileInfo(path).path());
    image.save(path);
}

} // namespace

// Nothing playing (the closed notch draws nothing and takes no input: the drag source
// meets the windows below it) and playing (the closed notch shows the player); under
// openbox alone and with a compositor, at 1x and 2x.
struct DragCase {
    bool playing;
    bool compositor;
    double scale;
    friend void PrintTo(const DragCase& c, std::ostream* out) {
        *out << (c.playing ? "playing, " : "nothing playing, ")
             << (c.compositor ? "picom, " : "openbox, ") << c.scale << "x";
    }
};

class FileDrag : public testing::TestWithParam<DragCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(program())) << qPrintable(program());
        ASSERT_EQ(xvfb.start(), QString());
        ASSERT_TRUE(session.isRunning() && system.isRunning());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/home/.config/Velmora") &&
                    QDir().mkpath(root.path() + "/run"));
        QFile::setPermissions(root.path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile preferences(preferencesPath());
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"format": "com.tarrow.velmora.preferences", "values": )"
                          R"({"completedSetup": {"bool": true}, "openOnHover": {"bool": true}}})");
        preferences.close();
        x.emplace(xvfb.display(), dragScreenWidth, dragScreenHeight);
        if (GetParam().scale != 1) {
            ASSERT_EQ(settings.start(xvfb.display(), *x, int(std::lround(96 * GetParam().scale))),
                      QString());
        }
        ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
        if (GetParam().compositor) {
            ASSERT_EQ(picom.start(xvfb.display(), *x), QString());
        }
        x->whitenRoot();
        if (GetParam().playing) {
            ASSERT_EQ(player.start(root.path()), QString());
        }
    }
    QString preferencesPath() const {
        return root.path() + "/home/.config/Velmora/com.tarrow.velmora.json";
    }
    // A point given in points from the top centre of the display, in the screen's pixels.
    QPoint at(int fromCentre, int down) const {
        const double scale = GetParam().scale;
        return {dragScreenWidth / 2 + int(std::lround(fromCentre * scale)),
                int(std::lround(down * scale))};
    }
    // Whether the shelf's stored list names the file.
    bool shelfHolds(const QString& file) const {
        QFile preferences(preferencesPath());
        if (!preferences.open(QIODevice::ReadOnly)) return false;
        const QJsonValue items =
            QJsonDocument::fromJson(preferences.readAll())["values"]["shelfItems"]["data"];
        const QJsonArray list = QJsonDocument::fromJson(
                                    QByteArray::fromBase64(items.toString().toLatin1()))
                                    .array();
        for (const QJsonValue& item : list)
            if (QByteArray::fromBase64(item["bookmark"].toString().toLatin1())
                    .contains(QFileInfo(file).fileName().toUtf8()))
                return true;
        return false;
    }

    XvfbServer xvfb{dragScreenWidth, dragScreenHeight};
    PrivateBus session{PrivateBus::Kind::session};
    PrivateBus system{PrivateBus::Kind::system};
    QTemporaryDir root;
    std::optional<XClient> x;
    SettingsDaemon settings;
    WindowManager openbox;
    Compositor picom;
    Player player;
};

INSTANTIATE_TEST_SUITE_P(, FileDrag,
                         testing::Values(DragCase{false, false, 1}, DragCase{false, true, 1},
                                         DragCase{false, false, 2}, DragCase{false, true, 2},
                                         DragCase{true, false, 1}, DragCase{true, true, 2}),
                         [](const auto& info) {
                             return std::string(info.param.playing ? "Playing" : "NothingPlaying") +
                                    (info.param.compositor ? "Picom" : "Openbox") +
                                    (info.param.scale == 1 ? "At1x" : "At2x");
                         });

// The drag begins at the press (an editor's) or once the pointer has moved the drag
// distance (a file manager's), after the pointer has rested long enough for the slowest
// pace, and goes to the top centre in steps a quarter of a second apart, as a person
// moves, or one frame (16 ms) apart and stops there. Qt's source names its three types or
// fewer only to the drop target under the pointer, and looks for that target only as the
// pointer moves: the fast drag begun at the press, twice, since it raced.
TEST_P(FileDrag, ADragToTheTopCentreShowsTheDropZonesAndADropKeepsTheFile) {
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    const QPoint top = at(0, 2);
    if (GetParam().playing) { // the closed notch shows the player
        ASSERT_TRUE(waitUntil(
            [&] {
                const QImage screen = x->screenshot();
                return !screen.isNull() && qGray(screen.pixel(at(0, 15))) < 40;
            },
            20000));
    }

    const QPoint onShelf = at(-100, 70);
    int n = 0;
    struct Drag {
        const char* mode;
        int stepMs;
    };
    for (const auto [mode, stepMs] : {Drag{"press", 250}, Drag{"press", 16}, Drag{"press", 16},
                                      Drag{"distance", 250}, Drag{"distance", 16}}) {
        SCOPED_TRACE(QStringLiteral("%1, steps %2 ms apart").arg(mode).arg(stepMs).toStdString());
        const QString file = root.path() + QStringLiteral("/dragged-%1.txt").arg(++n);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("dragged");
        }
        const double scale = GetParam().scale;
        DragSource source(xvfb.display(), file, mode, QPoint(100, int(500 / scale)));
        const std::optional<QPoint> item = source.waitForWindow();
        ASSERT_TRUE(item) << source.output().constData();

        x->moveTo(item->x(), item->y());
        QThread::msleep(2500); // the pointer rests: the slowest pace
        x->press(1);
        constexpr int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            QThread::msleep(stepMs);
            x->moveTo(item->x() + (top.x() - item->x()) * i / steps,
                      item->y() + (top.y() - item->y()) * i / steps);
        }
        // The hand then rests on the notch. On a busy machine the app may put its catch
        // window there only after the source's last move of a fast drag, and the source
        // looks for the drop target only as the pointer moves: the zones then show at the
        // next move, which the pointer makes by a pixel now and then, as a resting hand does.
        QElapsedTimer resting;
        resting.start();
        int nudges = 0;
        const bool zones = waitUntil(
            [&] {
                if (showsDropZones(x->screenshot(), scale)) return true;
                if (resting.elapsed() > 1500 * (nudges + 1)) {
                    ++nudges;
                    x->moveTo(top.x() + nudges % 2, top.y());
                }
                return false;
            },
            10000);
        saveDragSnapshot(x->screenshot(), QStringLiteral("drag-%1-%2-%3").arg(mode).arg(stepMs).arg(n));
        EXPECT_TRUE(zones) << "the drop zones, not the notch's usual page; the source said:\n"
                           << source.output().constData() << "the app said:\n"
                           << app.output().constData();

        x->moveTo(onShelf.x(), onShelf.y() - 10);
        QThread::msleep(100);
        x->moveTo(onShelf.x(), onShelf.y());
        // The hand is let go once the shelf zone shows lit, as a person sees it, not after a
        // fixed time: on a busy machine the app may take the move in well after it, and a
        // drop let go before the app has taken the drag is the source's to cancel.
        resting.restart();
        nudges = 0;
        const bool taken = waitUntil(
            [&] {
                if (showsShelfTargeted(x->screenshot(), scale)) return true;
                if (resting.elapsed() > 1500 * (nudges + 1)) {
                    ++nudges;
                    x->moveTo(onShelf.x() + nudges % 2, onShelf.y());
                }
                return false;
            },
            10000);
        EXPECT_TRUE(taken) << "the shelf takes the drag; the source said:\n"
                           << source.output().constData();
        x->release(1);
        EXPECT_TRUE(source.waitForEnd("copy")) << source.output().constData();
        EXPECT_TRUE(waitUntil([&] { return shelfHolds(file); }, 10000))
            << "the dropped file is on the shelf; the app said:\n"
            << app.output().constData();

        // Away again: the notch closes before the next drag (the desktop shows
        // below it: white, or a compositor's grey).
        x->moveTo(900, 650);
        const QPoint below = at(0, 120);
        ASSERT_TRUE(waitUntil(
            [&] {
                const QImage screen = x->screenshot();
                return !screen.isNull() && qGray(screen.pixel(below)) > 100;
            },
            10000));
    }
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

// A drag that offers no file (HTML only: one type, so the source lists none and refuses the
// question for a file list) flicked onto another program's window below the top centre,
// inside the notch's drag catch zone, by one move from below the zone, and released there
// without a further move: the drop reaches that window, as it does everywhere else.
TEST_P(FileDrag, ADragWithoutFilesReleasedOnAWindowInTheCatchZoneIsDroppedThere) {
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();
    const double scale = GetParam().scale;
    DragSource target(xvfb.display(), "target", "target",
                      QPoint(int(dragScreenWidth / 2 / scale) - 150, 80));
    ASSERT_TRUE(target.waitForWindow()) << target.output().constData();
    const QPoint onTarget = at(0, 150);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        DragSource source(xvfb.display(), QStringLiteral("text %1").arg(n), "html",
                          QPoint(100, int(500 / scale)));
        const std::optional<QPoint> item = source.waitForWindow();
        ASSERT_TRUE(item) << source.output().constData();
        x->moveTo(item->x(), item->y());
        QThread::msleep(2500); // the pointer rests: the slowest pace
        x->press(1);
        // Quickly to below the catch zone, then one move into it, onto the window.
        const QPoint below = at(0, 320);
        constexpr int steps = 9;
        for (int i = 1; i <= steps; ++i) {
            QThread::msleep(16);
            x->moveTo(item->x() + (below.x() - item->x()) * i / steps,
                      item->y() + (below.y() - item->y()) * i / steps);
        }
        QThread::msleep(16);
        x->moveTo(onTarget.x(), onTarget.y());
        // Released once the window has taken the drag (on a busy machine that program may
        // answer the source later than a hand lets go): a drag held by a window of the
        // app's instead never reaches it. The resting hand moves by a pixel now and then:
        // on a busy machine the source may answer the app's question only after its catch
        // window took the move, and the source looks for the window below again only as
        // the pointer moves.
        QElapsedTimer resting;
        resting.start();
        int nudges = 0;
        const bool entered = waitUntil(
            [&] {
                if (target.output().count("entered") >= n) return true;
                if (resting.elapsed() > 1500 * (nudges + 1)) {
                    ++nudges;
                    x->moveTo(onTarget.x() + nudges % 2, onTarget.y());
                }
                return false;
            },
            10000);
        EXPECT_TRUE(entered) << "the drag never reached the window";
        QThread::msleep(300);
        x->release(1);
        EXPECT_TRUE(source.waitForEnd("copy")) << source.output().constData();
        EXPECT_TRUE(waitUntil([&] { return target.output().count("dropped") == n; }, 5000))
            << target.output().constData();
        x->moveTo(900, 650);
    }
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}
