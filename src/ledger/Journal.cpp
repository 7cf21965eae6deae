/*
 * Keeps stretches of time as entries in memory and mirrors them to a store that answers later. A
 * stretch goes from begin() through extend() to close(), which books it to a record or keeps it
 * until name() or book() finds one; markSent(), confirm(), unsend() and hold() then follow its
 * delivery. Changes are made in entries_ first and written from there by store(), whose answer
 * reaches stored(). versions_ tells which answer is the latest for an entry, and unstored_ holds
 * the ids the disk refused. Three timers repeat what failed: reading, storing, and moving changes
 * back from the cache folder.
 */
#include "ledger/Journal.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSysInfo>
#include <algorithm>

#include "core/Log.h"

namespace ledger {
namespace {
// Waits before a change the disk refused, or a file that could not be read,
// is tried again: doubling from 2 s up to 5 min.
int retryMs(int failures)
{
    // The clamp keeps the shift within what an int can take, however many failures there were, and
    // lets a count of 0 wait like the first.
    const int shift = std::clamp(failures - 1, 0, 8);
    // Failure 1 waits 2 s, failure 2 waits 4 s and failure 8 waits 256 s; the ninth would give 512
    // s and is cut to 300 s.
    return std::min(2000 << shift, 5 * 60 * 1000);
}
}  // namespace

// A period is five seconds, so 12 periods are 1.0 minute and 30 are 2.5.
float minutesOf(int periods)
{
    return static_cast<float>(periods) * 5.0f / 60.0f;
}

namespace {
// The end of a stretch for people: its beginning and its length, so that a
// row's times add up to what it books.
QDateTime untilOf(const JournalEntry& entry)
{
    constexpr qint64 kPeriodMs = 5000;
    // Counted from the periods, not read from a clock: 12 periods from 10:00:00 end at 10:01:00,
    // even when the stretch is closed later than that.
    return entry.from.addMSecs(static_cast<qint64>(entry.periods) * kPeriodMs);
}
}  // namespace

// Milliseconds times 1000 leave room for a thousand ids per millisecond before they run ahead of
// the clock. The timers are single-shot because each failure arms its own with a longer wait.
// Nothing is read until open().
Journal::Journal(JournalStore& store, QObject* parent)
    : QObject(parent),
      store_(store),
      // Ids only need to differ; starting from the clock keeps them apart
      // from those of earlier runs, and from an earlier version's sequences.
      nextId_(QDateTime::currentMSecsSinceEpoch() * 1000),
      station_(QSysInfo::machineHostName())
{
    tidy_.setSingleShot(true);
    connect(&tidy_, &QTimer::timeout, this, &Journal::tidy);
    reread_.setSingleShot(true);
    connect(&reread_, &QTimer::timeout, this, &Journal::read);
    merge_.setSingleShot(true);
    connect(&merge_, &QTimer::timeout, this, &Journal::mergeBack);
}

Journal::~Journal() = default;

void Journal::open()
{
    read();
}

void Journal::read()
{
    // Keeps idle() false until loaded() has run. The journal is the context of the callback, so an
    // answer that comes after its end is dropped.
    loading_ = true;
    QCoro::connect(store_.load(), this, [this](const JournalStore::Loaded& result) { loaded(result); });
}

// An unusable file changes no entry: it is only read again later. Any other result, a newly begun
// journal included, is merged into what was taken in meanwhile, and that is why begin() may be
// called before the file was ever read.
void Journal::loaded(const JournalStore::Loaded& result)
{
    loading_ = false;
    placed(result.storage);
    if (!result.usable) {
        loadProblem_ = result.error;
        tamsel::logLine(QStringLiteral("The time journal could not be read: ") + result.error);
        // The count is shared with storageFailed(), so failed reads and refused writes lengthen
        // the same wait.
        ++failures_;
        reread_.start(retryMs(failures_));
        Q_EMIT changed();
        return;
    }
    if (!result.movedAside.isEmpty()) {
        movedAside_ = result.movedAside;
        salvaged_ = result.salvaged;
        tamsel::logLine(QStringLiteral("The time journal could not be read (") + result.error +
                        QStringLiteral("); a new one was begun, and ") + QString::number(result.salvaged) +
                        QStringLiteral(" entries still on their way were taken from the old one and are held for "
                                       "you"));
    } else if (!result.error.isEmpty()) {
        tamsel::logLine(QStringLiteral("The time journal: ") + result.error);
    }
    if (result.carriedOver > 0)
        tamsel::logLine(QStringLiteral("Shot updates of an earlier version carried over: ") +
                        QString::number(result.carriedOver));
    loadProblem_.clear();
    loaded_ = true;
    // The clock may have been set back since the file was written. Ids must stay above all those
    // on disk, or a new entry would overwrite an old row: a largest id of 5000 makes the next one
    // at least 5001.
    nextId_ = std::max(nextId_, result.largestId + 1);
    std::vector<qint64> closed;
    for (JournalEntry entry : result.entries) {
        nextId_ = std::max(nextId_, entry.id + 1);
        // Taken in while the file could not be read: what is here is newer.
        if (entries_.count(entry.id))
            continue;
        // A stretch begun in this run is in entries_ already and was skipped above, so a second
        // read after a failed one does not close time that is still being counted.
        if (entry.state == JournalEntry::State::running) {
            // Left running by a run that ended without a close: closed at its
            // last update, under its own user.
            if (entry.recordId.isEmpty()) {
                // Without a record there is nothing to deliver to; name() can book the entry once
                // its folder is looked up.
                entry.state = JournalEntry::State::kept;
                entry.keptReason = JournalEntry::KeptReason::noReadYet;
            } else {
                entry.state = JournalEntry::State::booked;
            }
            closed.push_back(entry.id);
        }
        entries_[entry.id] = entry;
    }
    if (!closed.empty()) {
        // Only now, after the loop: store() takes its rows from entries_, so the closed entries
        // must be in there first.
        store(closed);
        tamsel::logLine(QStringLiteral("Time left running by an earlier run closed: ") +
                        QString::number(closed.size()) + QStringLiteral(" entries"));
    }
    // What was taken in meanwhile and could not be stored goes now.
    tidy();
    Q_EMIT changed();
}

// The entry is stored at once, still with no periods, so that a run which ends without close()
// leaves a row for loaded() to close.
qint64 Journal::begin(const Place& place)
{
    JournalEntry entry;
    entry.id = nextId_++;
    entry.owner = place.owner;
    entry.applicationId = place.applicationId;
    entry.shootId = place.shootId;
    entry.shootName = place.shootName;
    entry.folder = place.folder;
    // When several records match, none is chosen: the id stays empty, and the name with it.
    entry.recordId = place.record.several ? QString() : place.record.recordId;
    entry.shotName = entry.recordId.isEmpty() ? QString() : place.record.shotName;
    entry.station = station_;
    entry.from = place.from.isValid() ? place.from : QDateTime::currentDateTimeUtc();
    entry.until = entry.from;
    entry.state = JournalEntry::State::running;
    entries_[entry.id] = entry;
    store(entry);
    Q_EMIT changed();
    return entry.id;
}

// `periods` is the whole count so far, not an addition: 3 and then 5 leaves 5 periods and an end
// 25 s after the beginning. A negative count becomes 0, and an entry no longer running is left as
// it is.
void Journal::extend(qint64 id, int periods)
{
    JournalEntry* running = entry(id);
    if (!running || running->state != JournalEntry::State::running)
        return;
    running->periods = std::max(0, periods);
    running->until = untilOf(*running);
    store(*running);
    Q_EMIT changed();
}

// Follows the record while the stretch runs, and may take it away again when none or several
// match. The same id returns early without a write, even if the shot's name differs.
void Journal::noteRecord(qint64 id, const Named& record)
{
    JournalEntry* running = entry(id);
    if (!running || running->state != JournalEntry::State::running)
        return;
    const QString recordId = record.several ? QString() : record.recordId;
    if (running->recordId == recordId)
        return;
    running->recordId = recordId;
    running->shotName = recordId.isEmpty() ? QString() : record.shotName;
    store(*running);
    Q_EMIT changed();
}

// The last word on a stretch: with exactly one record it becomes booked, otherwise kept with a
// reason. A second close() of the same id does nothing, since the entry no longer runs.
void Journal::close(qint64 id, int periods, const Named& record, JournalEntry::KeptReason reason)
{
    JournalEntry* running = entry(id);
    if (!running || running->state != JournalEntry::State::running)
        return;
    running->periods = std::max(0, periods);
    running->until = untilOf(*running);
    if (!record.recordId.isEmpty() && !record.several) {
        running->recordId = record.recordId;
        running->shotName = record.shotName;
        running->state = JournalEntry::State::booked;
        running->keptReason = JournalEntry::KeptReason::none;
    } else {
        // A record noted while the stretch ran must not survive here, or a kept entry would still
        // point at it.
        running->recordId.clear();
        running->shotName.clear();
        running->state = JournalEntry::State::kept;
        // Several matches outweigh the caller's reason, and a caller who gives none gets
        // noReadYet, so a kept entry has a reason to show.
        running->keptReason = record.several                             ? JournalEntry::KeptReason::sameName
                              : reason == JournalEntry::KeptReason::none ? JournalEntry::KeptReason::noReadYet
                                                                         : reason;
    }
    store(*running);
    Q_EMIT changed();
}

// Looks up the folder of each entry kept for this user, application and shoot. One record books
// it, several mark it sameName, and no answer or an empty id marks it noShot. Entries without an
// owner are passed over, even when `owner` is empty too. Returns copies of those booked by this
// call.
std::vector<JournalEntry> Journal::name(const BackOfficeUser& owner, const QString& applicationId,
                                        const QString& shootId, const Lookup& recordOf)
{
    std::vector<JournalEntry> named;
    std::vector<qint64> changedIds;
    for (auto& [id, kept] : entries_) {
        if (kept.state != JournalEntry::State::kept || kept.owner != owner || kept.owner.isEmpty() ||
            kept.applicationId != applicationId || kept.shootId != shootId)
            continue;
        const std::optional<Named> record = recordOf(kept.folder);
        if (record && record->several) {
            // Where the reason stands already, nothing is written or signalled, so repeating the
            // call with the same lookup costs no disk write.
            if (kept.keptReason == JournalEntry::KeptReason::sameName)
                continue;
            kept.keptReason = JournalEntry::KeptReason::sameName;
        } else if (record && !record->recordId.isEmpty()) {
            kept.recordId = record->recordId;
            kept.shotName = record->shotName;
            kept.state = JournalEntry::State::booked;
            kept.keptReason = JournalEntry::KeptReason::none;
            named.push_back(kept);
        } else if (kept.keptReason == JournalEntry::KeptReason::noShot) {
            continue;
        } else {
            kept.keptReason = JournalEntry::KeptReason::noShot;
        }
        changedIds.push_back(id);
    }
    store(changedIds);
    if (!changedIds.empty())
        Q_EMIT changed();
    return named;
}

// Books the given entries to one record without comparing owner, application or folder: choosing
// ids that belong together is up to the caller. Ids that are unknown or not kept are skipped.
void Journal::book(const std::vector<qint64>& ids, const Named& record)
{
    if (record.recordId.isEmpty() || record.several)
        return;
    for (const qint64 id : ids) {
        JournalEntry* kept = entry(id);
        if (!kept || kept->state != JournalEntry::State::kept)
            continue;
        kept->recordId = record.recordId;
        kept->shotName = record.shotName;
        kept->state = JournalEntry::State::booked;
        kept->keptReason = JournalEntry::KeptReason::none;
        store(*kept);
    }
    Q_EMIT changed();
}

// Gives nothing, rather than an empty list, while the journal has not been read: the caller can
// tell "unknown" from "no entries". The ids are taken by value because the coroutine may outlive
// the caller's strings.
QCoro::Task<std::optional<std::vector<JournalEntry>>> Journal::readShoot(QString applicationId, QString shootId)
{
    if (!loaded_ || !loadProblem_.isEmpty())
        co_return std::nullopt;
    // What is held here is as new as the disk's, or newer (not stored yet);
    // every change asked for before this read is done before it on the
    // store's thread, and a later one tells `changed`.
    std::vector<JournalEntry> newer = entriesOfShoot(applicationId, shootId);
    // `newer` had to be made before this call, which moves the ids away.
    std::optional<std::vector<JournalEntry>> entries =
        co_await store_.readShoot(std::move(applicationId), std::move(shootId), std::move(newer));
    co_return entries;
}

std::vector<JournalEntry> Journal::entriesOfShoot(const QString& applicationId, const QString& shootId) const
{
    std::vector<JournalEntry> found;
    for (const auto& [id, entry] : entries_)
        if (entry.applicationId == applicationId && entry.shootId == shootId)
            found.push_back(entry);
    return found;
}

std::vector<JournalEntry> Journal::waiting() const
{
    std::vector<JournalEntry> found;
    for (const auto& [id, entry] : entries_)
        if (entry.isWaiting())
            found.push_back(entry);
    return found;
}

// Null for an unknown id, and also for a settled entry that stored() has dropped. For the same
// reason the pointer must not be kept until after a later store answer.
const JournalEntry* Journal::find(qint64 id) const
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

JournalEntry* Journal::entry(qint64 id)
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

// Returns an empty text once the marks are on disk, and the reason otherwise. The caller must wait
// for it before sending, since after a restart the stored totals are all that can settle a lost
// answer.
QCoro::Task<QString> Journal::markSent(std::vector<qint64> ids, qint64 delivery, QString readTotal,
                                       QString writtenTotal)
{
    // The journal may be destroyed while the write is awaited; no member may be touched after that
    // without this check.
    const QPointer<Journal> self(this);
    std::vector<JournalEntry> before;
    std::vector<JournalEntry> marked;
    for (const qint64 id : ids) {
        if (JournalEntry* e = entry(id)) {
            // Copied before the marks, so that a refused write can put the entry back exactly as
            // it was.
            before.push_back(*e);
            e->state = JournalEntry::State::sent;
            e->held = false;
            e->delivery = delivery;
            e->readTotal = readTotal;
            e->writtenTotal = writtenTotal;
            // Makes the answer to an earlier store() outdated. If that one had version 3, this is
            // 4, and stored() will not take the success of 3 for the entry's present state.
            ++versions_[id];
            marked.push_back(*e);
        }
    }
    Q_EMIT changed();
    const JournalStore::Stored result = co_await store_.write(std::move(marked));
    if (!self)
        co_return result.ok() ? QString() : result.failure;
    placed(result);
    if (!result.ok()) {
        const QString failure = result.refusal.isEmpty() ? result.failure : result.refusal;
        // Not on disk: not sent either, since a lost answer could not be
        // resolved after a restart.
        for (const JournalEntry& old : before)
            if (JournalEntry* e = entry(old.id); e && e->state == JournalEntry::State::sent && e->delivery == delivery)
                *e = old;
        tamsel::logLine(QStringLiteral("The time journal could not record an update on its way: ") + failure);
        storageFailed(failure);
        Q_EMIT changed();
        co_return failure;
    }
    storageWorked();
    co_return QString();
}

// Replaces the totals of entries on their way, but only for the delivery named: a late call for an
// earlier attempt must not change the numbers a newer one is settled by.
void Journal::noteTotals(const std::vector<qint64>& ids, qint64 delivery, const QString& readTotal,
                         const QString& writtenTotal)
{
    std::vector<qint64> noted;
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || e->state != JournalEntry::State::sent || e->delivery != delivery)
            continue;
        e->readTotal = readTotal;
        e->writtenTotal = writtenTotal;
        noted.push_back(id);
    }
    store(noted);
}

// Takes an entry from whatever state it is in, so booked ones can be confirmed without having been
// sent. Once the write has succeeded, stored() drops it from memory.
void Journal::confirm(const std::vector<qint64>& ids)
{
    std::vector<qint64> changedIds;
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e)
            continue;
        e->state = JournalEntry::State::confirmed;
        e->held = false;
        e->lastError.clear();
        changedIds.push_back(id);
    }
    store(changedIds);
    Q_EMIT changed();
}

// Clears the delivery number and both totals along with the state; left behind, they would tell of
// an attempt that no longer counts.
void Journal::unsend(const std::vector<qint64>& ids, const QString& why)
{
    std::vector<qint64> changedIds;
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || e->state != JournalEntry::State::sent)
            continue;
        e->state = JournalEntry::State::booked;
        e->delivery = 0;
        e->readTotal.clear();
        e->writtenTotal.clear();
        e->lastError = why;
        changedIds.push_back(id);
    }
    store(changedIds);
    Q_EMIT changed();
}

void Journal::hold(const std::vector<qint64>& ids, const QString& why, const std::optional<QString>& seenTotal)
{
    std::vector<qint64> changedIds;
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || !e->isWaiting())
            continue;
        e->held = true;
        e->lastError = why;
        // A sent entry keeps the total read before it went out, since its answer is judged by
        // that. With "10" read, "12" written and "15" seen now, it stays at 10 and 12; a booked
        // entry takes the 15.
        if (seenTotal && e->state != JournalEntry::State::sent)
            e->readTotal = *seenTotal;
        changedIds.push_back(id);
    }
    store(changedIds);
    Q_EMIT changed();
}

void Journal::release(const std::vector<qint64>& ids)
{
    std::vector<qint64> changedIds;
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || !e->held)
            continue;
        e->held = false;
        changedIds.push_back(id);
    }
    store(changedIds);
    Q_EMIT changed();
}

// Gives an owner only to entries that have none, so time booked by one user cannot pass to another
// here.
void Journal::adopt(const std::vector<qint64>& ids, const BackOfficeUser& owner)
{
    std::vector<qint64> changedIds;
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || !e->owner.isEmpty())
            continue;
        e->owner = owner;
        changedIds.push_back(id);
    }
    store(changedIds);
    Q_EMIT changed();
}

// Entries on their way are given up too, so the caller must first settle whether their update may
// have arrived. Running and confirmed ones are left alone.
void Journal::discard(const std::vector<qint64>& ids)
{
    std::vector<qint64> changedIds;
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || e->state == JournalEntry::State::confirmed || e->state == JournalEntry::State::running)
            continue;
        e->state = JournalEntry::State::discarded;
        e->held = false;
        changedIds.push_back(id);
    }
    store(changedIds);
    Q_EMIT changed();
}

void Journal::store(const JournalEntry& changedEntry)
{
    store(std::vector<qint64>{changedEntry.id});
}

// Writes the entries as they are in memory at this moment, in one call. An id given twice counts
// once: 7, 7, 9 makes two rows. With no row left, no write is asked for.
void Journal::store(const std::vector<qint64>& ids)
{
    std::vector<JournalEntry> rows;
    std::map<qint64, int> asked;
    for (const qint64 id : ids) {
        const JournalEntry* e = find(id);
        if (!e || asked.count(id))
            continue;
        rows.push_back(*e);
        // The version goes along with the write, so that stored() can tell whether the entry was
        // changed again before the answer came.
        asked[id] = ++versions_[id];
    }
    if (rows.empty())
        return;
    QCoro::connect(store_.write(std::move(rows)), this,
                   [this, asked](const JournalStore::Stored& result) { stored(asked, result); });
}

void Journal::stored(const std::map<qint64, int>& asked, const JournalStore::Stored& result)
{
    placed(result);
    if (!result.ok()) {
        const QString failure = result.refusal + (result.failure.isEmpty() || result.failure == result.refusal
                                                      ? QString()
                                                      : QStringLiteral("; ") + result.failure);
        bool news = false;
        // The insert stands first on purpose: after `news ||` it would be skipped once one id was
        // new, and the others would never be tried again.
        for (const auto& [id, version] : asked)
            news = unstored_.insert(id).second || news;
        // Logged only when an id is newly refused; the retries of tidy() would otherwise repeat
        // the line each time.
        if (news)
            tamsel::logLine(QStringLiteral("The time journal could not store a change: ") + failure);
        storageFailed(failure);
        return;
    }
    bool evicted = false;
    for (const auto& [id, version] : asked) {
        // An older version's success says nothing of a newer one refused.
        const auto latest = versions_.find(id);
        // With version 3 answered and 4 still under way, the entry stays: dropping it now would
        // lose the change that 4 carries.
        if (latest == versions_.end() || latest->second != version)
            continue;
        unstored_.erase(id);
        const auto held = entries_.find(id);
        if (held != entries_.end() && !held->second.isOpen() && !held->second.isWaiting()) {
            // Settled for good and on disk: read from there from now on.
            entries_.erase(held);
            versions_.erase(latest);
            evicted = true;
        }
    }
    if (result.fileReplaced) {
        // The data folder's file is not the one written before: what is
        // held here goes into it again.
        tamsel::logLine(
            QStringLiteral("The time journal's file was replaced or removed; its entries on their way "
                           "are stored again"));
        std::vector<qint64> all;
        for (const auto& [id, entry] : entries_)
            all.push_back(id);
        // These writes raise the versions again, and their own answers are handled by another call
        // of this method.
        store(all);
    }
    storageWorked();
    if (evicted)
        Q_EMIT changed();
}

void Journal::placed(const JournalStore::Stored& result)
{
    if (result.place == JournalStore::Place::nowhere)
        return;  // told by storageFailed
    // An unchanged place returns here, which keeps ordinary writes from logging, signalling or
    // arming the merge timer again.
    if (result.place == place_ && result.refusal == refusal_)
        return;
    const JournalStore::Place before = place_;
    place_ = result.place;
    refusal_ = result.refusal;
    if (place_ == JournalStore::Place::cache) {
        if (before != JournalStore::Place::cache)
            tamsel::logLine(QStringLiteral("The data folder refuses the time journal's changes (") + refusal_ +
                            QStringLiteral("); they are kept in ") + store_.cachePath() +
                            QStringLiteral(" until it takes them again"));
        if (!merge_.isActive())
            merge_.start(retryMs(++mergeTries_));
    } else {
        if (before == JournalStore::Place::cache)
            tamsel::logLine(QStringLiteral("The time journal's changes kept in the cache folder are back in ") +
                            store_.path());
        merge_.stop();
        mergeTries_ = 0;
    }
    Q_EMIT changed();
}

void Journal::mergeBack()
{
    QCoro::connect(store_.mergeBack(), this, [this](const JournalStore::Stored& result) {
        placed(result);
        // placed() returns early when the cache is still the place for the same reason, so the
        // next try must be armed here. If it did arm the timer, the check avoids a second start
        // and a doubled count.
        if (place_ == JournalStore::Place::cache && !merge_.isActive())
            merge_.start(retryMs(++mergeTries_));
    });
}

// Resetting the place to nowhere makes the next good write count as a change in placed().
void Journal::storageFailed(const QString& failure)
{
    const bool news = storageProblem_ != failure || place_ != JournalStore::Place::nowhere;
    storageProblem_ = failure;
    place_ = JournalStore::Place::nowhere;
    if (news)
        Q_EMIT changed();
    // Refusals that come while a retry is already waiting count as one: three in a row lengthen
    // the wait by a single step.
    if (!tidy_.isActive()) {
        ++failures_;
        tidy_.start(retryMs(failures_));
    }
}

void Journal::storageWorked()
{
    // One success does not clear the problem while other ids are still refused. That is why
    // stored() removes its ids from unstored_ before calling this.
    if (storageProblem_.isEmpty() || !unstored_.empty())
        return;
    storageProblem_.clear();
    failures_ = 0;
    Q_EMIT changed();
}

void Journal::tidy()
{
    // Writes what the entries are now, not the rows once refused, so changes made since then go
    // along.
    store(std::vector<qint64>(unstored_.begin(), unstored_.end()));
}

// Empty when there is nothing to tell. An unreadable journal hides the rest; a refusing disk comes
// before the cache folder, and the note on a moved file is added to either.
QString Journal::diskText() const
{
    if (!loadProblem_.isEmpty())
        return QStringLiteral("The time journal cannot be read: nothing is sent until it is");
    QString text;
    if (!storageProblem_.isEmpty())
        text = QStringLiteral(
            "The disk refuses the time journal's changes, so time cannot be stored: it would be "
            "lost at Quit");
    else if (place_ == JournalStore::Place::cache)
        text = QStringLiteral("The data folder refuses the time journal's changes: they are kept in ") +
               QDir::toNativeSeparators(QFileInfo(store_.cachePath()).absolutePath()) +
               QStringLiteral(" until it takes them again");
    if (!movedAside_.isEmpty()) {
        const QString told =
            QStringLiteral("The time journal could not be read and was moved to ") +
            QDir::toNativeSeparators(movedAside_) + QStringLiteral("; ") +
            (salvaged_ == 1 ? QStringLiteral("1 entry taken from it is held for you")
                            : QStringLiteral("%1 entries taken from it are held for you").arg(salvaged_));
        text = text.isEmpty() ? told : text + QStringLiteral(" – ") + told;
    }
    return text;
}

bool Journal::finishWrites(int limitMs)
{
    // Everything held here once more, at its latest: once that is done,
    // the disk holds all of it, or the store says where it failed.
    std::vector<qint64> all;
    for (const auto& [id, entry] : entries_)
        all.push_back(id);
    store(all);
    // Asks the store for its latest place because place_ changes only when an answer reaches the
    // journal, which may not have happened yet. Changes kept in the cache folder count as stored.
    return store_.finishWrites(limitMs) && store_.latestPlace() != JournalStore::Place::nowhere;
}

bool Journal::idle() const
{
    // A retry timer that is waiting does not count as busy, so this can be true while refused
    // changes are still unstored.
    return !loading_ && !store_.busy();
}

}  // namespace ledger
