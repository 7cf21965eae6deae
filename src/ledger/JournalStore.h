#pragma once

#include <QCoroTask>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "ledger/JournalEntry.h"

class QThreadPool;

namespace ledger {

// The journal on disk: an SQLite database of one row per entry, written
// through Qt SQL. Every change is one statement, committed and synced
// (synchronous=EXTRA) before it is reported done, so a crash, a kill or a
// power cut leaves either the old row or the new one. The work runs on a
// thread of its own, one piece at a time in the order asked, so the main
// thread never waits for the disk.
class JournalStore {
public:
    struct Loaded {
        std::vector<JournalEntry> entries;  // oldest first
        QString error;                      // empty when the database was read
        // Whether the journal on disk was read (a fresh one in place of an
        // unreadable file counts); false when it could not be opened or
        // was held locked, and should be read again later.
        bool usable = false;
        int carriedOver = 0;  // rows of an earlier version's outbox taken in
    };

    // `legacyOutbox`: an earlier version's outbox file, whose waiting rows
    // are carried over into the journal at the first load.
    explicit JournalStore(QString path, QString legacyOutbox = {});
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    // tamsel/journal.sqlite in the user's data folder, beside the outbox of
    // earlier versions (tamsel/outbox.sqlite) and the instance lock.
    static QString defaultPath();
    static QString defaultLegacyOutboxPath();
    const QString& path() const { return path_; }

    // Every entry. A file that is not a readable database is renamed aside
    // ("<name>.unreadable-<time>") and a new one begun; error tells. A file
    // held locked by another process past the busy time-out is an error,
    // and nothing is renamed.
    QCoro::Task<Loaded> load();
    // Stores the entry, replacing its row. The reason on failure, empty once on disk.
    QCoro::Task<QString> put(JournalEntry entry);
    // Marks the entries as sent in one update, in one statement.
    QCoro::Task<QString> markSent(std::vector<qint64> ids, qint64 delivery, QString readTotal, QString writtenTotal);

    // Work asked for and not yet done.
    bool busy() const { return *pending_ > 0; }
    // Blocks until the work asked for is on disk, for at most `limitMs`; for
    // the way out only. True when everything was done.
    bool finishWrites(int limitMs);
    // How long the worker thread spent on statements so far (benchmarks).
    qint64 workerNanoseconds() const { return *workerNs_; }

private:
    QString path_;
    QString legacyOutbox_;
    std::unique_ptr<QThreadPool> worker_;
    // Shared with the work in flight, which may end after this object.
    std::shared_ptr<int> pending_ = std::make_shared<int>(0);
    std::shared_ptr<std::atomic<qint64>> workerNs_ = std::make_shared<std::atomic<qint64>>(0);
};

}  // namespace ledger
