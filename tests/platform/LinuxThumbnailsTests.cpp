/*
 * Checks that images give thumbnails no larger than asked for, that other files give a null image,
 * and that icons exist for any of the paths tried. Requests answer through a callback, which the
 * thumbnail() helper turns into a plain return value. Files are made below test::home() for each
 * case.
 */
#include "platform/linux/LinuxThumbnails.h"
#include "support/HugePng.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>

using namespace velmora;

namespace {

// The image a thumbnail request gives, waiting for it.
std::optional<QImage> thumbnail(LinuxThumbnails& thumbnails, const QString& path) {
    std::mutex mutex;
    std::optional<QImage> result;
    // The box is 96 x 96 at a scale of 2.0, which is 192 x 192 pixels. The mutex guards the
    // result, as the callback may run on another thread than the wait below.
    thumbnails.requestThumbnail(QUrl::fromLocalFile(path), QSize(96, 96), 2.0, [&](QImage image) {
        std::lock_guard lock(mutex);
        result = image;
    });
    test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return result.has_value();
    });
    // An empty optional means that no callback came; a null QImage is an answer, namely that there
    // is no thumbnail.
    std::lock_guard lock(mutex);
    return result;
}

QString createFile(const QString& name, const QByteArray& bytes) {
    QFile file(test::home() + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

TEST(LinuxThumbnailsTest, ImagesShrinkToFitAndEverythingElseGivesNoThumbnail) {
    LinuxThumbnails thumbnails;
    QImage wide(800, 400, QImage::Format_RGB32);
    wide.fill(Qt::green);
    const QString widePath = test::home() + "/wide.jpg";
    wide.save(widePath);
    QImage small(10, 20, QImage::Format_RGB32);
    small.fill(Qt::blue);
    const QString smallPath = test::home() + "/small.png";
    small.save(smallPath);

    // 800 x 400 shrinks by 192 / 800 = 0.24 to 192 x 96, keeping its shape. The 10 x 20 picture
    // already fits and is not enlarged.
    EXPECT_EQ(thumbnail(thumbnails, widePath)->size(), QSize(192, 96));
    EXPECT_EQ(thumbnail(thumbnails, smallPath)->size(), QSize(10, 20));
    const QString fifo = test::home() + "/pipe.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Several of these have an image's extension, so the name alone must not decide. Opening the
    // FIFO in the ordinary way would block, since nobody writes to it.
    const std::vector<QString> none{
        fifo,

        createFile("text.txt", "hello"), createFile("huge.png", test::hugePngHeader()),
        createFile("broken.png", "\x89PNG junk"), test::home() + "/missing.png"};
    for (const QString& path : none) {
        const auto image = thumbnail(thumbnails, path);
        ASSERT_TRUE(image) << path.toStdString();
        EXPECT_TRUE(image->isNull()) << path.toStdString();
    }
}

TEST(LinuxThumbnailsTest, EveryFileAndFolderHasAnIcon) {
    LinuxThumbnails thumbnails;
    QDir().mkpath(test::home() + "/folder");
    for (const QString& path :
         {createFile("a.txt", "a"), test::home() + "/folder", test::home() + "/missing"})
        EXPECT_FALSE(thumbnails.icon(path).isNull()) << path.toStdString();
}

} // namespace
