// The hook round trip of a running app against a bare epoll server, with one client for
// both in the same run: for each kind of message (62 bytes, 8 KB and 64 KB prompts, a
// Stop), blocks of round trips (connect, send, read to the end, close) go in turn to the
// app's socket and to a bare server on a thread of this program that reads the message
// and closes, as the app answers these hooks (with nothing). Prints the median of each,
// their ratio, and the CPU the app's threads ran per message (from its schedstat), when
// its process id is given.
//
//   velmora_hook_round_trip <app socket> [app pid] [round trips per kind]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A prompt of prose, JSON-escaped, so that the message is exactly `size` bytes.
std::string promptMessage(std::size_t size) {
    static const char* const words[] = {"the",   "parser", "fails",  "when", "a",    "line",
                                        "holds", "only",   "spaces", "and",  "tabs", "again"};
    const std::string head = "claude\n{\"hook_event_name\": \"UserPromptSubmit\", \"session_id\": "
                             "\"bench\", \"cwd\": \"/home/a/src/app\", \"prompt\": \"";
    const std::string end = "\"}\n";
    std::string text;
    std::size_t column = 0;
    for (std::size_t i = 0; head.size() + text.size() + end.size() < size; ++i) {
        text += words[(i * 7) % std::size(words)];
        column += 6;
        if (column > 70) {
            text += "\\n";
            column = 0;
        } else {
            text += ' ';
        }
    }
    text.resize(size - head.size() - end.size(), ' ');
    if (!text.empty() && text.back() == '\\') text.back() = 'x';
    // An escape cut in half would be bad JSON.
    if (text.size() >= 2 && text[text.size() - 2] == '\\') text[text.size() - 2] = 'x';
    return head + text + end;
}

// A message of an event padded with spaces to `size` bytes (the line break after the
// object is optional).
std::string padded(const std::string& object, std::size_t size) {
    std::string message = "claude\n" + object;
    if (message.size() < size) message.insert(message.size() - 1, size - message.size(), ' ');
    return message;
}

struct Kind {
    const char* name;
    std::string message;
};

std::vector<Kind> kinds() {
    return {
        {"62 B", padded(R"({"hook_event_name":"UserPromptSubmit","session_id":"b"})", 62)},
        {"8 KB", promptMessage(8 << 10)},
        {"64 KB", promptMessage(64 << 10)},
        {"Stop", padded(R"({"hook_event_name": "Stop", "session_id": "bench", "cwd": "/home/a/src/app", "last_assistant_message": "Done: the tests pass."})",
                        160)},
    };
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    return address;
}

// One round trip in seconds, or a negative number when the connection failed.
double roundTrip(const std::string& path, const std::string& message) {
    const sockaddr_un address = addressOf(path);
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    for (std::size_t done = 0; done < message.size();) {
        const ssize_t n = ::send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The least a server can do: epoll on its own thread, read until the message ends with
// its object's closing brace (and maybe a line break), close.
class BareServer {
public:
    explicit BareServer(std::string path)
        : m_path(std::move(path)) {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_un a = addressOf(m_path);
        ::unlink(m_path.c_str());
        if (::bind(m_listen, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 64) != 0) {
            std::perror("bare server");
            std::exit(1);
        }
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        add(m_listen);
        add(m_stop);
        m_thread = std::thread([this] { run(); });
    }
    ~BareServer() {
        const unsigned long long one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_epoll);
        ::close(m_stop);
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }

private:
    void add(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }

    void run() {
        std::vector<char> buffer(256 << 10);
        std::map<int, std::string> tails; // the last bytes of each connection
        epoll_event events[16];
        for (;;) {
            const int n = ::epoll_wait(m_epoll, events, 16, -1);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_stop) return;
                if (fd == m_listen) {
                    for (int c; (c = ::accept4(m_listen, nullptr, nullptr,
                                               SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                        tails[c].clear();
                        add(c);
                    }
                    continue;
                }
                bool ended = false;
                std::string& tail = tails[fd];
                for (;;) {
                    const ssize_t r = ::recv(fd, buffer.data(), buffer.size(), 0);
                    if (r > 0) {
                        tail.append(buffer.data() + std::max<ssize_t>(0, r - 2),
                                    buffer.data() + r);
                        if (tail.size() > 2) tail.erase(0, tail.size() - 2);
                        continue;
                    }
                    ended = r == 0 || (errno != EAGAIN && errno != EINTR);
                    break;
                }
                if (ended || tail.ends_with('}') || tail == "}\n") {
                    tails.erase(fd);
                    ::close(fd); // also leaves the epoll set
                }
            }
        }
    }

    std::string m_path;
    int m_listen = -1;
    int m_stop = -1;
    int m_epoll = -1;
    std::thread m_thread;
};

// Nanoseconds that the threads of process `pid` have run.
double cpuNanoseconds(int pid) {
    if (pid <= 0) return 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* tasks = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream stat(folder + "/" + entry->d_name + "/schedstat");
            double ran = 0;
            if (stat >> ran) total += ran;
        }
        ::closedir(tasks);
    }
    return total;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <app socket> [app pid] [round trips per kind]\n", argv[0]);
        return 2;
    }
    const std::string app = argv[1];
    const int pid = argc > 2 ? std::atoi(argv[2]) : 0;
    const int rounds = argc > 3 ? std::max(10, std::atoi(argv[3])) : 400;
    char folder[] = "/tmp/velmora-bare-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string barePath = std::string(folder) + "/bare.sock";
    int failures = 0;
    {
        BareServer bare(barePath);
        std::printf("%-6s %12s %12s %7s %16s\n", "hook", "bare (us)", "app (us)", "ratio",
                    "app CPU/msg (us)");
        for (const Kind& kind : kinds()) {
            std::vector<double> bareTimes, appTimes;
            double appCpu = 0;
            // Warm both up, then take blocks in turn, so that both see the same machine.
            for (int i = 0; i < 20; ++i) {
                roundTrip(barePath, kind.message);
                roundTrip(app, kind.message);
            }
            const int block = 20;
            for (int done = 0; done < rounds; done += block) {
                for (int i = 0; i < block; ++i)
                    bareTimes.push_back(roundTrip(barePath, kind.message));
                const double before = cpuNanoseconds(pid);
                for (int i = 0; i < block; ++i)
                    appTimes.push_back(roundTrip(app, kind.message));
                // Work the app puts off to its next frame counts too.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                appCpu += cpuNanoseconds(pid) - before;
            }
            for (const auto* times : {&bareTimes, &appTimes})
                failures += int(std::count_if(times->begin(), times->end(),
                                              [](double t) { return t < 0; }));
            const double b = median(bareTimes) * 1e6;
            const double a = median(appTimes) * 1e6;
            std::printf("%-6s %12.1f %12.1f %6.2fx", kind.name, b, a, a / b);
            if (pid > 0)
                std::printf(" %16.1f", appCpu / 1e3 / double(appTimes.size()));
            std::printf("\n");
        }
    }
    ::rmdir(folder);
    if (failures) std::fprintf(stderr, "%d round trips could not connect\n", failures);
    return failures ? 1 : 0;
}
