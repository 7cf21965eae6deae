/*
 * Holds at most one pending total per record in slots_ and carries it from storage to a confirmed
 * answer. add() and loaded() fill the slots, dispatch() picks what is due, send() marks it and
 * fetches the key, keyRead() builds the request, and replied() settles the slot. These steps are
 * asynchronous, so each result is matched by record and sequence number before it may touch a
 * slot. Control comes back to dispatch() after loading, a login, a finished store and, through the
 * wake_ timer, an answer. open() belongs before setSession(), because loading_ holds sending back
 * only from that call on. Failed disk writes follow a path of their own, retried by tidy().
 */
#include "outbox/Outbox.h"

#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <vector>

#include "backoffice/BackOffice.h"
#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/Preferences.h"

namespace {
// Timers are armed for at most this long; a wake-up with nothing due arms again.
constexpr qint64 kLongestTimerMs = 60 * 60 * 1000;

QDateTime nowUtc()
{
    return QDateTime::currentDateTimeUtc();
}

// addMSecs() takes a bare number, so the parameter type fixes the unit: a wait of 2 s arrives here
// as 2000.
QDateTime after(const QDateTime& start, std::chrono::milliseconds wait)
{
    return start.addMSecs(wait.count());
}
}  // namespace

// The back office and the store are kept by reference and must outlive this object. Multiplying
// the clock by 1000 leaves room for a thousand sequences per millisecond of running, so a later
// start begins above them as long as the clock is not set back; loaded() also steps past the
// stored ones.
Outbox::Outbox(BackOffice& backOffice, OutboxStore& store, outbox::RetryTiming timing, QObject* parent)
    : QObject(parent),
      backOffice_(backOffice),
      store_(store),
      timing_(timing),
      // Sequences only ever need to differ; starting from the clock keeps
      // them apart from those of earlier runs.
      nextSequence_(QDateTime::currentMSecsSinceEpoch() * 1000)
{
    wake_.setSingleShot(true);
    // A coarse timer may fire some percent early, and dispatch() would then find nothing due and
    // have to arm it again.
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &Outbox::dispatch);
    tidy_.setSingleShot(true);
    connect(&tidy_, &QTimer::timeout, this, &Outbox::tidy);
}

Outbox::~Outbox() = default;

// loading_ is raised before the read begins. Until loaded() clears it, add() still takes updates
// in, but dispatch() sends none of them.
void Outbox::open()
{
    loading_ = true;
    QCoro::connect(store_.load(), this, [this](const OutboxStore::Loaded& stored) { loaded(stored); });
}

// Turns stored rows into slots, or folds them into slots that add() filled during the read. Failed
// rows keep their state and wait for the user; waiting ones become due at once.
void Outbox::loaded(OutboxStore::Loaded loaded)
{
    loading_ = false;
    if (!loaded.error.isEmpty())
        tamsel::logLine(QStringLiteral("The shot updates of an earlier run could not be read: ") + loaded.error);
    if (!loaded.writable) {
        tamsel::logLine(QStringLiteral("The shot updates of an earlier run are held: the outbox cannot be written: ") +
                        loaded.writeError);
        storageProblem_ = loaded.writeError;
    }
    const QDateTime now = nowUtc();
    int taken = 0;
    for (ShotUpdate update : loaded.updates) {
        // Sequences are compared for age, so new ones must lie above the stored ones: with the
        // next at 1000 and a stored 1500, the next becomes 1501.
        nextSequence_ = std::max(nextSequence_, update.sequence + 1);
        if (Slot* newer = slotFor(update.recordId)) {
            // Taken in while the file was read: the newer total goes out,
            // with a "Complete" the stored one still had to bring.
            ShotUpdate merged = newer->update;
            merged.complete = merged.complete || update.complete;
            // The earlier time wins, so the shot keeps its place in updates(): stored at 09:00 and
            // booked again at 09:05, it stays at 09:00.
            if (update.queuedAt.isValid() && update.queuedAt < merged.queuedAt)
                merged.queuedAt = update.queuedAt;
            // A changed merge is stored under a new sequence, so the result of the write still
            // running for the old one is not taken for its own. Without a change, what add()
            // stored stands.
            if (merged.complete != newer->update.complete || merged.queuedAt != newer->update.queuedAt)
                replace(*newer, merged);
            continue;
        }
        if (!loaded.writable) {
            // Its confirmation could not be recorded: if an earlier run sent
            // it, sending it again could undo a newer total.
            update.state = ShotUpdate::State::failed;
            update.lastError = QStringLiteral("Held: the outbox cannot be written (") + loaded.writeError +
                               QStringLiteral("); if it was sent before, sending it again could undo a newer total");
        }
        // A new run has no session yet: the next login of its owner sends it.
        if (update.state == ShotUpdate::State::waitingForLogin)
            update.state = ShotUpdate::State::waiting;
        // The remaining wait of the earlier run is not served out. attempts stays as read, so a
        // further failure counts on from there.
        if (update.state == ShotUpdate::State::waiting)
            update.nextTry = now;
        // The new slot has nothing in writing, since the row came from disk, so dispatch() may
        // send it straight away.
        slots_[update.recordId].update = update;
        ++taken;
    }
    if (taken > 0)
        tamsel::logLine(QStringLiteral("Shot updates from an earlier run: ") + QString::number(taken));
    Q_EMIT changed();
    dispatch();
}

// Wakes the updates that a refused session had put to sleep. Those in state waiting need no change
// here, as sendable() compares their owner and application with the session on each dispatch.
// Ownerless ones are adopted first, so that the owner check in the loop can match them.
void Outbox::setSession(Session session)
{
    session_ = std::move(session);
    if (session_.isOpen()) {
        adoptOwnerless();
        const QDateTime now = nowUtc();
        for (auto& [recordId, slot] : slots_) {
            ShotUpdate& update = slot.update;
            if (update.state != ShotUpdate::State::waitingForLogin || update.bookedBy != session_.user ||
                update.applicationId != session_.applicationId)
                continue;
            update.state = ShotUpdate::State::waiting;
            // The wait was caused by the session and not by an overloaded back office, so the
            // back-off starts over.
            update.attempts = 0;
            update.nextTry = now;
            persist(update);
        }
    }
    Q_EMIT changed();
    dispatch();
}

// With no session open, dispatch() merely stops the timer. A request already sent is not called
// back: replied() still settles its slot. One still waiting for its key is stopped in keyRead().
void Outbox::endSession()
{
    session_ = Session();
    Q_EMIT changed();
    dispatch();
}

// Runs from dispatch() as well as from setSession(), because ownerless rows may be loaded after
// the login has happened. The owner is stored at once, so the update stays with that user in later
// runs.
void Outbox::adoptOwnerless()
{
    if (!session_.isOpen())
        return;
    for (auto& [recordId, slot] : slots_) {
        ShotUpdate& update = slot.update;
        if (!update.bookedBy.isEmpty() || update.applicationId != session_.applicationId)
            continue;
        update.bookedBy = session_.user;
        tamsel::logLine(QStringLiteral("The shot update of ") + update.shotName +
                        QStringLiteral(" from an earlier version is sent as ") + session_.user.email);
        persist(update);
    }
}

// The part up to the first co_await runs during the call, so the slot already holds the new total
// when the caller gets the task back. The update is taken by value because it must outlast the
// wait, and the QPointer tells whether this object did.
QCoro::Task<QString> Outbox::add(ShotUpdate update)
{
    const QPointer<Outbox> self(this);
    const QDateTime now = nowUtc();
    update.state = ShotUpdate::State::waiting;
    update.attempts = 0;
    update.lastError.clear();
    update.queuedAt = now;
    update.nextTry = now;
    // Creates an empty slot for an unknown record; sequence 0 is how the next check recognises
    // one, as real sequences start from the clock.
    Slot& slot = slots_[update.recordId];
    if (slot.update.sequence != 0) {
        // Refers into the slot itself, so everything to be carried over must be read before
        // slot.update is overwritten below.
        const ShotUpdate& older = slot.update;
        // "Complete" is written once; a newer update must not drop it
        // before the back office has it.
        update.complete = update.complete || older.complete;
        update.queuedAt = older.queuedAt;
        // A back office that is away stays away for the newer total too.
        if (older.state == ShotUpdate::State::waiting && older.nextTry > now) {
            // If the older total failed four times and is due in eight minutes, the new one also
            // waits eight minutes and its next failure is the fifth. After a refusal nothing is
            // carried over here, and the new total is due at once.
            update.nextTry = older.nextTry;
            update.attempts = older.attempts;
            update.lastError = older.lastError;
        }
    }
    // inFlight is left alone: if the older total is on its way, it still names that sequence, and
    // this total waits for the answer.
    update.sequence = nextSequence_++;
    slot.update = update;
    // Entered before the store is asked, so that no dispatch during the wait can send a total that
    // is not yet on disk.
    slot.writing.insert(update.sequence);
    Q_EMIT changed();

    QString failure = co_await store_.put(update);
    if (!self)
        co_return failure;
    // The slot may have been erased or refilled during the wait, so the earlier reference is no
    // longer used. The sequence leaves writing even after a failure, which lets the update be sent
    // from memory.
    if (Slot* stored = slotFor(update.recordId)) {
        stored->writing.erase(update.sequence);
        // If 8 has replaced 7 meanwhile, the result for 7 says nothing about whether 8 is on disk.
        if (stored->update.sequence == update.sequence)
            stored->unstored = !failure.isEmpty();
    }
    if (!failure.isEmpty()) {
        tamsel::logLine(QStringLiteral("The shot update of ") + update.shotName +
                        QStringLiteral(" could not be stored, and is kept until Tamsel quits: ") + failure);
        storageFailed(failure);
    } else {
        storageWorked();
    }
    dispatch();
    co_return failure;
}

// Holds the slot back through writing just as add() does, but lets the caller go on at once; the
// dispatch in the callback sends the update when it is stored.
void Outbox::replace(Slot& slot, ShotUpdate update)
{
    update.sequence = nextSequence_++;
    slot.update = update;
    slot.writing.insert(update.sequence);
    const QString recordId = update.recordId;
    const qint64 sequence = update.sequence;
    QCoro::connect(store_.put(update), this, [this, recordId, sequence](const QString& failure) {
        if (Slot* stored = slotFor(recordId)) {
            stored->writing.erase(sequence);
            if (stored->update.sequence == sequence)
                stored->unstored = !failure.isEmpty();
        }
        if (failure.isEmpty()) {
            storageWorked();
        } else {
            tamsel::logLine(QStringLiteral("The state of a shot update could not be stored: ") + failure);
            storageFailed(failure);
        }
        dispatch();
    });
}

// Only brings due times forward. attempts is kept, so another failure goes on with the longer
// waits, and a pause asked for by the back office still holds in dispatch().
void Outbox::resume()
{
    const QDateTime now = nowUtc();
    for (auto& [recordId, slot] : slots_)
        if (slot.update.state == ShotUpdate::State::waiting && !slot.inFlight && slot.update.nextTry > now)
            slot.update.nextTry = now;
    dispatch();
}

// Does nothing for an update on its way, since its answer will set the state. The sequence stays
// the same because the total does; ending the pause frees the other updates too.
QCoro::Task<> Outbox::retry(QString recordId)
{
    Slot* slot = slotFor(recordId);
    if (!slot || slot->inFlight)
        co_return;
    slot->update.state = ShotUpdate::State::waiting;
    slot->update.attempts = 0;
    slot->update.nextTry = nowUtc();
    // A user asking is reason enough to try before the back office's own date.
    pausedUntil_ = QDateTime();
    // A copy, because the slot may be gone by the time the store answers.
    const ShotUpdate update = slot->update;
    Q_EMIT changed();
    const QPointer<Outbox> self(this);
    const QString failure = co_await store_.put(update);
    if (!failure.isEmpty())
        tamsel::logLine(QStringLiteral("The shot update of ") + update.shotName +
                        QStringLiteral(" could not be stored: ") + failure);
    if (self)
        dispatch();
}

// Returns true when the record has no slot, and also when only the removal from disk failed: the
// update is then out of memory, and tidy() goes on trying to remove the row.
QCoro::Task<bool> Outbox::discard(QString recordId)
{
    Slot* slot = slotFor(recordId);
    if (!slot)
        co_return true;
    if (slot->inFlight) {
        // Given up now, it could still arrive after a newer total.
        tamsel::logLine(QStringLiteral("The shot update of ") + slot->update.shotName +
                        QStringLiteral(" is on its way and was not discarded"));
        co_return false;
    }
    const ShotUpdate gone = slot->update;
    // Erased before the wait for the store, so that no dispatch in between can send it.
    slots_.erase(recordId);
    Q_EMIT changed();
    tamsel::logLine(QStringLiteral("Shot update discarded: ") + gone.shotName + QStringLiteral(", ") + gone.minutes +
                    QStringLiteral(" minutes"));
    const QPointer<Outbox> self(this);
    const QString failure = co_await store_.remove(gone.recordId, gone.sequence);
    if (!failure.isEmpty())
        tamsel::logLine(QStringLiteral("The discarded shot update could not be removed from disk: ") + failure);
    if (self && !failure.isEmpty()) {
        undeleted_.insert({gone.recordId, gone.sequence});
        storageFailed(failure);
    }
    co_return true;
}

std::optional<ShotUpdate> Outbox::find(const QString& recordId) const
{
    const auto found = slots_.find(recordId);
    if (found == slots_.end())
        return std::nullopt;
    return found->second.update;
}

// The map yields the updates by record ID, and the stable sort keeps that order for equal times,
// so the list does not jump between calls.
QList<ShotUpdate> Outbox::updates() const
{
    QList<ShotUpdate> all;
    for (const auto& [recordId, slot] : slots_)
        all.append(slot.update);
    std::stable_sort(all.begin(), all.end(),
                     [](const ShotUpdate& a, const ShotUpdate& b) { return a.queuedAt < b.queuedAt; });
    return all;
}

// True from send() on, so also while the key is read, and also when a newer total has taken the
// slot while the older one is under way.
bool Outbox::isSending(const QString& recordId) const
{
    const auto found = slots_.find(recordId);
    return found != slots_.end() && found->second.inFlight.has_value();
}

// An ownerless update for the session's application does not count as waiting for a login, since
// adoptOwnerless() gives it to the current user.
bool Outbox::waitsForLogin(const ShotUpdate& update) const
{
    if (!session_.isOpen() || update.applicationId != session_.applicationId)
        return true;
    if (!update.bookedBy.isEmpty() && update.bookedBy != session_.user)
        return true;
    return update.state == ShotUpdate::State::waitingForLogin || update.applicationId != Preferences::clientID();
}

// Asked twice for each send: by dispatch() when choosing, and by keyRead() after the key has
// arrived, as the session or the setting may have changed in between.
bool Outbox::sendable(const ShotUpdate& update, const QString& clientId) const
{
    return update.state == ShotUpdate::State::waiting && session_.isOpen() &&
           update.applicationId == session_.applicationId && update.applicationId == clientId &&
           update.bookedBy == session_.user;
}

// Updates that wait for a login, a user or a later time count as idle; one that is due and stored
// does not, because a dispatch is about to take it.
bool Outbox::idle() const
{
    if (loading_ || sending_ > 0 || store_.busy())
        return false;
    const QDateTime now = nowUtc();
    // During a pause due updates stay put, so they do not count as work either.
    if (pausedUntil_.isValid() && pausedUntil_ > now)
        return true;
    const QString clientId = Preferences::clientID();
    return std::none_of(slots_.begin(), slots_.end(), [&](const auto& entry) {
        const Slot& slot = entry.second;
        return sendable(slot.update, clientId) && !slot.inFlight && slot.writing.empty() && slot.update.nextTry <= now;
    });
}

QString Outbox::waitingText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 shot update waiting") : QStringLiteral("%1 shot updates waiting").arg(count);
}

// The count takes in every slot, refused and in-flight ones included.
QString Outbox::statusText() const
{
    const QString waiting = waitingText(count());
    if (storageProblem_.isEmpty())
        return waiting;
    const QString problem = QStringLiteral("Shot updates cannot be stored on disk");
    return waiting.isEmpty() ? problem : waiting + QStringLiteral(" – ") + problem;
}

// The pointer survives changes to other map entries but not the erasing of its own, so callers
// look the slot up again after an asynchronous step.
Outbox::Slot* Outbox::slotFor(const QString& recordId)
{
    const auto found = slots_.find(recordId);
    return found == slots_.end() ? nullptr : &found->second;
}

// Safe to call at any time and as often as wanted: in-flight and unstored updates are skipped, and
// the timer is set afresh from the current slots.
void Outbox::dispatch()
{
    // Stopped before the early returns, so that no wake-up from an earlier state remains after a
    // logout.
    wake_.stop();
    // Nothing goes out before what an earlier run left is read: a stored
    // "Complete" is merged into an update taken in meanwhile first.
    if (loading_ || !session_.isOpen())
        return;  // setSession() dispatches once a login has brought one
    adoptOwnerless();
    const QDateTime now = nowUtc();
    if (pausedUntil_.isValid() && pausedUntil_ > now) {
        // For a pause of three hours the timer runs one hour, finds the pause still on and is
        // armed again. The lower bound keeps the interval from being negative.
        wake_.start(std::clamp<qint64>(now.msecsTo(pausedUntil_), 0, kLongestTimerMs));
        return;
    }
    const QString clientId = Preferences::clientID();
    // Record IDs are copied out first because erasing and sending change the slots, which must not
    // happen while the loop walks the map.
    std::vector<QString> due;
    std::vector<QString> obsolete;
    QDateTime earliest;
    for (const auto& [recordId, slot] : slots_) {
        if (!sendable(slot.update, clientId) || slot.inFlight || !slot.writing.empty())
            continue;
        // With 12 confirmed, a slot holding 11 or 12 is dropped and one holding 13 is sent.
        if (const auto confirmed = confirmed_.find(recordId);
            confirmed != confirmed_.end() && confirmed->second >= slot.update.sequence) {
            obsolete.push_back(recordId);
            continue;
        }
        if (slot.update.nextTry <= now)
            due.push_back(recordId);
        else if (!earliest.isValid() || slot.update.nextTry < earliest)
            earliest = slot.update.nextTry;
    }
    for (const QString& recordId : obsolete) {
        // Copied before the erase, since forget() needs the sequence and the log line the name.
        const ShotUpdate old = slots_[recordId].update;
        tamsel::logLine(QStringLiteral("An older shot update of ") + old.shotName +
                        QStringLiteral(" was not sent: the back office has a newer total"));
        slots_.erase(recordId);
        forget(recordId, old.sequence);
    }
    if (!obsolete.empty())
        Q_EMIT changed();
    // One timer serves all slots, so it is set for the earliest: 90 seconds ahead gives 90000 ms.
    // The due ones need none, as their outcome arms it again.
    if (earliest.isValid())
        wake_.start(std::clamp<qint64>(now.msecsTo(earliest), 0, kLongestTimerMs));
    // send() emits changed(), and a receiver may alter the slots, so each one is looked up just
    // before its turn.
    for (const QString& recordId : due)
        if (Slot* slot = slotFor(recordId))
            send(*slot);
}

// Marks the slot before the key is read, which keeps further dispatches off the record. The count
// raised here is lowered once on each path, by an early return of keyRead() or by replied().
void Outbox::send(Slot& slot)
{
    slot.inFlight = slot.update.sequence;
    ++sending_;
    // A copy, so that a newer total entering the slot does not change what this request carries or
    // how its answer is matched.
    const ShotUpdate sent = slot.update;
    Q_EMIT changed();
    QCoro::connect(Preferences::appID(), this,
                   [this, sent](const CredentialStore::ReadResult& key) { keyRead(sent, key.value, key.error); });
}

void Outbox::keyRead(const ShotUpdate& sent, const std::optional<QString>& key, const QString& keyError)
{
    Slot* slot = slotFor(sent.recordId);
    // Compared with inFlight and not with the slot's own sequence: if a newer total came in while
    // the key was read, the older one still goes out, and the newer follows after its answer.
    if (!slot || slot->inFlight != sent.sequence) {
        --sending_;  // discarded meanwhile
        return;
    }
    // The key read is the key of the application the Client ID names now,
    // and the session may have ended or changed while it was read.
    if (!sendable(slot->update, Preferences::clientID())) {
        --sending_;
        // Without this reset dispatch() would pass over the record for good, as no answer is
        // coming that could clear it.
        slot->inFlight.reset();
        Q_EMIT changed();
        return;  // waits for its owner's login on its application
    }
    // A missing key can be set later, so the update is postponed and not marked as failed;
    // resume() can make it due sooner.
    if (!keyError.isEmpty() || key.value_or(QString()).isEmpty()) {
        --sending_;
        slot->inFlight.reset();
        const QString why = keyError.isEmpty()
                                ? QStringLiteral("no App ID is set (Tamsel -> Preferences)")
                                : QStringLiteral("the App ID could not be read from the credential store (") +
                                      keyError + QStringLiteral(")");
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") + why);
        postpone(*slot, why);
        return;
    }
    // Kept with the request, so that replied() can tell a refusal of the current session from one
    // of a session since replaced.
    const QString token = session_.token;
    const BackOfficeRequest request =
        backOffice_.shotUpdateRequest(sent.applicationId, *key, token, sent.recordId, sent.fields());
    backOffice_.send(request, this, [this, sent, token](const BackOfficeReply& reply) { replied(sent, token, reply); });
}

// Works in two parts. What the answer says about the record and the session is noted first, even
// if the slot is gone; the slot itself changes only if this sequence is the one marked as on its
// way.
void Outbox::replied(const ShotUpdate& sent, const QString& token, const BackOfficeReply& reply)
{
    --sending_;
    const outbox::Outcome outcome = outbox::classify(reply);
    switch (outcome) {
    case outbox::Outcome::confirmed: tamsel::logLine("Shot status updated"); break;
    case outbox::Outcome::retry: tamsel::logLine("There was a problem upating shot"); break;
    case outbox::Outcome::refused:
    case outbox::Outcome::sessionRefused:
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") +
                        (reply.status != 0 ? QString::number(reply.status) : reply.error));
        break;
    }

    if (outcome == outbox::Outcome::confirmed) {
        // Whatever happens to the slot, nothing older of the record goes out again.
        qint64& newest = confirmed_[sent.recordId];
        newest = std::max(newest, sent.sequence);
        forget(sent.recordId, sent.sequence);
    }
    // A late refusal of an old token must not end a newer login. Clearing the token alone is
    // enough to make isOpen() false, which stops dispatch().
    if (outcome == outbox::Outcome::sessionRefused && session_.token == token && !token.isEmpty()) {
        // Every other update would be refused the same way: all wait for a login.
        tamsel::logLine(
            QStringLiteral("The back office did not take the session; shot updates wait for the "
                           "next login"));
        session_.token.clear();
    }

    Slot* slot = slotFor(sent.recordId);
    // Only the answer to the update on its way ends its being on its way.
    if (!slot || slot->inFlight != sent.sequence) {
        Q_EMIT changed();
        // A zero timer runs dispatch() from the event loop after this handler has returned, so no
        // slot is erased while it is still being worked on.
        wake_.start(0);
        return;
    }
    slot->inFlight.reset();
    ShotUpdate& current = slot->update;
    // If 7 was sent and add() has since put 8 in the slot, 8 stays there whatever became of 7.
    const bool replaced = current.sequence != sent.sequence;
    const QDateTime now = nowUtc();
    switch (outcome) {
    case outbox::Outcome::confirmed:
        // A newer total that came in meanwhile is still to be sent.
        if (!replaced)
            slots_.erase(sent.recordId);
        break;
    case outbox::Outcome::retry: {
        // A newer total may have started at 0 while the one sent had failed three times; the
        // larger count is taken, giving 4, so the waits keep growing.
        current.attempts = std::max(current.attempts, sent.attempts) + 1;
        const double random = QRandomGenerator::global()->generateDouble();
        current.nextTry = after(now, outbox::retryDelay(reply, current.attempts, timing_, now, random));
        current.lastError = outbox::problem(reply);
        if (const auto asked = outbox::retryAfter(reply.retryAfter, now)) {
            // The back office's limit counts every request of the application.
            const auto honoured = std::min(*asked, timing_.longestRetryAfter);
            // If 90 is asked for and the longest allowed is 60, the pause is 60 times
            // retryAfterSecond. It is only ever extended here: an end at 12:05 leaves one already
            // set for 12:10 alone.
            const QDateTime until = after(now, timing_.retryAfterSecond * honoured.count());
            if (!pausedUntil_.isValid() || until > pausedUntil_)
                pausedUntil_ = until;
        }
        persist(current);
        break;
    }
    case outbox::Outcome::refused:
        // A newer update goes out on its own; the back office may take it.
        if (!replaced) {
            // Out of sendable()'s reach until retry() is called or add() brings a newer total.
            current.state = ShotUpdate::State::failed;
            current.lastError = outbox::problem(reply);
            current.nextTry = QDateTime();
            persist(current);
        }
        break;
    case outbox::Outcome::sessionRefused:
        current.lastError = outbox::problem(reply);
        // The session is open here only if another token has taken the place of the refused one.
        // If that login is a different user's, the update stays in state waiting and sendable()
        // keeps it back.
        if (session_.isOpen()) {
            // Sent under a session that has since been replaced by a login.
            current.nextTry = now;
        } else {
            // Not the update's fault: its owner's next login sends it again.
            current.state = ShotUpdate::State::waitingForLogin;
            current.nextTry = QDateTime();
        }
        persist(current);
        break;
    }
    Q_EMIT changed();
    wake_.start(0);
}

// For sends that never reached the back office, so only this update waits and pausedUntil_ is not
// touched.
void Outbox::postpone(Slot& slot, const QString& why)
{
    ShotUpdate& update = slot.update;
    ++update.attempts;
    const double random = QRandomGenerator::global()->generateDouble();
    update.nextTry = after(nowUtc(), outbox::backoff(update.attempts, timing_, random));
    update.lastError = why;
    persist(update);
    Q_EMIT changed();
    wake_.start(0);
}

// Stores a changed state under the same sequence. It does not enter writing, so this write does
// not hold back sending, and its result counts only while that sequence is still in the slot.
void Outbox::persist(const ShotUpdate& update)
{
    const QString recordId = update.recordId;
    const qint64 sequence = update.sequence;
    QCoro::connect(store_.put(update), this, [this, recordId, sequence](const QString& failure) {
        if (Slot* slot = slotFor(recordId); slot && slot->update.sequence == sequence)
            slot->unstored = !failure.isEmpty();
        if (failure.isEmpty()) {
            storageWorked();
            return;
        }
        tamsel::logLine(QStringLiteral("The state of a shot update could not be stored: ") + failure);
        storageFailed(failure);
    });
}

// Touches the disk and undeleted_ only; the slot is the caller's to erase. On a repeat from tidy()
// success takes the entry out again.
void Outbox::forget(const QString& recordId, qint64 sequence)
{
    QCoro::connect(store_.remove(recordId, sequence), this, [this, recordId, sequence](const QString& failure) {
        if (failure.isEmpty()) {
            undeleted_.erase({recordId, sequence});
            storageWorked();
            return;
        }
        tamsel::logLine(QStringLiteral("A confirmed shot update could not be removed from disk: ") + failure);
        // Kept here, so that it is not sent again in this run, and removed
        // as soon as the disk takes it.
        undeleted_.insert({recordId, sequence});
        storageFailed(failure);
    });
}

// Only the first failure is announced. While tidy_ is running further ones add no attempt, so ten
// failed writes in one burst lengthen the wait by one step and not by ten.
void Outbox::storageFailed(const QString& failure)
{
    const bool news = storageProblem_.isEmpty();
    storageProblem_ = failure;
    if (news)
        Q_EMIT changed();
    if (!tidy_.isActive()) {
        ++tidyAttempts_;
        const double random = QRandomGenerator::global()->generateDouble();
        tidy_.start(outbox::backoff(tidyAttempts_, timing_, random));
    }
}

// One successful write does not end the problem: it is cleared only when no removal is outstanding
// and no slot is unstored.
void Outbox::storageWorked()
{
    const bool unstored =
        std::any_of(slots_.begin(), slots_.end(), [](const auto& entry) { return entry.second.unstored; });
    if (storageProblem_.isEmpty() || !undeleted_.empty() || unstored)
        return;
    storageProblem_.clear();
    tidyAttempts_ = 0;
    Q_EMIT changed();
}

// Walks a copy, because the callbacks of forget() change undeleted_. The single-shot timer has run
// out by now, so a renewed failure arms it again with a longer count of attempts.
void Outbox::tidy()
{
    const std::set<std::pair<QString, qint64>> undeleted = undeleted_;
    for (const auto& [recordId, sequence] : undeleted)
        forget(recordId, sequence);
    for (auto& [recordId, slot] : slots_)
        if (slot.unstored)
            persist(slot.update);
}
