#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <optional>
#include <set>

#include "outbox/OutboxStore.h"
#include "outbox/RetryPolicy.h"
#include "outbox/ShotUpdate.h"

class BackOffice;
struct BackOfficeReply;

// The shot updates on their way to the back office. An update is stored on
// disk before it is sent and removed only when the back office confirms it,
// so no booked minute is lost to a dropped connection, an overloaded or
// refusing back office, a quit, a crash or a kill.
//
// One update per record: a newer one replaces one still waiting, since each
// carries the shot's whole total; and at most one per record is on its way at
// a time, so an older total never arrives after a newer one. Updates that got
// no usable answer are sent again, with growing waits, for as long as the app
// runs, and after the next start. Updates the back office refused wait for a
// user to retry or discard them.
//
// Every update is its owner's: it goes out only under a session of the user
// who booked it, on the application it was booked under, with the REST API
// key of that application (read from the credential store when it is sent,
// and only while the Client ID setting names that application). Anyone
// else's update waits for its owner's next login.
//
// An update never travels backwards: a total older than one the back office
// confirmed in this run is never sent, a confirmation the database cannot
// record is kept in memory and its removal tried again, and what an earlier
// run left in a file that no longer takes writes is held for a user to
// decide, since its confirmation could not be recorded.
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

    Outbox(BackOffice& backOffice, OutboxStore& store, outbox::RetryTiming timing = {}, QObject* parent = nullptr);
    ~Outbox() override;

    // Takes in what an earlier run left, and sends it once a session is at hand.
    void open();
    // A login: the updates of its user on its application go out, also those
    // the back office refused for an expired session. An update stored
    // without an owner (by an earlier version) becomes this user's when the
    // application is the same.
    void setSession(Session session);
    // A logout: the token is forgotten, and every update waits.
    void endSession();
    // Takes the update in, replacing one for the same record, and returns once
    // it is stored (the storage's failure, if any: it is then kept in memory
    // only, and sent all the same).
    QCoro::Task<QString> add(ShotUpdate update);
    // The App ID or the session may have changed: what waits is due now.
    void resume();
    // A user's actions from the list: send now (a refused update too), or
    // give the update up.
    QCoro::Task<> retry(QString recordId);
    // False, and nothing given up, while the update is on its way: its
    // answer decides.
    QCoro::Task<bool> discard(QString recordId);

    // The record's update not yet confirmed, waiting, on its way or refused.
    std::optional<ShotUpdate> find(const QString& recordId) const;
    // Oldest first.
    QList<ShotUpdate> updates() const;
    int count() const { return static_cast<int>(slots_.size()); }
    bool isSending(const QString& recordId) const;
    // Whether the update waits for a login: its owner's session on its
    // application (and the Client ID setting naming that application).
    bool waitsForLogin(const ShotUpdate& update) const;
    // Why updates cannot be kept on disk; empty while they can.
    const QString& storageProblem() const { return storageProblem_; }
    // Nothing being loaded, sent or stored (tests wait for this).
    bool idle() const;
    // On the way out: waits, for at most limitMs, until what was taken in is
    // on disk. True when it is.
    bool finishStoring(int limitMs) { return store_.finishWrites(limitMs); }

    // "N shot updates waiting"; empty for none.
    static QString waitingText(int count);
    // What the window shows beside the status line: the count, and that
    // updates cannot be stored when that is so.
    QString statusText() const;

Q_SIGNALS:
    // The list or a state in it has changed.
    void changed();

private:
    struct Slot {
        ShotUpdate update;
        std::optional<qint64> inFlight;  // the sequence on its way
        std::set<qint64> writing;        // sequences still being stored; sent only once stored
        bool unstored = false;           // its latest store failed: stored again later
    };

    void loaded(OutboxStore::Loaded loaded);
    void dispatch();
    // Whether the update may go out now, under the session and the Client ID.
    bool sendable(const ShotUpdate& update, const QString& clientId) const;
    // Updates stored without an owner become the session's user's.
    void adoptOwnerless();
    void send(Slot& slot);
    void keyRead(const ShotUpdate& sent, const std::optional<QString>& key, const QString& keyError);
    void replied(const ShotUpdate& sent, const QString& token, const BackOfficeReply& reply);
    // A send that could not go out: waits, and is tried again after a back-off.
    void postpone(Slot& slot, const QString& why);
    // Takes update in place of the slot's, as a newer one, and stores it.
    void replace(Slot& slot, ShotUpdate update);
    void persist(const ShotUpdate& update);
    void forget(const QString& recordId, qint64 sequence);
    // Confirmed rows still on disk and updates not stored: tried again.
    void tidy();
    void storageFailed(const QString& failure);
    void storageWorked();
    Slot* slotFor(const QString& recordId);

    BackOffice& backOffice_;
    OutboxStore& store_;
    outbox::RetryTiming timing_;
    std::map<QString, Slot> slots_;
    Session session_;
    QTimer wake_;
    QDateTime pausedUntil_;  // the back office asked every request to wait until then
    qint64 nextSequence_;
    bool loading_ = false;
    int sending_ = 0;
    // The newest sequence of each record the back office confirmed in this run.
    std::map<QString, qint64> confirmed_;
    // Confirmed (or discarded) rows whose removal from disk failed.
    std::set<std::pair<QString, qint64>> undeleted_;
    QTimer tidy_;
    int tidyAttempts_ = 0;
    QString storageProblem_;
};
