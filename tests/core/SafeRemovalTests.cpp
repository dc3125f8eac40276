// Removing folders with everything in them: links are removed as links, another user's
// folders are not entered, and what they hold survives.
#include "core/SafeRemoval.h"
#include "support/FilesystemUser.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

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
