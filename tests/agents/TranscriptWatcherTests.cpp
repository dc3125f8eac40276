/*
 * Drives a TranscriptWatcher with real file operations in the test home and a manual scheduler. A
 * write queues an inotify event, a pass of the event loop hands it to the watcher, and advancing
 * the scheduler by a quarter second lets the delayed callback run, so tests go through these steps
 * in that order. Covered are bursts, renames over the path, deletion, a missing file, and the one
 * inotify instance shared among watchers.
 */
#include "TranscriptTestFiles.h"
#include "agents/TranscriptWatcher.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <numeric>
#include <string_view>

using namespace velmora;
using namespace velmora::test;

namespace {

// inotify queues its events during the file operation itself, so one pass of the event
// loop delivers them.
struct WatchedFile {
    QString path = home() + "/transcript.jsonl";
    ManualScheduler scheduler;
    int changes = 0;
    // Declared last, so the watcher goes before the scheduler and the counter it refers to. Held
    // by pointer so that a test can release it early.
    std::unique_ptr<TranscriptWatcher> watcher;

    WatchedFile() {
        // The file has to exist first: a watcher made for a missing path starts closed.
        writeFile(path, "{}\n");
        watcher = std::make_unique<TranscriptWatcher>(path, scheduler, [this] { ++changes; });
    }
    void append(const QByteArray& bytes) {
        writeFile(path, bytes, true);
        processPostedEvents();
    }
};

} // namespace

TEST(TranscriptWatcher, CallsOnceAQuarterSecondAfterTheLastWriteOfABurst) {
    WatchedFile file;
    ASSERT_TRUE(file.watcher->isOpen());
    for (int i = 0; i < 10; ++i) {
        file.append("{}\n");
        // 20 ms is far below the quarter second, so each further write puts the call off again.
        // Ten rounds cover 0.2 s without a call.
        file.scheduler.advance(0.02);
    }
    EXPECT_TRUE(file.watcher->hasPendingChange());
    file.scheduler.advance(0.22); // 0.24 s after the last write
    EXPECT_EQ(file.changes, 0);
    // 0.02 s from the loop, 0.22 s and this 0.01 s make 0.25 s since the last write.
    file.scheduler.advance(0.01);
    EXPECT_EQ(file.changes, 1);

    // An attribute change is no write.
    QFile::setPermissions(file.path, QFileDevice::ReadOwner);
    processPostedEvents();
    EXPECT_FALSE(file.watcher->hasPendingChange());

    // Releasing the watcher drops its pending call.
    file.append("{}\n");
    file.watcher.reset();
    file.scheduler.advance(1.0);
    EXPECT_EQ(file.changes, 1);
}

TEST(TranscriptWatcher, FollowsAFileReplacedByARenameOverItsPath) {
    // A replaced file that someone still holds open is not deleted at once, so the kernel reports
    // no deletion of it, only a changed link count. The watcher must notice the replacement both
    // ways.
    for (const bool oldFileHeldOpen : {false, true}) {
        SCOPED_TRACE(oldFileHeldOpen);
        WatchedFile file;
        QFile holder(file.path);
        if (oldFileHeldOpen) holder.open(QIODevice::ReadOnly);
        writeFile(file.path + ".new", "{}\n{}\n");
        ASSERT_EQ(std::rename(qPrintable(file.path + ".new"), qPrintable(file.path)), 0);
        processPostedEvents();
        EXPECT_FALSE(file.watcher->isOpen());

        // Two waits follow the rename: the first quarter second brings the call while the watcher
        // is still closed, the second opens it on the new file.
        file.scheduler.advance(0.25);
        EXPECT_EQ(file.changes, 1);
        EXPECT_FALSE(file.watcher->isOpen());
        file.scheduler.advance(0.25);
        EXPECT_TRUE(file.watcher->isOpen());

        // Counts only if the watch sits on the new file, as the old one no longer has this path.
        file.append("{}\n");
        file.scheduler.advance(0.25);
        EXPECT_EQ(file.changes, 2);
    }
}

TEST(TranscriptWatcher, StaysClosedAfterADeleteUntilOpenedAgain) {
    WatchedFile file;
    ASSERT_TRUE(QFile::remove(file.path));
    processPostedEvents();
    EXPECT_FALSE(file.watcher->isOpen());
    // Far longer than the wait that reopens after a rename, so a closed watcher here means no file
    // was found at the path.
    file.scheduler.advance(1.0);
    EXPECT_EQ(file.changes, 1);
    EXPECT_FALSE(file.watcher->isOpen());

    // A file that comes back later goes unnoticed, and its creation adds no change, until open()
    // is called.
    writeFile(file.path, "{}\n");
    file.scheduler.advance(1.0);
    EXPECT_FALSE(file.watcher->isOpen());
    file.watcher->open();
    EXPECT_TRUE(file.watcher->isOpen());
    file.append("{}\n");
    file.scheduler.advance(0.25);
    EXPECT_EQ(file.changes, 2);
}

TEST(TranscriptWatcher, WatchesNothingWhileTheFileIsMissing) {
    ManualScheduler scheduler;
    TranscriptWatcher watcher(home() + "/not-yet.jsonl", scheduler, [] {});
    EXPECT_FALSE(watcher.isOpen());
    watcher.open();
    EXPECT_FALSE(watcher.isOpen());
}

namespace {

// The inotify instances this process holds.
int inotifyInstances() {
    int count = 0;
    // QDir::System is needed because these links point at no real path, and QDir leaves broken
    // links out otherwise.
    for (const QString& name : QDir("/proc/self/fd").entryList(QDir::System)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName("/proc/self/fd/" + name);
        // readlink writes no terminating zero. The buffer starts zeroed and its last byte is held
        // back, so the text always ends.
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
            std::string_view(target) == "anon_inode:inotify")
            ++count;
    }
    return count;
}

} // namespace

// The instances per user are few and shared with every program: the watchers of all
// transcripts share one. Two watchers of one file share its watch too, and one of them
// leaving does not end the other's.
TEST(TranscriptWatcher, AllWatchersShareOneInotifyInstance) {
    // Taken first, so that instances the process already holds, such as one of a library, do not
    // count.
    const int before = inotifyInstances();
    ManualScheduler scheduler;
    std::vector<int> changes(20);
    std::vector<std::unique_ptr<TranscriptWatcher>> watchers;
    for (int i = 0; i < 10; ++i)
        writeFile(home() + QString("/t%1.jsonl").arg(i), "{}\n");
    for (int i = 0; i < 20; ++i) {
        // Watchers i and i + 10 get the same file: 3 and 13 both watch t3.jsonl.
        const QString path = home() + QString("/t%1.jsonl").arg(i % 10);
        watchers.push_back(
            std::make_unique<TranscriptWatcher>(path, scheduler, [&changes, i] { ++changes[i]; }));
        ASSERT_TRUE(watchers.back()->isOpen());
    }
    EXPECT_EQ(inotifyInstances(), before + 1);

    watchers[3].reset(); // t3.jsonl stays watched by watcher 13
    writeFile(home() + "/t3.jsonl", "{}\n", true);
    writeFile(home() + "/t4.jsonl", "{}\n", true);
    processPostedEvents();
    scheduler.advance(0.25);
    EXPECT_EQ(changes[13], 1);
    EXPECT_EQ(changes[4], 1);
    EXPECT_EQ(changes[14], 1);
    // One call for watcher 13 and one each for 4 and 14 make three, so no other watcher was
    // called, nor the released one.
    EXPECT_EQ(std::accumulate(changes.begin(), changes.end(), 0), 3);

    watchers.clear();
    // The shared instance is closed with its last watcher, not kept for the life of the process.
    EXPECT_EQ(inotifyInstances(), before);
}
