#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "outbox/RetryPolicy.h"
#include "outbox/ShotUpdate.h"

#include "backoffice/BackOfficeReply.h"

class BackOffice;
namespace backoffice {
struct HeldTotal;
}

namespace ledger {
class Journal;
struct JournalEntry;
}  // namespace ledger

// Delivers the time journal's booked entries to their shot records. What
// goes to a record is an increment: the sum of its entries not yet
// confirmed, added to the total the back office holds at that moment.
//
// Each update, per record and owner:
// 1. An update left on its way (its answer lost, or the app ended before
//    it came) is resolved first, by reading the record: the total written
//    means it was applied (confirmed); the total read before means it was
//    not (its entries are sent anew); anything else means someone else
//    wrote meanwhile and it cannot be told: its entries are held, with both
//    numbers, for a user to decide. Nothing is ever sent again blind.
// 2. The record is read by id (with the REST API key); a total that is no
//    number is never overwritten: the entries are held.
// 3. The entries on their way, the total read and the total to write are
//    stored in the journal, and only then the PUT goes out (with
//    "Complete" when the shot has no status). Its 2xx answer confirms
//    exactly those entries; any other answer is classified as before
//    (back-off and Retry-After, the session's refusal, a refusal kept for
//    a user's Retry or Discard).
//
// At most one update per record is on its way. Every update is its owner's:
// it goes out only under a session of the user who booked it, on the
// application it was booked under, with that application's REST API key
// (read from the credential store when it is sent, and only while the
// Client ID setting names that application). Waits are measured on the
// monotonic clock.
class Outbox : public QObject {
    Q_OBJECT
public:
    // A login: who, under which application, and its token.
    struct Session {
        BackOfficeUser user;
        QString applicationId;
        QString token;

        bool isOpen() const { return !user.isEmpty() && !applicationId.isEmpty() && !token.isEmpty(); }
    };
    // Milliseconds from any fixed point, never going back; and the wall clock (for people).
    using MonotonicClock = std::function<qint64()>;
    using WallClock = std::function<QDateTime()>;

    Outbox(BackOffice& backOffice, ledger::Journal& journal, outbox::RetryTiming timing = {},
           QObject* parent = nullptr);
    ~Outbox() override;

    // For tests: the clocks waits are measured with and next tries shown by.
    void setClocks(MonotonicClock monotonic, WallClock wall);

    // A login: the entries of its user on its application go out, also those
    // refused for an expired session. Entries an earlier version stored
    // without an owner become this user's when the application is the same.
    void setSession(Session session);
    // A logout: the token is forgotten, and every update waits.
    void endSession();
    // The journal has new entries, or the App ID or the session may have
    // changed: what waits is due now.
    void resume();
    // A user's actions from the list: send now (a held update too), or give
    // the update up.
    QCoro::Task<> retry(QString key);
    // False, and nothing given up, while the update is on its way: its
    // answer decides.
    QCoro::Task<bool> discard(QString key);

    // What waits for the record (this login's first, if several users').
    std::optional<ShotUpdate> find(const QString& recordId) const;
    std::optional<ShotUpdate> update(const QString& key) const;
    // Oldest first.
    QList<ShotUpdate> updates() const;
    int count() const { return static_cast<int>(updates().size()); }
    bool isSending(const QString& key) const;
    // Whether the update waits for a login: its owner's session on its
    // application (and the Client ID setting naming that application).
    bool waitsForLogin(const ShotUpdate& update) const;
    // Why entries cannot be kept on disk (or the journal not read); empty while they can.
    QString storageProblem() const;
    // Nothing being read, sent or stored, and nothing due (tests wait for this).
    bool idle() const;
    // On the way out: waits, for at most limitMs, until the journal's changes
    // are on disk. True when they are.
    bool finishStoring(int limitMs);

    // "N shot updates waiting"; empty for none.
    static QString waitingText(int count);
    QString statusText() const;

    // Calls made to the back office so far (benchmarks).
    int reads() const { return reads_; }
    int writes() const { return writes_; }

Q_SIGNALS:
    void changed();
    // The back office confirmed the record's new total (as written).
    void totalWritten(const QString& recordId, const QString& total);

private:
    struct Slot {
        bool inFlight = false;
        int attempts = 0;
        qint64 dueAt = 0;  // monotonic ms
        QString lastError;
        bool waitingForLogin = false;
        bool userAsked = false;  // a Retry: a carried-over total is written as it is
        // Marked on their way, the record still being read: no PUT yet.
        std::vector<qint64> marked;
    };
    struct Group {
        QString key;
        QString recordId;
        BackOfficeUser owner;
        QString applicationId;
        QString shotName;
        QString shootId;
        QString shootName;
        bool legacy = false;
        bool held = false;  // waits for a user's Retry or Discard
        bool kept = false;  // no record yet: shown, never sent
        QString reason;     // why it is held or kept
        int periods = 0;
        QDateTime queuedAt;
        std::vector<qint64> sent;    // on their way in an earlier attempt
        std::vector<qint64> booked;  // not yet sent
        std::vector<qint64> all;
    };
    std::map<QString, Group> groups() const;
    static QString keyOf(const ledger::JournalEntry& entry);
    void dispatch();
    // What an earlier version stored without a user becomes the session's
    // user's, on the session's application.
    void adoptOwnerless();
    bool sendable(const Group& group, const QString& clientId) const;
    QCoro::Task<> deliver(QString key);
    QCoro::Task<BackOfficeReply> readRecord(QString applicationId, QString restApiKey, QString recordId);
    // A read that did not give the record: waits (back-off) or is held. False when it gave it.
    bool readFailed(const QString& key, const std::vector<qint64>& ids, const BackOfficeReply& read);
    // A Retry-After holds every update until then.
    void pauseAsAsked(const BackOfficeReply& reply);
    // Entries left on their way settled by what the record holds now.
    void resolve(const Group& group, const backoffice::HeldTotal& held);
    void postpone(const QString& key, const QString& why, std::optional<qint64> waitMs = {});
    void settle(const QString& key);
    qint64 now() const { return monotonic_(); }
    ShotUpdate updateOf(const Group& group) const;

    BackOffice& backOffice_;
    ledger::Journal& journal_;
    outbox::RetryTiming timing_;
    MonotonicClock monotonic_;
    WallClock wall_;
    std::map<QString, Slot> slots_;
    Session session_;
    QTimer wake_;
    qint64 pausedUntil_ = 0;  // the back office asked every request to wait until then (monotonic)
    int sending_ = 0;
    qint64 nextDelivery_;
    int reads_ = 0;
    int writes_ = 0;
};
