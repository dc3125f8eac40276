// A file dragged to the notch from another program, as a user drags it: the built app under
// openbox on a private X server, a real XDND drag source in a process of its own, and the
// pointer moved through XTest at a person's pace.
#include "support/AppProcess.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"
#include "ui/SnapshotFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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

// The open notch shows the drop zones: their fill near both ends of the zone row.
bool showsDropZones(const QImage& screen) {
    if (screen.isNull()) return false;
    const int mid = dragScreenWidth / 2;
    return isZoneFill(screen.pixel(mid - 170, 120)) && isZoneFill(screen.pixel(mid + 170, 120));
}

// Another program's window holding one file (tests/helpers/FileDragSource.cpp).
class DragSource {
public:
    DragSource(const QString& display, const QString& file, const char* mode) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.start(qEnvironmentVariable("VELMORA_BINARY_DIR") +
                            "/tests/velmora_file_drag_source",
                        {file, mode, "100", "500"});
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

class FileDrag : public testing::Test {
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
        ASSERT_EQ(openbox.start(xvfb.display(), *x), QString());
        x->whitenRoot();
    }
    QString preferencesPath() const {
        return root.path() + "/home/.config/Velmora/com.tarrow.velmora.json";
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
    WindowManager openbox;
};

// With nothing playing the closed notch draws nothing and takes no drops itself: only the
// pointer's poll can tell that files are on their way. The drag begins at the press (an
// editor's) or once the pointer has moved the drag distance (a file manager's), after the
// pointer has rested long enough for the slowest pace, and goes to the top centre in steps
// a quarter of a second apart, as a person moves. (A drag that begins at the press and
// reaches the notch within a few frames is not always seen yet: Qt's source answers the
// file-list question only at the time of its last position message to a drop target.)
TEST_F(FileDrag, WithNothingPlayingADragToTheTopCentreShowsTheDropZonesAndADropKeepsTheFile) {
    App app(xvfb.display(), root.path());
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();

    const QPoint top(dragScreenWidth / 2, 4);
    const QPoint onShelf(dragScreenWidth / 2 - 100, 70);
    int n = 0;
    for (const char* mode : {"press", "distance"}) {
        for (const int stepMs : {250}) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                SCOPED_TRACE(QStringLiteral("%1, steps %2 ms apart, attempt %3")
                                 .arg(mode)
                                 .arg(stepMs)
                                 .arg(attempt)
                                 .toStdString());
                const QString file = root.path() + QStringLiteral("/dragged-%1.txt").arg(++n);
                {
                    QFile f(file);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                    f.write("dragged");
                }
                DragSource source(xvfb.display(), file, mode);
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
                const bool zones = waitUntil([&] { return showsDropZones(x->screenshot()); }, 3000);
                saveDragSnapshot(x->screenshot(), QStringLiteral("drag-%1-%2").arg(mode).arg(stepMs));
                EXPECT_TRUE(zones) << "the drop zones, not the notch's usual page";

                x->moveTo(onShelf.x(), onShelf.y() - 10);
                QThread::msleep(100);
                x->moveTo(onShelf.x(), onShelf.y());
                QThread::msleep(500);
                x->release(1);
                EXPECT_TRUE(source.waitForEnd("copy")) << source.output().constData();
                EXPECT_TRUE(waitUntil([&] { return shelfHolds(file); }, 10000))
                    << "the dropped file is on the shelf";

                // Away again: the notch closes before the next drag.
                x->moveTo(900, 650);
                ASSERT_TRUE(waitUntil(
                    [&] {
                        const QImage screen = x->screenshot();
                        return !screen.isNull() && (screen.pixel(top.x(), 120) & 0xffffff) == 0xffffff;
                    },
                    10000));
            }
        }
    }
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}
