/*
 * Turns shots and journal entries into one DayProgress, and that value into the lines people read.
 * computeDay works in passes that need their order: it indexes the shots, sorts today's entries,
 * books their seconds to shots, takes the pace from the finished ones, projects the wrap and last
 * holds it against the plan. The text functions read only the DayProgress and count days from its
 * now, so a line fits the moment of the computation, not the moment it is shown. Nothing is kept
 * between calls.
 */
#include "day/DayProgress.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "ledger/ShotUpdate.h"
#include "shots/CaptureTree.h"
#include "sync/Minutes.h"

namespace day {

namespace {
// The journal counts time in periods, and seconds are derived from them only through this factor:
// 12 periods make a minute.
constexpr qint64 kSecondsAPeriod = 5;

// A stretch of today that counts: measured here (a carried-over total has no
// length), not given up by a user, with both its times.
bool countsToday(const ledger::JournalEntry& entry, const QDateTime& dayStart, const QDateTime& now)
{
    // Overlap is enough: a stretch begun before midnight and ended after it counts, with all its
    // periods, since they are not split at dayStart.
    return entry.periods > 0 && entry.legacyTotal.isEmpty() && entry.state != ledger::JournalEntry::State::discarded &&
           entry.from.isValid() && entry.until.isValid() && entry.until >= dayStart && entry.from <= now;
}

QDateTime plus(const QDateTime& now, double minutes)
{
    // addSecs takes whole seconds, so the product is rounded first: 9.51 minutes become 571
    // seconds.
    return now.addSecs(std::llround(minutes * 60.0));
}

QString minutesText(double minutes)
{
    // The parameter shares its name with the namespace; before :: the language looks up only
    // namespaces and types, so the call still resolves.
    return minutes::forPeople(static_cast<float>(minutes));
}

QString shotsText(int count)
{
    return count == 1 ? QStringLiteral("1 shot") : QString::number(count) + QStringLiteral(" shots");
}

QString workedText(int periods)
{
    // Adding 30 before the division rounds to the nearest minute: 7 periods are 35 s, and 65 / 60
    // gives 1.
    const qint64 minutes = (static_cast<qint64>(periods) * kSecondsAPeriod + 30) / 60;
    // The test uses the rounded minutes, so 3580 s reads "1 h 0 min" and not "60 min".
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    return QString::number(minutes / 60) + QStringLiteral(" h ") + QString::number(minutes % 60) +
           QStringLiteral(" min");
}

QString standingText(const DayProgress& progress)
{
    const QString planned = clockText(progress.plannedWrap, progress.now);
    switch (progress.standing) {
    case Standing::none: return {};
    case Standing::onPlan: return QStringLiteral("on plan");
    case Standing::ahead: return QStringLiteral("%1 min ahead").arg(progress.minutesOff);
    case Standing::behind:
        // With no shot to go, shotsTooMany has stayed 0 and would say nothing.
        if (progress.toGo() == 0)
            return QStringLiteral("%1 min behind").arg(progress.minutesOff);
        return QStringLiteral("%1 min behind: about %2 too many at this pace")
            .arg(progress.minutesOff)
            .arg(shotsText(progress.shotsTooMany));
    case Standing::passed:
        return QStringLiteral("%1 min behind: the planned wrap %2 has passed with %3 to go")
            .arg(progress.minutesOff)
            .arg(planned, shotsText(progress.toGo()));
    }
    return {};
}

// Where the projection (or the finish) stands against the planned wrap:
// within one shot's time of it is on plan.
void standAgainstPlan(DayProgress& progress, const QDateTime& projected)
{
    // Returning here leaves Standing::none, for which standingText is empty.
    if (!progress.plannedWrap.isValid() || !projected.isValid())
        return;
    // Positive when the projection lies after the plan: planned 17:00, projected 17:35 gives 2100.
    const qint64 off = progress.plannedWrap.secsTo(projected);
    // From computeDay a valid projection comes with a pace; the 300 seconds only stand in when
    // there is none.
    const double oneShot = progress.pace ? progress.pace->median * 60.0 : 300.0;
    progress.minutesOff = static_cast<int>(std::llround(std::fabs(static_cast<double>(off)) / 60.0));
    // The bound itself is outside: at a median of 10 minutes, 599 s off is on plan and 600 s is
    // not.
    if (std::fabs(static_cast<double>(off)) < oneShot) {
        progress.standing = Standing::onPlan;
    } else if (off < 0) {
        progress.standing = Standing::ahead;
    } else if (progress.toGo() > 0 && progress.plannedWrap <= progress.now) {
        // Split off before the fit below, which would divide a remaining time of zero or less;
        // here every shot to go is too many.
        progress.standing = Standing::passed;
        progress.shotsTooMany = progress.toGo();
    } else {
        progress.standing = Standing::behind;
        if (progress.toGo() > 0 && progress.pace) {
            // The shots that fit before the plan: with 2 hours left at 10 minutes each, 12 fit, so
            // of 16 to go 4 are too many. The median is above zero because shots without seconds
            // never enter the sample, and toGo above zero keeps the clamp's bounds in order.
            const double fit = progress.now.secsTo(progress.plannedWrap) / (progress.pace->median * 60.0);
            progress.shotsTooMany = std::clamp(progress.toGo() - static_cast<int>(std::floor(fit)), 1, progress.toGo());
        }
    }
}
}  // namespace

double quantile(const std::vector<double>& ascending, double q)
{
    // For 8, 10, 14, 20 and q = 0.5 the rank is 1.5, halfway between 10 and 14, so the result is
    // 12. On an empty vector size() - 1 would wrap around.
    const double rank = q * static_cast<double>(ascending.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // With a single value or q = 1, below is already the last index; the min keeps the read inside
    // the vector.
    const std::size_t above = std::min(below + 1, ascending.size() - 1);
    return ascending[below] + (rank - static_cast<double>(below)) * (ascending[above] - ascending[below]);
}

DayProgress computeDay(const std::vector<shots::ShotState>& shots, const std::vector<ledger::JournalEntry>& journal,
                       const DaySettings& settings)
{
    DayProgress progress;
    progress.now = settings.now;
    const QDateTime now = settings.now;
    // startOfDay gives the day's first valid moment, which a clock change can make later than
    // 00:00.
    const QDateTime dayStart = now.toLocalTime().date().startOfDay();

    progress.planned = static_cast<int>(shots.size());
    QHash<QString, std::size_t> byRecord;
    QHash<QString, std::size_t> byName;
    byRecord.reserve(static_cast<qsizetype>(shots.size()));
    byName.reserve(static_cast<qsizetype>(shots.size()));
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const shots::ShotState& state = shots[i];
        if (state.shot.status == ShotUpdate::kComplete)
            ++progress.done;
        // Stays empty until one folder has a count, so "not counted" differs from a count of 0.
        if (state.captures)
            progress.captures = progress.captures.value_or(0) + *state.captures;
        // A repeated record id keeps the last shot, while a repeated name below keeps the first.
        if (!state.shot.recordId.isEmpty())
            byRecord.insert(state.shot.recordId, i);
        const QString key = shots::nameKey(state.shot.name);
        if (!byName.contains(key))
            byName.insert(key, i);
    }

    // Pointers into journal, which stays unchanged for the whole call.
    std::vector<const ledger::JournalEntry*> today;
    for (const ledger::JournalEntry& entry : journal)
        if (countsToday(entry, dayStart, now))
            today.push_back(&entry);
    // The pauses below are measured between neighbours, so the order matters; the id settles equal
    // starts, which std::sort alone leaves in no fixed order.
    std::sort(today.begin(), today.end(), [](const ledger::JournalEntry* a, const ledger::JournalEntry* b) {
        return a->from != b->from ? a->from < b->from : a->id < b->id;
    });

    // Each shot's seconds today and the end of its last stretch.
    std::vector<qint64> seconds(shots.size(), 0);
    std::vector<QDateTime> lastEnd(shots.size());
    const qint64 longestPause = std::chrono::duration_cast<std::chrono::seconds>(settings.longestPause).count();
    const ledger::JournalEntry* before = nullptr;
    for (const ledger::JournalEntry* entry : today) {
        // The day's totals are taken before the shot is looked up, so time on no shot is in them
        // too.
        progress.workedPeriods += entry->periods;
        if (!progress.firstStretch.isValid())
            progress.firstStretch = entry->from;
        // Sorted by start, not by end: an earlier, longer stretch may end last.
        if (!progress.lastStretch.isValid() || entry->until > progress.lastStretch)
            progress.lastStretch = entry->until;
        // Overlapping stretches would give a negative pause, which counts as 0.
        const qint64 pause = before ? std::max<qint64>(0, before->until.secsTo(entry->from)) : 0;
        // Set before the lookup can skip the entry, so that a stretch on no shot still ends the
        // pause before it.
        before = entry;
        // Its record when a read named one, else a shot named like its folder.
        std::optional<std::size_t> row;
        // An id that matches no shot leaves row empty; the name is not tried then, and the time
        // goes to no shot.
        if (!entry->recordId.isEmpty()) {
            if (const auto found = byRecord.constFind(entry->recordId); found != byRecord.cend())
                row = *found;
        } else if (const auto found = byName.constFind(shots::nameKey(entry->folder)); found != byName.cend()) {
            row = *found;
        }
        if (!row)
            continue;  // on no shot
        // 120 periods are 600 s; with a pause of 300 s, within the default 20 minutes, the shot
        // gets 900 s.
        seconds[*row] += static_cast<qint64>(entry->periods) * kSecondsAPeriod + (pause <= longestPause ? pause : 0);
        lastEnd[*row] = entry->until;
    }

    std::vector<double> sample;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        // A complete shot without time here still counts as done, but has no say in the pace.
        if (shots[i].shot.status != ShotUpdate::kComplete || seconds[i] == 0)
            continue;
        const double minutes = static_cast<double>(seconds[i]) / 60.0;
        progress.doneHere.push_back({shots[i].shot.name, minutes, lastEnd[i]});
        sample.push_back(minutes);
    }
    // Puts the latest finish at back(), which the standing and progressLine read.
    std::sort(progress.doneHere.begin(), progress.doneHere.end(),
              [](const DoneShot& a, const DoneShot& b) { return a.finishedAt < b.finishedAt; });
    if (!sample.empty()) {
        // quantile needs ascending values, and doneHere is ordered by finish, hence the separate
        // vector.
        std::sort(sample.begin(), sample.end());
        progress.pace = Pace{quantile(sample, 0.5), quantile(sample, 0.25), quantile(sample, 0.75)};
    }

    const int toGo = progress.toGo();
    if (progress.pace && toGo > 0) {
        // At 16:00 with 4 to go and a median of 10 minutes, the wrap is 16:40.
        progress.wrap = plus(now, toGo * progress.pace->median);
        progress.wrapEarly = plus(now, toGo * progress.pace->fast);
        progress.wrapLate = plus(now, toGo * progress.pace->slow);
    }
    if (settings.plannedWrap && settings.plannedWrap->isValid())
        progress.plannedWrap = QDateTime(now.toLocalTime().date(), *settings.plannedWrap);
    // Without a pace the wrap is invalid and the standing stays none.
    if (toGo > 0)
        standAgainstPlan(progress, progress.wrap);
    else if (progress.planned > 0 && !progress.doneHere.empty())
        standAgainstPlan(progress, progress.doneHere.back().finishedAt);
    return progress;
}

QString clockText(const QDateTime& at, const QDateTime& now)
{
    // To the nearest minute, as the clock on the wall reads.
    const QDateTime local = at.toLocalTime().addSecs(30);
    QString text = local.time().toString(QStringLiteral("HH:mm"));
    // Counted from the rounded time, so 23:59:40 reads "00:00 tomorrow"; an earlier day gets no
    // suffix.
    const qint64 days = now.toLocalTime().date().daysTo(local.date());
    if (days == 1)
        text += QStringLiteral(" tomorrow");
    else if (days > 1)
        text += QStringLiteral(" in %1 days").arg(days);
    return text;
}

QString progressLine(const DayProgress& progress)
{
    if (progress.planned == 0)
        return QStringLiteral("No shots in this shoot yet.");
    const QString middle = QStringLiteral(" · ");
    QStringList parts;
    parts << QStringLiteral("%1 of %2 done").arg(progress.done).arg(shotsText(progress.planned));
    if (progress.captures)
        parts << QStringLiteral("%1 captures").arg(*progress.captures);
    if (progress.pace) {
        const Pace& pace = *progress.pace;
        QString text = minutesText(pace.median) + QStringLiteral(" min a shot");
        // After a single finished shot both quartiles equal the median, and a range would add
        // nothing.
        if (pace.fast != pace.slow)
            text += QStringLiteral(" (") + minutesText(pace.fast) + QStringLiteral("–") + minutesText(pace.slow) +
                    QLatin1Char(')');
        parts << text;
    }
    if (progress.toGo() == 0) {
        QString text = QStringLiteral("every shot done");
        if (!progress.doneHere.empty())
            text +=
                QStringLiteral(", the last here at ") + clockText(progress.doneHere.back().finishedAt, progress.now);
        parts << text;
    } else if (progress.wrap.isValid()) {
        QString text = QStringLiteral("wrap ≈ ") + clockText(progress.wrap, progress.now);
        const QString early = clockText(progress.wrapEarly, progress.now);
        const QString late = clockText(progress.wrapLate, progress.now);
        // Compares the texts, so a spread that vanishes in the rounding to minutes is left out.
        if (early != late)
            text += QStringLiteral(", ") + early + QStringLiteral("–") + late;
        parts << text;
    } else if (!progress.journalRead) {
        // computeDay leaves journalRead true, so this reason shows only when the caller has
        // cleared it.
        parts << QStringLiteral("no projection: the time journal could not be read");
    } else if (progress.done == 0) {
        parts << QStringLiteral("no projection until a shot is done");
    } else {
        parts << QStringLiteral("no projection until a shot worked on here today is done");
    }
    const QString standing = standingText(progress);
    if (!standing.isEmpty())
        parts << standing;
    return parts.join(middle);
}

QString wrapReportLine(const DayProgress& progress)
{
    QStringList parts;
    parts << QStringLiteral("Today: %1 of %2 done").arg(progress.done).arg(shotsText(progress.planned));
    if (!progress.journalRead) {
        parts << QStringLiteral("the time journal could not be read");
    } else if (progress.workedPeriods == 0) {
        // Each counted entry has at least one period, so past this branch both stretch times are
        // valid.
        parts << QStringLiteral("no time measured here today");
    } else {
        parts << workedText(progress.workedPeriods) + QStringLiteral(" worked here");
        parts << (progress.pace
                      ? QStringLiteral("median ") + minutesText(progress.pace->median) + QStringLiteral(" min a shot")
                      : QStringLiteral("no shot done here today"));
        parts << QStringLiteral("first stretch ") + clockText(progress.firstStretch, progress.now) +
                     QStringLiteral(", last until ") + clockText(progress.lastStretch, progress.now);
    }
    return parts.join(QStringLiteral(" · "));
}

}  // namespace day
