// Removing folders with everything in them: links are removed as links, another user's
// folders are not entered, and what they hold survives.
#include "core/SafeRemoval.h"
#include "support/FilesystemUser.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stop_token>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

void placeFile(const QString& path, const QByteArray& contents = "kept") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

bool lstatExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Gives `path` to another user, with a mode anyone may write in, as a shared folder has.
void giveToAnotherUser(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    ASSERT_EQ(::chown(encoded.constData(), test::FilesystemUser::nobody,
                      test::FilesystemUser::nobody),
              0);
    ASSERT_EQ(::chmod(encoded.constData(), 0777), 0);
}

class SafeRemoval : public testing::Test {
protected:
    QString root = test::home() + "/removal";
    // The user's own files elsewhere, which links lead to.
    QString documents = test::home() + "/Documents";

    SafeRemoval() {
        placeFile(documents + "/thesis.tex");
        placeFile(documents + "/notes/today.txt");
    }
    void expectDocumentsKept() {
        EXPECT_TRUE(QFileInfo::exists(documents + "/thesis.tex"));
        EXPECT_TRUE(QFileInfo::exists(documents + "/notes/today.txt"));
    }
};

} // namespace

// Inside a folder of ours everything goes; links in it, to a folder or a file, go as
// links and what they lead to stays.
TEST_F(SafeRemoval, RemovesAFolderWithEverythingInItButNotWhatLinksLeadTo) {
    placeFile(root + "/a/b/c/deep.txt");
    placeFile(root + "/.hidden");
    ASSERT_TRUE(QFile::link(documents, root + "/a/to-documents"));
    ASSERT_TRUE(QFile::link(documents + "/thesis.tex", root + "/a/b/to-thesis"));
    ASSERT_TRUE(QFile::link(root + "/nowhere", root + "/dangling"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/a/fifo").constData(), 0600), 0);

    EXPECT_TRUE(removeTree(root));
    EXPECT_FALSE(lstatExists(root));
    expectDocumentsKept();
    EXPECT_TRUE(removeTree(root)) << "nothing there is no failure";
    EXPECT_TRUE(removeTree(test::home() + "/no/such/parent/folder"));
}

// A link standing where the folder was meant to be is removed itself: the folder it leads
// to keeps everything.
TEST_F(SafeRemoval, ALinkInPlaceOfTheFolderIsRemovedAsALink) {
    for (const QString& name : {QString("removal"), QString("removal/")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::link(documents, root));
        EXPECT_TRUE(removeTree(test::home() + "/" + name));
        EXPECT_FALSE(lstatExists(root));
        expectDocumentsKept();
    }
}

// Another user's folder is not entered, wherever it stands: what it holds survives, the
// rest goes, and the refusal names it.
TEST_F(SafeRemoval, AnotherUsersFolderIsNotEntered) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    placeFile(root + "/mine.txt");
    placeFile(root + "/shared/theirs.txt");
    placeFile(root + "/shared/sub/deeper.txt");
    giveToAnotherUser(root + "/shared");
    giveToAnotherUser(root + "/shared/theirs.txt");

    const auto removed = removeTree(root);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().path, root + "/shared");
    EXPECT_EQ(removed.error().reason, "it belongs to another user");
    EXPECT_EQ(removed.error().text(),
              "Couldn't remove “" + root + "/shared”: it belongs to another user");
    EXPECT_FALSE(lstatExists(root + "/mine.txt"));
    EXPECT_TRUE(QFileInfo::exists(root + "/shared/theirs.txt"));
    EXPECT_TRUE(QFileInfo::exists(root + "/shared/sub/deeper.txt"));

    const auto top = removeTree(root + "/shared");
    ASSERT_FALSE(top);
    EXPECT_EQ(top.error().path, root + "/shared");
    EXPECT_TRUE(QFileInfo::exists(root + "/shared/theirs.txt"));
}

// Emptying keeps the folder; a link in its place, a file, or another user's folder is
// refused and left exactly as it is.
TEST_F(SafeRemoval, EmptyingAFolderRefusesWhatIsNotTheUsersOwnFolder) {
    placeFile(root + "/ours/left/over.txt");
    ASSERT_TRUE(QFile::link(documents, root + "/ours/to-documents"));
    EXPECT_TRUE(emptyFolder(root + "/ours"));
    EXPECT_TRUE(QFileInfo(root + "/ours").isDir());
    EXPECT_TRUE(QDir(root + "/ours").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    expectDocumentsKept();
    EXPECT_TRUE(emptyFolder(root + "/absent"));

    ASSERT_TRUE(QFile::link(documents, root + "/link"));
    const auto throughLink = emptyFolder(root + "/link");
    ASSERT_FALSE(throughLink);
    EXPECT_EQ(throughLink.error().reason, "it is a symbolic link");
    EXPECT_TRUE(QFileInfo(root + "/link").isSymLink());
    expectDocumentsKept();

    placeFile(root + "/file");
    const auto file = emptyFolder(root + "/file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().reason, "it is not a folder");
    EXPECT_TRUE(QFileInfo::exists(root + "/file"));

    if (::geteuid() != 0) return;
    placeFile(root + "/theirs/file.txt");
    giveToAnotherUser(root + "/theirs");
    const auto theirs = emptyFolder(root + "/theirs");
    ASSERT_FALSE(theirs);
    EXPECT_EQ(theirs.error().reason, "it belongs to another user");
    EXPECT_TRUE(QFileInfo::exists(root + "/theirs/file.txt"));
}

TEST_F(SafeRemoval, ATemporaryFolderIsPrivateAndGoesWithEverythingInIt) {
    QDir().mkpath(root);
    QString path;
    {
        const TemporaryFolder folder(root + "/work-XXXXXX");
        ASSERT_TRUE(folder.isValid());
        path = folder.path();
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        placeFile(folder.filePath("copy/inner.txt"));
        ASSERT_TRUE(QFile::link(documents, folder.filePath("to-documents")));
    }
    EXPECT_FALSE(lstatExists(path));
    expectDocumentsKept();
    EXPECT_FALSE(TemporaryFolder(root + "/missing/work-XXXXXX").isValid());
}

namespace {

// Makes `depth` nested folders `level` under `top`, each made from the one above's
// descriptor (the whole path may be far longer than a path may be); the last one gets
// `leaf` and is returned open (the caller closes it).
constexpr const char* level = "level-0010";

int makeDeepTree(const QString& top, int depth, const char* leaf = "leaf.txt") {
    QDir().mkpath(top);
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ::mkdirat(fd, level, 0700);
        const int next = ::openat(fd, level, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) ::close(::openat(fd, leaf, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    return fd;
}

// Lowers the limit of open files to a few more than are open now, while it lives.
class FewDescriptors {
public:
    explicit FewDescriptors(int spare = 16) {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int probe = ::dup(0);
        rlimit low = m_saved;
        low.rlim_cur = rlim_t(probe + spare);
        ::close(probe);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

} // namespace

// A tree far deeper than the limit of open files allows folders to be held, with a path
// longer than a path may be, goes in full; a refusal at its bottom still names the whole
// path; a stop leaves the rest.
TEST_F(SafeRemoval, ATreeDeeperThanTheDescriptorLimitGoes) {
    constexpr int depth = 500;
    ::close(makeDeepTree(root + "/deep", depth));
    {
        const FewDescriptors few;
        EXPECT_TRUE(removeTree(root + "/deep"));
    }
    EXPECT_FALSE(lstatExists(root + "/deep"));

    const int bottom = makeDeepTree(root + "/emptied", depth);
    ASSERT_GE(bottom, 0);
    ASSERT_EQ(::symlinkat(QFile::encodeName(documents).constData(), bottom, "to-documents"), 0);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::mkdirat(bottom, "theirs", 0777), 0);
        ASSERT_EQ(::fchownat(bottom, "theirs", test::FilesystemUser::nobody,
                             test::FilesystemUser::nobody, AT_SYMLINK_NOFOLLOW),
                  0);
        ::close(::openat(bottom, "theirs/kept.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    {
        const FewDescriptors few;
        const auto emptied = emptyFolder(root + "/emptied");
        if (asRoot) {
            ASSERT_FALSE(emptied);
            QString path = root + "/emptied";
            for (int i = 0; i < depth; ++i)
                path += QString("/") + level;
            EXPECT_EQ(emptied.error().path, path + "/theirs");
            EXPECT_EQ(emptied.error().reason, "it belongs to another user");
        } else {
            EXPECT_TRUE(emptied);
        }
    }
    expectDocumentsKept();
    EXPECT_TRUE(QFileInfo(root + "/emptied").isDir());
    EXPECT_EQ(QDir(root + "/emptied").isEmpty(), !asRoot)
        << "the levels above another user's folder stay, the rest goes";
    if (asRoot) {
        EXPECT_EQ(::faccessat(bottom, "theirs/kept.txt", F_OK, 0), 0);
        // The test's home goes by path, which this tree is too deep for.
        ::fchownat(bottom, "theirs", 0, 0, AT_SYMLINK_NOFOLLOW);
        ::close(bottom);
        EXPECT_TRUE(removeTree(root + "/emptied"));
    } else {
        ::close(bottom);
    }

    std::stop_source stop;
    stop.request_stop();
    placeFile(root + "/stopped/a/file");
    const auto stopped = removeTree(root + "/stopped", stop.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().reason, "it was stopped");
    EXPECT_TRUE(QFileInfo::exists(root + "/stopped/a/file"));
}
