#pragma once

#include <QCoroTask>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "ledger/JournalEntry.h"

class QThreadPool;

namespace ledger {

// The journal on disk: an SQLite database of one row per entry, written
// through Qt SQL on one connection that stays open, in WAL mode with the
// log synced at every commit (synchronous=FULL), so a crash, a kill or a
// power cut leaves either the old row or the new one. The work runs on a
// thread of its own, one piece at a time in the order asked, so the main
// thread never waits for the disk.
//
// When the data folder refuses a change (read-only, full, a folder where
// the file should be), the change goes to a second journal in the user's
// cache folder, and is merged back (by id, the newer revision of a row
// winning) as soon as the data folder takes a change again.
class JournalStore {
public:
    // Where the latest change went.
    enum class Place {
        dataFolder,
        cache,    // the data folder refused it; the cache's journal holds it
        nowhere,  // both refused it: it is in memory only
    };
    struct Stored {
        Place place = Place::dataFolder;
        // Why the data folder refuses changes; empty while it takes them.
        QString refusal;
        // Why the cache refused it too (Place::nowhere).
        QString failure;
        // The data folder's file is another one than before (replaced or
        // removed meanwhile): what should be on disk must be stored again.
        bool fileReplaced = false;
        bool ok() const { return place != Place::nowhere; }
    };
    struct Loaded {
        // The entries running or still on their way; those confirmed or
        // discarded stay on disk (see readShoot).
        std::vector<JournalEntry> entries;  // oldest first
        QString error;                      // empty when the database was read as it is
        // Whether the journal on disk was read (a fresh one in place of an
        // unreadable file counts); false when it could not be opened or
        // was held locked, and should be read again later.
        bool usable = false;
        int carriedOver = 0;  // rows of an earlier version's outbox taken in
        qint64 largestId = 0;
        // An unreadable journal was moved here; its readable rows were
        // taken into the new one (held, with why, when still on their way).
        QString movedAside;
        int salvaged = 0;
        // Where changes go from now on (the data folder, or the cache while it refuses them).
        Stored storage;
    };

    // `legacyOutbox`: an earlier version's outbox file, whose waiting rows
    // are carried over into the journal at the first load. `cache`: where
    // changes go while the data folder refuses them; empty for nowhere.
    explicit JournalStore(QString path, QString legacyOutbox = {}, QString cache = {});
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    // tamsel/journal.sqlite in the user's data folder, beside the outbox of
    // earlier versions (tamsel/outbox.sqlite) and the instance lock.
    static QString defaultPath();
    static QString defaultLegacyOutboxPath();
    // tamsel/journal.sqlite in the user's cache folder.
    static QString defaultCachePath();
    const QString& path() const { return path_; }
    const QString& cachePath() const { return cache_; }

    // The entries still to settle. A file that is not a readable database
    // is renamed aside ("<name>.unreadable-<time>"), its readable rows
    // taken into a new one; error tells. A file held locked by another
    // process past the busy time-out is an error, and nothing is renamed.
    QCoro::Task<Loaded> load();
    // Stores the entries, each replacing its row, in one transaction.
    QCoro::Task<Stored> write(std::vector<JournalEntry> entries);
    // One entry: the reason on failure, empty once on disk (in either place).
    QCoro::Task<QString> put(JournalEntry entry);
    // Merges what the cache holds back into the data folder, when it takes
    // it; says where changes go now.
    QCoro::Task<Stored> mergeBack();
    // Every entry of one shoot under one application, oldest first, as the
    // disk holds them with `newer` laid over them (what the caller holds and
    // may not have stored yet); nothing when neither place can be read.
    // The whole of it is done on the store's thread.
    QCoro::Task<std::optional<std::vector<JournalEntry>>> readShoot(QString applicationId, QString shootId,
                                                                    std::vector<JournalEntry> newer = {});

    // Work asked for and not yet done.
    bool busy() const { return *pending_ > 0; }
    // Blocks until the work asked for is on disk, for at most `limitMs`; for
    // the way out only. True when everything was done.
    bool finishWrites(int limitMs);
    // Where the latest change done went; safe to ask from any thread.
    Place latestPlace() const { return static_cast<Place>(latestPlace_->load()); }
    // How long the worker thread spent on statements so far (benchmarks).
    qint64 workerNanoseconds() const { return *workerNs_; }

    class Disk;

private:
    QString path_;
    QString legacyOutbox_;
    QString cache_;
    std::unique_ptr<QThreadPool> worker_;
    // Touched on the worker thread only.
    std::shared_ptr<Disk> disk_;
    // Shared with the work in flight, which may end after this object.
    std::shared_ptr<int> pending_ = std::make_shared<int>(0);
    std::shared_ptr<std::atomic<qint64>> workerNs_ = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<std::atomic<int>> latestPlace_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace ledger
