#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <optional>
#include <type_traits>

#include "core/WithinTime.h"

namespace tamsel {

// Runs work on Qt's global thread pool; the coroutine continues on the
// caller's thread with its result, and the caller's thread never waits.
template <typename Work, typename T = std::invoke_result_t<Work>>
QCoro::Task<T> onWorker(Work work)
{
    QFuture<T> future = QtConcurrent::run(std::move(work));
    T result = co_await future;
    co_return result;
}

// The same on a pool of the caller's, e.g. one thread whose allocations
// stay in one arena however often it builds.
template <typename Work, typename T = std::invoke_result_t<Work>>
QCoro::Task<T> onWorker(QThreadPool& pool, Work work)
{
    QFuture<T> future = QtConcurrent::run(&pool, std::move(work));
    T result = co_await future;
    co_return result;
}

// The same, or nothing when it has not ended within limit; work that runs
// over ends by itself and its result is dropped.
template <typename Work, typename T = std::invoke_result_t<Work>>
QCoro::Task<std::optional<T>> onWorkerWithin(Work work, std::chrono::milliseconds limit)
{
    auto working = onWorker(std::move(work));
    auto bounded = withinTime(std::move(working), limit);
    std::optional<T> result = co_await std::move(bounded);
    co_return result;
}

}  // namespace tamsel
