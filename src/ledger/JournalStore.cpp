/*
 * Stores journal entries in a SQLite file in the data folder, and in a second one in the cache
 * while the first refuses changes. The public coroutines queue jobs on a pool of one thread, where
 * Disk owns the connections, and await the results. Written entries get a rising revision, which
 * decides between two versions when the files are merged or read together. load() has to come
 * before the first write: it finds the highest revision in use and whether the cache holds
 * changes.
 */
#include "ledger/JournalStore.h"

#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>
#include <QtConcurrent>
#include <algorithm>
#include <limits>
#include <map>

#include "ledger/JournalConnection.h"
#include "ledger/JournalSalvage.h"

namespace ledger {
namespace {
using disk::Connection;
using disk::fileId;
using disk::FileId;
using disk::legacyRows;
using disk::moveAside;
using disk::readableRows;
using disk::withFreshFirstPage;
using rows::Row;
using rows::selectColumns;
using rows::stillOnTheWay;

// Time spent on the worker thread, added up for the benchmark.
struct Timed {
    std::atomic<qint64>& total;
    QElapsedTimer timer;
    explicit Timed(std::atomic<qint64>& t) : total(t) { timer.start(); }
    ~Timed() { total += timer.nsecsElapsed(); }
    // A copy would add the same stretch of time twice.
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;
};

QString placeText(const QString& path)
{
    return QDir::toNativeSeparators(path);
}
}  // namespace

// The worker thread's side: the connections, kept open, and where changes go.
class JournalStore::Disk {
public:
    Disk(QString path, QString legacy, QString cache)
        : path_(std::move(path)), legacy_(std::move(legacy)), cache_(std::move(cache))
    {
    }

    Loaded load();
    Stored write(const std::vector<JournalEntry>& entries);
    Stored mergeBack();
    std::optional<std::vector<JournalEntry>> readShoot(const QString& applicationId, const QString& shootId);
    void close()
    {
        primary_.reset();
        spare_.reset();
    }

private:
    // The data folder's connection, opened (again) when needed; nothing
    // while it cannot be. A file replaced under it is opened anew.
    Connection* primary()
    {
        // Compared at each use, because an open connection would go on writing to the old file
        // after another had taken its path.
        const FileId now = fileId(path_);
        if (primary_ && !(now == primaryFile_)) {
            primary_.reset();
            replaced_ = true;
        }
        if (!primary_) {
            auto made = std::make_unique<Connection>(path_, Connection::Mode::create);
            // Noted even when the opening fails: load() uses these two to choose between salvage,
            // a snapshot and giving up.
            primaryLocked_ = made->locked();
            primaryUnreadable_ = made->unreadable();
            if (!made->ok()) {
                refusal_ = made->error();
                return nullptr;
            }
            primary_ = std::move(made);
            // Taken after the opening, which may just have created the file; the value in now
            // would then differ at the next call and look like a replacement.
            primaryFile_ = fileId(path_);
        }
        return primary_.get();
    }
    // Opened on first use and kept. Null without a cache path or when the opening fails; the
    // reason then waits in spareFailure_ for state().
    Connection* spare()
    {
        if (cache_.isEmpty())
            return nullptr;
        if (!spare_) {
            auto made = std::make_unique<Connection>(cache_, Connection::Mode::create);
            if (!made->ok()) {
                spareFailure_ = made->error();
                return nullptr;
            }
            spare_ = std::move(made);
        }
        return spare_.get();
    }
    // Gives each entry a revision of its own: from 41, two entries get 42 and 43. If a batch holds
    // the same id twice, the later one wins.
    std::vector<Row> stamped(const std::vector<JournalEntry>& entries)
    {
        std::vector<Row> rows;
        rows.reserve(entries.size());
        for (const JournalEntry& entry : entries)
            rows.push_back({entry, ++revision_});
        return rows;
    }
    // Only ever raises the counter. load() runs it on the data folder's file and spareRows() on
    // the cache's, so later stamps outrank the rows of both.
    void noteRevisions(Connection& connection)
    {
        revision_ = std::max(revision_, connection.number(QStringLiteral("SELECT MAX(revision) FROM entries")));
        connection.clearError();
    }
    // Rows of the cache's journal, when it has any.
    std::vector<Row> spareRows()
    {
        // Asked before spare(), which opens in create mode and would leave an empty journal
        // behind.
        if (cache_.isEmpty() || !QFileInfo::exists(cache_))
            return {};
        Connection* cache = spare();
        if (!cache)
            return {};
        noteRevisions(*cache);
        // Takes finished entries as well: a confirmed version here must still replace an older one
        // in the data folder.
        std::vector<Row> rows = cache->rows(selectColumns() + QStringLiteral(" ORDER BY id"));
        cache->clearError();
        return rows;
    }
    // Describes the outcome for the caller: refusal is filled only when the data folder was not
    // the place, failure only when the cache was not either. A file replacement is reported once
    // and then forgotten.
    Stored state(Place place)
    {
        Stored stored;
        stored.place = place;
        stored.refusal = place == Place::dataFolder ? QString() : refusal_;
        stored.failure = place == Place::nowhere ? spareFailure_ : QString();
        stored.fileReplaced = std::exchange(replaced_, false);
        return stored;
    }
    bool tryMerge();
    Loaded salvage(Loaded loaded);

    QString path_;
    QString legacy_;
    QString cache_;
    std::unique_ptr<Connection> primary_;
    // The identity of the file primary_ was opened on.
    FileId primaryFile_;
    std::unique_ptr<Connection> spare_;
    // The cache holds changes the data folder lacks.
    bool diverted_ = false;
    bool replaced_ = false;
    // This flag and the next describe the latest attempt to open the data folder's file, not its
    // state now.
    bool primaryLocked_ = false;
    bool primaryUnreadable_ = false;
    // Why the data folder last took no change. A merge clears it; a plain write does not, but
    // state() leaves it out when the data folder was the place.
    QString refusal_;
    QString spareFailure_;
    // The highest revision seen or given so far; the next entry stamped gets one more.
    qint64 revision_ = 0;
};

// Brings the cache's rows into the data folder and then empties the cache. If the data folder
// cannot be opened or refuses the rows, they stay in the cache and diverted_ stays set, so the
// next write or mergeBack() tries again.
bool JournalStore::Disk::tryMerge()
{
    Connection* into = primary();
    if (!into)
        return false;
    const std::vector<Row> rows = spareRows();
    if (!rows.empty() && !into->store(rows)) {
        refusal_ = into->error();
        into->clearError();
        return false;
    }
    // Merged: the newer revisions keep a second merge from changing anything,
    // should this removal fail.
    if (spare_) {
        spare_->run(QStringLiteral("DELETE FROM entries"));
        spare_->clearError();
    }
    diverted_ = false;
    refusal_.clear();
    return true;
}

// Tries the data folder, then the cache. Once a change has gone to the cache, later ones follow it
// there until a merge succeeds, so the data folder does not get newer changes ahead of older ones.
// A refused write sets diverted_, and the next write begins with a merge.
JournalStore::Stored JournalStore::Disk::write(const std::vector<JournalEntry>& entries)
{
    // Stamped once, before either attempt, so the rows carry the same revisions wherever they end
    // up.
    const std::vector<Row> rows = stamped(entries);
    if (diverted_)
        tryMerge();
    // Skipped when the merge above has just failed; diverted_ carries its result.
    if (!diverted_) {
        if (Connection* into = primary()) {
            if (into->store(rows))
                return state(Place::dataFolder);
            refusal_ = into->error();
            into->clearError();
        }
    }
    Connection* cache = spare();
    if (cache && cache->store(rows)) {
        // Set only after the cache has taken the rows: a write that reached neither file leaves
        // nothing to merge.
        diverted_ = true;
        spareFailure_.clear();
        return state(Place::cache);
    }
    if (cache) {
        spareFailure_ = cache->error();
        cache->clearError();
    }
    return state(Place::nowhere);
}

// With nothing diverted, this answers dataFolder without touching a file.
JournalStore::Stored JournalStore::Disk::mergeBack()
{
    if (diverted_)
        tryMerge();
    return state(diverted_ ? Place::cache : Place::dataFolder);
}

namespace {
// The entries read, oldest first, with each of `newer` in place of its row.
std::vector<JournalEntry> overlaid(std::vector<JournalEntry> read, const std::vector<JournalEntry>& newer)
{
    // The map sorts by id. With 3 and 5 read and 5 and 8 in newer, the result is 3, the newer 5,
    // and 8.
    std::map<qint64, JournalEntry> merged;
    for (JournalEntry& entry : read)
        merged.emplace(entry.id, std::move(entry));
    // Assignment, not emplace(), which would keep the row already there.
    for (const JournalEntry& entry : newer)
        merged[entry.id] = entry;
    std::vector<JournalEntry> entries;
    entries.reserve(merged.size());
    for (auto& [id, entry] : merged)
        entries.push_back(std::move(entry));
    return entries;
}
}  // namespace

// Reads the shoot from the data folder and, when that may be behind or cannot be opened, from the
// cache too. An empty list means that a read worked and found nothing; nullopt means that neither
// file could be read.
std::optional<std::vector<JournalEntry>> JournalStore::Disk::readShoot(const QString& applicationId,
                                                                       const QString& shootId)
{
    const QString where = QStringLiteral(" WHERE application_id = ? AND shoot_id = ? ORDER BY id");
    std::map<qint64, Row> found;
    bool read = false;
    if (Connection* from = primary()) {
        const std::vector<Row> rows = from->rows(selectColumns() + where, {applicationId, shootId});
        read = from->ok();
        from->clearError();
        for (const Row& row : rows)
            found[row.entry.id] = row;
    }
    // While the data folder has everything, the cache is not opened at all.
    if ((diverted_ || !primary_) && spare()) {
        const std::vector<Row> rows = spare_->rows(selectColumns() + where, {applicationId, shootId});
        // One readable file is enough for an answer.
        read = read || spare_->ok();
        spare_->clearError();
        for (const Row& row : rows) {
            auto [at, added] = found.emplace(row.entry.id, row);
            // With revision 12 in the data folder and 15 in the cache, the cache's version is
            // taken; a tie keeps the data folder's.
            if (!added && row.revision > at->second.revision)
                at->second = row;
        }
    }
    if (!read)
        return std::nullopt;
    std::vector<JournalEntry> entries;
    entries.reserve(found.size());
    for (auto& [id, row] : found)
        entries.push_back(std::move(row.entry));
    return entries;
}

// Opens the data folder's file, or reads it as a snapshot, or hands it to salvage() if it is
// damaged. Then it takes in an earlier outbox, reads the unfinished entries, lays the cache's rows
// over them and tries to merge the cache back.
JournalStore::Loaded JournalStore::Disk::load()
{
    Loaded loaded;
    // Forces a new opening, so that the locked and unreadable flags describe the file as it is
    // now.
    primary_.reset();
    std::map<qint64, Row> found;
    const FileId file = fileId(path_);
    Connection* from = primary();
    std::unique_ptr<Connection> snapshot;
    if (!from && file.exists && file.regular && primaryUnreadable_) {
        loaded.error = refusal_;
        return salvage(loaded);
    }
    // Read as it is only when no log beside it holds newer pages.
    if (!from && file.exists && file.regular && !primaryLocked_ &&
        QFileInfo(path_ + QStringLiteral("-wal")).size() == 0) {
        // A journal whose folder takes no changes (not even the log's
        // index): read as it is; changes go to the cache.
        snapshot = std::make_unique<Connection>(path_, Connection::Mode::snapshot);
        // A snapshot is not primary_, and that keeps the carry-over below from writing to it.
        if (snapshot->ok())
            from = snapshot.get();
    }
    if (from) {
        if (from == primary_.get() && !legacy_.isEmpty() && QFileInfo::exists(legacy_)) {
            Connection legacy(legacy_, Connection::Mode::existing);
            std::vector<JournalEntry> carried = legacy.ok() ? legacyRows(legacy) : std::vector<JournalEntry>();
            if (!legacy.ok()) {
                loaded.error = QStringLiteral("the outbox of an earlier version could not be read: ") + legacy.error();
            } else if (!carried.empty()) {
                // Only rows not there yet: the ids keep a second carry-over single.
                std::vector<Row> rows;
                // They enter with revision 0, below the first stamp of 1, so any later write of
                // the entry replaces them.
                for (JournalEntry& entry : carried)
                    if (from->number(QStringLiteral("SELECT COUNT(*) FROM entries WHERE id = %1").arg(entry.id)) == 0)
                        rows.push_back({std::move(entry), 0});
                // On failure it returns before the outbox is emptied, so its rows are there for
                // the next load.
                if (!from->ok() || !from->store(rows)) {
                    loaded.error = from->error();
                    return loaded;
                }
                // Counts the rows found in the outbox, including those the journal already had.
                loaded.carriedOver = static_cast<int>(carried.size());
                // Taken in: removed from the old file, so it is not offered again.
                legacy.run(QStringLiteral("DELETE FROM shot_updates"));
            }
        }
        noteRevisions(*from);
        // Taken over finished entries too: they are not loaded below, but their ids remain in use.
        loaded.largestId = from->number(QStringLiteral("SELECT MAX(id) FROM entries"));
        // The same rule as stillOnTheWay(), written in SQL.
        const std::vector<Row> rows =
            from->rows(selectColumns() + QStringLiteral(" WHERE state NOT IN ('confirmed', 'discarded') ORDER BY id"));
        if (from->ok()) {
            for (const Row& row : rows)
                found[row.entry.id] = row;
            loaded.usable = true;
        } else if (from->unreadable()) {
            loaded.error = from->error();
            // salvage() closes primary_ itself but does not know of this connection, which must
            // not hold the file while it is renamed.
            snapshot.reset();
            return salvage(loaded);
        } else {
            loaded.error = from->error();
            from->clearError();
        }
    } else if (!file.exists || !file.regular) {
        // No journal file can be there (a folder in its place, a data
        // folder that cannot be made): nothing older to read.
        loaded.usable = true;
        loaded.error = refusal_;
    } else {
        // A file is there but could be neither opened nor read as it is, for example because it is
        // locked or its log holds newer pages. Its entries are unknown, so usable is not set here.
        loaded.error = refusal_;
    }
    snapshot.reset();
    // What the cache holds is newer than what the data folder does.
    const std::vector<Row> cached = spareRows();
    for (const Row& row : cached) {
        loaded.largestId = std::max(loaded.largestId, row.entry.id);
        auto [at, added] = found.emplace(row.entry.id, row);
        if (!added && row.revision > at->second.revision)
            at->second = row;
    }
    // Done after the overlay, not before. If entry 7 is booked in the data folder and confirmed in
    // the cache, dropping the confirmed row earlier would leave the booked one in the result, to
    // be sent again.
    for (const Row& row : cached)
        if (!stillOnTheWay(row.entry))
            found.erase(row.entry.id);
    // The merge waits until the data folder's rows are known; otherwise the cache's changes stay
    // where they are.
    diverted_ = !cached.empty();
    if (diverted_ && loaded.usable)
        tryMerge();
    if (!primary_ && refusal_.isEmpty())
        refusal_ = loaded.error;
    for (auto& [id, row] : found)
        loaded.entries.push_back(std::move(row.entry));
    loaded.storage =
        state(diverted_ || !primary_ ? (cache_.isEmpty() ? Place::nowhere : Place::cache) : Place::dataFolder);
    return loaded;
}

// Moves the damaged file away, reads what it can from it and writes that to a new journal at the
// old path. The order matters: write() opens path_ in create mode, so the damaged file must be
// gone from there first.
JournalStore::Loaded JournalStore::Disk::salvage(Loaded loaded)
{
    primary_.reset();
    const QString aside = moveAside(path_);
    // With the damaged file still in place a new journal cannot be started, so nothing is read
    // from it.
    if (aside.isEmpty()) {
        loaded.usable = false;
        loaded.error += QStringLiteral("; it could not be moved aside");
        return loaded;
    }
    loaded.movedAside = aside;
    loaded.error += QStringLiteral("; moved aside to ") + placeText(aside);
    std::vector<Row> rows;
    {
        Connection damaged(aside, Connection::Mode::readOnly);
        rows = readableRows(damaged);
        // The repaired copy is tried only when the damaged file gave nothing at all.
        if (rows.empty() && damaged.unreadable()) {
            // Declared before the connection to the copy, so that the connection closes before the
            // directory is removed.
            const QTemporaryDir scratch;
            if (const QString repaired = withFreshFirstPage(aside, scratch); !repaired.isEmpty()) {
                Connection again(repaired, Connection::Mode::readOnly);
                rows = readableRows(again);
            }
        }
    }
    const QString why = QStringLiteral("Taken from a damaged time journal (moved to ") + placeText(aside) +
                        QStringLiteral(
                            "); it may have changed after the damage. Check the shot's time in the "
                            "back office, then Retry or Discard");
    std::vector<JournalEntry> entries;
    for (Row& row : rows) {
        JournalEntry& entry = row.entry;
        loaded.largestId = std::max(loaded.largestId, entry.id);
        // Finished entries go into the new journal unchanged, without a hold, and are not handed
        // to the caller.
        if (!stillOnTheWay(entry)) {
            entries.push_back(entry);
            continue;
        }
        // The measuring that kept it running is over, so it is closed: booked if it names a
        // record, otherwise kept until a read finds one.
        if (entry.state == JournalEntry::State::running) {
            entry.state = entry.recordId.isEmpty() ? JournalEntry::State::kept : JournalEntry::State::booked;
            if (entry.recordId.isEmpty())
                entry.keptReason = JournalEntry::KeptReason::noReadYet;
        }
        // Held even if it was merely booked: the damaged file may show an older state, and sending
        // from it could count the time twice.
        entry.held = true;
        entry.lastError = why;
        entries.push_back(entry);
        loaded.entries.push_back(entry);
    }
    loaded.salvaged = static_cast<int>(loaded.entries.size());
    // Gives the rows new revisions; those read from the damaged file are not used.
    const Stored stored = write(entries);
    // The entries are in memory even if neither file took them; storage and error tell the caller
    // so.
    loaded.usable = true;
    loaded.storage = stored;
    if (!stored.ok())
        loaded.error += QStringLiteral("; ") + stored.refusal;
    return loaded;
}

namespace {
// Counts a call for as long as its coroutine frame lives, across the await. The count is shared,
// so it can outlive the store, and it is a plain int because only the coroutines change it, not
// the jobs on the worker.
struct Pending {
    std::shared_ptr<int> count;
    explicit Pending(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
    ~Pending() { --*count; }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
};
}  // namespace

JournalStore::JournalStore(QString path, QString legacyOutbox, QString cache)
    : path_(std::move(path)),
      legacyOutbox_(std::move(legacyOutbox)),
      cache_(std::move(cache)),
      worker_(std::make_unique<QThreadPool>()),
      disk_(std::make_shared<Disk>(path_, legacyOutbox_, cache_))
{
    // One thread runs the jobs one at a time in the order they were queued, so Disk needs no
    // locks.
    worker_->setMaxThreadCount(1);
    // The connections belong to the thread that opened them: it stays.
    worker_->setExpiryTimeout(-1);
}

// Blocks until the jobs queued earlier have run, since closing comes last in the queue. Writes
// already asked for therefore still reach the disk.
JournalStore::~JournalStore()
{
    // The connections are closed on the thread that opened them.
    QFuture<void> closing = QtConcurrent::run(worker_.get(), [disk = disk_] { disk->close(); });
    worker_->waitForDone();
}

QString JournalStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tamsel/journal.sqlite");
}

QString JournalStore::defaultLegacyOutboxPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tamsel/outbox.sqlite");
}

// The same file name as defaultPath() but under the cache folder, so the two do not collide.
QString JournalStore::defaultCachePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/tamsel/journal.sqlite");
}

QCoro::Task<JournalStore::Loaded> JournalStore::load()
{
    const Pending pending(pending_);
    // The job captures shared pointers rather than this, so it does not depend on the store's own
    // members.
    QFuture<Loaded> done = QtConcurrent::run(worker_.get(), [disk = disk_, spent = workerNs_, place = latestPlace_] {
        const Timed timed(*spent);
        Loaded loaded = disk->load();
        *place = static_cast<int>(loaded.storage.place);
        return loaded;
    });
    Loaded loaded = co_await done;
    co_return loaded;
}

QCoro::Task<JournalStore::Stored> JournalStore::write(std::vector<JournalEntry> entries)
{
    const Pending pending(pending_);
    // The entries move into the job, so the caller can change its own list while the write is
    // waiting.
    QFuture<Stored> done = QtConcurrent::run(
        worker_.get(), [disk = disk_, spent = workerNs_, place = latestPlace_, entries = std::move(entries)] {
            const Timed timed(*spent);
            const Stored stored = disk->write(entries);
            *place = static_cast<int>(stored.place);
            return stored;
        });
    Stored stored = co_await done;
    co_return stored;
}

// Writes one entry and turns the result into text for people: empty if it was stored, otherwise
// the data folder's reason, followed by the cache's when there is one.
QCoro::Task<QString> JournalStore::put(JournalEntry entry)
{
    std::vector<JournalEntry> one;
    one.push_back(std::move(entry));
    const Stored stored = co_await write(std::move(one));
    QString failure;
    if (!stored.ok())
        failure = stored.failure.isEmpty() ? stored.refusal : stored.refusal + QStringLiteral("; ") + stored.failure;
    co_return failure;
}

QCoro::Task<JournalStore::Stored> JournalStore::mergeBack()
{
    const Pending pending(pending_);
    QFuture<Stored> done = QtConcurrent::run(worker_.get(), [disk = disk_, spent = workerNs_, place = latestPlace_] {
        const Timed timed(*spent);
        const Stored stored = disk->mergeBack();
        // If the last write reached neither file, its entries are in neither, and a merge does not
        // bring them back. Without this test, a mergeBack() with nothing diverted would report the
        // data folder and hide that loss.
        if (static_cast<Place>(place->load()) != Place::nowhere)
            *place = static_cast<int>(stored.place);
        return stored;
    });
    Stored stored = co_await done;
    co_return stored;
}

// The caller passes in newer the entries it holds in a later version than the disk may have; they
// replace the rows read, on the worker thread.
QCoro::Task<std::optional<std::vector<JournalEntry>>> JournalStore::readShoot(QString applicationId, QString shootId,
                                                                               std::vector<JournalEntry> newer)
{
    const Pending pending(pending_);
    // The result is handed over, not copied out of the future: a shoot of
    // tens of thousands of entries is no copy on the main thread.
    auto result = std::make_shared<std::optional<std::vector<JournalEntry>>>();
    QFuture<void> done = QtConcurrent::run(
        worker_.get(), [disk = disk_, spent = workerNs_, applicationId, shootId, result, newer = std::move(newer)] {
            const Timed timed(*spent);
            *result = disk->readShoot(applicationId, shootId);
            // A failed read stays nullopt even when newer has entries, so a partial list is not
            // taken for the whole shoot.
            if (*result && !newer.empty())
                **result = overlaid(std::move(**result), newer);
        });
    co_await done;
    // Read only after the job has finished, so the two threads do not touch the result at the same
    // time.
    std::optional<std::vector<JournalEntry>> entries = std::move(*result);
    co_return entries;
}

// Blocks the calling thread until the queue is empty, loads and reads included, or limitMs has
// passed; false means that jobs were still left.
bool JournalStore::finishWrites(int limitMs)
{
    return worker_->waitForDone(limitMs);
}

}  // namespace ledger
