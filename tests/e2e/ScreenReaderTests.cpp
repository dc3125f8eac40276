// The app as a screen-reader user meets it: the built program on a private X server with
// a private session bus and its own accessibility bus, read and operated by an AT-SPI
// client (pyatspi) while the pointer rests in the notch.
#include "support/AppProcess.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace velmora::test;

namespace {

constexpr int readerScreenWidth = 1280;
constexpr int readerScreenHeight = 800;

const QString busLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString debianPython = QStringLiteral("/usr/bin/python3");

// The accessibility bus of the private session: the launcher answers org.a11y.Bus and
// starts the bus and its registry.
class AccessibilityBus {
public:
    AccessibilityBus() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(busLauncher, {"--launch-immediately"});
        m_process.waitForStarted(5000);
    }
    ~AccessibilityBus() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

} // namespace

TEST(ScreenReader, FindsTheNotchReadsTheTimerAndPressesTheaterMode) {
    if (!QFile::exists(busLauncher) || !QFile::exists(debianPython))
        GTEST_FAIL() << "at-spi2-core and python3-pyatspi are needed (scripts/packages.txt)";
    const QString client =
        qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/tests/e2e/screen_reader_client.py";
    ASSERT_TRUE(QFile::exists(program())) << qPrintable(program());

    XvfbServer xvfb{readerScreenWidth, readerScreenHeight};
    ASSERT_EQ(xvfb.start(), QString());
    PrivateBus session{PrivateBus::Kind::session};
    PrivateBus system{PrivateBus::Kind::system};
    ASSERT_TRUE(session.isRunning() && system.isRunning());
    AccessibilityBus a11y;
    ASSERT_TRUE(a11y.isRunning());
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.path() + "/home/.config/Velmora") &&
                QDir().mkpath(root.path() + "/run"));
    QFile::setPermissions(root.path() + "/run",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString preferencesPath =
        root.path() + "/home/.config/Velmora/com.tarrow.velmora.json";
    {
        QFile preferences(preferencesPath);
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"format": "com.tarrow.velmora.preferences", "values": )"
                          R"({"completedSetup": {"bool": true}, "openOnHover": {"bool": true}}})");
    }
    XClient x(xvfb.display(), readerScreenWidth, readerScreenHeight);

    // Qt speaks AT-SPI when asked to, as it does when a screen reader runs.
    App app(xvfb.display(), root.path(), [](QProcessEnvironment& env) {
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    });
    ASSERT_TRUE(app.waitForOutput("started")) << app.output().constData();

    // The pointer rests at the top centre: the notch opens and stays open.
    x.moveTo(readerScreenWidth / 2, 300);
    x.moveTo(readerScreenWidth / 2, 4);
    x.moveTo(readerScreenWidth / 2, 3);

    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(debianPython, {client});
    ASSERT_TRUE(reader.waitForStarted(5000));
    const bool finished = waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 90000);
    if (!finished) reader.kill();
    const QString said = QString::fromUtf8(reader.readAll());
    std::fputs(qPrintable(said), stdout); // what the reader heard, for the log
    ASSERT_TRUE(finished) << qPrintable(said);
    ASSERT_EQ(reader.exitCode(), 0) << qPrintable(said) << app.output().constData();

    EXPECT_TRUE(said.contains("pages: ") && said.contains("Timer")) << qPrintable(said);
    EXPECT_TRUE(said.contains("player: Nothing playing")) << qPrintable(said);
    EXPECT_TRUE(said.contains(QRegularExpression("calendar: (Day|Show your calendar|Try Again)")))
        << qPrintable(said);
    EXPECT_TRUE(said.contains("theater before: Off")) << qPrintable(said);
    EXPECT_TRUE(said.contains(QRegularExpression("time left: \\d+:\\d\\d"))) << qPrintable(said);

    // The press went through the app's own path: theater mode is stored on.
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
    QFile preferences(preferencesPath);
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    const QJsonObject values =
        QJsonDocument::fromJson(preferences.readAll()).object().value("values").toObject();
    EXPECT_TRUE(values.value("theaterMode").toObject().value("bool").toBool())
        << qPrintable(QString::fromUtf8(QJsonDocument(values).toJson()));
}
