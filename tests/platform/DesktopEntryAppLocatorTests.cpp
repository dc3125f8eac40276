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
