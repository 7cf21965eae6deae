#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

namespace tamsel {

namespace detail {
// Carries the end of a task to the coroutine that waits for it with a time-out.
class TaskEnd : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};
}  // namespace detail

// The task's result, or nothing when it has not ended within limit. A task
// that runs over is left to end by itself (every task handed in here is
// bounded on its own, only more loosely); its result is then dropped.
template <typename T>
QCoro::Task<std::optional<T>> withinTime(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto* end = new detail::TaskEnd;
    auto result = std::make_shared<std::optional<T>>();
    // Connected before the task can end, and queued, so that an end that
    // comes at once is not missed.
    auto ended = qCoro(end, &detail::TaskEnd::ended, limit);
    auto keep = [result, end](T value) {
        *result = std::move(value);
        Q_EMIT end->ended();
    };
    // Once `end` is gone, a late result is not kept.
    QCoro::connect(std::move(task), end, std::move(keep));
    co_await std::move(ended);
    end->deleteLater();
    std::optional<T> value = std::move(*result);
    co_return value;
}

}  // namespace tamsel
