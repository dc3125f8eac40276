#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>

using namespace velmora;

namespace {

// A later launch runs its claim on another thread while this one serves the socket.
bool claimFromAnotherThread(const QString& path) {
    std::atomic<int> result{-1};
    QThread* thread = QThread::create([&] {
        SingleInstance second(path);
        result = second.claim() ? 1 : 0;
    });
    thread->start();
    while (!thread->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    thread->wait();
    delete thread;
    return result == 1;
}

} // namespace

TEST(SingleInstance, ALaterLaunchAsksTheFirstToReopenAndExits) {
    QTemporaryDir dir;
    const QString path = dir.filePath("instance");
    SingleInstance first(path);
    int reopens = 0;
    first.onReopen = [&] { ++reopens; };
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(QFileInfo(path).exists());

    EXPECT_FALSE(claimFromAnotherThread(path));
    for (int i = 0; i < 50 && reopens == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(reopens, 1);
}

TEST(SingleInstance, AStaleSocketFileIsTakenOverAndRemovedOnExit) {
    QTemporaryDir dir;
    const QString path = dir.filePath("instance");
    {
        // A socket file bound by a process that has since died: nothing listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    {
        SingleInstance first(path);
        EXPECT_TRUE(first.claim());
        EXPECT_TRUE(QFileInfo(path).exists());
    }
    EXPECT_FALSE(QFileInfo(path).exists());
}
