#include "agents/TranscriptWatcher.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

namespace {

constexpr double debounceDelay = 0.25;
constexpr double reopenDelay = 0.5;

// Writes and extensions; attribute changes only to notice an unlinked file.
constexpr quint32 watchedEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// The file left its path, or the watch ended with it.
constexpr quint32 goneEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT;

} // namespace

TranscriptWatcher::TranscriptWatcher(QString path, Scheduler& scheduler,
                                     std::function<void()> onChange)
    : onChange(std::move(onChange))
    , m_path(std::move(path))
    , m_scheduler(scheduler) {
    open();
}

TranscriptWatcher::~TranscriptWatcher() {
    if (!m_source) return;
    m_source.reset();
    ::close(m_fd);
}

void TranscriptWatcher::open() {
    if (m_source) return;
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (inotify_add_watch(fd, native.constData(), watchedEvents) < 0 ||
        ::stat(native.constData(), &info) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_source = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_source.get(), &QSocketNotifier::activated, [this] { handleEvents(); });
}

void TranscriptWatcher::handleEvents() {
    const quint32 mask = drainEvents();
    const bool gone = (mask & goneEvents) || ((mask & IN_ATTRIB) && !stillSameFile());
    if (!(mask & IN_MODIFY) && !gone) return;
    m_pending = m_scheduler.after(seconds(debounceDelay), [this] {
        if (onChange) onChange();
    });
    if (!gone) return;
    close();
    m_reopen = m_scheduler.after(seconds(reopenDelay), [this] { open(); });
}

// Reads every queued event and returns their flags together.
quint32 TranscriptWatcher::drainEvents() {
    alignas(inotify_event) char buffer[4096];
    quint32 mask = 0;
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count <= 0) {
            if (count < 0 && errno == EINTR) continue;
            return mask;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            mask |= event->mask;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

// An unlinked file that someone still holds open reports only an attribute change.
bool TranscriptWatcher::stillSameFile() const {
    struct stat info {};
    return ::stat(QFile::encodeName(m_path).constData(), &info) == 0 && info.st_dev == m_device &&
           info.st_ino == m_inode;
}

void TranscriptWatcher::close() {
    if (!m_source) return;
    m_source->setEnabled(false);
    QObject::disconnect(m_source.get(), nullptr, nullptr, nullptr);
    m_source.release()->deleteLater(); // may be closing from inside its own signal
    ::close(m_fd);
    m_fd = -1;
}

} // namespace velmora
