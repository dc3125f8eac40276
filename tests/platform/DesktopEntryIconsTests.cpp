#include "platform/linux/DesktopEntryIcons.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString applications() {
    return test::home() + "/.local/share/applications";
}

void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(DesktopEntryIconsTest, FindsTheEntryAndItsIcon) {
    const QString iconPath = test::home() + "/player.png";
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(iconPath));
    writeFile(applications() + "/org.example.Player.desktop",
              "[Desktop Entry]\nName=Player\n[Desktop Action x]\nIcon=/nonexistent.png\n");
    // The icon of another group does not count; the main group's does.
    DesktopEntryIcons icons;
    auto path = icons.applicationPath("org.example.Player");
    ASSERT_TRUE(path);
    EXPECT_EQ(icons.icon(*path), nullptr);

    writeFile(*path, "[Desktop Entry]\nName=Player\nIcon = " + iconPath.toUtf8() + "\n");
    const SharedImage icon = icons.icon(*path);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelColor(0, 0), QColor(Qt::red));

    writeFile(applications() + "/vlc.desktop", "[Desktop Entry]\nIcon=no-such-theme-icon\n");
    ASSERT_TRUE(icons.applicationPath("VLC")) << "a lower-case entry is found too";
    EXPECT_EQ(icons.icon(*icons.applicationPath("vlc")), nullptr);
}

TEST(DesktopEntryIconsTest, LooksUpOnlyPlainIdentifiers) {
    writeFile(test::home() + "/.local/share/secret.desktop", "[Desktop Entry]\nIcon=/x.png\n");
    DesktopEntryIcons icons;
    for (const char* identifier : {"", "../secret", "a/b", ".hidden", "-x", "not installed"})
        EXPECT_FALSE(icons.applicationPath(identifier)) << identifier;
    EXPECT_FALSE(icons.applicationPath("missing.app"));
}
