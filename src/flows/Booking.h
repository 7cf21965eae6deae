#pragma once

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "flows/ShotClock.h"
#include "flows/ShotRecord.h"

// What the sync books time against: the folder it is on, the clock of the
// time spent there, the journal entry that time is running into, and the
// shoot's shot records by name, as the latest good read under the current
// login gave them. A close books to the record named like the folder that
// was left; a folder without a record keeps its time in the journal until a
// read names it.
class Booking {
public:
    // Identifies a read: the shoot, the application and the login it was
    // asked under. A read whose key is no longer current is ignored.
    struct ReadKey {
        QString shootId;
        QString applicationId;
        QString userId;
        int generation = 0;
    };

    explicit Booking(ShotClock::Source clock = {});

    ReadKey readKey(const QString& shootId, const QString& applicationId, const QString& userId) const;
    // Takes the records of a read. False, and nothing taken, when the login
    // or the shoot changed after the read was asked for.
    bool takeRecords(const ReadKey& key, const std::vector<ShotRecord>& records);
    // Another login or another shoot: the records read so far are not theirs.
    void forgetRecords();

    // Whether a read of `shootId` under the current login has come in.
    bool hasRecords(const QString& shootId) const;
    // The application the records were read under.
    const QString& recordsApplication() const { return key_.applicationId; }
    // The record named like `folder` (canonically composed names are equal),
    // the last one when several are.
    ShotRecord* record(const QString& folder);
    const ShotRecord* record(const QString& folder) const;
    ShotRecord* recordWithId(const QString& recordId);

    ShotClock clock;
    QString captureDir;        // the folder found by the latest pass
    QString activeCaptureDir;  // the folder of the previous pass; empty before the first
    // The journal entry of the folder the sync is on; none before this
    // sync's first answer, and after a close that ends the sync.
    std::optional<qint64> runningEntry;

private:
    static QString nameKey(const QString& name);

    ReadKey key_;
    bool hasRead_ = false;
    int generation_ = 0;
    std::vector<ShotRecord> records_;
    QHash<QString, std::size_t> byName_;  // composed name -> index of the last record so named
};
