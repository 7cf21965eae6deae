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

#include "ledger/RetryPolicy.h"
#include "ledger/ShotUpdate.h"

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
// 1. The record is read by id (with the REST API key). The read must be of
//    that record (its own "id"), and hold a total that reads as a plain
//    number (backoffice::readTotal); otherwise nothing is written and the
//    entries are held for a user.
// 2. Entries of the record left on their way, whoever's they are (an answer
//    lost, or the app ended before it came), are settled by that read: the
//    total they wrote means applied (confirmed); the total read before them
//    means not applied (booked again); anything else means someone else
//    wrote meanwhile: held, with the three numbers, for a user. An entry on
//    its way with nothing noted never went out: booked again.
// 3. Nothing is written for nothing: an update of no whole period is
//    confirmed here, with no call at all.
// 4. The entries on their way, the total read and the total to write are
//    stored in one statement, and only once that is on disk the PUT goes
//    out (with "Complete" when the record's status is there and empty). Its
//    2xx answer confirms exactly those entries; any other answer is
//    classified (back-off and Retry-After, the session's refusal, a refusal
//    kept for a user's Retry or Discard).
//
// At most one update per record is on its way, and none of a record while an
// earlier version's carried-over total of it waits. Every update is its
// owner's: it goes out only under a session of the user who booked it, on
// the application it was booked under, with that application's REST API key
// (read from the credential store when it is sent, and only while the
// Client ID setting names that application). Waits are measured on the
// monotonic clock.
class Delivery : public QObject {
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

    Delivery(BackOffice& backOffice, ledger::Journal& journal, delivery::RetryTiming timing = {},
           QObject* parent = nullptr);
    ~Delivery() override;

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
    // What came of a Discard.
    enum class Discarded {
        discarded,
        onItsWay,       // being read for or sent: its answer decides
        answerUnknown,  // sent, and its answer never came: the back office may hold it
        arrived,        // confirmed meanwhile: the back office has it
        nothing,        // nothing of it waits any more
    };
    // Gives up the update's entries; `seen`: those the user was shown (all of
    // the update's when empty). Nothing is given up unless every one of them
    // is still waiting and none is, or may be, in the back office.
    QCoro::Task<Discarded> discard(QString key, std::vector<qint64> seen = {});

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
    // "N shot updates waiting" counts these: not time kept for a folder that is no shot.
    int countForRecords() const;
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
        // Being marked on their way: no PUT yet.
        std::vector<qint64> marked;
        // The way out booked the marked entries back: their PUT never goes.
        bool givenBack = false;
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
        bool held = false;    // waits for a user's Retry or Discard
        bool kept = false;    // no record yet: shown, never sent
        bool noShot = false;  // kept: the latest read has no record for its folder
        // An earlier version's total of the same record waits (held: for a user).
        bool behindLegacy = false;
        bool legacyHeld = false;
        QString reason;  // why it is held or kept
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
    bool readFailed(const QString& key, const Group& group, const BackOfficeReply& read);
    // Nothing is written to the record: the update's booked entries are held, why.
    void refuseRecord(const QString& key, const Group& group, const QString& why);
    // Entries on their way to the record, of every owner (not those held).
    std::vector<qint64> onItsWay(const QString& applicationId, const QString& recordId) const;
    // Updates of no whole period: confirmed, nothing sent.
    void confirmEmpty();
    // A Retry-After holds every update until then.
    void pauseAsAsked(const BackOfficeReply& reply);
    // Entries left on their way settled by what the record holds now.
    void resolve(const std::vector<qint64>& sent, const backoffice::HeldTotal& held);
    void postpone(const QString& key, const QString& why, std::optional<qint64> waitMs = {});
    void settle(const QString& key);
    qint64 now() const { return monotonic_(); }
    ShotUpdate updateOf(const Group& group) const;

    BackOffice& backOffice_;
    ledger::Journal& journal_;
    delivery::RetryTiming timing_;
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
