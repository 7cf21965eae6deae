#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include "core/BackOfficeUser.h"

namespace ledger {

// One stretch of time measured on a capture folder, as the journal keeps it
// on disk: whose it is, where it was spent, how long, and how far it has got
// on its way to the shot's record in the back office.
struct JournalEntry {
    enum class State {
        running,    // the shot being worked on; brought up to date at every tick
        kept,       // closed, with no record to book it to yet (see keptReason)
        booked,     // closed and named a record; waits to be sent
        sent,       // part of an update on its way; its answer (or a read) decides
        confirmed,  // the back office took it; never sent again
        discarded,  // given up by a user; never sent
    };
    enum class KeptReason {
        none,
        noReadYet,  // no read of the shoot's records under its login has come in yet
        noShot,     // the latest read has no record named like the folder
        sameName,   // the latest read has several records so named: a user chooses
    };

    qint64 id = 0;  // unique in the journal file

    // Whose it is: the login it was measured under.
    BackOfficeUser owner;
    QString applicationId;

    // Where it was spent.
    QString shootId;
    QString shootName;
    QString folder;
    QString recordId;  // empty until a read names the folder
    QString shotName;  // the record's name, for people
    QString station;   // the computer's name

    // For people: the wall-clock times (UTC) it began and was last brought up to date.
    QDateTime from;
    QDateTime until;
    // Its length in whole 5-second periods of the monotonic clock.
    int periods = 0;

    State state = State::running;
    KeptReason keptReason = KeptReason::none;
    // Held for a user: sending it again needs a Retry (a refusal, an answer
    // that could not be told, a total that is not a number). lastError says why.
    bool held = false;
    QString lastError;

    // While sent: the update it went out in, the record's total read just
    // before, and the total written; a lost answer is resolved by reading
    // the record again.
    qint64 delivery = 0;
    QString readTotal;
    QString writtenTotal;

    // Carried over from an earlier version's outbox: a whole total, not an
    // increment (periods is 0). Empty for every entry measured here.
    QString legacyTotal;

    bool isOpen() const { return state == State::running; }
    // Still to reach the back office: kept, booked or sent.
    bool isWaiting() const { return state == State::kept || state == State::booked || state == State::sent; }
};

// The length in minutes, as the back office keeps time: periods × 5 ÷ 60 in
// single precision.
float minutesOf(int periods);

}  // namespace ledger
