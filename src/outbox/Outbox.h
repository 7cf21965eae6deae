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
// The REST API key is read from the credential store, and the session token
// taken from memory, each time an update is sent; without them it waits.
class Outbox : public QObject {
    Q_OBJECT
public:
    Outbox(BackOffice& backOffice, OutboxStore& store, outbox::RetryTiming timing = {}, QObject* parent = nullptr);
    ~Outbox() override;

    // Takes in what an earlier run left, and sends it once a session is at hand.
    void open();
    // The session token of the latest login; empty makes every update wait.
    void setToken(const QString& token);
    // Takes the update in, replacing one for the same record, and returns once
    // it is stored (the storage's failure, if any: it is then kept in memory
    // only, and sent all the same).
    QCoro::Task<QString> add(ShotUpdate update);
    // The App ID or the session may have changed: what waits is due now.
    void resume();
    // A user's actions from the list: send now (a refused update too), or
    // give the update up.
    QCoro::Task<> retry(QString recordId);
    QCoro::Task<> discard(QString recordId);

    // The record's update not yet confirmed, waiting, on its way or refused.
    std::optional<ShotUpdate> find(const QString& recordId) const;
    // Oldest first.
    QList<ShotUpdate> updates() const;
    int count() const { return static_cast<int>(slots_.size()); }
    bool isSending(const QString& recordId) const;
    // Whether a session token is at hand.
    bool hasToken() const;
    // Nothing being loaded, sent or stored (tests wait for this).
    bool idle() const;
    // On the way out: waits, for at most limitMs, until what was taken in is
    // on disk. True when it is.
    bool finishStoring(int limitMs) { return store_.finishWrites(limitMs); }

    // "N shot updates waiting"; empty for none.
    static QString waitingText(int count);

Q_SIGNALS:
    // The list or a state in it has changed.
    void changed();

private:
    struct Slot {
        ShotUpdate update;
        std::optional<qint64> inFlight;  // the sequence on its way
        std::set<qint64> writing;        // sequences still being stored; sent only once stored
    };

    void dispatch();
    void send(Slot& slot);
    void keyRead(const ShotUpdate& sent, const std::optional<QString>& key, const QString& keyError);
    void replied(const ShotUpdate& sent, const BackOfficeReply& reply);
    // A send that could not go out: waits, and is tried again after a back-off.
    void postpone(Slot& slot, const QString& why);
    void persist(const ShotUpdate& update);
    void forget(const QString& recordId, qint64 sequence);
    Slot* slotFor(const QString& recordId);

    BackOffice& backOffice_;
    OutboxStore& store_;
    outbox::RetryTiming timing_;
    std::map<QString, Slot> slots_;
    QString token_;
    QTimer wake_;
    QDateTime pausedUntil_;  // the back office asked every request to wait until then
    qint64 nextSequence_;
    bool loading_ = false;
    int sending_ = 0;
};
