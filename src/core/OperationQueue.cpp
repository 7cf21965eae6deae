#include "core/OperationQueue.h"

void OperationQueue::enqueue(QObject* context, Operation operation)
{
    pending_.push_back({context, std::move(operation)});
    if (running_)
        return;
    running_ = true;
    Q_EMIT busyChanged(true);
    drain();  // runs on by itself; it ends when the queue is empty
}

bool OperationQueue::runIfIdle(QObject* context, Operation operation)
{
    if (running_)
        return false;
    enqueue(context, std::move(operation));
    return true;
}

QCoro::Task<> OperationQueue::drain()
{
    while (!pending_.empty()) {
        // The entry, and with it the operation's closure, lives in this frame
        // until the operation has ended.
        Entry next = std::move(pending_.front());
        pending_.pop_front();
        if (next.context)
            co_await next.operation();
    }
    running_ = false;
    Q_EMIT busyChanged(false);
}
