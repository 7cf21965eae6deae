#pragma once

#include <QtGlobal>
#include <functional>

// The time spent on the shot being booked. It is read from a monotonic clock
// that stands still while the computer sleeps, so a timer firing that is
// dropped or late loses nothing, and a night with the lid closed books
// nothing. Time is booked in whole 5-second periods; what is left over after
// a booking stays on the clock, so nothing is lost to rounding.
class ShotClock {
public:
    // Milliseconds from any fixed point.
    using Source = std::function<qint64()>;
    static constexpr qint64 kPeriodMs = 5000;

    explicit ShotClock(Source source = {});

    qint64 now() const { return source_(); }
    // Starts counting from now, forgetting what was on the clock.
    void restart();
    // The whole periods between the last booking (or restart) and `at`, to
    // the nearest, taken off the clock.
    int takePeriods(qint64 at);
    int takePeriods() { return takePeriods(now()); }
    // The whole periods a booking now would take, left on the clock.
    int periodsSoFar() const;
    // Where the clock counts from: the restart, or the end of the last
    // booking's whole periods.
    qint64 startedAt() const { return start_; }

    // The system's clock: QElapsedTimer's, which on macOS and Linux does not
    // run during sleep.
    static qint64 systemMs();

private:
    Source source_;
    qint64 start_ = 0;
};
