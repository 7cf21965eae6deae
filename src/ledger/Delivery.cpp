/*
 * Sends booked shot time to the back office and keeps the journal in step with what happened to
 * it. Journal entries are gathered into groups by key, and each group tried gets a slot holding
 * its attempts, due time and in-flight flag. dispatch() picks the due groups and starts deliver(),
 * which reads the record, settles what earlier attempts left open, notes the new total in the
 * journal and then writes it. settle() ends an attempt and wakes dispatch() again. Nothing is sent
 * until the journal is loaded and a session is open.
 */
#include "ledger/Delivery.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "backoffice/BackOffice.h"
#include "backoffice/ReplyReaders.h"
#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "ledger/Journal.h"
#include "sync/Minutes.h"

using ledger::JournalEntry;

namespace {
// Timers are armed for at most this long; a wake-up with nothing due arms again.
constexpr qint64 kLongestTimerMs = 60 * 60 * 1000;

// Milliseconds since the first call in this process, unaffected by changes to the system clock.
// The values mean nothing in another run, so they must not be stored.
qint64 systemMonotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

// The separator keeps pairs apart that would join to the same text: "a" with "bc" and "ab" with
// "c" give different keys.
QString recordKey(const QString& applicationId, const QString& recordId)
{
    return applicationId + QChar(0x1f) + recordId;
}

// A record without a time yet has an empty total, which would leave a gap in a message.
QString forPeople(const QString& total)
{
    return total.isEmpty() ? QStringLiteral("0.0") : total;
}
}  // namespace

// Delivery numbers start at the current time in microseconds, not at 1. Entries left on their way
// by an earlier run keep their numbers in the journal, and resolve() groups by number, so a
// repeated one would merge two different writes.
Delivery::Delivery(BackOffice& backOffice, ledger::Journal& journal, delivery::RetryTiming timing, QObject* parent)
    : QObject(parent),
      backOffice_(backOffice),
      journal_(journal),
      timing_(timing),
      monotonic_(&systemMonotonicMs),
      wall_(&QDateTime::currentDateTimeUtc),
      nextDelivery_(QDateTime::currentMSecsSinceEpoch() * 1000)
{
    // The timer fires once per arming; dispatch() decides each time whether and when it is needed
    // again.
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &Delivery::dispatch);
    // A zero timer gathers several journal changes in a row into one dispatch(), run from the
    // event loop and not from inside the journal's own call. A zero timer already running is left
    // alone, while a longer wait is cut short.
    connect(&journal_, &ledger::Journal::changed, this, [this] {
        Q_EMIT changed();
        // New entries are booked, or the journal was read: due now.
        if (!wake_.isActive() || wake_.remainingTime() > 0)
            wake_.start(0);
    });
}

Delivery::~Delivery() = default;

// Due times already in the slots are not converted, so clocks with another origin belong in place
// before the first delivery.
void Delivery::setClocks(MonotonicClock monotonic, WallClock wall)
{
    monotonic_ = std::move(monotonic);
    wall_ = std::move(wall);
}

// Entries with equal keys are sent, shown, retried and discarded as one. Held entries of a record
// form a group apart from its booked ones, so new time still goes out while old time waits for a
// user. The key therefore changes when entries are held, released or adopted, and a key kept
// across such a change may find nothing.
QString Delivery::keyOf(const JournalEntry& entry)
{
    const QChar gap(0x1f);
    // Kept time is told apart by its shoot and folder, because it has no settled record to go to.
    if (entry.state == JournalEntry::State::kept)
        return QStringLiteral("kept") + gap + entry.owner.id + gap + entry.applicationId + gap + entry.shootId + gap +
               entry.folder;
    return entry.recordId + gap + entry.owner.id + gap + entry.applicationId +
           (entry.legacyTotal.isEmpty() ? QString() : QString(gap) + QStringLiteral("legacy")) +
           (entry.held ? QString(gap) + QStringLiteral("held") : QString());
}

// Builds the groups anew from the journal at each call and returns them by value. Callers can
// change the journal while they walk the result, but what they hold is then out of date.
std::map<QString, Delivery::Group> Delivery::groups() const
{
    std::map<QString, Group> found;
    for (const JournalEntry& entry : journal_.waitingInPlace()) {
        const QString key = keyOf(entry);
        Group& group = found[key];
        // The first entry of a key fills in what the group shares; later ones only add to it or
        // improve it.
        if (group.key.isEmpty()) {
            group.key = key;
            group.recordId = entry.recordId;
            group.owner = entry.owner;
            group.applicationId = entry.applicationId;
            group.shotName = entry.shotName.isEmpty() ? entry.folder : entry.shotName;
            group.shootId = entry.shootId;
            group.shootName = entry.shootName;
            group.legacy = !entry.legacyTotal.isEmpty();
            group.held = entry.held;
            group.kept = entry.state == JournalEntry::State::kept;
            group.queuedAt = entry.from;
        }
        if (entry.held || group.kept)
            group.reason = entry.lastError;
        if (group.kept)
            group.noShot = entry.keptReason == JournalEntry::KeptReason::noShot;
        // For kept time the cause replaces the last error taken over above, as the cause tells the
        // user what to do.
        if (group.kept)
            group.reason = entry.keptReason == JournalEntry::KeptReason::noShot
                               ? QStringLiteral("kept: not a shot of the shoot")
                           : entry.keptReason == JournalEntry::KeptReason::sameName
                               ? QStringLiteral("kept: several shots have this name; choose the record")
                               : QStringLiteral("kept: the shot records were not read yet");
        // The group is as old as its oldest entry with a valid start, and updates() sorts by this.
        if (entry.from.isValid() && (!group.queuedAt.isValid() || entry.from < group.queuedAt))
            group.queuedAt = entry.from;
        if (group.shootName.isEmpty())
            group.shootName = entry.shootName;
        // Entries on their way count here along with booked ones, so this is the sum to show.
        // deliver() adds up the booked ones again for what it writes.
        group.periods += entry.periods;
        // Kept entries appear in this list alone, which leaves a kept group with nothing to send.
        group.all.push_back(entry.id);
        if (entry.state == JournalEntry::State::sent)
            group.sent.push_back(entry.id);
        else if (entry.state == JournalEntry::State::booked)
            group.booked.push_back(entry.id);
    }
    // While an earlier version's total of a record waits, no increment of
    // that record goes: written after it, it would be lost under it;
    // written before, it could make the record seem to hold it.
    std::map<QString, bool> legacyRecords;  // held or not
    // The entry starts as false, and one held total is enough to make it true for the record.
    for (const auto& [key, group] : found)
        if (group.legacy && !group.kept)
            legacyRecords[recordKey(group.applicationId, group.recordId)] |= group.held;
    for (auto& [key, group] : found) {
        if (group.legacy || group.kept)
            continue;
        // Owners are not compared: one user's old total also stops the increments of another user
        // for the same record.
        const auto legacy = legacyRecords.find(recordKey(group.applicationId, group.recordId));
        group.behindLegacy = legacy != legacyRecords.end();
        group.legacyHeld = group.behindLegacy && legacy->second;
    }
    return found;
}

// A new login clears the wait of updates whose session was refused. They start over with no
// attempts counted and are due at once, since their failures said nothing about the new session.
void Delivery::setSession(Session session)
{
    session_ = std::move(session);
    if (session_.isOpen()) {
        adoptOwnerless();
        const qint64 at = now();
        for (auto& [key, slot] : slots_) {
            if (!slot.waitingForLogin)
                continue;
            slot.waitingForLogin = false;
            slot.attempts = 0;
            slot.dueAt = at;
        }
    }
    Q_EMIT changed();
    dispatch();
}

// Entries without an owner are not sendable, so those of the session's application are given to
// the user now logged in. Adoption changes their keys, so it has to come before groups() is read
// for sending.
void Delivery::adoptOwnerless()
{
    if (!session_.isOpen() || !journal_.loaded())
        return;
    // The ids are collected first so that the journal is not changed while its entries are being
    // walked.
    std::vector<qint64> ownerless;
    for (const JournalEntry& entry : journal_.waitingInPlace())
        if (entry.owner.isEmpty() && entry.applicationId == session_.applicationId)
            ownerless.push_back(entry.id);
    if (ownerless.empty())
        return;
    tamsel::logLine(QStringLiteral("Shot updates from an earlier version are sent as ") + session_.user.email);
    journal_.adopt(ownerless, session_.user);
}

// Without a session dispatch() leaves the timer stopped. A delivery already running is not
// cancelled here: before its write it compares user and token with those it began with, and gives
// up if they differ.
void Delivery::endSession()
{
    session_ = Session();
    Q_EMIT changed();
    dispatch();
}

// Ends the slots' own waits, but leaves pausedUntil_ alone, so a pause the back office asked for
// still holds.
void Delivery::resume()
{
    const qint64 at = now();
    for (auto& [key, slot] : slots_)
        if (!slot.inFlight && slot.dueAt > at)
            slot.dueAt = at;
    dispatch();
}

// Does nothing for a key that is gone or for kept time, which has no record to be sent to.
QCoro::Task<> Delivery::retry(QString key)
{
    // This copy stays as it was while the journal calls below change the entries, so the id lists
    // remain usable.
    const auto all = groups();
    const auto found = all.find(key);
    if (found == all.end() || found->second.kept)
        co_return;
    const Group& group = found->second;
    // While an update of the same record is in flight, under whatever key, the request is dropped,
    // because releasing entries now could change what that delivery is working on.
    for (const auto& [otherKey, slot] : slots_)
        if (slot.inFlight && groups().count(otherKey) && groups().at(otherKey).recordId == group.recordId)
            co_return;
    // A user who retries an update held because its answer could not be
    // told has decided it did not arrive: it is sent anew. One merely
    // waiting for its answer's read is read first, as ever.
    if (group.held)
        journal_.unsend(group.sent, QString());
    journal_.release(group.all);
    // Releasing removed the "held" part of the key, so the slot is looked up by the key the
    // entries have now. With the old key the due time would be set on a slot that dispatch() no
    // longer visits.
    Slot& slot = slots_[keyOf(*journal_.find(group.all.front()))];
    slot.attempts = 0;
    slot.dueAt = now();
    slot.lastError.clear();
    // This is the user's consent to overwrite a total with an earlier version's one; deliver()
    // uses it up at the next attempt.
    slot.userAsked = true;
    // A user asking is reason enough to try before the back office's own date.
    pausedUntil_ = 0;
    Q_EMIT changed();
    dispatch();
}

// Gives up the entries the user was shown, passed in as ids, so time booked since then is not lost
// with them. It is all or nothing: one entry that has arrived or may have arrived stops the whole
// discard, and the result says why.
QCoro::Task<Delivery::Discarded> Delivery::discard(QString key, std::vector<qint64> seen)
{
    const auto all = groups();
    const auto found = all.find(key);
    // Without a list from the caller, the group as it stands now is meant.
    if (seen.empty() && found != all.end())
        seen = found->second.all;
    if (seen.empty())
        co_return Discarded::nothing;
    QString shotName = found != all.end() ? found->second.shotName : QString();
    bool arrived = false;
    bool unknown = false;
    std::vector<qint64> waiting;
    for (const qint64 id : seen) {
        const JournalEntry* entry = journal_.find(id);
        // Settled entries leave memory once stored: one gone from here has
        // been confirmed meanwhile.
        if (!entry || entry->state == JournalEntry::State::confirmed) {
            arrived = true;
            continue;
        }
        if (shotName.isEmpty())
            shotName = entry->shotName.isEmpty() ? entry->folder : entry->shotName;
        // A write without an answer may be in the record already. Dropping its entry would only
        // hide that, so it is noted here and turned down below.
        if (entry->state == JournalEntry::State::sent)
            unknown = true;
        else if (entry->isWaiting())
            waiting.push_back(id);
    }
    // Being in flight is tested first because it explains the most: entries of a running delivery
    // may be marked as sent too, and their answer can still come.
    const auto slot = slots_.find(key);
    if (slot != slots_.end() && slot->second.inFlight) {
        // Given up now, it could still arrive.
        tamsel::logLine(QStringLiteral("The shot update of ") + shotName +
                        QStringLiteral(" is on its way and was not discarded"));
        co_return Discarded::onItsWay;
    }
    if (unknown) {
        tamsel::logLine(QStringLiteral("The shot update of ") + shotName +
                        QStringLiteral(" was not discarded: its answer never came, and the back office may hold it"));
        co_return Discarded::answerUnknown;
    }
    if (arrived) {
        tamsel::logLine(QStringLiteral("The shot update of ") + shotName +
                        QStringLiteral(" was not discarded: the back office has it"));
        co_return Discarded::arrived;
    }
    if (waiting.empty())
        co_return Discarded::nothing;
    // Added up before the discard, after which the journal need not find these entries any more.
    int periods = 0;
    for (const qint64 id : waiting)
        periods += journal_.find(id)->periods;
    journal_.discard(waiting);
    // The slot goes only when the whole group went. If 3 of 5 entries are discarded, the other 2
    // keep their attempts and due time.
    if (found != all.end() && waiting.size() == found->second.all.size())
        slots_.erase(key);
    tamsel::logLine(QStringLiteral("Shot update discarded: ") + shotName + QStringLiteral(", ") +
                    minutes::text(ledger::minutesOf(periods)) + QStringLiteral(" minutes"));
    Q_EMIT changed();
    co_return Discarded::discarded;
}

// The first case that applies decides the state: held or kept, then waiting behind an older total,
// then what the slot says about attempts and login.
ShotUpdate Delivery::updateOf(const Group& group) const
{
    ShotUpdate update;
    update.key = group.key;
    update.recordId = group.recordId;
    update.shotName = group.shotName;
    update.shootId = group.shootId;
    update.shootName = group.shootName;
    update.applicationId = group.applicationId;
    update.bookedBy = group.owner;
    update.periods = group.periods;
    update.legacy = group.legacy;
    update.entries = group.all;
    update.queuedAt = group.queuedAt;
    // An earlier version booked a whole total, not periods, so its text is shown as it stands and
    // not computed.
    if (group.legacy) {
        for (const qint64 id : group.all)
            if (const JournalEntry* entry = journal_.find(id))
                update.minutes = entry->legacyTotal;
    } else {
        update.minutes = minutes::text(ledger::minutesOf(group.periods));
    }
    if (group.held || group.kept) {
        update.state = ShotUpdate::State::failed;
        update.lastError = group.reason;
        return update;
    }
    if (group.behindLegacy) {
        update.lastError = QStringLiteral(
            "waits until the earlier version's total of this record is settled (Retry or Discard that one)");
        // If the older total is held, this update cannot move without the user either, and so it
        // is shown as failed as well.
        if (group.legacyHeld)
            update.state = ShotUpdate::State::failed;
        return update;
    }
    // No slot means that dispatch() has not considered the group yet, so there are no attempts or
    // errors to show.
    const auto slot = slots_.find(group.key);
    if (slot == slots_.end())
        return update;
    update.attempts = slot->second.attempts;
    update.lastError = slot->second.lastError;
    if (slot->second.waitingForLogin)
        update.state = ShotUpdate::State::waitingForLogin;
    // The later of the slot's own due time and the common pause counts. Both are on the monotonic
    // clock, so the remaining wait is added to the wall clock to get a date for the user.
    const qint64 wait = std::max(slot->second.dueAt, pausedUntil_) - now();
    if (wait > 0)
        update.nextTry = wall_().addMSecs(wait);
    return update;
}

std::optional<ShotUpdate> Delivery::update(const QString& key) const
{
    const auto all = groups();
    const auto found = all.find(key);
    if (found == all.end())
        return std::nullopt;
    return updateOf(found->second);
}

// One record can have several updates. The first one of the session's user that is not held wins;
// failing that, the first in key order is returned, so a held or foreign one is still found.
std::optional<ShotUpdate> Delivery::find(const QString& recordId) const
{
    std::optional<ShotUpdate> best;
    for (const auto& [key, group] : groups()) {
        if (group.kept || group.recordId != recordId)
            continue;
        const bool mine = group.owner == session_.user && !group.held;
        if (!best || mine)
            best = updateOf(group);
        if (mine)
            break;
    }
    return best;
}

QList<ShotUpdate> Delivery::updates() const
{
    QList<ShotUpdate> all;
    for (const auto& [key, group] : groups())
        all.append(updateOf(group));
    // Updates queued at the same moment stay in key order, so the list does not jump between
    // refreshes.
    std::stable_sort(all.begin(), all.end(),
                     [](const ShotUpdate& a, const ShotUpdate& b) { return a.queuedAt < b.queuedAt; });
    return all;
}

bool Delivery::isSending(const QString& key) const
{
    const auto found = slots_.find(key);
    return found != slots_.end() && found->second.inFlight;
}

// True when only a login or a change of Client ID can move the update on: no session, a session of
// another application or user, or a session that was refused.
bool Delivery::waitsForLogin(const ShotUpdate& update) const
{
    if (!session_.isOpen() || update.applicationId != session_.applicationId)
        return true;
    if (!update.bookedBy.isEmpty() && update.bookedBy != session_.user)
        return true;
    return update.state == ShotUpdate::State::waitingForLogin || update.applicationId != Preferences::clientID();
}

// The one test shared by dispatch(), deliver() and idle(). The Client ID has to match because the
// App ID read for the request belongs to it. Entries that are merely on their way are enough to
// qualify, since the read of the record settles them even with nothing new booked.
bool Delivery::sendable(const Group& group, const QString& clientId) const
{
    return !group.kept && !group.held && !group.behindLegacy && session_.isOpen() &&
           group.applicationId == session_.applicationId && group.applicationId == clientId &&
           group.owner == session_.user && !group.owner.isEmpty() && (!group.sent.empty() || !group.booked.empty());
}

// A journal that could not be read comes first, because it stops all sending, while a write
// problem need not.
QString Delivery::storageProblem() const
{
    if (!journal_.loadProblem().isEmpty())
        return QStringLiteral("the time journal could not be read (") + journal_.loadProblem() +
               QStringLiteral("); nothing is sent until it is");
    return journal_.storageProblem();
}

// Idle means that nothing can be done at this moment, not that nothing waits: updates due later,
// paused, held or in need of a login count as idle.
bool Delivery::idle() const
{
    if (sending_ > 0 || !journal_.idle())
        return false;
    // Nothing goes before the journal is read; it reads again on its own.
    if (!journal_.loaded())
        return true;
    const qint64 at = now();
    if (pausedUntil_ > at)
        return true;
    const QString clientId = Preferences::clientID();
    for (const auto& [key, group] : groups()) {
        if (!sendable(group, clientId))
            continue;
        // A sendable group without a slot has never been tried and counts as due.
        const auto slot = slots_.find(key);
        if (slot == slots_.end() || (!slot->second.waitingForLogin && slot->second.dueAt <= at))
            return false;
    }
    return true;
}

// Meant for quitting: it takes back what is not yet sent and then gives the journal up to limitMs
// to store it.
bool Delivery::finishStoring(int limitMs)
{
    // An update being marked never went out, and now does not: it is
    // booked again, so that the next start sends it without a doubt.
    for (auto& [key, slot] : slots_) {
        // marked is filled only while deliver() waits for the journal. Once the PUT may have gone
        // out it is empty, so such entries stay on their way. givenBack tells the waiting delivery
        // to stop before its PUT.
        if (!slot.marked.empty()) {
            journal_.unsend(slot.marked, QString());
            slot.givenBack = true;
        }
        slot.marked.clear();
    }
    return journal_.finishWrites(limitMs);
}

QString Delivery::waitingText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 shot update waiting") : QStringLiteral("%1 shot updates waiting").arg(count);
}

int Delivery::countForRecords() const
{
    int found = 0;
    for (const auto& [key, group] : groups())
        found += group.kept && group.noShot ? 0 : 1;
    return found;
}

// Joins the count, the number held and any disk problem. With three updates, one of them held, it
// reads "3 shot updates waiting (1 held for you: open the list to see why)".
QString Delivery::statusText() const
{
    const QList<ShotUpdate> all = updates();
    // Time kept for a folder that is no shot is listed, but goes to no record.
    QString waiting = waitingText(countForRecords());
    // Kept time is also shown as failed; the test for a record id leaves out what has no record to
    // retry.
    const auto held = std::count_if(all.begin(), all.end(), [](const ShotUpdate& update) {
        return update.state == ShotUpdate::State::failed && !update.recordId.isEmpty();
    });
    // What waits for a user is said in the window, not only in the list.
    if (held > 0)
        waiting += QStringLiteral(" (%1 held for you: open the list to see why)").arg(held);
    const QString problem = journal_.diskText();
    if (problem.isEmpty())
        return waiting;
    return waiting.isEmpty() ? problem : waiting + QStringLiteral(" – ") + problem;
}

// Starts what is due and arms the timer for the next due time. It can be called at any moment and
// as often as wanted, since it works out everything from the journal and the slots.
void Delivery::dispatch()
{
    wake_.stop();
    // Nothing goes out before the journal is read: an update left on its
    // way by an earlier run must be resolved before anything of its record.
    if (!journal_.loaded())
        return;
    // Comes before the session test because settling empty updates needs no login.
    confirmEmpty();
    if (!session_.isOpen())
        return;  // setSession() dispatches once a login has brought one
    // Read after the login (a journal held locked at the start).
    adoptOwnerless();
    const qint64 at = now();
    if (pausedUntil_ > at) {
        // A pause of three hours wakes up after one hour, finds the pause still running and arms
        // the timer again.
        wake_.start(std::clamp<qint64>(pausedUntil_ - at, 0, kLongestTimerMs));
        return;
    }
    const QString clientId = Preferences::clientID();
    const std::map<QString, Group> all = groups();
    // A record is busy while any update of it is being read for or sent,
    // whoever's. Entries of it left on their way do not hold it: the next
    // update of it, whoever's, settles them by its read before it writes.
    std::set<QString> busyRecords;
    for (const auto& [key, slot] : slots_)
        if (slot.inFlight)
            if (const auto group = all.find(key); group != all.end())
                busyRecords.insert(recordKey(group->second.applicationId, group->second.recordId));
    std::optional<qint64> earliest;
    std::vector<QString> due;
    for (const auto& [key, group] : all) {
        if (!sendable(group, clientId) || busyRecords.count(recordKey(group.applicationId, group.recordId)))
            continue;
        const Slot& slot = slots_[key];
        if (slot.inFlight || slot.waitingForLogin)
            continue;
        if (slot.dueAt <= at) {
            due.push_back(key);
            // Marked at once, so that a second due update of the same record waits in this pass.
            // Two at a time would read the same total, and the later write would wipe out the
            // earlier one.
            busyRecords.insert(recordKey(group.applicationId, group.recordId));
        } else if (!earliest || slot.dueAt < *earliest) {
            earliest = slot.dueAt;
        }
    }
    if (earliest)
        wake_.start(std::clamp<qint64>(*earliest - at, 0, kLongestTimerMs));
    // Deliveries start only after the loop over the groups, as deliver() runs at once up to its
    // first real wait and may change slots and journal on the way.
    for (const QString& key : due) {
        Slot& slot = slots_[key];
        // deliver() undoes both through settle(). A return added there without it would leave the
        // record busy and keep idle() from ever being true again.
        slot.inFlight = true;
        ++sending_;
        QCoro::connect(deliver(key), this, [] {});
    }
    if (!due.empty())
        Q_EMIT changed();
}

// One attempt for one group. The key is taken by value because the coroutine outlives the call.
// After each wait the object may be gone, and session, journal and slots may have changed, so they
// are looked at again and not remembered.
QCoro::Task<> Delivery::deliver(QString key)
{
    const QPointer<Delivery> self(this);
    auto keyTask = Preferences::appID();
    const CredentialStore::ReadResult apiKey = co_await std::move(keyTask);
    if (!self)
        co_return;
    std::map<QString, Group> all = groups();
    auto found = all.find(key);
    // The key read is the key of the application the Client ID names now,
    // and the session may have ended or changed while it was read.
    if (found == all.end() || !sendable(found->second, Preferences::clientID())) {
        settle(key);
        co_return;
    }
    // A missing or unreadable App ID is not the update's fault, so it is tried again later and not
    // held for the user.
    if (apiKey.failed() || apiKey.value.value_or(QString()).isEmpty()) {
        const QString why = !apiKey.failed()
                                ? QStringLiteral("no App ID is set (Tamsel -> Preferences)")
                                : QStringLiteral("the App ID could not be read from the credential store (") +
                                      apiKey.error + QStringLiteral(")");
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") + why);
        postpone(key, why);
        co_return;
    }
    // Copied because the map it points into is emptied next.
    const Group group = found->second;
    // Every record's group is not to be held while this one's calls are awaited.
    all.clear();
    const QString restApiKey = *apiKey.value;
    // Kept for the whole attempt, so that a logout or a new login during the waits shows up as a
    // difference.
    const QString token = session_.token;
    const Installation& installation = backOffice_.installation();
    const bool layoutA = BackOffice::isKnownApplication(installation.knownApplicationA, group.applicationId);
    const bool knownB = BackOffice::isKnownApplication(installation.knownApplicationB, group.applicationId);
    const QString timeField = layoutA || !knownB ? QStringLiteral("field_1105") : QStringLiteral("field_1000");

    // 1. The record as it is now, checked: of this record, with a total.
    auto reading = readRecord(group.applicationId, restApiKey, group.recordId);
    const BackOfficeReply read = co_await std::move(reading);
    if (!self)
        co_return;
    if (readFailed(key, group, read))
        co_return;
    // A total taken from another record would be used as the base for this one and overwrite its
    // real time.
    const QString answered = backoffice::recordIdOf(*read.value);
    if (answered != group.recordId) {
        refuseRecord(key, group,
                     QStringLiteral("The back office answered the read of this shot's record (") + group.recordId +
                         QStringLiteral(") with ") +
                         (answered.isEmpty() ? QStringLiteral("no record id")
                                             : QStringLiteral("another record (") + answered + QStringLiteral(")")) +
                         QStringLiteral("; nothing is written to it. Retry reads it again"));
        co_return;
    }
    const backoffice::HeldTotal held = backoffice::heldTotal(*read.value, layoutA, knownB);
    if (!held.minutes) {
        refuseRecord(key, group,
                     !held.present ? QStringLiteral("The shot record has no time field (") + timeField +
                                         QStringLiteral("): its total cannot be read, and nothing is written to it. "
                                                        "Retry once the back office shows it")
                                   : QStringLiteral("The back office holds \"") + held.text +
                                         QStringLiteral("\" as the shot's time, which is not a plain number; it is not "
                                                        "overwritten. Correct it in the back office, then Retry"));
        co_return;
    }

    // 2. What is on its way to the record, whoever's, settled by the read.
    const std::vector<qint64> earlier = onItsWay(group.applicationId, group.recordId);
    // This has to happen before anything is added up: an entry found not applied becomes booked
    // again and joins this write, and one found applied is already inside the total just read.
    if (!earlier.empty())
        resolve(earlier, held);

    // 3. What this update carries: its booked entries now, those just
    // found not applied among them.
    std::vector<qint64> ids;
    int periods = 0;
    QString legacyTotal;
    QString seenTotal;
    // The group copied earlier is out of date once resolve() has run, so the journal is read
    // again. Entries that were held there now have another key and are passed over.
    for (const JournalEntry& entry : journal_.waitingInPlace()) {
        if (keyOf(entry) != key || entry.state != JournalEntry::State::booked)
            continue;
        ids.push_back(entry.id);
        periods += entry.periods;
        legacyTotal = entry.legacyTotal;
        seenTotal = entry.readTotal;
    }
    Slot& asked = slots_[key];
    // Nothing is left to write when the read has settled it all.
    if (ids.empty()) {
        if (asked.lastError.isEmpty() || group.sent.empty())
            asked.attempts = 0;
        settle(key);
        co_return;
    }
    // Adding zero would write the total back unchanged, so the entries are confirmed without a
    // PUT.
    if (!group.legacy && periods == 0) {
        journal_.confirm(ids);
        settle(key);
        co_return;
    }
    QString written;
    if (group.legacy) {
        const bool userAsked = asked.userAsked;
        // Cleared before the checks, so one Retry allows one try; if the total has changed, the
        // user is asked again.
        asked.userAsked = false;
        if (backoffice::sameTotal(held.minutes, legacyTotal)) {
            tamsel::logLine(QStringLiteral("The record of ") + group.shotName +
                            QStringLiteral(" already holds the total of an earlier version's update"));
            journal_.confirm(ids);
            settle(key);
            co_return;
        }
        // A user's Retry writes the old total over the total they were
        // shown, and only over that one.
        if (!userAsked || !backoffice::sameTotal(held.minutes, seenTotal) || !backoffice::readTotal(legacyTotal)) {
            if (userAsked)
                tamsel::logLine(QStringLiteral("The earlier version's update of ") + group.shotName +
                                QStringLiteral(" was not written: the back office holds ") + forPeople(held.text) +
                                QStringLiteral(" now, not ") + forPeople(seenTotal));
            const QString why =
                !backoffice::readTotal(legacyTotal)
                    ? QStringLiteral("An earlier version's update would write \"") + legacyTotal +
                          QStringLiteral("\", which is not a plain number; Discard keeps the back office's total")
                    : QStringLiteral("An earlier version's update would write the whole total ") + legacyTotal +
                          QStringLiteral("; the back office holds ") + forPeople(held.text) +
                          QStringLiteral(" now. Retry writes ") + legacyTotal +
                          QStringLiteral(" as the shot's total if it still holds ") + forPeople(held.text) +
                          QStringLiteral("; Discard keeps the back office's");
            journal_.hold(ids, why, held.text);
            settle(key);
            co_return;
        }
        written = legacyTotal;
    } else {
        // The back office takes a whole total, not an increment. With 10 minutes in the record and
        // 3 booked, 13 is written, which is why every attempt starts from a fresh read.
        written = minutes::text(*held.minutes + ledger::minutesOf(periods));
    }
    // A logout or another login while the record was read: not this session's to send.
    if (session_.user != group.owner || session_.token != token || token.isEmpty()) {
        settle(key);
        co_return;
    }

    // 4. On disk before the PUT: the entries on their way, the total read
    // and the total written, in one statement. A kill before it leaves them
    // booked; after it, the next read settles them by value; a Quit while
    // it is being stored books them back.
    const qint64 delivery = nextDelivery_++;
    // Noted before the wait, so that finishStoring() can find these entries and take them back
    // while the journal is storing.
    slots_[key].marked = ids;
    auto marking = journal_.markSent(ids, delivery, held.text, written);
    const QString markFailure = co_await std::move(marking);
    if (!self)
        co_return;
    slots_[key].marked.clear();
    // Read and cleared in one step, or the flag would also stop the next attempt. The entries are
    // booked again already.
    if (std::exchange(slots_[key].givenBack, false)) {
        settle(key);
        co_return;
    }
    // Without the stored totals a lost answer could not be settled later, so no PUT goes out.
    if (!markFailure.isEmpty()) {
        postpone(key, QStringLiteral("The time journal could not record the update: ") + markFailure);
        co_return;
    }
    // Tested again because storing took time. The entries are marked as sent by now, so this exit
    // has to book them back, unlike the one before the marking.
    if (session_.user != group.owner || session_.token != token || token.isEmpty()) {
        journal_.unsend(ids, QString());
        settle(key);
        co_return;
    }

    QMap<QString, QString> fields{{timeField, written}};
    // The status goes in the same request as the time, so the two cannot end up half written by
    // separate calls.
    if (held.wantsComplete())
        fields.insert(ShotUpdate::kStatusField, ShotUpdate::kComplete);
    const BackOfficeRequest put =
        backOffice_.shotUpdateRequest(group.applicationId, restApiKey, token, group.recordId, fields);
    ++writes_;
    const BackOfficeReply reply = co_await backOffice_.fetch(put);
    if (!self)
        co_return;

    const delivery::Outcome outcome = delivery::classify(reply);
    Slot& slot = slots_[key];
    switch (outcome) {
    case delivery::Outcome::confirmed:
        tamsel::logLine("Shot status updated");
        journal_.confirm(ids);
        Q_EMIT totalWritten(group.recordId, written);
        slot.attempts = 0;
        slot.lastError.clear();
        slot.userAsked = false;
        settle(key);
        break;
    case delivery::Outcome::retry: {
        // Unless the answer says it was not applied, it may have been: the
        // next attempt reads the record first.
        tamsel::logLine("There was a problem upating shot");
        // Entries not booked back stay on their way with both totals noted, and resolve() decides
        // about them at the next read.
        if (delivery::surelyNotApplied(reply))
            journal_.unsend(ids, QString());
        const QDateTime wallNow = wall_();
        const double random = QRandomGenerator::global()->generateDouble();
        // postpone() counts this attempt only afterwards, hence the added one.
        const auto wait = delivery::retryDelay(reply, slot.attempts + 1, timing_, wallNow, random);
        pauseAsAsked(reply);
        postpone(key, delivery::problem(reply), wait.count());
        break;
    }
    case delivery::Outcome::refused:
        // An answer that refuses: nothing was written.
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") +
                        (reply.status != 0 ? QString::number(reply.status) : reply.error));
        // Booked back before they are held, because a refused write did not arrive. Held while
        // still marked as sent, they could not be discarded.
        journal_.unsend(ids, QString());
        journal_.hold(ids, delivery::problem(reply));
        slot.userAsked = false;
        settle(key);
        break;
    case delivery::Outcome::sessionRefused:
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") + QString::number(reply.status));
        journal_.unsend(ids, QString());
        slot.lastError = delivery::problem(reply);
        // Only the session that was refused is ended. If the user has logged in again meanwhile,
        // the new token stays and the update is tried with it instead of waiting for a login.
        if (session_.token == token && !token.isEmpty()) {
            // Every other update would be refused the same way: all wait for a login.
            tamsel::logLine(
                QStringLiteral("The back office did not take the session; shot updates wait for the next login"));
            session_.token.clear();
        }
        if (!session_.isOpen())
            slot.waitingForLogin = true;
        settle(key);
        break;
    }
}

// The arguments are taken by value so that they live as long as the coroutine does.
QCoro::Task<BackOfficeReply> Delivery::readRecord(QString applicationId, QString restApiKey, QString recordId)
{
    const BackOfficeRequest request = backOffice_.shotRecordRequest(applicationId, restApiKey, recordId);
    ++reads_;
    BackOfficeReply reply = co_await backOffice_.fetch(request);
    co_return reply;
}

// True means that the attempt is over and already settled here, so the caller just returns.
bool Delivery::readFailed(const QString& key, const Group& group, const BackOfficeReply& read)
{
    if (read.ok() && read.status >= 200 && read.status <= 299)
        return false;
    const delivery::Outcome outcome = delivery::classify(read);
    const QString why = QStringLiteral("The shot record could not be read: ") + delivery::problem(read);
    // The read is asked for without the session token, so a refused session is no reason to end
    // the login here; it is tried again like a passing failure.
    if (outcome == delivery::Outcome::retry || outcome == delivery::Outcome::sessionRefused) {
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") + why);
        pauseAsAsked(read);
        const double random = QRandomGenerator::global()->generateDouble();
        postpone(key, why, delivery::retryDelay(read, slots_[key].attempts + 1, timing_, wall_(), random).count());
    } else {
        // Nothing was written; nothing is until a user retries.
        refuseRecord(key, group, why);
    }
    return true;
}

// Stops the booked entries until the user retries. If others are still on their way, the update is
// postponed and not merely settled, so that a later read can decide about them.
void Delivery::refuseRecord(const QString& key, const Group& group, const QString& why)
{
    tamsel::logLine(QStringLiteral("There was a problem upating shot ") + group.shotName + QStringLiteral(": ") + why);
    journal_.hold(group.booked, why);
    // What is on its way stays so, for a later read to settle.
    if (group.sent.empty())
        settle(key);
    else
        postpone(key, why);
}

// Looks across all owners. Held entries are left out, since a user has to decide about those.
std::vector<qint64> Delivery::onItsWay(const QString& applicationId, const QString& recordId) const
{
    std::vector<qint64> found;
    for (const JournalEntry& entry : journal_.waiting())
        if (entry.state == JournalEntry::State::sent && !entry.held && entry.recordId == recordId &&
            entry.applicationId == applicationId)
            found.push_back(entry.id);
    return found;
}

// A group with zero periods would otherwise wait for a login just to send nothing. One that is in
// flight is left to its delivery.
void Delivery::confirmEmpty()
{
    for (const auto& [key, group] : groups()) {
        if (group.kept || group.legacy || group.held || !group.sent.empty() || group.booked.empty() ||
            group.periods != 0)
            continue;
        if (const auto slot = slots_.find(key); slot != slots_.end() && slot->second.inFlight)
            continue;
        tamsel::logLine(QStringLiteral("Nothing to send for ") + group.shotName +
                        QStringLiteral(": no whole 5-second period was booked"));
        journal_.confirm(group.booked);
    }
}

void Delivery::pauseAsAsked(const BackOfficeReply& reply)
{
    const auto asked = delivery::retryAfter(reply.retryAfter, wall_());
    if (!asked)
        return;
    // The back office's limit counts every request of the application, reads too.
    const auto honoured = std::min(*asked, timing_.longestRetryAfter);
    // A later reply asking for less does not shorten a pause already running. The request is
    // capped: with a limit of 600 seconds, a reply asking for 900 pauses for 600.
    pausedUntil_ = std::max(pausedUntil_, now() + timing_.retryAfterSecond.count() * honoured.count());
}

// Settles writes whose answer is unknown by comparing the record's total with the two noted before
// the PUT. For a write from 10 to 13, a record holding 13 has it, one holding 10 does not, and any
// other value, such as 15, cannot be decided and is held for the user.
void Delivery::resolve(const std::vector<qint64>& sent, const backoffice::HeldTotal& held)
{
    // Entries of one PUT share its totals and arrived or failed together, so they are decided as
    // one.
    std::map<qint64, std::vector<qint64>> byDelivery;
    for (const qint64 id : sent)
        if (const JournalEntry* entry = journal_.find(id))
            byDelivery[entry->delivery].push_back(id);
    for (const auto& [delivery, ids] : byDelivery) {
        // The texts are copied out before the journal calls below change the entries.
        const JournalEntry& first = *journal_.find(ids.front());
        const QString readBefore = first.readTotal;
        const QString written = first.writtenTotal;
        const QString shotName = first.shotName.isEmpty() ? first.folder : first.shotName;
        const QString whose = first.owner == session_.user || first.owner.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" (booked by ") + first.owner.email + QStringLiteral(")");
        if (written.isEmpty()) {
            // The PUT goes only once what it writes is on disk: nothing noted, nothing sent.
            tamsel::logLine(QStringLiteral("The shot update of ") + shotName + whose +
                            QStringLiteral(" never went out; it is sent again"));
            journal_.unsend(ids, QString());
        } else if (backoffice::sameTotal(held.minutes, written)) {
            tamsel::logLine(QStringLiteral("Shot status updated: the record of ") + shotName + whose +
                            QStringLiteral(" holds the total sent, whose answer was lost"));
            journal_.confirm(ids);
        } else if (backoffice::sameTotal(held.minutes, readBefore)) {
            tamsel::logLine(QStringLiteral("The shot update of ") + shotName + whose +
                            QStringLiteral(" did not reach the record; it is sent again"));
            journal_.unsend(ids, QString());
        } else {
            const QString why = QStringLiteral(
                                    "The answer to an update was lost, and the back office's total has changed since: "
                                    "it was ") +
                                forPeople(readBefore) + QStringLiteral(", the update wrote ") + written +
                                QStringLiteral(", and it holds ") + forPeople(held.text) +
                                QStringLiteral(
                                    " now. The back office may hold these minutes, so they cannot be discarded; "
                                    "Retry sends them again");
            tamsel::logLine(QStringLiteral("There was a problem upating shot ") + shotName + whose +
                            QStringLiteral(": ") + why);
            // Held without being booked back, so discard() still sees an unknown answer and
            // refuses; retry() is what books them again.
            journal_.hold(ids, why);
        }
    }
}

// Ends the attempt and sets the next one. The wait is the caller's if there is one, otherwise a
// backoff that depends on the attempts including this one.
void Delivery::postpone(const QString& key, const QString& why, std::optional<qint64> waitMs)
{
    Slot& slot = slots_[key];
    ++slot.attempts;
    const double random = QRandomGenerator::global()->generateDouble();
    slot.dueAt = now() + waitMs.value_or(delivery::backoff(slot.attempts, timing_, random).count());
    slot.lastError = why;
    settle(key);
}

void Delivery::settle(const QString& key)
{
    // The test keeps sending_ right when the slot was not in flight, as a second count down would
    // make idle() report too early.
    if (Slot* slot = &slots_[key]; slot->inFlight) {
        slot->inFlight = false;
        --sending_;
    }
    Q_EMIT changed();
    // dispatch() runs from the event loop and not inside the ending delivery. It also starts
    // updates that waited only because this one kept their record busy.
    wake_.start(0);
}
