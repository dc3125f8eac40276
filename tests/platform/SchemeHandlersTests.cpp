#include "platform/linux/SchemeHandlers.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;

TEST(SchemeHandlers, FindsADesktopEntryThatTakesTheScheme) {
    const QString folder = test::home() + "/.local/share/applications/vendor";
    QDir().mkpath(folder);
    const auto write = [&](const QString& name, const char* mimeTypes) {
        QFile entry(folder + "/" + name);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=Meet\nExec=meet %u\n"
                               "MimeType=") +
                    mimeTypes + "\n");
    };
    // Only desktop entries count, in any case and in subfolders.
    write("meet.desktop", "text/plain;x-scheme-handler/velmorameet;");
    write("Other.DESKTOP", "x-scheme-handler/velmorashout");
    write("notes.txt", "x-scheme-handler/velmoranotes;");

    EXPECT_TRUE(hasSchemeHandler("velmorameet"));
    EXPECT_TRUE(hasSchemeHandler("VelmoraMeet"));
    EXPECT_TRUE(hasSchemeHandler("velmorashout"));
    EXPECT_FALSE(hasSchemeHandler("velmoranotes"));
    EXPECT_FALSE(hasSchemeHandler("velmoramissing"));
    EXPECT_FALSE(hasSchemeHandler(""));
}
