#include "platform/linux/SchemeHandlers.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Entries are other programs' files: a FIFO among them never holds the check, a runaway
// entry is not read whole, and an entry after them is still found.
TEST(SchemeHandlers, ReadsOnlyRegularEntriesAndOnlySoMuch) {
    const QString folder = test::home() + "/.local/share/applications";
    QDir().mkpath(folder);
    const QString fifo = folder + "/a-fifo.desktop";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        QFile large(folder + "/b-large.desktop");
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        large.write("[Desktop Entry]\nMimeType=x-scheme-handler/velmorabig;\n");
        ASSERT_TRUE(large.resize(3LL * 1024 * 1024 * 1024)); // sparse: takes no room
    }
    QFile entry(folder + "/c-meet.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nMimeType=x-scheme-handler/velmorameet;\n");
    entry.close();

    auto found = std::async(std::launch::async, [] {
        return std::pair(hasSchemeHandler("velmorameet"), hasSchemeHandler("velmorabig"));
    });
    const bool finished = found.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
        // Lets a reader held on the FIFO go, so that the test ends either way.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    ASSERT_TRUE(finished) << "held by the FIFO";
    const auto [meet, big] = found.get();
    EXPECT_TRUE(meet);
    EXPECT_FALSE(big) << "an entry past the ceiling is not read";
}
