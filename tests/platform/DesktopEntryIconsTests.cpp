#include "platform/linux/DesktopEntryIcons.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

// A reader held on a FIFO would wait for ever; a huge picture read at the icon's size takes
// seconds of its own on a busy machine.
constexpr auto readBound = std::chrono::seconds(60);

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

// Entries are other programs' files: a FIFO or a device named as the entry or as its icon
// never holds the reader, and a runaway entry is not read to its end.
TEST(DesktopEntryIconsTest, ReadsOnlyRegularFilesAndOnlySoMuch) {
    const QString fifo = test::home() + "/icon.fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(applications()));
    const QString entry = applications() + "/org.example.Odd.desktop";
    const QString fifoEntry = applications() + "/org.example.Fifo.desktop";
    ASSERT_TRUE(QFile::link(fifo, fifoEntry));
    const QString zeros = applications() + "/org.example.Zeros.desktop";
    ASSERT_TRUE(QFile::link("/dev/zero", zeros));
    // An icon that would be found, past what an entry may hold.
    const QString iconPath = test::home() + "/found.png";
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(iconPath));
    const QString large = applications() + "/org.example.Large.desktop";
    writeFile(large,
              QByteArray(300 * 1024, '#') + "\n[Desktop Entry]\nIcon=" + iconPath.toUtf8() + "\n");

    DesktopEntryIcons icons;
    for (const QString& icon : {fifo, QStringLiteral("/dev/stdin"), QStringLiteral("/dev/zero")}) {
        writeFile(entry, "[Desktop Entry]\nIcon=" + icon.toUtf8() + "\n");
        auto read = std::async(std::launch::async, [&] { return icons.icon(entry); });
        const bool finished = read.wait_for(readBound) == std::future_status::ready;
        if (!finished) {
            // Lets a reader held on the FIFO go, so that the test ends either way.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        ASSERT_TRUE(finished) << "held by " << icon.toStdString();
        EXPECT_EQ(read.get(), nullptr) << icon.toStdString();
    }
    for (const QString& path : {fifoEntry, zeros, large}) {
        auto read = std::async(std::launch::async, [&] { return icons.icon(path); });
        ASSERT_EQ(read.wait_for(readBound), std::future_status::ready) << path.toStdString();
        EXPECT_EQ(read.get(), nullptr) << path.toStdString();
    }
}

// A small file can hold a huge picture (here 5,000 x 5,000 pixels in a few hundred
// kilobytes): it is kept at the icon's size, not at its own.
TEST(DesktopEntryIconsTest, AHugePictureIsKeptAtTheIconsSize) {
    const QString iconPath = test::home() + "/huge.png";
    {
        QImage image(5000, 5000, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(iconPath));
    }
    ASSERT_LT(QFileInfo(iconPath).size(), 1024 * 1024);
    writeFile(applications() + "/org.example.Huge.desktop",
              "[Desktop Entry]\nIcon=" + iconPath.toUtf8() + "\n");
    DesktopEntryIcons icons;
    const SharedImage icon = icons.icon(*icons.applicationPath("org.example.Huge"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(DesktopEntryIcons::iconSize, DesktopEntryIcons::iconSize));
    EXPECT_EQ(icon->pixelColor(64, 64), QColor(Qt::blue));
}

// An icon named through the themes is found through their index files, the size nearest
// the icon's first, and read like any other: a huge picture is kept at the icon's size, and
// a FIFO in a theme's folder in the home folder never holds the reader.
TEST(DesktopEntryIconsTest, ThemedIconsAreFoundByTheIndexAndReadWithCeilings) {
    const QString theme = test::home() + "/.local/share/icons/hicolor";
    writeFile(theme + "/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,128x128/apps,48x48/apps\n"
              "[16x16/apps]\nSize=16\n[48x48/apps]\nSize=48\n[128x128/apps]\nSize=128\n");
    const auto save = [&](const QString& path, QSize size, QColor colour) {
        QDir().mkpath(QFileInfo(path).path());
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path));
    };
    save(theme + "/16x16/apps/player.png", {16, 16}, Qt::red);
    save(theme + "/128x128/apps/player.png", {128, 128}, Qt::green);
    save(theme + "/48x48/apps/huge.png", {5000, 5000}, Qt::blue);
    QDir().mkpath(theme + "/48x48/apps");
    ASSERT_EQ(::mkfifo(QFile::encodeName(theme + "/48x48/apps/held.png").constData(), 0600), 0);
    for (const char* name : {"player", "huge", "held", "missing"})
        writeFile(applications() + "/org.example." + name + ".desktop",
                  QByteArray("[Desktop Entry]\nIcon=") + name + "\n");

    DesktopEntryIcons icons;
    const auto iconOf = [&](const char* name) {
        auto read = std::async(std::launch::async, [&] {
            return icons.icon(*icons.applicationPath(QString("org.example.") + name));
        });
        const bool finished = read.wait_for(readBound) == std::future_status::ready;
        if (!finished) {
            const int writer = ::open(QFile::encodeName(theme + "/48x48/apps/held.png").constData(),
                                      O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(finished) << "held by " << name;
        return read.get();
    };
    const SharedImage player = iconOf("player");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->pixelColor(0, 0), QColor(Qt::green)) << "the size nearest the icon's";
    const SharedImage huge = iconOf("huge");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->size(), QSize(DesktopEntryIcons::iconSize, DesktopEntryIcons::iconSize));
    EXPECT_EQ(iconOf("held"), nullptr);
    EXPECT_EQ(iconOf("missing"), nullptr);
}
