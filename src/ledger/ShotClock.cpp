/*
 * Counts elapsed time in whole periods from a movable start, which each booking advances by just
 * the periods it took.
 */
#include "ledger/ShotClock.h"

#include <QElapsedTimer>
#include <algorithm>

ShotClock::ShotClock(Source source) : source_(source ? std::move(source) : Source(&ShotClock::systemMs))
{
    start_ = now();
}

void ShotClock::restart()
{
    start_ = now();
}

int ShotClock::takePeriods(qint64 at)
{
    // 7600 ms round to (7600 + 2500) / 5000 = 2 periods, which puts the start 2400 ms ahead of
    // `at`; until the clock catches up, the clamp keeps elapsed at 0.
    const qint64 elapsed = std::max<qint64>(0, at - start_);
    const qint64 periods = (elapsed + kPeriodMs / 2) / kPeriodMs;
    start_ += periods * kPeriodMs;
    return static_cast<int>(periods);
}

int ShotClock::periodsSoFar() const
{
    const qint64 elapsed = std::max<qint64>(0, now() - start_);
    return static_cast<int>((elapsed + kPeriodMs / 2) / kPeriodMs);
}

qint64 ShotClock::systemMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}
