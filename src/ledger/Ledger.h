#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/BackOfficeUser.h"
#include "core/Installation.h"
#include "ledger/Journal.h"
#include "ledger/JournalEntry.h"
#include "ledger/ShotClock.h"
#include "ledger/ShotRecord.h"

#include "backoffice/ShotRecordPages.h"

class BackOffice;

namespace ledger {

// Which record the time on a folder is for, under a login and a shoot, and
// the time itself: the clock of the stretch being worked, the journal entry
// it runs into, and the shoot's records as the latest read under the login
// gave them. The flows tell it what happened (a login or logout, a shoot
// chosen, a sync started, a stretch begun, a tick, a folder left, a read come
// in) and ask it what to show; they hold no booking rule of their own.
//
// After a login it reads, once, each shoot that holds kept time of that
// login, and books what the read names; any other read of a shoot under the
// login names kept time the same way. A folder that several records are
// named like keeps its time until a user chooses the record.
class Ledger : public QObject {
    Q_OBJECT
public:
    // Identifies a read: the shoot, the application and the login it was
    // asked under. A read of a login that ended names nothing.
    struct ReadKey {
        QString shootId;
        QString applicationId;
        QString userId;
        int generation = 0;

        bool operator==(const ReadKey&) const = default;
    };
    // What a read's coming in did.
    struct Taken {
        // Its login is the current one: it named what it could.
        bool named = false;
        // It is now the records the sync books against (the selected shoot).
        bool current = false;
        // The entries it booked, oldest first.
        std::vector<JournalEntry> booked;
    };

    // journal and backOffice may be null: nothing is then kept, or read.
    Ledger(Journal* journal, BackOffice* backOffice, Installation installation, ShotClock::Source clock = {},
           QObject* parent = nullptr);
    ~Ledger() override;

    // The wall clock (UTC) a stretch's times are told to people in.
    using WallClock = std::function<QDateTime()>;
    // For tests: the clocks stretches are measured and told with.
    void setClock(ShotClock::Source clock, WallClock wall = {});
    qint64 now() const { return clock_.now(); }

    // --- What happened.

    // A login: its shoots with kept time are read once each, under it.
    void loggedIn(const BackOfficeUser& user, const QString& applicationId, const QString& token);
    // A logout: the records read under the login name nothing any more.
    void loggedOut();
    // Another shoot is the sync's: the records read so far are not its.
    void shootSelected(const QString& shootId, const QString& shootName);
    // A sync starts: the time from now on is the first folder's it finds.
    void syncStarted();
    // A stretch on `folder` begins where the clock stands (the start, or the
    // end of the stretch before it).
    void stretchBegins(const QString& folder);
    // A tick: the running entry brought up to the clock.
    void tick();
    // The whole periods up to `at`, taken off the clock (the rest stays on it).
    int takePeriods(qint64 at);
    // The stretch on `folder` ends at `periods`: booked to the folder's
    // record (returned, for the metadata push), or kept while no read names
    // it, the read names no record of it, or several records.
    std::optional<ShotRecord> folderLeft(const QString& folder, int periods);
    // A read of a shoot's records came in (any read: the sync's, the Shot
    // List's, the wrap report's). Names kept time of its login and shoot;
    // becomes the sync's records when it is the selected shoot's.
    Taken recordsRead(const ReadKey& key, const std::vector<ShotRecord>& records);
    // The back office confirmed a record's new total.
    void totalWritten(const QString& recordId, const QString& total);
    // A user chose the record of time kept for a folder that several records
    // are named like. False when the record is not one of them.
    bool choose(const QString& shootId, const QString& folder, const QString& recordId);

    // --- What to show.

    // The key of a read of `shootId` asked for now, under the current login.
    ReadKey readKey(const QString& shootId) const;
    // The records of a read of every page, as the back office holds them;
    // nothing (and a log line) when a page is missing or the reply unreadable.
    std::optional<std::vector<ShotRecord>> recordsOf(const backoffice::ShotRecordPages& pages,
                                                     const QString& applicationId) const;
    // Whether a read of `shootId` under the current login has come in.
    bool hasRecords(const QString& shootId) const;
    // The one record named like `folder` (canonically composed names are
    // equal); none when no record or several are.
    const ShotRecord* record(const QString& folder) const;
    // How many records of the latest read are named like `folder`.
    int recordsNamed(const QString& folder) const;
    const ShotRecord* recordWithId(const QString& recordId) const;
    // The records a user may choose from for time kept on `folder` of a
    // shoot read under this login; empty when there is no choice to make.
    std::vector<ShotRecord> choices(const QString& shootId, const QString& folder) const;
    // The periods kept on `folder` of the shoot under this login.
    int keptPeriods(const QString& shootId, const QString& folder) const;
    // The periods a booking now would take, and whether a stretch runs.
    int periodsSoFar() const { return clock_.periodsSoFar(); }
    bool running() const { return runningEntry_.has_value(); }
    // The journal entry of the stretch that runs, if one does.
    std::optional<qint64> runningEntry() const { return runningEntry_; }
    // Shoots whose kept time the login's own reads are still to name.
    int readsUnderWay() const { return readsUnderWay_; }

    static QString nameKey(const QString& name);

Q_SIGNALS:
    // Time was booked to a record: the delivery has something to send.
    void booked();
    // A read the ledger made itself came in (after it named what it could).
    void shotRecordsRead(const backoffice::ShotRecordPages& pages, const ledger::Ledger::ReadKey& key);

private:
    struct Login {
        BackOfficeUser user;
        QString applicationId;
        QString token;
    };
    // The entries' lookup of a read: one record, several or none per name.
    static Journal::Lookup lookupIn(const std::vector<ShotRecord>& records);
    void readKeptShoots();
    void logBooked(const std::vector<JournalEntry>& booked) const;
    // The wall-clock time of a moment of the shot clock. One offset for a
    // sync, so that the rows of a Timesheet follow on without a gap; taken
    // again when the two clocks drift apart (a sleep, a clock set).
    QDateTime wallAt(qint64 at);

    Journal* journal_;
    BackOffice* backOffice_;
    Installation installation_;
    ShotClock clock_;
    WallClock wall_;
    std::optional<QDateTime> wallOrigin_;  // the wall-clock time of the shot clock's zero
    std::optional<qint64> runningEntry_;
    QString runningFolder_;

    Login login_;
    int generation_ = 0;
    QString shootId_;
    QString shootName_;
    // The sync's records: the latest read of the selected shoot.
    bool hasRead_ = false;
    ReadKey key_;
    std::vector<ShotRecord> records_;
    QHash<QString, std::vector<std::size_t>> byName_;  // composed name -> records so named
    // Names several records of a shoot have, by shoot and composed name.
    QHash<QString, std::vector<ShotRecord>> choices_;
    int readsUnderWay_ = 0;
    // A login came before the journal was read: its shoots are read once it is.
    bool readsOwed_ = false;
};

}  // namespace ledger
