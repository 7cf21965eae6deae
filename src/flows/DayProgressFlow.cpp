/*
 * Works out the selected shoot's day figures and their line of text from the Shot List and the
 * journal. A change or the minute clock enters at somethingChanged, which resets everything for a
 * new shoot and marks the figures stale; arm times the next read, readToday fetches and sifts the
 * entries, and recompute makes the figures and signals them. One journal read runs at a time, and
 * its end arms the next if something changed meanwhile. The shoot can change during a wait, so
 * results are checked against shootId_ before they are kept.
 */
#include "flows/DayProgressFlow.h"

#include <QPointer>
#include <algorithm>

#include "core/Preferences.h"
#include "core/WorkerTask.h"

namespace {
// The projection moves on with the clock while nothing else changes.
constexpr std::chrono::minutes kClockStep{1};

QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>> noJournal()
{
    std::optional<std::vector<ledger::JournalEntry>> nothing;
    co_return nothing;
}

// H:mm takes "7:30" as well as the "07:30" that setPlannedWrap writes; text that is no time, or
// empty, gives nothing, so no wrap is planned.
std::optional<QTime> timeOfDay(const QString& text)
{
    const QTime time = QTime::fromString(text, QStringLiteral("H:mm"));
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}
}  // namespace

DayProgressFlow::DayProgressFlow(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources))
{
    soon_.setSingleShot(true);
    connect(&soon_, &QTimer::timeout, this, &DayProgressFlow::read);
    clock_.setInterval(kClockStep);
    connect(&clock_, &QTimer::timeout, this, &DayProgressFlow::somethingChanged);
    clock_.start();
}

QDateTime DayProgressFlow::now() const
{
    return sources_.now ? sources_.now() : QDateTime::currentDateTime();
}

void DayProgressFlow::somethingChanged()
{
    const ShotListState* list = sources_.shotList ? sources_.shotList() : nullptr;
    const QString shoot = list ? list->shootId : QString();
    if (shoot != shootId_) {
        // Another shoot, or none: nothing of the one before stays shown, and
        // the new one's figures come without waiting for the tick.
        shootId_ = shoot;
        entries_.reset();
        read_ = false;
        plannedWrap_ = shoot.isEmpty() ? std::nullopt : timeOfDay(Preferences::plannedWrap(shoot));
        storeProblem_.clear();
        progress_ = {};
        line_.clear();
        // With no last read to count from, arm waits 0 ms for the new shoot; a read still under
        // way holds it back until that read ends and arms again.
        sinceRead_.invalidate();
        soon_.stop();
        Q_EMIT progressChanged();
    }
    if (shootId_.isEmpty())
        return;
    dirty_ = true;
    arm();
}

void DayProgressFlow::arm()
{
    if (!dirty_ || reading_ || soon_.isActive())
        return;
    // The wait is the rest of the tick, counted from the start of the last read: with a tick of
    // 5000 ms and a read begun 1800 ms ago it is 3200 ms, after 7000 ms it is 0.
    const qint64 tick = sources_.tick.count();
    const qint64 wait = sinceRead_.isValid() ? std::max<qint64>(0, tick - sinceRead_.elapsed()) : 0;
    soon_.start(static_cast<int>(std::min<qint64>(wait, tick)));
}

void DayProgressFlow::read()
{
    if (shootId_.isEmpty())
        return;
    // Cleared before the read starts, so a change that comes while it runs sets it again and the
    // arm at the end sees it.
    dirty_ = false;
    reading_ = true;
    sinceRead_.start();
    ++reads_;
    QCoro::connect(readToday(shootId_), this, [this] {
        reading_ = false;
        arm();
    });
}

QCoro::Task<> DayProgressFlow::readToday(QString shoot)
{
    QPointer<DayProgressFlow> self(this);
    auto reading = sources_.entries
                       ? sources_.entries(sources_.applicationId ? sources_.applicationId() : QString(), shoot)
                       : noJournal();
    std::optional<std::vector<ledger::JournalEntry>> entries = co_await std::move(reading);
    if (!self)
        co_return;
    // Only today's stretches count: a long shoot's journal is sifted beside
    // the main thread, and only the day is kept.
    if (entries) {
        const QDateTime dayStart = now().toLocalTime().date().startOfDay();
        auto sifting = tamsel::onWorker([all = std::move(*entries), dayStart]() mutable {
            // An entry counts by its end: one from 23:40 to 00:20 is kept for today, one that
            // ended at 23:59 yesterday goes, as does one without a valid end.
            std::erase_if(all, [&](const ledger::JournalEntry& entry) {
                return !entry.until.isValid() || entry.until < dayStart;
            });
            return std::move(all);
        });
        entries = co_await std::move(sifting);
        if (!self)
            co_return;
    }
    // A read of a shoot no longer selected is dropped.
    if (shoot == shootId_) {
        entries_ = std::move(entries);
        read_ = true;
        recompute();
    }
}

void DayProgressFlow::recompute()
{
    const ShotListState* list = sources_.shotList ? sources_.shotList() : nullptr;
    // Until the first read ends there is nothing to show: a wrap set before then stays in
    // plannedWrap_ and enters the recompute that follows the read.
    if (!read_ || !list || list->shootId != shootId_)
        return;
    day::DaySettings settings;
    settings.now = now();
    settings.plannedWrap = plannedWrap_;
    settings.longestPause = std::chrono::minutes(Preferences::longestPauseMinutes());
    static const std::vector<ledger::JournalEntry> kNone;
    progress_ = day::computeDay(list->shots, entries_ ? *entries_ : kNone, settings);
    progress_.journalRead = entries_.has_value();
    line_ = day::progressLine(progress_);
    if (!storeProblem_.isEmpty())
        line_ += QStringLiteral(" · the planned wrap could not be kept: ") + storeProblem_;
    Q_EMIT progressChanged();
}

QCoro::Task<QString> DayProgressFlow::setPlannedWrap(std::optional<QTime> wrap)
{
    const QString shoot = shootId_;
    QString failure;
    if (shoot.isEmpty())
        co_return failure;
    plannedWrap_ = wrap;
    recompute();
    const QString text = wrap ? wrap->toString(QStringLiteral("HH:mm")) : QString();
    QPointer<DayProgressFlow> self(this);
    // The write waits for the disk, so it runs beside the main thread.
    auto writing = tamsel::onWorker([shoot, text] { return Preferences::setPlannedWrap(shoot, text); });
    failure = co_await std::move(writing);
    // A failure belongs to the shoot it was written for: after a switch only the caller hears of
    // it. An unchanged result needs no second recompute.
    if (self && shoot == shootId_ && failure != storeProblem_) {
        storeProblem_ = failure;
        recompute();
    }
    co_return failure;
}
