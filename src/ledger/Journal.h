#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ledger/JournalEntry.h"
#include "ledger/JournalStore.h"

namespace ledger {

// The time journal: every stretch measured on a folder, kept on disk by a
// JournalStore. This object holds the entries in memory and is their one
// owner on the main thread; every change is handed to the store at once
// (one statement, on the store's thread), so the main thread never waits
// for the disk and a kill loses at most the latest period.
class Journal : public QObject {
    Q_OBJECT
public:
    // A record a read named, for a folder. `several`: the read has more than
    // one record of the folder's name, and a user chooses which.
    struct Named {
        QString recordId;
        QString shotName;
        bool several = false;
    };
    // Where a stretch is being spent, and whose it is; the record the latest
    // read named for the folder, and when the stretch began (now when invalid).
    struct Place {
        BackOfficeUser owner;
        QString applicationId;
        QString shootId;
        QString shootName;
        QString folder;
        Named record = {};
        QDateTime from = {};
    };

    explicit Journal(JournalStore& store, QObject* parent = nullptr);
    ~Journal() override;

    // Reads the file. An entry an earlier run left running is closed at its
    // last update: booked when it names a record, otherwise kept.
    void open();
    bool loaded() const { return loaded_; }
    // Why the file could not be read (the window says so); empty when it was.
    const QString& loadProblem() const { return loadProblem_; }
    // Why changes cannot be kept on disk; empty while they can.
    const QString& storageProblem() const { return storageProblem_; }

    // A running entry for a stretch; its id. Its until is always its from
    // and its length, so a row's times add up to what it books.
    qint64 begin(const Place& place);
    // Brings the running entry up to `periods` (every tick).
    void extend(qint64 id, int periods);
    // The record a read named for the running entry's folder: one left
    // running by a kill is booked to it at the next start.
    void noteRecord(qint64 id, const Named& record);
    // Ends the running entry at `periods`: booked to `record` when it names
    // one, otherwise kept for `reason`.
    void close(qint64 id, int periods, const Named& record, JournalEntry::KeptReason reason);
    // A read of the shoot's records under the owner's login: kept entries
    // of that login and shoot whose folder it names are booked to the
    // record; the others are kept as no shot, or for a user's choice when
    // several records have the name. Returns the entries booked.
    using Lookup = std::function<std::optional<Named>(const QString& folder)>;
    std::vector<JournalEntry> name(const BackOfficeUser& owner, const QString& applicationId, const QString& shootId,
                                   const Lookup& recordOf);

    // A user chose the record of kept entries: booked to it.
    void book(const std::vector<qint64>& ids, const Named& record);

    // The entries of one shoot under one application, oldest first (the Timesheet).
    std::vector<JournalEntry> entriesOfShoot(const QString& applicationId, const QString& shootId) const;
    // Every entry still to reach the back office, oldest first.
    std::vector<JournalEntry> waiting() const;
    const JournalEntry* find(qint64 id) const;

    // The delivery's changes (see Outbox). Each is on disk once its task ends;
    // the text is the storage's failure, empty on success.
    QCoro::Task<QString> markSent(std::vector<qint64> ids, qint64 delivery, QString readTotal, QString writtenTotal);
    // Notes what an update on its way read and writes, without waiting for
    // the disk (the PUT goes meanwhile); a refusal is stored again later.
    void noteTotals(const std::vector<qint64>& ids, qint64 delivery, const QString& readTotal,
                    const QString& writtenTotal);
    // The back office took them: confirmed for good. A confirmation the disk
    // refuses is kept here and stored again later; it is never undone.
    void confirm(const std::vector<qint64>& ids);
    // The update did not reach the record: booked again, to be sent anew.
    void unsend(const std::vector<qint64>& ids, const QString& why);
    // Kept for a user to decide, with why. seenTotal: the record's total the
    // user is shown beside it (kept as the entry's readTotal), on which a
    // Retry of an earlier version's total decides.
    void hold(const std::vector<qint64>& ids, const QString& why, const std::optional<QString>& seenTotal = {});
    // A user's Retry: sent again when due.
    void release(const std::vector<qint64>& ids);
    // Entries of an earlier version, stored without a user, become this
    // login's (on their own application).
    void adopt(const std::vector<qint64>& ids, const BackOfficeUser& owner);
    // A user's Discard: never sent, and no later close carries them.
    void discard(const std::vector<qint64>& ids);

    // On the way out: waits, for at most limitMs, until every change asked
    // for is on disk. True when it is.
    bool finishWrites(int limitMs);
    // Nothing being read or stored (tests wait for this).
    bool idle() const;

Q_SIGNALS:
    // An entry came, went or changed.
    void changed();

private:
    JournalEntry* entry(qint64 id);
    // Stores the entry as it is now; a failure is told, and the entry
    // stored again by the next tidy-up.
    void store(const JournalEntry& entry);
    void storageFailed(const QString& failure);
    void storageWorked();
    void tidy();
    void read();
    void loaded(const JournalStore::Loaded& loaded);

    JournalStore& store_;
    std::map<qint64, JournalEntry> entries_;
    // Entries whose latest change the disk refused: stored again later.
    std::set<qint64> unstored_;
    std::map<qint64, int> versions_;  // the latest change asked for, per entry
    QTimer tidy_;
    QTimer reread_;
    int failures_ = 0;
    qint64 nextId_;
    QString station_;
    bool loading_ = false;
    bool loaded_ = false;
    QString loadProblem_;
    QString storageProblem_;
};

}  // namespace ledger
