#include "backoffice/RateLimiter.h"

#include <QCoroTimer>
#include <QTimer>

RateLimiter::Clock::time_point RateLimiter::reserve(Clock::time_point now)
{
    // A start a whole window before now no longer limits anything.
    while (!starts_.empty() && starts_.front() + window_ <= now)
        starts_.pop_front();
    Clock::time_point at = now;
    if (static_cast<int>(starts_.size()) >= count_)
        at = std::max(now, starts_[starts_.size() - static_cast<size_t>(count_)] + window_);
    starts_.push_back(at);
    return at;
}

QCoro::Task<> RateLimiter::acquire()
{
    const Clock::time_point at = reserve(Clock::now());
    // Timers may round down to the millisecond: wait again for what is left.
    for (Clock::time_point now = Clock::now(); now < at; now = Clock::now()) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(std::chrono::ceil<std::chrono::milliseconds>(at - now));
        co_await timer;
    }
}
