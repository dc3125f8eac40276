#include "platform/linux/IconTheme.h"
#include "platform/linux/LinuxThumbnails.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMimeDatabase>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Qt's icon theme is process-wide: each test puts back what it found.
class IconThemeTest : public testing::Test {
protected:
    ~IconThemeTest() override {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setThemeName(m_theme);
    }

    // A theme folder under HOME; `index` is its index.theme, none for no file.
    QString makeTheme(const QString& root, const QString& name, const char* index) {
        QDir().mkpath(root + '/' + name);
        if (index) {
            QFile file(root + '/' + name + "/index.theme");
            file.open(QIODevice::WriteOnly);
            file.write(index);
        }
        return root;
    }

private:
    QString m_theme = QIcon::themeName();
    QStringList m_paths = QIcon::themeSearchPaths();
};

const char* iconsIndex = "[Icon Theme]\nName=Icons\nDirectories = 16x16/mimetypes\n";
const char* cursorsIndex = "[Icon Theme]\nName=Cursors\nInherits=Adwaita\n";

// Without a desktop naming a theme Qt stays on hicolor (or on nothing, offscreen), and a text
// file's icon was the style's blank page; the installed Adwaita gives it its own.
TEST_F(IconThemeTest, ASessionWithoutADesktopThemeGetsTheInstalledOne) {
    ASSERT_TRUE(QFile::exists("/usr/share/icons/Adwaita/index.theme")) << "adwaita-icon-theme";
    qunsetenv("XDG_CURRENT_DESKTOP");
    const QString text = test::home() + "/notes.txt";
    QFile(text).open(QIODevice::WriteOnly);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(text);
    struct Start {
        QString theme;
        QStringList paths;
    };
    // The X11 platform's start, and the offscreen one's, which searches no folder at all.
    for (const Start& start :
         {Start{"hicolor", {"/usr/share/icons", ":/icons"}}, Start{QString(), {":/icons"}}}) {
        QIcon::setThemeSearchPaths(start.paths);
        QIcon::setThemeName(start.theme);
        EXPECT_EQ(useInstalledIconTheme(), "Adwaita") << start.theme.toStdString();
        EXPECT_EQ(QIcon::themeName(), "Adwaita");
        const QIcon themed = QIcon::fromTheme(type.genericIconName());
        ASSERT_FALSE(themed.isNull()) << type.genericIconName().toStdString();
        EXPECT_EQ(LinuxThumbnails::themeIcon(text), themed.pixmap(128, 128).toImage());
    }
}

TEST_F(IconThemeTest, TheDesktopsChoiceStaysAndOtherwiseAThemeWithIconsIsTaken) {
    const QString home = test::home();
    const QString icons = makeTheme(home + "/icons", "Zeta", iconsIndex);
    makeTheme(icons, "Cursors", cursorsIndex);
    makeTheme(icons, "Alpha", nullptr);
    makeTheme(icons, "hicolor", iconsIndex);
    const QString other = makeTheme(home + "/other", "Beta", iconsIndex);

    // The desktop's own choice is kept.
    QIcon::setThemeName("Zeta");
    EXPECT_EQ(useInstalledIconTheme({other}), "Zeta");
    EXPECT_EQ(QIcon::themeName(), "Zeta");

    // No Adwaita: the first theme by name that holds icons, wherever it is, and Qt then
    // searches its folder.
    QIcon::setThemeName("hicolor");
    QIcon::setThemeSearchPaths({":/icons"});
    EXPECT_EQ(useInstalledIconTheme({icons, other}), "Beta");
    EXPECT_TRUE(QIcon::themeSearchPaths().contains(other));
    QIcon::setThemeName("hicolor");
    EXPECT_EQ(useInstalledIconTheme({icons}), "Zeta");

    // Nothing that holds icons: Qt's choice stays.
    QIcon::setThemeName("hicolor");
    EXPECT_EQ(useInstalledIconTheme({home + "/none", home}), "hicolor");
    EXPECT_EQ(QIcon::themeName(), "hicolor");
}

} // namespace
