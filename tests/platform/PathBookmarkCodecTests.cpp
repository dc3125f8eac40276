/*
 * Checks that PathBookmarkCodec turns local files and folders into bookmark data and back, and how
 * it reports what it cannot resolve. The tests call encode() directly with a path and a volume
 * root, which lets them make bookmarks for volumes that are not mounted and for paths that are
 * malformed.
 */
#include "platform/linux/PathBookmarkCodec.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

TEST(PathBookmarkCodecTest, FilesAndFoldersRoundTripAndMissingFilesGetNoBookmark) {
    PathBookmarkCodec codec;
    const QString folder = test::home() + "/Photos";
    QDir().mkpath(folder);
    // The space and the # have a meaning or need escaping in a URL, so this name shows that the
    // path survives the round trip unchanged.
    QFile file(test::home() + "/a b#c.txt");
    file.open(QIODevice::WriteOnly);
    for (const QString& path : {file.fileName(), folder}) {
        const auto data = codec.bookmarkData(QUrl::fromLocalFile(path));
        ASSERT_TRUE(data);
        EXPECT_EQ(codec.resolve(*data), QUrl::fromLocalFile(path));
    }
    EXPECT_FALSE(codec.bookmarkData(QUrl::fromLocalFile(test::home() + "/missing")));
    EXPECT_FALSE(codec.bookmarkData(QUrl("file://server/share/a")));
    EXPECT_FALSE(codec.bookmarkData(QUrl("https://example.com/a")));
}

TEST(PathBookmarkCodecTest, TellsAGoneFileFromAFileOnAnUnmountedVolume) {
    PathBookmarkCodec codec;
    const QString root = QStorageInfo(test::home()).rootPath();
    const QString gone = test::home() + "/gone.txt";
    // On a mounted volume a gone file still resolves: the caller sees that it is gone.
    EXPECT_EQ(codec.resolve(PathBookmarkCodec::encode(gone, root)), QUrl::fromLocalFile(gone));
    // Also on a mounted volume whose device is no path (as network and ZFS volumes are).
    EXPECT_EQ(codec.resolve(PathBookmarkCodec::encode("/proc/velmora-gone", "/proc")),
              QUrl::fromLocalFile("/proc/velmora-gone"));
    // Here the volume root is not mounted either, so the answer is an error and not a URL to a
    // gone file.
    EXPECT_EQ(codec.resolve(
                  PathBookmarkCodec::encode("/media/velmora-stick/a.pdf", "/media/velmora-stick")),
              std::unexpected(BookmarkError::volumeUnavailable));
    // A file that is there resolves whatever its volume was.
    QFile file(test::home() + "/here");
    file.open(QIODevice::WriteOnly);
    EXPECT_EQ(codec.resolve(PathBookmarkCodec::encode(file.fileName(), "/media/elsewhere")),
              QUrl::fromLocalFile(file.fileName()));
}

TEST(PathBookmarkCodecTest, JunkIsUnreadable) {
    PathBookmarkCodec codec;
    const QByteArray valid = PathBookmarkCodec::encode("/tmp/x", "/");
    // Among these are a bare path, a bookmark cut two bytes short, a relative path, a path that
    // climbs with .. and a header followed by a plain array.
    const std::vector<QByteArray> junk{
        "",
        "/tmp/x",
        valid.left(valid.size() - 2),
        PathBookmarkCodec::encode("relative/x", "/"),
        PathBookmarkCodec::encode("/tmp/../etc/passwd", "/"),
        PathBookmarkCodec::encode("/tmp/x", ""),
        QByteArray("velmora-bookmark/1\n[1,2]"),
    };
    for (const QByteArray& data : junk)
        EXPECT_EQ(codec.resolve(data), std::unexpected(BookmarkError::unreadable))
            << data.toStdString();
}

} // namespace
