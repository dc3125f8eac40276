#include "platform/linux/DesktopEntryAppLocator.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;

TEST(DesktopEntryAppLocator, FindsADesktopEntryNamedAfterTheBundleIdentifier) {
    const QString folder = test::home() + "/.local/share/applications";
    QDir().mkpath(folder);
    QFile entry(folder + "/com.openai.codex.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Codex\nExec=codex\n");
    entry.close();

    DesktopEntryAppLocator locator;
    EXPECT_EQ(locator.applicationURL("com.openai.codex"), QUrl::fromLocalFile(entry.fileName()));
    EXPECT_EQ(locator.applicationURL("com.openai.chat"), std::nullopt);
    EXPECT_EQ(locator.applicationURL("../applications/com.openai.codex"), std::nullopt);
    EXPECT_EQ(locator.applicationURL(""), std::nullopt);
}

TEST(DesktopEntryAppLocator, TheApplicationNameIsTheEntrysOwnName) {
    const QString folder = test::home() + "/names";
    QDir().mkpath(folder);
    const auto write = [&](const char* file, const char* text) {
        QFile entry(folder + "/" + file);
        EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(text);
        return QUrl::fromLocalFile(entry.fileName());
    };
    struct Case {
        QUrl entry;
        QString name;
    };
    const Case cases[] = {
        // The Name of the entry's own group, not of an action's group before or after it.
        {write("com.anthropic.claudefordesktop.desktop",
               "# Claude\n[Desktop Action new]\nName=New Window\n[Desktop Entry]\n"
               "Type=Application\nName[de]=Claude DE\nName = Claude\\sDesktop\nExec=claude\n"
               "[Desktop Action quit]\nName=Quit\n"),
         "Claude Desktop"},
        {write("org.example.nameless.desktop", "[Desktop Entry]\nType=Application\nName=\n"),
         "org.example.nameless"},
        {QUrl::fromLocalFile(folder + "/org.example.missing.desktop"), "org.example.missing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applicationName(c.entry), c.name) << c.entry.toString().toStdString();
}
