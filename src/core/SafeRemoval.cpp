#include "core/SafeRemoval.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

QString removalText(const char* source) {
    return QCoreApplication::translate("SafeRemoval", source);
}

RemovalProblem failed(const QString& path, int error) {
    return {path, QString::fromLocal8Bit(std::strerror(error))};
}

// One removal: whose folders may be entered, when to give up, and the first thing that
// went wrong.
struct Removal {
    Removal() = default;
    explicit Removal(std::stop_token stop)
        : stop(std::move(stop)) {}

    uid_t user = ::geteuid();
    std::stop_token stop;
    std::optional<RemovalProblem> problem;

    // `path` is made only for the first problem: most removals have none, and a path
    // made for each entry of a deep tree would cost its whole depth every time.
    template <typename Path>
    void fail(Path&& path, QString reason) {
        if (!problem) problem = RemovalProblem{std::forward<Path>(path)(), std::move(reason)};
    }
    template <typename Path>
    void fail(Path&& path, int error) {
        if (!problem) problem = failed(std::forward<Path>(path)(), error);
    }
    std::expected<void, RemovalProblem> result() const {
        if (!problem) return {};
        return std::unexpected(*problem);
    }
};

class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Which folder an open descriptor is, to tell it again after going up.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return Identity{info.st_dev, info.st_ino};
}

// Why the folder at `name` in `at` could not be opened as a folder of ours, for `error`
// from an open with O_NOFOLLOW | O_DIRECTORY.
QString refusal(int at, const char* name, int error) {
    struct stat info {};
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return removalText("it is a symbolic link");
        if (!S_ISDIR(info.st_mode)) return removalText("it is not a folder");
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens `name` in `at` (AT_FDCWD: `name` is a whole path) for reading when it is a folder
// of this user's and not a link; -1 otherwise, with why in `removal`. `identity` is the
// folder's.
template <typename Path>
int openOwnFolder(int at, const char* name, Path&& path, Removal& removal, Identity& identity) {
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        removal.fail(path, refusal(at, name, error));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != removal.user) {
        removal.fail(path, removalText("it belongs to another user"));
        ::close(fd);
        return -1;
    }
    identity = {info.st_dev, info.st_ino};
    return fd;
}

// The names in the open folder `fd`, without "." and ".."; none when it cannot be read.
// Read in full first: removing while reading may skip entries.
std::optional<std::vector<std::string>> namesIn(int fd) {
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!directory) {
        const int error = errno;
        if (listing >= 0) ::close(listing);
        errno = error;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    return names;
}

// Removes the empty folder `name` in `at`. Not empty after a refusal inside: that was
// reported already.
template <typename Path>
void removeEmptied(int at, const char* name, Path&& path, Removal& removal) {
    if (::unlinkat(at, name, AT_REMOVEDIR) != 0 && errno != ENOENT &&
        !((errno == ENOTEMPTY || errno == EEXIST) && removal.problem))
        removal.fail(path, errno);
}

// Empties an open folder depth first, without recursion and with one folder open at a
// time besides the top, however deep the tree: going back up opens ".." of the folder
// just emptied and checks that it is the folder that was entered (a folder moved away
// meanwhile is found again from the top by its names, or left). Each level keeps its
// name, its identity and the names it still has to remove, so the cost follows the
// number of entries, and paths are made only for a problem.
class Emptying {
public:
    Emptying(int top, const QString& topPath, Removal& removal)
        : m_top(top)
        , m_topPath(topPath)
        , m_removal(removal) {}

    void run() {
        std::optional<std::vector<std::string>> names = namesIn(m_top);
        if (!names) {
            m_removal.fail([&] { return m_topPath; }, errno);
            return;
        }
        run(std::move(*names));
    }
    // Removes only `names` from the top.
    void run(std::vector<std::string> names) {
        m_levels.push_back({{}, identityOf(m_top).value_or(Identity{}), std::move(names)});
        Descriptor held; // the current folder when it is not the top
        int current = m_top;
        while (!m_levels.empty()) {
            if (m_removal.stop.stop_requested()) {
                m_removal.fail([&] { return folderPath(); }, removalText("it was stopped"));
                return;
            }
            Level& level = m_levels.back();
            if (!level.pending.empty()) {
                const std::string name = std::move(level.pending.back());
                level.pending.pop_back();
                const int child = handle(current, name);
                if (child >= 0) {
                    held.reset(child);
                    current = child;
                }
                continue;
            }
            if (m_levels.size() == 1) return;
            const std::string emptied = std::move(m_levels.back().name);
            m_levels.pop_back();
            const int parent = m_levels.size() == 1 ? m_top : parentOf(current);
            if (parent < 0) {
                m_removal.fail([&] { return folderPath(); },
                               removalText("it was moved while it was being removed"));
                return;
            }
            held.reset(parent == m_top ? -1 : parent);
            current = parent;
            removeEmptied(current, emptied.c_str(), [&] { return pathOf(emptied); }, m_removal);
        }
    }

private:
    struct Level {
        std::string name; // in the folder above; empty for the top
        Identity identity;
        std::vector<std::string> pending;
    };

    // Removes `name` in `folder` when it is no folder; opens it and adds its level when
    // it is a folder of ours (its descriptor comes back), else leaves it.
    int handle(int folder, const std::string& name) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) m_removal.fail([&] { return pathOf(name); }, errno);
            return -1;
        }
        if (!S_ISDIR(info.st_mode)) {
            if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
                m_removal.fail([&] { return pathOf(name); }, errno);
            return -1;
        }
        Identity identity;
        const int child =
            openOwnFolder(folder, name.c_str(), [&] { return pathOf(name); }, m_removal, identity);
        if (child < 0) return -1;
        std::optional<std::vector<std::string>> names = namesIn(child);
        if (!names) {
            m_removal.fail([&] { return pathOf(name); }, errno);
            ::close(child);
            removeEmptied(folder, name.c_str(), [&] { return pathOf(name); }, m_removal);
            return -1;
        }
        m_levels.push_back({name, identity, std::move(*names)});
        return child;
    }

    // The folder of the level now last, opened from the one below it (`child`), or found
    // again from the top; -1 when it is not where it was.
    int parentOf(int child) const {
        const int parent = ::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0 && identityOf(parent) == m_levels.back().identity) return parent;
        if (parent >= 0) ::close(parent);
        int fd = m_top;
        for (std::size_t i = 1; i < m_levels.size(); ++i) {
            const int next = ::openat(fd, m_levels[i].name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd != m_top) ::close(fd);
            if (next < 0) return -1;
            fd = next;
            if (identityOf(fd) != m_levels[i].identity) {
                ::close(fd);
                return -1;
            }
        }
        return fd;
    }

    // The path of the folder of the last level.
    QString folderPath() const {
        QString path = m_topPath;
        for (std::size_t i = 1; i < m_levels.size(); ++i)
            path += u'/' + QFile::decodeName(QByteArray::fromStdString(m_levels[i].name));
        return path;
    }
    QString pathOf(const std::string& name) const {
        return folderPath() + u'/' + QFile::decodeName(QByteArray::fromStdString(name));
    }

    int m_top;
    const QString& m_topPath;
    Removal& m_removal;
    std::vector<Level> m_levels;
};

// Removes the folder `name` in `parent` with everything in it, when it is ours.
void removeFolderAt(int parent, const char* name, const QString& path, Removal& removal) {
    const auto pathOf = [&] { return path; };
    {
        Identity identity;
        const Descriptor folder(openOwnFolder(parent, name, pathOf, removal, identity));
        if (folder.get() < 0) return;
        Emptying(folder.get(), path, removal).run();
    }
    removeEmptied(parent, name, pathOf, removal);
}

} // namespace

QString RemovalProblem::text() const {
    return removalText("Couldn't remove “%1”: %2").arg(path, reason);
}

std::expected<void, RemovalProblem> removeTree(const QString& path, std::stop_token stop) {
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    const QString name = clean.mid(slash + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::unexpected(failed(path, EINVAL));
    const QString parentPath = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/")
                                                                              : clean.left(slash);
    // The path up to the last part is followed as it is laid out; the last part is not.
    const Descriptor parent(::open(QFile::encodeName(parentPath).constData(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(failed(clean, errno));
    }
    const QByteArray encoded = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(parent.get(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(failed(clean, errno));
    }
    Removal removal(std::move(stop));
    if (S_ISDIR(info.st_mode))
        removeFolderAt(parent.get(), encoded.constData(), clean, removal);
    else if (::unlinkat(parent.get(), encoded.constData(), 0) != 0 && errno != ENOENT)
        removal.fail([&] { return clean; }, errno);
    return removal.result();
}

std::expected<void, RemovalProblem> emptyFolder(const QString& folder, std::stop_token stop) {
    const QString clean = QDir::cleanPath(folder);
    const QByteArray encoded = QFile::encodeName(clean);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 && errno == ENOENT) return {};
    Removal removal(std::move(stop));
    Identity identity;
    const Descriptor open(
        openOwnFolder(AT_FDCWD, encoded.constData(), [&] { return clean; }, removal, identity));
    if (open.get() >= 0) Emptying(open.get(), clean, removal).run();
    return removal.result();
}

std::expected<FolderContents, RemovalProblem> FolderContents::of(const QString& folder) {
    FolderContents contents;
    contents.m_path = QDir::cleanPath(folder);
    const QByteArray encoded = QFile::encodeName(contents.m_path);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 && errno == ENOENT) return contents;
    Removal removal;
    Identity identity;
    contents.m_fd = openOwnFolder(AT_FDCWD, encoded.constData(),
                                  [&] { return contents.m_path; }, removal, identity);
    if (contents.m_fd < 0) return std::unexpected(*removal.problem);
    std::optional<std::vector<std::string>> names = namesIn(contents.m_fd);
    if (!names) return std::unexpected(failed(contents.m_path, errno));
    contents.m_names = std::move(*names);
    return contents;
}

FolderContents::FolderContents(FolderContents&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_names(std::move(other.m_names)) {}

FolderContents& FolderContents::operator=(FolderContents&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_names = std::move(other.m_names);
    }
    return *this;
}

FolderContents::~FolderContents() {
    if (m_fd >= 0) ::close(m_fd);
}

std::expected<void, RemovalProblem> FolderContents::remove(std::stop_token stop) {
    Removal removal(std::move(stop));
    if (m_fd >= 0) Emptying(m_fd, m_path, removal).run(std::exchange(m_names, {}));
    return removal.result();
}

TemporaryFolder::TemporaryFolder(const QString& pattern) {
    QByteArray name = QFile::encodeName(pattern);
    if (::mkdtemp(name.data())) m_path = QFile::decodeName(name);
}

TemporaryFolder::~TemporaryFolder() {
    remove();
}

std::expected<void, RemovalProblem> TemporaryFolder::remove() {
    if (m_path.isEmpty()) return {};
    auto removed = removeTree(m_path);
    m_path.clear();
    return removed;
}

} // namespace velmora
