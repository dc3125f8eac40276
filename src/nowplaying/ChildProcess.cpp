/*
 * Starts children with posix_spawn and turns the way they ended into one number. spawn() gathers
 * signal settings, process group and stream redirections in a SpawnSetup, which the system applies
 * in the child before the program runs. The pid it returns has to be waited for, by the caller or
 * through reapInBackground(), or the ended child stays a zombie. When makePipe() or spawn() fails,
 * the system's error text is returned.
 */
#include "nowplaying/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora {

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// posix_spawn's attributes and file actions, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

void configureSignals(posix_spawnattr_t& attributes) {
    sigset_t empty;
    sigemptyset(&empty);
    // The signal mask survives exec, so a signal blocked in the spawning thread would otherwise
    // stay blocked in the child.
    posix_spawnattr_setsigmask(&attributes, &empty);
    // The app may ignore or handle these; the child starts with the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The attributes set above take effect only with their flags given here. Process group 0 means
    // that the child's own pid becomes its group id.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
}

// The copy made by dup2 is not close-on-exec, so a pipe end from makePipe() survives in the child
// only as `target`.
void connectStream(posix_spawn_file_actions_t& actions, int fd, int target, int nullMode) {
    if (fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd, target);
    else
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", nullMode, 0);
}

} // namespace

std::expected<ChildProcess::Pipe, QString> ChildProcess::makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(systemError(errno));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::expected<pid_t, QString> ChildProcess::spawn(const Options& options) {
    SpawnSetup setup;
    configureSignals(setup.attributes);
    if (options.standardInput >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, options.standardInput, STDIN_FILENO);
    connectStream(setup.actions, options.standardOutput, STDOUT_FILENO, O_WRONLY);
    connectStream(setup.actions, -1, STDERR_FILENO, O_WRONLY);

    const QByteArray path = options.executable.toLocal8Bit();
    // argv will point into these arrays, so they are all stored before the first pointer is taken
    // and must stay unchanged until posix_spawn returns. The path comes first, as the child's
    // argv[0].
    std::vector<QByteArray> storage{path};
    for (const QString& argument : options.arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes,
                                  argv.data(), environ);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (error != 0) return std::unexpected(systemError(error));
    return pid;
}

void ChildProcess::reapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Exit code 3 gives 3 and an end by SIGTERM gives 15, so a caller cannot tell the latter from exit
// code 15.
int ChildProcess::terminationStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return waitStatus;
}

} // namespace velmora
