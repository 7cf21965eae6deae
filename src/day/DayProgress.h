#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "ledger/JournalEntry.h"
#include "shots/ShotStates.h"

// How far a shoot's day has come and where it is heading: the shots done of
// those planned, this station's pace today from its time journal, and the
// wrap that pace projects, held against the wrap the user planned. Values in,
// values out: the Shot List, the status item and the wrap report read it.
//
// A shot's time today is the sum of its stretches of today (their measured
// lengths), each with the pause before it when that pause is no longer than
// the longest pause (the time between the end of the stretch before, on any
// folder, and its start); a longer pause belongs to no shot. The pace is taken
// over the shots that are done and have time today: the median of their
// minutes, and the middle half of them (the first and third quartiles,
// linearly interpolated) as its range.
namespace day {

struct DaySettings {
    QDateTime now;
    // The wrap the user planned for the shoot: today at this time.
    std::optional<QTime> plannedWrap;
    // A pause between stretches up to this long is work on the next shot.
    std::chrono::minutes longestPause{20};
};

// A done shot this station worked on today.
struct DoneShot {
    QString name;
    double minutes = 0;    // its time today
    QDateTime finishedAt;  // the end of its last stretch today
};

// Minutes a shot: the median, and the first and third quartiles.
struct Pace {
    double median = 0;
    double fast = 0;
    double slow = 0;
};

enum class Standing {
    none,    // no planned wrap, or nothing to hold against it
    onPlan,  // within one shot's time of the plan
    behind,
    ahead,
    passed,  // the planned wrap has passed with shots to go
};

struct DayProgress {
    int planned = 0;  // the shots of the shoot as the Shot List holds them now
    int done = 0;     // of them, "Complete" in the back office, whichever station closed them
    // Captures in the shots' folders; nothing when no folder was counted.
    std::optional<std::size_t> captures;
    // Whether the journal was read: without it there is no pace.
    bool journalRead = true;
    // The done shots with time today, in the order they were finished.
    std::vector<DoneShot> doneHere;
    std::optional<Pace> pace;
    // now + the shots to go × the pace (median, fast, slow); none without a
    // pace or shots to go.
    QDateTime wrap, wrapEarly, wrapLate;
    // The planned wrap (today), and how the projection (or, with every shot
    // done, the finish) stands against it.
    QDateTime plannedWrap;
    Standing standing = Standing::none;
    int minutesOff = 0;    // behind or ahead, rounded
    int shotsTooMany = 0;  // behind: the shots to go that do not fit before the plan at the median
    // Every stretch of today on the shoot, on a shot or not.
    QDateTime firstStretch;  // its start
    QDateTime lastStretch;   // the end of the last one
    int workedPeriods = 0;   // their measured length
    QDateTime now;

    int toGo() const { return planned - done; }
};

DayProgress computeDay(const std::vector<shots::ShotState>& shots, const std::vector<ledger::JournalEntry>& journal,
                       const DaySettings& settings);

// The q-quantile of ascending values, interpolated linearly between the
// closest ranks (q in [0, 1]); values must not be empty.
double quantile(const std::vector<double>& ascending, double q);

// The progress in one line, for the Shot List and the status item, e.g.
// "23 of 40 shots done · 412 captures · 9:30 min a shot (8:00–11:15) ·
// wrap ≈ 17:40, 17:20–18:05 · 35 min behind: about 4 shots too many at this pace".
QString progressLine(const DayProgress& progress);
// The day in one line, for the top of the wrap report.
QString wrapReportLine(const DayProgress& progress);
// A time of day as the window writes it, with how many days later it is than `now`.
QString clockText(const QDateTime& at, const QDateTime& now);

}  // namespace day
