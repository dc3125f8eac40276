/*
 * Checks that a bounded read returns every byte of a file up to and including the limit, and that
 * one byte more gives an error naming the limit instead of a shortened result. Files of known size
 * cover the boundary, and an endless device covers a source whose size says nothing.
 */
#include "core/BoundedRead.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

TEST(BoundedRead, ReadsUpToTheLimitAndRefusesOneBytePast) {
    QTemporaryDir dir;
    struct Case {
        qint64 size;
        qint64 limit;
        bool reads;
    };
    const Case cases[] = {
        {0, 10, true},
        {10, 10, true},
        {11, 10, false},
        // Longer than one internal chunk on each side of the limit.
        {200 * 1024, 200 * 1024, true},
        {200 * 1024 + 1, 200 * 1024, false},
        {3 * mebibyte + 1, 3 * mebibyte, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, limit " << c.limit);
        // Files are named after their size; the check after the loop opens the last one again by
        // that name.
        const QString path = dir.filePath(QString::number(c.size));
        QByteArray contents(c.size, 'x');
        // Marks every 997th byte by its offset, so a lost or swapped chunk shows up: offset 997
        // gives 997 % 26 = 9, a 'j'.
        for (qint64 i = 0; i < c.size; i += 997) contents[i] = char('a' + i % 26);
        {
            // The inner scope closes the file, and so flushes it, before it is opened for reading.
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(contents);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto read = readBounded(file, c.limit);
        ASSERT_EQ(read.has_value(), c.reads);
        if (c.reads)
            EXPECT_EQ(*read, contents);
        else
            EXPECT_TRUE(read.error().startsWith("it is larger than")) << read.error().toStdString();
    }
    QFile file(dir.filePath(QString::number(3 * mebibyte + 1)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(readBounded(file, 3 * mebibyte).error(), "it is larger than 3 MiB");
}

TEST(BoundedRead, AFileWithNoSizeIsCutOffAtTheLimit) {
    // /dev/zero claims no size and never ends: only the read itself can stop it.
    QFile zero("/dev/zero");
    ASSERT_TRUE(zero.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const auto read = readBounded(zero, mebibyte);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "it is larger than 1 MiB");
}
