#include "core/OperationQueue.h"

#include <exception>

#include "core/Log.h"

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
        if (!next.context)
            continue;
        // An operation that throws ends there; the ones after it still run.
        try {
            co_await next.operation();
        } catch (const std::exception& error) {
            tamsel::logLine(QStringLiteral("An operation ended with an error: ") + QString::fromUtf8(error.what()));
        } catch (...) {
            tamsel::logLine(QStringLiteral("An operation ended with an error"));
        }
    }
    running_ = false;
    Q_EMIT busyChanged(false);
}
