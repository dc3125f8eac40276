#include "core/SerialQueue.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The threads of this process that carry `name`.
int threadsNamed(const QByteArray& name) {
    int count = 0;
    for (const QString& task :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) ++count;
    }
    return count;
}

} // namespace

TEST(SerialQueueTest, StartsItsWorkerWithTheFirstWork) {
    SerialQueue queue("com.tarrow.velmora.lazyqueue");
    EXPECT_EQ(threadsNamed("lazyqueue"), 0) << "an idle queue holds no thread";
    EXPECT_FALSE(queue.isCurrent());
    bool onWorker = false;
    queue.sync([&] { onWorker = queue.isCurrent(); });
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(threadsNamed("lazyqueue"), 1);
}
