#pragma once

#include <QCoroTask>
#include <chrono>
#include <deque>

// At most `count` request starts in any window of `window`. Callers are let
// through in the order they asked.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(int count, std::chrono::milliseconds window) : count_(count), window_(window) {}

    // Reserves the earliest moment, not before now, at which one more start
    // keeps within the limit, and returns it.
    Clock::time_point reserve(Clock::time_point now);
    // Reserves a moment and waits for it.
    QCoro::Task<> acquire();

private:
    int count_;
    std::chrono::milliseconds window_;
    std::deque<Clock::time_point> starts_;  // reserved, oldest first
};
