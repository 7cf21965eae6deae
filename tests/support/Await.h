#pragma once

#include <QCoroTask>

#include "core/OperationQueue.h"
#include "support/WaitFor.h"

namespace testing_support {

// Runs the event loop until the task has ended, and gives its result. Tests
// only: the application itself never waits like this.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Runs the event loop until no operation is in flight or waiting.
inline bool waitUntilIdle(const OperationQueue& operations)
{
    return waitFor([&] { return !operations.busy(); });
}

}  // namespace testing_support
