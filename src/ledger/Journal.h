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
// JournalStore. This object holds in memory the entries still running or on
// their way and is their one owner on the main thread; every change is
// handed to the store at once (one transaction, on the store's thread), so
// the main thread never waits for the disk and a kill loses at most the
// latest period. An entry confirmed or discarded leaves memory once it is on
// disk; what needs it reads it from there (readShoot).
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
    // Why changes cannot be kept on disk in either place (they are in
    // memory only, and lost at a quit); empty while they can.
    const QString& storageProblem() const { return storageProblem_; }
    // Where changes go now: the data folder, the cache while the data
    // folder refuses them, or nowhere.
    JournalStore::Place place() const { return place_; }
    // Why the data folder refuses changes; empty while it takes them.
    const QString& refusal() const { return refusal_; }
    // A journal that could not be read was moved aside: where, and how many
    // entries on their way were taken from it (held for a user).
    const QString& movedAside() const { return movedAside_; }
    int salvaged() const { return salvaged_; }
    // The line the window shows beside the status line about the journal's
    // disk; empty while all is well.
    QString diskText() const;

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

    // Every entry of one shoot under one application, oldest first, as they
    // are now: read from disk on the store's thread, with what is newer here.
    // Nothing when the journal cannot be read.
    QCoro::Task<std::optional<std::vector<JournalEntry>>> readShoot(QString applicationId, QString shootId);
    // The entries of one shoot under one application held in memory (running
    // and still on their way), oldest first.
    std::vector<JournalEntry> entriesOfShoot(const QString& applicationId, const QString& shootId) const;
    // Every entry still to reach the back office, oldest first.
    std::vector<JournalEntry> waiting() const;
    // The same, read in place: no copy of what may be tens of thousands of
    // entries. Valid until the journal next changes.
    class Waiting {
    public:
        using Entries = std::map<qint64, JournalEntry>;
        class iterator {
        public:
            iterator(Entries::const_iterator at, Entries::const_iterator end) : at_(at), end_(end) { skip(); }
            const JournalEntry& operator*() const { return at_->second; }
            iterator& operator++()
            {
                ++at_;
                skip();
                return *this;
            }
            bool operator!=(const iterator& other) const { return at_ != other.at_; }

        private:
            void skip()
            {
                while (at_ != end_ && !at_->second.isWaiting())
                    ++at_;
            }
            Entries::const_iterator at_;
            Entries::const_iterator end_;
        };
        explicit Waiting(const Entries& entries) : entries_(entries) {}
        iterator begin() const { return {entries_.begin(), entries_.end()}; }
        iterator end() const { return {entries_.end(), entries_.end()}; }

    private:
        const Entries& entries_;
    };
    Waiting waitingInPlace() const { return Waiting(entries_); }
    const JournalEntry* find(qint64 id) const;

    // The delivery's changes (see Delivery). Each is on disk once its task ends;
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

    // On the way out: stores every entry held here once more and waits, for
    // at most limitMs, until that is done. True when all of them are on disk
    // (in either place).
    bool finishWrites(int limitMs);
    // Where the latest change the store finished went; asked on the way out,
    // when its answers can no longer reach this thread.
    JournalStore::Place latestPlace() const { return store_.latestPlace(); }
    const QString& path() const { return store_.path(); }
    const QString& cachePath() const { return store_.cachePath(); }
    // The entries held in memory (benchmarks: they must not grow with age).
    std::size_t inMemory() const { return entries_.size(); }
    // Nothing being read or stored (tests wait for this).
    bool idle() const;

Q_SIGNALS:
    // An entry came, went or changed.
    void changed();

private:
    JournalEntry* entry(qint64 id);
    // Stores the entries as they are now, in one transaction; a failure is
    // told, and the entries stored again by the next tidy-up. Those settled
    // for good leave memory once on disk.
    void store(const JournalEntry& entry);
    void store(const std::vector<qint64>& ids);
    void stored(const std::map<qint64, int>& asked, const JournalStore::Stored& result);
    void storageFailed(const QString& failure);
    void storageWorked();
    void placed(const JournalStore::Stored& result);
    void tidy();
    void mergeBack();
    void read();
    void loaded(const JournalStore::Loaded& loaded);

    JournalStore& store_;
    std::map<qint64, JournalEntry> entries_;
    // Entries whose latest change the disk refused: stored again later.
    std::set<qint64> unstored_;
    std::map<qint64, int> versions_;  // the latest change asked for, per entry
    QTimer tidy_;
    QTimer reread_;
    QTimer merge_;
    int failures_ = 0;
    int mergeTries_ = 0;
    JournalStore::Place place_ = JournalStore::Place::dataFolder;
    QString refusal_;
    QString movedAside_;
    int salvaged_ = 0;
    qint64 nextId_;
    QString station_;
    bool loading_ = false;
    bool loaded_ = false;
    QString loadProblem_;
    QString storageProblem_;
};

}  // namespace ledger
