#include "agents/TranscriptWatcher.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace velmora {

namespace {

constexpr double debounceDelay = 0.25;
constexpr double reopenDelay = 0.5;

// Writes and extensions; attribute changes only to notice an unlinked file.
constexpr quint32 watchedEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// The file left its path, or the watch ended with it.
constexpr quint32 goneEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT;

} // namespace

// The one inotify instance of the process, alive while some watcher is open. Paths of
// the same file get the same watch, which stays until its last watcher leaves. Main
// thread only.
class TranscriptWatcher::Inotify final : public std::enable_shared_from_this<Inotify> {
public:
    static std::shared_ptr<Inotify> shared() {
        if (auto existing = current().lock()) return existing;
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) return nullptr;
        auto created = std::make_shared<Inotify>(fd);
        current() = created;
        return created;
    }

    explicit Inotify(int fd)
        : m_fd(fd)
        , m_source(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
        QObject::connect(m_source.get(), &QSocketNotifier::activated, [this] { dispatch(); });
    }
    Inotify(const Inotify&) = delete;
    Inotify& operator=(const Inotify&) = delete;

    // The last watcher may leave while the notifier delivers its signal.
    ~Inotify() {
        m_source->setEnabled(false);
        QObject::disconnect(m_source.get(), nullptr, nullptr, nullptr);
        m_source.release()->deleteLater();
        ::close(m_fd);
    }

    // The watch of the file at `path` for `watcher`; -1 when it cannot be watched.
    int add(const QByteArray& path, TranscriptWatcher* watcher) {
        const int watch = inotify_add_watch(m_fd, path.constData(), watchedEvents);
        if (watch >= 0) m_watchers[watch].push_back(watcher);
        return watch;
    }

    void remove(int watch, TranscriptWatcher* watcher) {
        auto found = m_watchers.find(watch);
        if (found == m_watchers.end()) return;
        std::erase(found->second, watcher);
        if (!found->second.empty()) return;
        m_watchers.erase(found);
        // Fails harmlessly when the kernel already ended the watch with its file.
        inotify_rm_watch(m_fd, watch);
    }

private:
    static std::weak_ptr<Inotify>& current() {
        static std::weak_ptr<Inotify> instance;
        return instance;
    }

    // Reads every queued event and hands each watcher the flags of its watch together.
    void dispatch() {
        const auto keep = shared_from_this();
        std::map<int, quint32> masks;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count <= 0) {
                if (count < 0 && errno == EINTR) continue;
                break;
            }
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                masks[event->wd] |= event->mask;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        for (const auto& [watch, mask] : masks) {
            auto found = m_watchers.find(watch);
            if (found == m_watchers.end()) continue;
            const std::vector<TranscriptWatcher*> watchers = found->second;
            for (TranscriptWatcher* watcher : watchers)
                if (isWatching(watch, watcher)) watcher->handleEvents(mask);
        }
    }

    // A watcher handed events may close, and so leave its watch, before the next one.
    bool isWatching(int watch, TranscriptWatcher* watcher) const {
        const auto found = m_watchers.find(watch);
        return found != m_watchers.end() &&
               std::ranges::find(found->second, watcher) != found->second.end();
    }

    const int m_fd;
    std::unique_ptr<QSocketNotifier> m_source;
    std::map<int, std::vector<TranscriptWatcher*>> m_watchers;
};

TranscriptWatcher::TranscriptWatcher(QString path, Scheduler& scheduler,
                                     std::function<void()> onChange)
    : onChange(std::move(onChange))
    , m_path(std::move(path))
    , m_scheduler(scheduler) {
    open();
}

TranscriptWatcher::~TranscriptWatcher() {
    close();
}

void TranscriptWatcher::open() {
    if (m_inotify) return;
    auto inotify = Inotify::shared();
    if (!inotify) return;
    const QByteArray native = QFile::encodeName(m_path);
    const int watch = inotify->add(native, this);
    if (watch < 0) return;
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        inotify->remove(watch, this);
        return;
    }
    m_inotify = std::move(inotify);
    m_watch = watch;
    m_device = info.st_dev;
    m_inode = info.st_ino;
}

void TranscriptWatcher::handleEvents(quint32 mask) {
    const bool gone = (mask & goneEvents) || ((mask & IN_ATTRIB) && !stillSameFile());
    if (!(mask & IN_MODIFY) && !gone) return;
    m_pending = m_scheduler.after(seconds(debounceDelay), [this] {
        if (onChange) onChange();
    });
    if (!gone) return;
    close();
    m_reopen = m_scheduler.after(seconds(reopenDelay), [this] { open(); });
}

// An unlinked file that someone still holds open reports only an attribute change.
bool TranscriptWatcher::stillSameFile() const {
    struct stat info {};
    return ::stat(QFile::encodeName(m_path).constData(), &info) == 0 && info.st_dev == m_device &&
           info.st_ino == m_inode;
}

void TranscriptWatcher::close() {
    if (!m_inotify) return;
    m_inotify->remove(m_watch, this);
    m_inotify.reset();
    m_watch = -1;
}

} // namespace velmora
