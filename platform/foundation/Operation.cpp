/*
 * Runs units of work once each, by dependency and priority, on detached threads. An operation
 * announces state changes to its observers; a queue subscribes to readiness, priority and finish,
 * and uses those notices to look for more work to launch. Queue bookkeeping lives in a shared
 * State that can outlive the queue object. Locks nest queue first, then operation, because the
 * ready scan queries operations under the queue mutex; operations therefore notify only after
 * releasing their own.
 */
#include "platform/foundation/Operation.h"

#include <QDebug>
#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <thread>
#include <unordered_map>

namespace plat {

namespace {
const QString IsReady = QStringLiteral("isReady");
const QString IsExecuting = QStringLiteral("isExecuting");
const QString IsFinished = QStringLiteral("isFinished");
const QString IsCancelled = QStringLiteral("isCancelled");
const QString QueuePriorityKey = QStringLiteral("queuePriority");
} // namespace

// Operation

Operation::Operation()
{
    // Covers operations that drive their own state as well as this class.
    addObserver(IsFinished, [this](const QString&) { finishedChanged(); });
}

Operation::~Operation()
{
    for (const Dependency& dep : m_dependencies)
        dep.operation->removeObserver(dep.token);
}

void Operation::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
    }
    // Cancelled before it began, an operation skips main() but still finishes, so its waiters and
    // dependents are released.
    if (!isCancelled()) {
        setState(State::Executing);
        runTask([this] { main(); });
    }
    setState(State::Finished);
}

void Operation::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled || m_state == State::Finished)
            return;
        m_cancelled = true;
    }
    didChange(IsCancelled);
    // A cancelled operation counts as ready whatever its dependencies, so a queue can launch it
    // and let it finish. A main() already running is not interrupted; it can only check the flag.
    didChange(IsReady);
}

bool Operation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool Operation::isReady() const
{
    // Dependencies are copied so that their isFinished(), which takes their own lock, is called
    // without holding this one.
    std::vector<OperationPtr> deps;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return true;
        for (const Dependency& dep : m_dependencies)
            deps.push_back(dep.operation);
    }
    return std::all_of(deps.begin(), deps.end(), [](const OperationPtr& op) { return op->isFinished(); });
}

bool Operation::isExecuting() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Executing;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Finished;
}

void Operation::addDependency(const OperationPtr& dep)
{
    if (!dep || dep.get() == this)
        return;
    // The callback holds a weak reference, so a dependency does not keep its dependents alive.
    // Adding the same dependency twice records two entries, and removeDependency() drops one per
    // call.
    const ObserverToken token = dep->addObserver(IsFinished, [weak = weak_from_this()](const QString&) {
        if (const ObjectPtr self = weak.lock())
            std::static_pointer_cast<Operation>(self)->didChange(IsReady);
    });
    {
        std::lock_guard lock(m_mutex);
        m_dependencies.push_back({dep, token});
    }
    didChange(IsReady);
}

void Operation::removeDependency(const OperationPtr& dep)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_dependencies.begin(), m_dependencies.end(),
                               [&](const Dependency& d) { return d.operation == dep; });
        if (it == m_dependencies.end())
            return;
        dep->removeObserver(it->token);
        m_dependencies.erase(it);
    }
    didChange(IsReady);
}

std::vector<OperationPtr> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    std::vector<OperationPtr> result;
    for (const Dependency& dep : m_dependencies)
        result.push_back(dep.operation);
    return result;
}

int Operation::queuePriority() const
{
    std::lock_guard lock(m_mutex);
    return m_priority;
}

void Operation::setQueuePriority(int priority)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_priority == priority)
            return;
        m_priority = priority;
    }
    didChange(QueuePriorityKey);
}

Task Operation::completionBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_completion;
}

void Operation::setCompletionBlock(Task block)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

void Operation::waitUntilFinished()
{
    // Waits for the report flag, not the state. The flag is set before the completion block runs
    // and before a queue drops the operation, so neither need have happened on return.
    std::unique_lock lock(m_mutex);
    blockingWait(lock, m_finishedCv, [this] { return m_finishReported; });
}

void Operation::setState(State state)
{
    bool wasExecuting;
    {
        std::lock_guard lock(m_mutex);
        wasExecuting = m_state == State::Executing;
        m_state = state;
    }
    // Notices go out unlocked because observers call back into getters that take this mutex.
    // Executing to Finished sends isExecuting, then isFinished; a cancelled operation going
    // straight to Finished sends only isFinished.
    if (wasExecuting != (state == State::Executing))
        didChange(IsExecuting);
    if (state == State::Finished)
        didChange(IsFinished);
}

// Registered in the constructor, so it runs ahead of isFinished observers added later, such as a
// queue's.
void Operation::finishedChanged()
{
    if (!isFinished())
        return;
    Task completion;
    {
        std::lock_guard lock(m_mutex);
        // A repeated isFinished notice stops here, so the completion block runs at most once.
        if (m_finishReported)
            return;
        m_finishReported = true;
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    wakeWaiters(m_finishedCv);
    if (completion)
        runTask(completion);
}

// BlockOperation

std::shared_ptr<BlockOperation> BlockOperation::blockOperationWithBlock(Task block)
{
    return std::make_shared<BlockOperation>(Passkey{}, std::move(block));
}

void BlockOperation::main()
{
    if (m_block)
        m_block();
}

// OperationQueue

struct OperationQueue::State : std::enable_shared_from_this<State> {
    struct Entry {
        OperationPtr operation;
        std::vector<ObserverToken> tokens;
        int bucket = 0; // the priority it waits under
        bool started = false;
    };

    mutable std::mutex mutex;
    std::condition_variable cv;
    QString name;
    int maxCount = -1;
    int running = 0;
    std::list<Entry> entries; // in the order added
    // List iterators stay valid as other entries come and go, so the index can hold them.
    std::unordered_map<const Operation*, std::list<Entry>::iterator> index;
    std::map<int, std::deque<const Operation*>, std::greater<int>> waiting; // by priority, then age
    // A deliberate cycle: work still queued runs on after the OperationQueue is destroyed.
    // finished() breaks it with the last entry.
    std::shared_ptr<State> keepAlive; // held while operations remain

    void add(const OperationPtr& op)
    {
        // Weak, so that callbacks stored in an operation do not own the queue's state.
        const std::weak_ptr<State> weak = weak_from_this();
        const Operation* key = op.get();
        // Observed before it is queued: once queued, another thread's
        // startReady() may launch it, and it may finish before add() returns.
        std::vector<ObserverToken> tokens{
            op->addObserver(IsReady, [weak](const QString&) {
                if (auto s = weak.lock())
                    s->startReady();
            }),
            op->addObserver(QueuePriorityKey, [weak, key](const QString&) {
                if (auto s = weak.lock())
                    s->reprioritise(key);
            }),
            op->addObserver(IsFinished, [weak, key](const QString&) {
                if (auto s = weak.lock())
                    s->finished(key);
            }),
        };
        {
            std::lock_guard lock(mutex);
            Entry entry;
            entry.operation = op;
            entry.tokens = std::move(tokens);
            // Read after the priority observer is in place: a change before this point is seen
            // here, and a later one finds the entry in the index.
            entry.bucket = op->queuePriority();
            index[key] = entries.insert(entries.end(), std::move(entry));
            waiting[index[key]->bucket].push_back(key);
            keepAlive = shared_from_this();
        }
        startReady();
    }

    void startReady()
    {
        std::vector<OperationPtr> launch;
        {
            std::lock_guard lock(mutex);
            // A limit of 0 starts nothing. With a limit of 2, one running and three ready, one is
            // taken, running becomes 2 and the loop stops.
            const int limit = maxCount < 0 ? DefaultLimit : maxCount;
            while (running < limit) {
                const Operation* next = takeReadyLocked();
                if (!next)
                    break;
                Entry& entry = *index.at(next);
                entry.started = true;
                ++running;
                launch.push_back(entry.operation);
            }
        }
        for (const OperationPtr& op : launch)
            std::thread([self = shared_from_this(), op] { op->start(); }).detach();
    }

    const Operation* takeReadyLocked()
    {
        // Highest priority first, skipping what is not ready: with A blocked at 4 and B ready at
        // 0, B is taken and A keeps its place.
        for (auto& [priority, queue] : waiting) {
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                const Operation* op = *it;
                if (op->isReady()) {
                    queue.erase(it);
                    if (queue.empty())
                        waiting.erase(priority);
                    return op;
                }
            }
        }
        return nullptr;
    }

    void removeWaitingLocked(const Operation* key, int bucket)
    {
        auto queue = waiting.find(bucket);
        if (queue == waiting.end())
            return;
        std::erase(queue->second, key);
        if (queue->second.empty())
            waiting.erase(queue);
    }

    void reprioritise(const Operation* key)
    {
        {
            std::lock_guard lock(mutex);
            auto it = index.find(key);
            if (it == index.end() || it->second->started)
                return;
            Entry& entry = *it->second;
            // The operation already reports its new priority, so the stored bucket tells where to
            // find it. It joins the back of the new one: from [A, B] at 0, both blocked, moving A
            // to 4 and back leaves [B, A].
            removeWaitingLocked(key, entry.bucket);
            entry.bucket = entry.operation->queuePriority();
            waiting[entry.bucket].push_back(key);
        }
        startReady();
    }

    void finished(const Operation* key)
    {
        OperationPtr op;
        std::vector<ObserverToken> tokens;
        std::shared_ptr<State> self;
        {
            std::lock_guard lock(mutex);
            auto it = index.find(key);
            // A second finish notice finds no entry, so running is not decremented twice.
            if (it == index.end())
                return;
            Entry& entry = *it->second;
            // An operation started outside the queue can finish while still waiting here; it never
            // took a slot.
            if (entry.started)
                --running;
            else
                removeWaitingLocked(key, entry.bucket);
            op = entry.operation;
            tokens = entry.tokens;
            entries.erase(it->second);
            index.erase(it);
            if (entries.empty())
                self = std::move(keepAlive);
        }
        for (ObserverToken token : tokens)
            op->removeObserver(token);
        wakeWaiters(cv);
        startReady();
    }
};

OperationQueue::OperationQueue() : d(std::make_shared<State>()) {}

// Destruction neither cancels nor waits; remaining operations keep the state alive and still run.
OperationQueue::~OperationQueue() = default;

QString OperationQueue::name() const
{
    std::lock_guard lock(d->mutex);
    return d->name;
}

void OperationQueue::setName(const QString& name)
{
    std::lock_guard lock(d->mutex);
    d->name = name;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->maxCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(d->mutex);
        d->maxCount = count < 0 ? -1 : count;
    }
    // Raising the limit may admit waiting work at once. Lowering it stops nothing: with 4 running
    // and a new limit of 2, three must finish before another starts.
    d->startReady();
}

void OperationQueue::addOperation(const OperationPtr& operation)
{
    if (!operation)
        return;
    {
        // Claimed under the operation's lock, so two queues cannot both accept it. The lock ends
        // before add(), which calls queuePriority() and so takes it again.
        std::lock_guard lock(operation->m_mutex);
        if (operation->m_enqueued || operation->m_started) {
            qWarning("OperationQueue: an operation already queued or started was refused");
            return;
        }
        operation->m_enqueued = true;
    }
    d->add(operation);
}

void OperationQueue::addOperationWithBlock(Task block)
{
    addOperation(BlockOperation::blockOperationWithBlock(std::move(block)));
}

void OperationQueue::addOperations(const std::vector<OperationPtr>& operations, bool waitUntilFinished)
{
    // All are queued before any wait, so an earlier operation may depend on a later one.
    for (const OperationPtr& op : operations)
        addOperation(op);
    if (!waitUntilFinished)
        return;
    for (const OperationPtr& op : operations)
        op->waitUntilFinished();
}

std::vector<OperationPtr> OperationQueue::operations() const
{
    std::lock_guard lock(d->mutex);
    std::vector<OperationPtr> result;
    for (const State::Entry& entry : d->entries)
        result.push_back(entry.operation);
    return result;
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(d->mutex);
    return d->entries.size();
}

void OperationQueue::cancelAllOperations()
{
    // Works on a copy: cancel() sends isReady, whose observer takes the queue mutex, so holding it
    // here would deadlock.
    for (const OperationPtr& op : operations())
        op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(d->mutex);
    // Entries leave only when finished() handles them, so operations added during the wait extend
    // it.
    blockingWait(lock, d->cv, [this] { return d->entries.empty(); });
}

} // namespace plat
