/*
 * Checks which backlight device is chosen, how its level is read from files, and how a new level
 * is set through logind. BacklightTree lays out a temporary folder like Linux's
 * /sys/class/backlight, and a private system bus stands in for the real one. Reading goes straight
 * to the files, while setting goes over the bus to FakeLogind, which works on the same tree. A
 * level set can therefore be read back.
 */
#include "agents/LogCapture.h"
#include "platform/linux/LogindBacklight.h"
#include "support/FakeLogind.h"
#include "support/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class BacklightTree {
public:
    QString root() const { return m_folder.path(); }
    // Calling this again for the same device overwrites its files, which the test of levels uses
    // to run each case on one panel.
    void add(const QString& device, const QByteArray& brightness, const QByteArray& max,
             const QByteArray& type = "raw") {
        QDir(root()).mkpath(device);
        write(device, "brightness", brightness);
        write(device, "max_brightness", max);
        write(device, "type", type);
    }
    // The device's folder must exist already, as QFile does not create folders; add() makes it
    // first.
    void write(const QString& device, const QString& file, const QByteArray& text) {
        QFile out(root() + QLatin1Char('/') + device + QLatin1Char('/') + file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    }
    // Trimmed, so a trailing newline does not matter; a file that cannot be opened reads as empty.
    QByteArray read(const QString& device, const QString& file) const {
        QFile in(root() + QLatin1Char('/') + device + QLatin1Char('/') + file);
        return in.open(QIODevice::ReadOnly) ? in.readAll().trimmed() : QByteArray();
    }

private:
    QTemporaryDir m_folder;
};

TEST(LogindBacklightTest, TheBuiltInDisplayIsTheFirmwareBacklightBeforeOthers) {
    BacklightTree tree;
    PrivateBus bus(PrivateBus::Kind::system);
    LogindBacklight backlight(tree.root(), bus.connect());
    EXPECT_EQ(backlight.builtInDisplay(), std::nullopt);

    tree.add("acpi_video0", "5", "10", "firmware");
    tree.add("amdgpu_bl0", "5", "10", "raw");
    tree.add("dell_backlight", "5", "10", "platform");
    EXPECT_EQ(backlight.builtInDisplay(), "acpi_video0");
    // The raw amdgpu_bl0 comes before dell_backlight both by name and by creation, yet the
    // platform device wins, so the type decides. The same object gives the new answer, so the
    // choice must not be remembered between calls.
    QDir(tree.root() + "/acpi_video0").removeRecursively();
    EXPECT_EQ(backlight.builtInDisplay(), "dell_backlight");
}

TEST(LogindBacklightTest, LevelsAreReadAsAFractionAndBadFilesAreWarnedAbout) {
    struct Case {
        QByteArray brightness, max;
        std::optional<float> level;
    };
    // Zero is a valid level and differs from no level at all. A value above the maximum is refused
    // and not clamped, and a maximum of 0 is refused because it cannot be divided by.
    const Case cases[] = {
        {"76\n", "255\n", 76.0f / 255.0f}, {"0", "937", 0.0f},        {"937", "937", 1.0f},
        {"garbage", "255", std::nullopt},  {"", "255", std::nullopt}, {"-3", "255", std::nullopt},
        {"300", "255", std::nullopt},      {"5", "0", std::nullopt},  {"5", "ten", std::nullopt},
    };
    BacklightTree tree;
    PrivateBus bus(PrivateBus::Kind::system);
    LogindBacklight backlight(tree.root(), bus.connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightness.toStdString() + " of " + c.max.toStdString());
        tree.add("panel", c.brightness, c.max);
        // A fresh capture for each case, so that one case's warning does not count for the next.
        // Below, a level must come without a warning and a missing level with one.
        LogCapture log;
        EXPECT_EQ(backlight.brightness("panel"), c.level);
        EXPECT_EQ(log.lines.isEmpty(), c.level.has_value()) << log.lines.join('\n').toStdString();
    }
    EXPECT_EQ(backlight.brightness("missing"), std::nullopt);
}

TEST(LogindBacklightTest, LevelsAreSetThroughLogindsSession) {
    BacklightTree tree;
    tree.add("intel_backlight", "100", "400");
    PrivateBus bus(PrivateBus::Kind::system);
    ASSERT_TRUE(bus.isRunning());
    FakeLogind logind(bus.connect(), tree.root());
    ASSERT_TRUE(logind.isRegistered());
    LogindBacklight backlight(tree.root(), bus.connect());

    // 0.3125 x 400 is exactly 125, and 125 / 400 is exactly 0.3125 in a float, so the level read
    // back can be compared without a tolerance.
    EXPECT_TRUE(backlight.setBrightness("intel_backlight", 0.3125f));
    EXPECT_EQ(logind.calls(), QStringList{"backlight intel_backlight 125"});
    EXPECT_EQ(backlight.brightness("intel_backlight"), 0.3125f);
    // Levels outside 0 to 1 are clamped.
    EXPECT_TRUE(backlight.setBrightness("intel_backlight", 1.2f));
    EXPECT_EQ(tree.read("intel_backlight", "brightness"), "400");
}

TEST(LogindBacklightTest, WithoutLogindNothingIsSetAndTheLevelStays) {
    BacklightTree tree;
    tree.add("intel_backlight", "100", "400");
    PrivateBus bus(PrivateBus::Kind::system);
    // The bus runs but nothing on it answers for logind.
    LogindBacklight backlight(tree.root(), bus.connect());
    LogCapture log;
    EXPECT_FALSE(backlight.setBrightness("intel_backlight", 0.5f));
    EXPECT_TRUE(log.contains("logind did not set the brightness"));
    // The file here is writable, so the unchanged 100 shows that a failed call is not followed by
    // a direct write.
    EXPECT_EQ(tree.read("intel_backlight", "brightness"), "100");
}

} // namespace
