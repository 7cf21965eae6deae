#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

#include "core/BackOfficeUser.h"

// What waits to be sent to one shot record, as the waiting list shows it:
// the journal's entries of that record not yet confirmed, of one user on one
// application (another user's entries are never sent along). Nothing secret:
// the REST API key and the session token are read when it is sent.
struct ShotUpdate {
    enum class State {
        waiting,          // sent when due, under a session of its owner
        failed,           // held: sent again only on a user's Retry (lastError says why)
        waitingForLogin,  // the back office refused the session; sent after its owner logs in again
    };

    static inline const QString kStatusField = QStringLiteral("field_486");
    static inline const QString kComplete = QStringLiteral("Complete");

    // Tells the updates of the list apart: the record, its owner and application.
    QString key;
    QString recordId;
    QString shotName;  // the record's name, for the list
    QString shootId;
    QString shootName;
    QString applicationId;
    // Who booked it. Empty for what an earlier version stored without one:
    // it goes to the next user who logs in under its application.
    BackOfficeUser bookedBy;
    // What it adds to the record's total, in minutes as text; for an earlier
    // version's update (legacy), the whole total it would write.
    QString minutes;
    int periods = 0;
    bool legacy = false;

    State state = State::waiting;
    int attempts = 0;  // failed sends since it was taken in or retried
    QString lastError;
    QDateTime nextTry;   // UTC, for people; the outbox waits on the monotonic clock
    QDateTime queuedAt;  // UTC, the oldest entry's start
    std::vector<qint64> entries;
};
