#include "core/SafeRemoval.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>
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

// One removal: whose folders may be entered, and the first thing that went wrong.
struct Removal {
    uid_t user = ::geteuid();
    std::optional<RemovalProblem> problem;

    void fail(RemovalProblem why) {
        if (!problem) problem = std::move(why);
    }
    std::expected<void, RemovalProblem> result() const {
        if (!problem) return {};
        return std::unexpected(*problem);
    }
};

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Why the folder at `name` in `at` could not be opened as a folder of ours, for `error`
// from an open with O_NOFOLLOW | O_DIRECTORY.
RemovalProblem refusal(int at, const char* name, const QString& path, int error) {
    struct stat info {};
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return {path, removalText("it is a symbolic link")};
        if (!S_ISDIR(info.st_mode)) return {path, removalText("it is not a folder")};
    }
    return failed(path, error);
}

// Opens `name` in `at` (AT_FDCWD: `name` is a whole path) for reading when it is a folder
// of this user's and not a link; -1 otherwise, with why in `removal`.
int openOwnFolder(int at, const char* name, const QString& path, Removal& removal) {
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        removal.fail(refusal(at, name, path, errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != removal.user) {
        removal.fail({path, removalText("it belongs to another user")});
        ::close(fd);
        return -1;
    }
    return fd;
}

void removeFolderAt(int parent, const char* name, const QString& path, Removal& removal);

// Removes everything in the open folder `folder` (at `path`).
void emptyOpenFolder(int folder, const QString& path, Removal& removal) {
    // The names first: removing while reading may skip entries.
    std::vector<QByteArray> names;
    {
        const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* directory = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!directory) {
            removal.fail(failed(path, errno));
            if (listing >= 0) ::close(listing);
            return;
        }
        errno = 0;
        while (const dirent* entry = ::readdir(directory)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(directory);
    }
    for (const QByteArray& name : names) {
        const QString child = path + u'/' + QFile::decodeName(name);
        struct stat info {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) removal.fail(failed(child, errno));
            continue;
        }
        if (S_ISDIR(info.st_mode))
            removeFolderAt(folder, name.constData(), child, removal);
        else if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
            removal.fail(failed(child, errno));
    }
}

// Removes the folder `name` in `parent` with everything in it, when it is ours.
void removeFolderAt(int parent, const char* name, const QString& path, Removal& removal) {
    {
        const Descriptor folder(openOwnFolder(parent, name, path, removal));
        if (folder.get() < 0) return;
        emptyOpenFolder(folder.get(), path, removal);
    }
    // Not empty after a refusal inside: that was reported already.
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT &&
        !((errno == ENOTEMPTY || errno == EEXIST) && removal.problem))
        removal.fail(failed(path, errno));
}

} // namespace

QString RemovalProblem::text() const {
    return removalText("Couldn't remove “%1”: %2").arg(path, reason);
}

std::expected<void, RemovalProblem> removeTree(const QString& path) {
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
    Removal removal;
    if (S_ISDIR(info.st_mode))
        removeFolderAt(parent.get(), encoded.constData(), clean, removal);
    else if (::unlinkat(parent.get(), encoded.constData(), 0) != 0 && errno != ENOENT)
        removal.fail(failed(clean, errno));
    return removal.result();
}

std::expected<void, RemovalProblem> emptyFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    const QByteArray encoded = QFile::encodeName(clean);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 && errno == ENOENT) return {};
    Removal removal;
    const Descriptor open(openOwnFolder(AT_FDCWD, encoded.constData(), clean, removal));
    if (open.get() >= 0) emptyOpenFolder(open.get(), clean, removal);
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
