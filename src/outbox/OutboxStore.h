#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <vector>

#include "outbox/ShotUpdate.h"

class QThreadPool;

// The outbox on disk: an SQLite database of one row per shot record, written
// through Qt SQL. Every change is one statement, committed and synced before
// it is reported done, so a crash, a kill or a power cut leaves either the
// old row or the new one. The work runs on a thread of its own, one piece at
// a time in the order asked, so the main thread never waits for the disk.
class OutboxStore {
public:
    struct Loaded {
        std::vector<ShotUpdate> updates;  // oldest first
        QString error;                    // empty when the database was read
        // Whether the file takes writes: when it does not, a confirmation
        // of what was read cannot be recorded, and the next start would read
        // it again.
        bool writable = true;
        QString writeError;  // why not
    };

    explicit OutboxStore(QString path);
    ~OutboxStore();
    OutboxStore(const OutboxStore&) = delete;
    OutboxStore& operator=(const OutboxStore&) = delete;

    // tamsel/outbox.sqlite in the user's data folder: $XDG_DATA_HOME on
    // Linux, Application Support on macOS.
    static QString defaultPath();
    const QString& path() const { return path_; }

    // Everything stored. A file that is not a readable database is renamed
    // aside ("<name>.unreadable-<time>") and a new one begun; error tells.
    QCoro::Task<Loaded> load();
    // Stores the update, replacing the row of its record. The reason on
    // failure, empty text once it is on disk.
    QCoro::Task<QString> put(ShotUpdate update);
    // Removes the record's row if it holds that sequence or an older one: a
    // confirmed total makes every earlier one of the record obsolete, also
    // one left behind when the newer could not be stored.
    QCoro::Task<QString> remove(QString recordId, qint64 sequence);

    // Work asked for and not yet done.
    bool busy() const { return *pending_ > 0; }
    // Blocks until the work asked for is on disk, for at most `limit`; for
    // the way out only, when nothing is left to keep responsive. True when
    // everything was done.
    bool finishWrites(int limitMs);

private:
    QString path_;
    std::unique_ptr<QThreadPool> worker_;
    // Shared with the work in flight, which may end after this object.
    std::shared_ptr<int> pending_ = std::make_shared<int>(0);
};
