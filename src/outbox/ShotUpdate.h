#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include "core/BackOfficeUser.h"

// One shot update as the outbox keeps it: what it takes to build the request
// again, whose it is, and how sending it went. Nothing secret: the REST API
// key and the session token are read when it is sent.
struct ShotUpdate {
    enum class State {
        waiting,          // sent when due, under a session of its owner
        failed,           // refused by the back office; sent again only on a retry
        waitingForLogin,  // the back office refused the session; sent after its owner logs in again
    };

    static inline const QString kStatusField = QStringLiteral("field_486");
    static inline const QString kComplete = QStringLiteral("Complete");

    QString recordId;
    QString shotName;       // the record's name, for the list
    QString applicationId;  // as read when the update was made
    // Who booked it. Empty for an update stored by an earlier version: it
    // goes to the next user who logs in under its application.
    BackOfficeUser bookedBy;
    QString timeField;      // "field_1105" or "field_1000"
    QString minutes;        // the shot's whole total, as text
    bool complete = false;  // the update also writes the status "Complete"

    // Grows with every update taken in; tells an update from the one that
    // replaced it while it was on its way.
    qint64 sequence = 0;
    State state = State::waiting;
    int attempts = 0;  // failed sends since it was taken in or retried
    QString lastError;
    QDateTime nextTry;   // UTC; when a waiting update is due
    QDateTime queuedAt;  // UTC

    // The request body: field key to text value.
    QMap<QString, QString> fields() const;
};
