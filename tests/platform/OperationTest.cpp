/*
 * Runs operations through queues and checks the order they start in, what cancelling does, when a
 * slot becomes free again and how waiting behaves. Several tests share one pattern: a queue with a
 * single slot is blocked by a gate operation, further operations are queued and changed behind it,
 * then the gate opens and the log shows what ran. Operations run on other threads, so results are
 * read after a wait has returned, and the log guards its names with a mutex.
 */
#include "platform/foundation/Operation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Names in the order the operations ran, from any thread.
class RunLog {
public:
    void add(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_names.push_back(name);
    }
    std::vector<QString> names() const
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<QString> m_names;
};

// The block keeps a reference to the log but its own copy of the name, so the log must outlive the
// operation.
OperationPtr logging(RunLog& log, const QString& name, int priority = Operation::Normal)
{
    auto op = BlockOperation::blockOperationWithBlock([&log, name] { log.add(name); });
    op->setQueuePriority(priority);
    return op;
}

// Holds a queue's only slot until opened.
struct Gate {
    // Entered in the constructor, so the wait() inside the operation blocks until open() leaves
    // the group. The operation waits on a copy, which relies on copies of a group sharing one
    // count.
    DispatchGroup group;
    Gate() { group.enter(); }
    OperationPtr operation()
    {
        return BlockOperation::blockOperationWithBlock([g = group]() mutable { g.wait(); });
    }
    void open() { group.leave(); }
};

// Finishes after start() returned, on a queue of its own.
class DeferredOperation final : public Operation {
public:
    DeferredOperation(RunLog& log, std::shared_ptr<SerialQueue> worker) : m_log(log), m_worker(std::move(worker)) {}

    // Returns while the work is still pending on the worker. The block holds a plain this, so the
    // operation must stay alive until the worker has run it. The flags are set before didChange()
    // is called, so that an observer asking isFinished() in response reads the new state.
    void start() override
    {
        m_log.add("deferred started");
        m_executing = true;
        didChange("isExecuting");
        m_worker->async([this] {
            m_log.add("deferred finished");
            m_executing = false;
            m_finished = true;
            didChange("isExecuting");
            didChange("isFinished");
        });
    }
    bool isExecuting() const override { return m_executing; }
    bool isFinished() const override { return m_finished; }

private:
    RunLog& m_log;
    std::shared_ptr<SerialQueue> m_worker;
    // Atomic because the worker thread writes these flags while other threads may read them.
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
};

} // namespace

TEST(OperationQueue, StartsReadyOperationsByPriorityThenAge)
{
    OperationQueue queue;
    // With a single slot the operations run one after another, which makes the log a definite
    // sequence.
    queue.setMaxConcurrentOperationCount(1);
    RunLog log;
    Gate gate;
    queue.addOperation(gate.operation());

    auto elsewhere = std::make_shared<OperationQueue>();
    auto prerequisite = logging(log, "prerequisite");
    auto dependent = logging(log, "dependent", Operation::VeryHigh);
    dependent->addDependency(prerequisite);

    std::vector<OperationPtr> independent{logging(log, "low", Operation::Low), logging(log, "normal 1"),
                                          logging(log, "high", Operation::High), logging(log, "raised later"),
                                          logging(log, "normal 2")};
    queue.addOperation(independent[0]);
    queue.addOperation(dependent); // not ready: passed over until its prerequisite finished
    for (std::size_t i = 1; i < independent.size(); ++i)
        queue.addOperation(independent[i]);
    // A priority raised while the operation already waits still counts: this one was added after
    // "high" but runs before it.
    independent[3]->setQueuePriority(Operation::VeryHigh);
    // The gate, the dependent and the five independent operations make 7; the prerequisite is in
    // no queue yet.
    EXPECT_EQ(queue.operationCount(), 7u);

    gate.open();
    // Waits for these five alone. Waiting for the whole queue here would never end, as the
    // dependent is held back by a prerequisite that is not queued until later.
    for (const OperationPtr& op : independent)
        op->waitUntilFinished();
    EXPECT_EQ(log.names(), (std::vector<QString>{"raised later", "high", "normal 1", "normal 2", "low"}));

    // The prerequisite runs on another queue, so its finish has to reach across queues to make the
    // dependent ready.
    elsewhere->addOperation(prerequisite);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.names().back(), "dependent");
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, CancelledOperationsFinishWithoutRunning)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    queue.addOperation(gate.operation());
    RunLog log;
    auto first = logging(log, "first");
    auto second = logging(log, "second");
    std::atomic<int> completions{0};
    std::vector<QString> changes;
    first->setCompletionBlock([&] { ++completions; });
    first->addObserver("isFinished", [&](const QString& p) { changes.push_back(p); });
    queue.addOperation(first);
    queue.addOperation(second);

    first->cancel();
    EXPECT_TRUE(first->isCancelled());
    // A cancelled operation counts as ready, so nothing keeps the queue from taking it up and
    // finishing it.
    EXPECT_TRUE(first->isReady());
    queue.cancelAllOperations();
    gate.open();
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(log.names().empty());
    EXPECT_TRUE(first->isFinished() && second->isFinished());
    // Cancelling skips the block of the operation but not its completion block, which runs once.
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(changes, (std::vector<QString>{"isFinished"}));

    queue.addOperation(first); // finished: refused
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, OperationFinishingLaterHoldsItsSlot)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    RunLog log;
    auto worker = SerialQueue::create("test.network");
    auto deferred = std::make_shared<DeferredOperation>(log, worker);
    bool completed = false;
    deferred->setCompletionBlock([&] { completed = true; });
    queue.addOperation(deferred);
    // Must wait for isFinished, not for the return of start(): otherwise "next" could be logged
    // before "deferred finished".
    queue.addOperation(logging(log, "next"));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.names(), (std::vector<QString>{"deferred started", "deferred finished", "next"}));
    EXPECT_TRUE(completed);
}

TEST(OperationQueue, MainThreadWaitingServesOperationsThatHopToIt)
{
    OperationQueue queue;
    int onMain = 0;
    for (int i = 0; i < 4; ++i) {
        queue.addOperationWithBlock([&] {
            // The worker thread blocks here until the main thread has run the inner block. The
            // main thread is itself waiting for the queue, so that wait has to serve such blocks
            // or both would wait for each other forever. The comparison adds 1 when the block runs
            // on the application's thread.
            dispatchMainSync([&] { onMain += QThread::currentThread() == QCoreApplication::instance()->thread(); });
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(onMain, 4);
}

// Operations added while earlier ones finish may be started by another
// thread at once; each must still leave the queue when it finishes. Polled
// with a cap, so that a lost finish fails instead of hanging.
TEST(OperationQueue, OperationsAddedWhileOthersFinishAllLeaveTheQueue)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(2);
    std::atomic<int> ran = 0;
    constexpr int Count = 3000;
    for (int i = 0; i < Count; ++i)
        queue.addOperationWithBlock([&] { ++ran; });
    QDeadlineTimer cap(60000);
    while (queue.operationCount() != 0 && !cap.hasExpired())
        QThread::msleep(1);
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_EQ(ran.load(), Count);
}
