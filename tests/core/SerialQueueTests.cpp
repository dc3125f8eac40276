#include "core/SerialQueue.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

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

// A callback that keeps the queue's owner alive can be the queue's last owner: then the
// queue goes on its own thread, when that work is done, and what was queued after it still
// runs. (Joining its own thread there ended the program.)
TEST(SerialQueueTest, MayGoWithTheWorkThatHeldItLast) {
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.tarrow.velmora.lastowner"));
    std::promise<void> released;
    std::promise<void> destroyedOnWorker;
    std::promise<void> laterWorkRan;
    struct Owner {
        std::shared_ptr<SerialQueue> queue;
        std::promise<void>* destroyedOnWorker = nullptr;
        ~Owner() {
            if (!queue) return;
            const bool onWorker = queue->isCurrent();
            queue.reset();
            if (onWorker) destroyedOnWorker->set_value();
        }
    };
    auto owner = std::make_shared<Owner>();
    owner->queue = queue;
    owner->destroyedOnWorker = &destroyedOnWorker;
    queue->async([owner = std::move(owner), wait = released.get_future().share()] { wait.wait(); });
    queue->async([&] { laterWorkRan.set_value(); });
    queue.reset();
    released.set_value();
    using namespace std::chrono_literals;
    EXPECT_EQ(destroyedOnWorker.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(laterWorkRan.get_future().wait_for(20s), std::future_status::ready);
}
