#include "agents/AgentListener.h"
#include "agents/LogCapture.h"
#include "app/SingleInstance.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

namespace {

// Runs `work` on a thread of its own whose effective user is `user`: the credentials of a
// thread are its own when changed by the system call itself, and a socket's peer is the
// user that made it listen.
void asUser(uid_t user, const std::function<void()>& work) {
    std::thread([&] {
        if (user != ::geteuid() && ::syscall(SYS_setresuid, -1, user, -1) != 0) return;
        work();
        ::syscall(SYS_setresuid, -1, 0, -1);
    }).join();
}

// A socket listening at `path`, its file given to `owner` and its peer `peer`.
int listenerAt(const QString& path, uid_t owner, uid_t peer) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::fchownat(AT_FDCWD, QFile::encodeName(path).constData(), owner, owner,
                   AT_SYMLINK_NOFOLLOW) != 0) {
        ::close(fd);
        return -1;
    }
    bool listening = false;
    asUser(peer, [&] { listening = ::listen(fd, 8) == 0; });
    if (!listening) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What reached a listener: every connection's bytes.
QByteArray heardBy(int listener) {
    QByteArray heard;
    for (int connection; (connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        char chunk[64];
        for (ssize_t n; (n = ::recv(connection, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            heard.append(chunk, n);
        ::close(connection);
    }
    return heard;
}

constexpr uid_t nobody = 65534;

// The environment of a session without a runtime folder of its own, for one test.
class SessionEnvironment {
public:
    SessionEnvironment(const QByteArray& runtime, const QString& temporary)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR"))
        , m_temporary(qgetenv("TMPDIR")) {
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", QFile::encodeName(temporary));
    }
    ~SessionEnvironment() {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        qputenv("TMPDIR", m_temporary);
    }

private:
    QByteArray m_runtime, m_temporary;
};

// The folder of the agents' socket, where the instance's goes without a runtime folder.
QString dataFolder() {
    return QFileInfo(AgentListener::socketPath()).path();
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

// A folder anyone may write in, as /tmp.
QString sharedFolder(const QTemporaryDir& dir) {
    const QString shared = dir.filePath("tmp");
    QDir().mkpath(shared);
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    return shared;
}

} // namespace

// Without a runtime folder, another user's socket in the shared temporary folder is no
// instance: this launch starts, asks it nothing, and keeps its own socket in a folder of
// its own.
TEST(SingleInstance, AnotherUsersSocketInTheSharedTemporaryFolderKeepsNothingFromStarting) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    QTemporaryDir dir;
    const QString shared = sharedFolder(dir);
    // Another user took the names a runtime folder of ours would have there, and listens
    // where the socket would be without one.
    for (const char* name : {"runtime-root", "runtime-0"}) {
        QDir().mkpath(shared + "/" + name);
        ::chown(QFile::encodeName(shared + "/" + name).constData(), nobody, nobody);
    }
    const int theirs = listenerAt(shared + "/velmora-instance", nobody, nobody);
    ASSERT_GE(theirs, 0);

    const SessionEnvironment session(QByteArray(), shared);
    SingleInstance first;
    EXPECT_EQ(first.serverName(), dataFolder() + "/velmora-instance");
    EXPECT_TRUE(first.claim()) << "this launch starts";
    EXPECT_EQ(heardBy(theirs), QByteArray()) << "and asks the other user's socket nothing";
    EXPECT_EQ(modeOf(dataFolder()) & 07777, 0700u);
    EXPECT_FALSE(claimFromAnotherThread(first.serverName())) << "a later launch still hands over";
    ::close(theirs);
}

// A runtime folder that is not the user's own is not used, and says so in one line; the
// socket goes to the app's data folder, and when neither that nor the place in the
// temporary folder is the user's own, the launch starts without one.
TEST(SingleInstance, AFolderThatIsNotTheUsersOwnIsRefusedInOneLine) {
    QTemporaryDir dir;
    const QString shared = sharedFolder(dir);
    const QString own = dir.filePath("own");
    QDir().mkpath(own);
    ::chmod(QFile::encodeName(own).constData(), 0700);
    const QString wide = dir.filePath("wide");
    QDir().mkpath(wide);
    ::chmod(QFile::encodeName(wide).constData(), 0755);
    QFile::link(own, dir.filePath("link"));
    const QString fallback = dataFolder();
    const struct {
        const char* runtime;
        QString path;
        const char* why;
    } cases[] = {
        {"own", own + "/velmora-instance", nullptr},
        {"wide", fallback + "/velmora-instance", "others may enter it (mode 0755)"},
        {"link", fallback + "/velmora-instance", "it is a symbolic link"},
        {"missing", fallback + "/velmora-instance", "No such file or directory"},
        {"theirs", fallback + "/velmora-instance", "it belongs to user 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime);
        if (std::string_view(c.runtime) == "theirs") {
            if (::geteuid() != 0) continue;
            QDir().mkpath(dir.filePath("theirs"));
            ::chmod(QFile::encodeName(dir.filePath("theirs")).constData(), 0700);
            ::chown(QFile::encodeName(dir.filePath("theirs")).constData(), nobody, nobody);
        }
        const SessionEnvironment session(QFile::encodeName(dir.filePath(c.runtime)), shared);
        test::LogCapture log;
        const SingleInstance instance;
        EXPECT_EQ(instance.serverName(), c.path);
        const QStringList refused = log.lines.filter("Instance socket: not using the folder");
        ASSERT_EQ(refused.size(), c.why ? 1 : 0) << log.lines.join('\n').toStdString();
        if (c.why) {
            EXPECT_TRUE(refused[0].contains(c.why)) << refused[0].toStdString();
        }
    }

    if (::geteuid() != 0) return;
    ASSERT_TRUE(QDir().rmdir(fallback));
    ASSERT_TRUE(QFile::link(own, fallback));
    const QString temporary = shared + QStringLiteral("/velmora-%1").arg(::geteuid());
    ASSERT_TRUE(QDir().mkdir(temporary));
    ::chown(QFile::encodeName(temporary).constData(), nobody, nobody);
    const SessionEnvironment session(QByteArray(), shared);
    test::LogCapture log;
    SingleInstance alone;
    EXPECT_EQ(alone.serverName(), QString());
    EXPECT_TRUE(alone.claim()) << "starts without a socket";
    EXPECT_EQ(log.lines.filter("Instance socket: not using the folder").size(), 2);
    EXPECT_EQ(log.lines.filter("Couldn't listen for later launches").size(), 1);
}

// In a folder of the user's own, a socket whose file or peer is another user's is not
// asked to reopen: this launch takes its place, and says why in one line.
TEST(SingleInstance, OnlyASocketOfTheUsersWithAPeerOfTheUsersIsAsked) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const struct {
        const char* name;
        uid_t owner, peer;
        const char* why;
    } cases[] = {
        {"the user's", 0, 0, nullptr},
        {"another user's file", nobody, 0, "it belongs to user 65534"},
        {"another user's peer", 0, nobody, "it is served by user 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("instance");
        const int listener = listenerAt(path, c.owner, c.peer);
        ASSERT_GE(listener, 0);
        test::LogCapture log;
        SingleInstance launch(path);
        const bool starts = launch.claim();
        const QByteArray heard = heardBy(listener);
        const QStringList said = log.lines.filter("Instance socket: not asking");
        if (!c.why) {
            EXPECT_FALSE(starts);
            EXPECT_EQ(heard, "reopen\n");
            EXPECT_TRUE(said.isEmpty());
        } else {
            EXPECT_TRUE(starts);
            EXPECT_EQ(heard, QByteArray());
            ASSERT_EQ(said.size(), 1) << log.lines.join('\n').toStdString();
            EXPECT_TRUE(said[0].contains(c.why)) << said[0].toStdString();
            EXPECT_FALSE(claimFromAnotherThread(path)) << "this launch took the socket's place";
        }
        ::close(listener);
    }
}

// Without a runtime folder, whatever takes the instance's old place in the shared
// temporary folder ("velmora-<uid>": another user's folder, a link, a folder of the
// user's own that others may enter), the first launch keeps a socket where no one else can
// make it first, and a later launch finds it and hands over. The place is left as found.
TEST(SingleInstance, ALaterLaunchFindsTheFirstWhateverTakesThePlaceInTheTemporaryFolder) {
    const QString name = QStringLiteral("velmora-instance");
    const struct {
        const char* layout;
        bool needsRoot;
    } cases[] = {
        {"another user's folder", true},
        {"a link to a folder of the user's", false},
        {"the user's folder at 0755", false},
        {"nothing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        if (c.needsRoot && ::geteuid() != 0) continue;
        QTemporaryDir dir;
        const QString shared = sharedFolder(dir);
        const QString place = shared + QStringLiteral("/velmora-%1").arg(::geteuid());
        const QString target = dir.filePath("target");
        QDir().mkpath(target);
        ::chmod(QFile::encodeName(target).constData(), 0755);
        const std::string_view layout = c.layout;
        if (layout == "another user's folder") {
            QDir().mkpath(place);
            ::chmod(QFile::encodeName(place).constData(), 0755);
            ::chown(QFile::encodeName(place).constData(), nobody, nobody);
        } else if (layout == "a link to a folder of the user's") {
            ASSERT_TRUE(QFile::link(target, place));
        } else if (layout == "the user's folder at 0755") {
            QDir().mkpath(place);
            ::chmod(QFile::encodeName(place).constData(), 0755);
        }
        const mode_t placeBefore = modeOf(place);
        const SessionEnvironment session(QByteArray(), shared);

        SingleInstance first;
        int reopens = 0;
        first.onReopen = [&] { ++reopens; };
        ASSERT_TRUE(first.claim());
        EXPECT_EQ(first.serverName(), dataFolder() + u'/' + name);
        EXPECT_TRUE(S_ISSOCK(modeOf(first.serverName())));
        EXPECT_EQ(modeOf(dataFolder()) & 07777, 0700u);
        EXPECT_FALSE(claimFromAnotherThread(name)) << "a later launch hands over";
        EXPECT_TRUE(test::waitUntil([&] { return reopens == 1; }, 5000));
        EXPECT_EQ(modeOf(place), placeBefore);
        EXPECT_EQ(modeOf(target) & 07777, 0755u);
    }
}

// Where the data folder's path is too long for a socket, the place in the temporary
// folder is used when it is the user's own: made the user's alone again if others may
// enter it, and said; a link there is neither followed nor changed.
TEST(SingleInstance, TheUsersOwnFolderInTheTemporaryFolderIsMadePrivateAgain) {
    const QString name = QStringLiteral("velmora-instance");
    QTemporaryDir dir;
    const QString shared = sharedFolder(dir);
    const QString place = shared + QStringLiteral("/velmora-%1").arg(::geteuid());
    const QString target = dir.filePath("target");
    QDir().mkpath(target);
    ::chmod(QFile::encodeName(target).constData(), 0755);
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(test::home() + u'/' + QString(90, u'd')));
    const SessionEnvironment session(QByteArray(), shared);
    {
        QDir().mkpath(place);
        ::chmod(QFile::encodeName(place).constData(), 0755);
        test::LogCapture log;
        SingleInstance first;
        ASSERT_TRUE(first.claim());
        EXPECT_EQ(first.serverName(), place + u'/' + name);
        EXPECT_EQ(modeOf(place) & 07777, 0700u);
        EXPECT_EQ(log.lines.filter("too long").size(), 1);
        EXPECT_EQ(log.lines.filter("made the folder").size(), 1);
        EXPECT_FALSE(claimFromAnotherThread(name)) << "a later launch hands over";
    }
    {
        ASSERT_TRUE(QDir(place).removeRecursively());
        ASSERT_TRUE(QFile::link(target, place));
        test::LogCapture log;
        SingleInstance first;
        EXPECT_EQ(first.serverName(), QString());
        EXPECT_EQ(modeOf(target) & 07777, 0755u);
        EXPECT_EQ(log.lines.filter("it is a symbolic link").size(), 1);
    }
    qputenv("XDG_DATA_HOME", dataHome);
}
