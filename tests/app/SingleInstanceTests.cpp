#include "agents/LogCapture.h"
#include "app/SingleInstance.h"
#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

namespace {

// A connection to the instance's socket that says nothing and stays open.
int heldConnection(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the instance has closed its end: the peer reads the end of the stream.
bool closedByInstance(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

void turns(int count = 5) {
    for (int i = 0; i < count; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// Connections that say nothing are closed after a time limit, at most so many are held at
// once, and a later launch behind them is still heard once their places free.
TEST(SingleInstance, SilentConnectionsAreCappedAndTimedOut) {
    QTemporaryDir dir;
    const QString path = dir.filePath("instance");
    test::ManualScheduler scheduler;
    SingleInstance first(path, scheduler);
    int reopens = 0;
    first.onReopen = [&] { ++reopens; };
    ASSERT_TRUE(first.claim());

    std::vector<int> held;
    const std::size_t cap = SingleInstance::peerCap();
    for (std::size_t i = 0; i < cap + 10; ++i) {
        const int fd = heldConnection(path);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    turns();
    EXPECT_EQ(first.peerCount(), cap);
    EXPECT_FALSE(first.isAccepting());
    const int later = heldConnection(path); // waits in the backlog
    ASSERT_GE(later, 0);
    ASSERT_EQ(::send(later, "reopen\n", 7, MSG_NOSIGNAL), 7);
    turns();
    EXPECT_EQ(reopens, 0);

    scheduler.advance(seconds(SingleInstance::peerTimeLimit));
    turns(20);
    EXPECT_TRUE(closedByInstance(held.front())) << "a silent connection is closed";
    EXPECT_EQ(reopens, 1) << "the launch behind them is heard";
    scheduler.advance(seconds(SingleInstance::peerTimeLimit));
    turns(20);
    EXPECT_EQ(first.peerCount(), 0u);
    EXPECT_TRUE(first.isAccepting());
    for (int fd : held)
        ::close(fd);
    ::close(later);
}

// With no descriptor left, accepting pauses instead of spinning on the waiting
// connection, says so once, and goes on once descriptors are back.
TEST(SingleInstance, AcceptingPausesWhenDescriptorsRunOut) {
    QTemporaryDir dir;
    const QString path = dir.filePath("instance");
    test::ManualScheduler scheduler;
    SingleInstance first(path, scheduler);
    ASSERT_TRUE(first.claim());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor up to the limit in use: a duplicate fills each free one.
    std::vector<int> filler;
    const int probe = ::dup(0);
    ASSERT_GE(probe, 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(probe + 1);
    ::close(probe);
    const int connection = heldConnection(path); // before the limit: its own descriptor
    ASSERT_GE(connection, 0);
    test::LogCapture log;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd; (fd = ::dup(0)) >= 0;)
        filler.push_back(fd);
    turns(20);
    EXPECT_FALSE(first.isAccepting()) << "paused, not spinning on the readable socket";
    EXPECT_EQ(first.peerCount(), 0u);
    for (int fd : filler)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    scheduler.advance(seconds(SingleInstance::acceptPause));
    turns();
    EXPECT_TRUE(first.isAccepting());
    EXPECT_EQ(first.peerCount(), 1u);
    EXPECT_EQ(log.lines.filter("can't accept a connection").size(), 1);
    ::close(connection);
}

// Under a low limit of open files the instance holds no more than a quarter of it, so that
// held connections cannot take the descriptors the rest of the app needs.
TEST(SingleInstance, HoldsFewerConnectionsUnderALowLimitOfOpenFiles) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const auto& [limit, cap] :
         std::vector<std::pair<rlim_t, std::size_t>>{{200, 50}, {1024, 256}, {4096, 256}}) {
        if (limit > saved.rlim_max) continue;
        rlimit lowered = saved;
        lowered.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        EXPECT_EQ(SingleInstance::peerCap(), cap) << limit;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    }
}
