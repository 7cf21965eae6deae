/*
 * Sends the journal's booked time to the shot records by reading a record's total, adding to it
 * and writing it back. The journal holds the entries; groups() gathers them by key on each call,
 * while slots_ keeps only what a run needs per key, such as the due time and whether a delivery is
 * under way. dispatch() starts deliver() for what is due, one delivery per record at a time, and
 * the paths that finish a delivery go through settle(), which wakes dispatch() again. Entries are
 * marked as sent on disk before the PUT, so that resolve() can later tell from the record whether
 * a write with a lost answer arrived.
 */
#include "outbox/Outbox.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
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

qint64 systemMonotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

// A total as the back office holds it, as a number: empty text is 0; text
// that is no finite number cannot be added to.
std::optional<float> totalOf(const QString& text)
{
    if (text.isEmpty())
        return 0.0f;
    const std::optional<float> value = minutes::parse(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Compares numbers, not text, so an empty text equals a held 0. A total that is no number matches
// nothing, not even the same text.
bool sameTotal(const std::optional<float>& held, const QString& text)
{
    const std::optional<float> other = totalOf(text);
    return held && other && *held == *other;
}

QString forPeople(const QString& total)
{
    return total.isEmpty() ? QStringLiteral("0.0") : total;
}
}  // namespace

// Delivery numbers start at the wall clock's milliseconds times 1000. A run started 1 ms later
// begins 1000 higher, so its numbers stay apart from those an earlier run left in the journal, as
// long as the clock is not set back. resolve() relies on this when it splits entries by delivery.
Outbox::Outbox(BackOffice& backOffice, ledger::Journal& journal, outbox::RetryTiming timing, QObject* parent)
    : QObject(parent),
      backOffice_(backOffice),
      journal_(journal),
      timing_(timing),
      monotonic_(&systemMonotonicMs),
      wall_(&QDateTime::currentDateTimeUtc),
      nextDelivery_(QDateTime::currentMSecsSinceEpoch() * 1000)
{
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &Outbox::dispatch);
    // A wake-up already due is left alone, and a later one is brought forward. Going through the
    // timer keeps dispatch() out of the journal call that raised the signal, which may come from
    // the middle of deliver().
    connect(&journal_, &ledger::Journal::changed, this, [this] {
        Q_EMIT changed();
        // New entries are booked, or the journal was read: due now.
        if (!wake_.isActive() || wake_.remainingTime() > 0)
            wake_.start(0);
    });
}

Outbox::~Outbox() = default;

// Due times and the pause are readings of the monotonic clock, so those set before a swap mean
// nothing to the new one.
void Outbox::setClocks(MonotonicClock monotonic, WallClock wall)
{
    monotonic_ = std::move(monotonic);
    wall_ = std::move(wall);
}

QString Outbox::keyOf(const JournalEntry& entry)
{
    // The separator keeps neighbouring ids from running together: without it, "12" and "3" would
    // give the same key as "1" and "23".
    const QChar gap(0x1f);
    if (entry.state == JournalEntry::State::kept)
        return QStringLiteral("kept") + gap + entry.owner.id + gap + entry.applicationId + gap + entry.shootId + gap +
               entry.folder;
    // A held or legacy entry gets a key of its own, so new time booked on the same record is
    // neither held back by it nor added to a whole total. The key therefore changes when an entry
    // is held or released, and a slot found under the old key no longer belongs to it.
    return entry.recordId + gap + entry.owner.id + gap + entry.applicationId +
           (entry.legacyTotal.isEmpty() ? QString() : QString(gap) + QStringLiteral("legacy")) +
           (entry.held ? QString(gap) + QStringLiteral("held") : QString());
}

// Built anew from the journal and returned as a copy, so it stays valid but grows old: after a
// co_await or a journal change, a caller has to ask again.
std::map<QString, Outbox::Group> Outbox::groups() const
{
    std::map<QString, Group> found;
    for (const JournalEntry& entry : journal_.waitingInPlace()) {
        const QString key = keyOf(entry);
        Group& group = found[key];
        // The first entry of a key sets what the whole group shares; the lines after this block
        // add up or refine over all its entries.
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
        // The last entry's reason wins. For a kept group it is replaced just below by a text made
        // from why the entry was kept.
        if (entry.held || group.kept)
            group.reason = entry.lastError;
        if (group.kept)
            group.reason = entry.keptReason == JournalEntry::KeptReason::noShot
                               ? QStringLiteral("kept: not a shot of the shoot")
                               : QStringLiteral("kept: the shot records were not read yet");
        if (entry.from.isValid() && (!group.queuedAt.isValid() || entry.from < group.queuedAt))
            group.queuedAt = entry.from;
        if (group.shootName.isEmpty())
            group.shootName = entry.shootName;
        group.periods += entry.periods;
        group.all.push_back(entry.id);
        // An entry in neither state still counts in `all` and in the periods, but does not make
        // the group sendable.
        if (entry.state == JournalEntry::State::sent)
            group.sent.push_back(entry.id);
        else if (entry.state == JournalEntry::State::booked)
            group.booked.push_back(entry.id);
    }
    return found;
}

void Outbox::setSession(Session session)
{
    session_ = std::move(session);
    // Ownerless entries are adopted before the dispatch below, since sendable() turns down a group
    // without an owner. The slots of other users stop waiting too, which sends nothing: sendable()
    // still compares the owner with the session.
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

void Outbox::adoptOwnerless()
{
    if (!session_.isOpen() || !journal_.loaded())
        return;
    // The ids are gathered first, so that the journal is not changed while its entries are being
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

void Outbox::endSession()
{
    // A delivery under way is not cancelled. deliver() compares the owner and the token once more
    // before its PUT and, when they differ, books the entries again.
    session_ = Session();
    Q_EMIT changed();
    dispatch();
}

void Outbox::resume()
{
    // Only the back-off is cut short. A pause the back office asked for still holds, a slot
    // waiting for a login keeps waiting, and the attempt count stays, so the next failure waits as
    // long as it would have.
    const qint64 at = now();
    for (auto& [key, slot] : slots_)
        if (!slot.inFlight && slot.dueAt > at)
            slot.dueAt = at;
    dispatch();
}

QCoro::Task<> Outbox::retry(QString key)
{
    const auto all = groups();
    const auto found = all.find(key);
    if (found == all.end() || found->second.kept)
        co_return;
    const Group& group = found->second;
    // Checked by record and not by key: another group of the same record may be on its way, and
    // changing entries now could mix with its read and write.
    for (const auto& [otherKey, slot] : slots_)
        if (slot.inFlight && groups().count(otherKey) && groups().at(otherKey).recordId == group.recordId)
            co_return;
    // A user who retries an update whose answer could not be told has
    // decided it did not arrive: it is sent anew.
    journal_.unsend(group.sent, QString());
    journal_.release(group.all);
    // Looked up by the entry's key as it is now, because releasing a held entry takes the held
    // mark out of the key. The slot under the old key would never be dispatched for this group.
    Slot& slot = slots_[keyOf(*journal_.find(group.all.front()))];
    slot.attempts = 0;
    slot.dueAt = now();
    slot.lastError.clear();
    // Lets deliver() write a legacy update's whole total, which it otherwise holds for a user to
    // decide.
    slot.userAsked = true;
    // A user asking is reason enough to try before the back office's own date.
    pausedUntil_ = 0;
    Q_EMIT changed();
    dispatch();
}

QCoro::Task<bool> Outbox::discard(QString key)
{
    const auto all = groups();
    const auto found = all.find(key);
    // An update that is already gone counts as discarded; false is returned only for one on its
    // way.
    if (found == all.end())
        co_return true;
    const Group& group = found->second;
    if (slots_.count(key) && slots_[key].inFlight) {
        // Given up now, it could still arrive.
        tamsel::logLine(QStringLiteral("The shot update of ") + group.shotName +
                        QStringLiteral(" is on its way and was not discarded"));
        co_return false;
    }
    journal_.discard(group.all);
    slots_.erase(key);
    tamsel::logLine(QStringLiteral("Shot update discarded: ") + group.shotName + QStringLiteral(", ") +
                    minutes::text(ledger::minutesOf(group.periods)) + QStringLiteral(" minutes"));
    Q_EMIT changed();
    co_return true;
}

ShotUpdate Outbox::updateOf(const Group& group) const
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
    // A legacy entry carries a whole total, not an amount to add, so its periods are not turned
    // into minutes here.
    if (group.legacy) {
        for (const qint64 id : group.all)
            if (const JournalEntry* entry = journal_.find(id))
                update.minutes = entry->legacyTotal;
    } else {
        update.minutes = minutes::text(ledger::minutesOf(group.periods));
    }
    // A held or kept group is not scheduled, so its state and reason come from the journal and no
    // attempts or next try are shown.
    if (group.held || group.kept) {
        update.state = ShotUpdate::State::failed;
        update.lastError = group.reason;
        return update;
    }
    const auto slot = slots_.find(group.key);
    if (slot == slots_.end())
        return update;
    update.attempts = slot->second.attempts;
    update.lastError = slot->second.lastError;
    if (slot->second.waitingForLogin)
        update.state = ShotUpdate::State::waitingForLogin;
    // The later of the two dates counts. A slot due in 4 s under a pause of 60 s shows a next try
    // 60 s from now; one already due leaves nextTry unset. The monotonic wait is added to the wall
    // clock only for display.
    const qint64 wait = std::max(slot->second.dueAt, pausedUntil_) - now();
    if (wait > 0)
        update.nextTry = wall_().addMSecs(wait);
    return update;
}

std::optional<ShotUpdate> Outbox::update(const QString& key) const
{
    const auto all = groups();
    const auto found = all.find(key);
    if (found == all.end())
        return std::nullopt;
    return updateOf(found->second);
}

// One record can have several groups: of other users, held ones, legacy ones. The one that the
// logged-in user has waiting and not held is preferred; failing that, the first in key order is
// returned.
std::optional<ShotUpdate> Outbox::find(const QString& recordId) const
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

QList<ShotUpdate> Outbox::updates() const
{
    QList<ShotUpdate> all;
    for (const auto& [key, group] : groups())
        all.append(updateOf(group));
    // Updates queued at the same moment keep their key order, so the list does not jump between
    // calls.
    std::stable_sort(all.begin(), all.end(),
                     [](const ShotUpdate& a, const ShotUpdate& b) { return a.queuedAt < b.queuedAt; });
    return all;
}

bool Outbox::isSending(const QString& key) const
{
    const auto found = slots_.find(key);
    return found != slots_.end() && found->second.inFlight;
}

bool Outbox::waitsForLogin(const ShotUpdate& update) const
{
    if (!session_.isOpen() || update.applicationId != session_.applicationId)
        return true;
    // An update without an owner does not wait for somebody else's login: adoptOwnerless() gives
    // it to the current user.
    if (!update.bookedBy.isEmpty() && update.bookedBy != session_.user)
        return true;
    return update.state == ShotUpdate::State::waitingForLogin || update.applicationId != Preferences::clientID();
}

// Says whether a group may go out at all under this session, not whether it is due; due times and
// waiting for a login are the slot's part. deliver() asks again after reading the App ID, since
// each condition can change meanwhile.
bool Outbox::sendable(const Group& group, const QString& clientId) const
{
    return !group.kept && !group.held && session_.isOpen() && group.applicationId == session_.applicationId &&
           group.applicationId == clientId && group.owner == session_.user && !group.owner.isEmpty() &&
           (!group.sent.empty() || !group.booked.empty());
}

QString Outbox::storageProblem() const
{
    if (!journal_.loadProblem().isEmpty())
        return QStringLiteral("the time journal could not be read (") + journal_.loadProblem() +
               QStringLiteral("); nothing is sent until it is");
    return journal_.storageProblem();
}

bool Outbox::idle() const
{
    if (sending_ > 0 || !journal_.idle())
        return false;
    // Nothing goes before the journal is read; it reads again on its own.
    if (!journal_.loaded())
        return true;
    // Idle means nothing to do right now. An update due later, or everything under a pause, still
    // counts as idle, so a caller waiting for this does not sit through a back-off.
    const qint64 at = now();
    if (pausedUntil_ > at)
        return true;
    const QString clientId = Preferences::clientID();
    for (const auto& [key, group] : groups()) {
        if (!sendable(group, clientId))
            continue;
        // Without a slot the group has not been through dispatch() yet, so its turn is still to
        // come.
        const auto slot = slots_.find(key);
        if (slot == slots_.end() || (!slot->second.waitingForLogin && slot->second.dueAt <= at))
            return false;
    }
    return true;
}

bool Outbox::finishStoring(int limitMs)
{
    // An update whose record is still being read never went out: it is
    // booked again, so that the next start sends it without a doubt.
    for (auto& [key, slot] : slots_) {
        if (!slot.marked.empty())
            journal_.unsend(slot.marked, QString());
        // deliver() empties `marked` before its PUT, so entries whose PUT may have gone out are
        // not touched here. They stay sent, and resolve() settles them in the next run.
        slot.marked.clear();
    }
    return journal_.finishWrites(limitMs);
}

QString Outbox::waitingText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 shot update waiting") : QStringLiteral("%1 shot updates waiting").arg(count);
}

QString Outbox::statusText() const
{
    const QList<ShotUpdate> all = updates();
    QString waiting = waitingText(static_cast<int>(all.size()));
    // Failed updates without a record id are left out of this count but not out of the total. With
    // 3 updates, one of them held, the text says 3 waiting and 1 held.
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

void Outbox::dispatch()
{
    // Stopped first and armed again below only when something is due later; early returns without
    // a session or journal leave it off.
    wake_.stop();
    // Nothing goes out before the journal is read: an update left on its
    // way by an earlier run must be resolved before anything of its record.
    if (!journal_.loaded() || !session_.isOpen())
        return;  // setSession() dispatches once a login has brought one
    // Read after the login (a journal held locked at the start).
    adoptOwnerless();
    const qint64 at = now();
    if (pausedUntil_ > at) {
        // The pause covers the whole application, so no group is looked at. A pause longer than an
        // hour is waited out in steps, each wake-up coming back here.
        wake_.start(std::clamp<qint64>(pausedUntil_ - at, 0, kLongestTimerMs));
        return;
    }
    const QString clientId = Preferences::clientID();
    const std::map<QString, Group> all = groups();
    // Two groups of one record must not overlap: both would read the same total, and the second
    // write would wipe out the minutes of the first.
    std::set<QString> busyRecords;
    for (const auto& [key, slot] : slots_)
        if (slot.inFlight)
            if (const auto group = all.find(key); group != all.end())
                busyRecords.insert(group->second.recordId);
    std::optional<qint64> earliest;
    std::vector<QString> due;
    for (const auto& [key, group] : all) {
        if (!sendable(group, clientId) || busyRecords.count(group.recordId))
            continue;
        const Slot& slot = slots_[key];
        if (slot.inFlight || slot.waitingForLogin)
            continue;
        if (slot.dueAt <= at) {
            due.push_back(key);
            // A second group of this record is passed over for now and arms no timer. settle()
            // wakes dispatch() when the first is done, and its turn comes then.
            busyRecords.insert(group.recordId);
        } else if (!earliest || slot.dueAt < *earliest) {
            earliest = slot.dueAt;
        }
    }
    if (earliest)
        wake_.start(std::clamp<qint64>(*earliest - at, 0, kLongestTimerMs));
    // The slot is flagged before deliver() is called, because the coroutine runs up to its first
    // suspension inside this loop and may even settle the slot there. Starting only after the scan
    // keeps such changes out of it.
    for (const QString& key : due) {
        Slot& slot = slots_[key];
        slot.inFlight = true;
        ++sending_;
        QCoro::connect(deliver(key), this, [] {});
    }
    if (!due.empty())
        Q_EMIT changed();
}

QCoro::Task<> Outbox::deliver(QString key)
{
    // The outbox can be destroyed while a call is awaited, so every co_await below is followed by
    // this check before a member is touched. The key is passed by value for the same reason: the
    // caller's string may be gone by then.
    const QPointer<Outbox> self(this);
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
    // A failed read and a missing App ID are both retried with the normal back-off, since setting
    // the App ID needs no action on the update itself.
    if (apiKey.failed() || apiKey.value.value_or(QString()).isEmpty()) {
        const QString why = !apiKey.failed()
                                ? QStringLiteral("no App ID is set (Tamsel -> Preferences)")
                                : QStringLiteral("the App ID could not be read from the credential store (") +
                                      apiKey.error + QStringLiteral(")");
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") + why);
        postpone(key, why);
        co_return;
    }
    const Group group = found->second;
    // Every record's group is not to be held while this one's calls are awaited.
    all.clear();
    const QString restApiKey = *apiKey.value;
    const QString token = session_.token;
    const Installation& installation = backOffice_.installation();
    const bool layoutA = BackOffice::isKnownApplication(installation.knownApplicationA, group.applicationId);
    const bool knownB = BackOffice::isKnownApplication(installation.knownApplicationB, group.applicationId);

    // An update left on its way: resolved by what the record holds now.
    if (!group.sent.empty()) {
        auto reading = readRecord(group.applicationId, restApiKey, group.recordId);
        const BackOfficeReply read = co_await std::move(reading);
        if (!self)
            co_return;
        if (readFailed(key, group.all, read))
            co_return;
        resolve(group, backoffice::heldTotal(*read.value, layoutA, knownB));
    }

    // Collected again from the journal, not taken from `group`: resolve() may have booked sent
    // entries again, and more time may have been booked during the awaits. Entries it held now
    // have another key and drop out here.
    std::vector<qint64> ids;
    int periods = 0;
    QString legacyTotal;
    for (const JournalEntry& entry : journal_.waitingInPlace()) {
        if (keyOf(entry) != key || entry.state != JournalEntry::State::booked)
            continue;
        ids.push_back(entry.id);
        periods += entry.periods;
        legacyTotal = entry.legacyTotal;
    }
    if (ids.empty()) {
        Slot& slot = slots_[key];
        if (slot.lastError.isEmpty() || group.sent.empty())
            slot.attempts = 0;
        settle(key);
        co_return;
    }

    // On its way from here, on disk before the record is read: a kill
    // from now on is settled by a read at the next start, never resent.
    const qint64 delivery = nextDelivery_++;
    // The totals are left empty on purpose: resolve() takes an empty written total as the sign
    // that the run ended before noteTotals().
    auto marking = journal_.markSent(ids, delivery, QString(), QString());
    const QString markFailure = co_await std::move(marking);
    if (!self)
        co_return;
    if (!markFailure.isEmpty()) {
        postpone(key, QStringLiteral("The time journal could not record the update: ") + markFailure);
        co_return;
    }
    // From here until the read returns, finishStoring() may book these entries again, because no
    // PUT has been made for them.
    slots_[key].marked = ids;

    // What the record holds just before the PUT: the two follow each other
    // with nothing between, so another station's write can slip in only
    // within one round trip.
    auto reading = readRecord(group.applicationId, restApiKey, group.recordId);
    const BackOfficeReply read = co_await std::move(reading);
    if (!self)
        co_return;
    slots_[key].marked.clear();
    const bool readOk = read.ok() && read.status >= 200 && read.status <= 299;
    // No PUT was made, so the entries are surely not applied and go back to booked before
    // readFailed() decides between waiting and holding.
    if (!readOk) {
        journal_.unsend(ids, QString());
        readFailed(key, ids, read);
        co_return;
    }
    const backoffice::HeldTotal held = backoffice::heldTotal(*read.value, layoutA, knownB);
    const std::optional<float> total = held.isText ? totalOf(held.text) : std::nullopt;
    if (!total) {
        const QString why = QStringLiteral("The back office holds \"") + held.text +
                            QStringLiteral(
                                "\" as the shot's time, which is not a number; it is not overwritten. "
                                "Correct it in the back office, then Retry");
        tamsel::logLine(QStringLiteral("There was a problem upating shot ") + group.shotName + QStringLiteral(": ") +
                        why);
        // Booked again first, then held: a later Retry then sends them as new minutes and does not
        // have to resolve a delivery that never went out.
        journal_.unsend(ids, QString());
        journal_.hold(ids, why);
        settle(key);
        co_return;
    }
    QString written;
    if (group.legacy) {
        // The record may already hold this total, from an earlier send or by hand. Writing it
        // again would change nothing, so the entries are simply confirmed.
        if (sameTotal(total, legacyTotal)) {
            tamsel::logLine(QStringLiteral("The record of ") + group.shotName +
                            QStringLiteral(" already holds the total of an earlier version's update"));
            journal_.confirm(ids);
            settle(key);
            co_return;
        }
        // Writing a whole total would drop whatever was added to the record since, so without a
        // user's Retry the update is held and both totals are shown.
        if (!slots_[key].userAsked) {
            const QString why = QStringLiteral("An earlier version's update would write the whole total ") +
                                legacyTotal + QStringLiteral("; the back office holds ") + forPeople(held.text) +
                                QStringLiteral(" now. Retry writes ") + legacyTotal +
                                QStringLiteral(" as the shot's total; Discard keeps the back office's");
            journal_.unsend(ids, QString());
            journal_.hold(ids, why);
            settle(key);
            co_return;
        }
        written = legacyTotal;
    } else {
        // With 10.0 held and periods worth 2.5 minutes, 12.5 is written. The sum uses the total
        // just read, so time booked from other stations stays in it.
        written = minutes::text(*total + ledger::minutesOf(periods));
    }
    // A logout or another login while the record was read: not this session's to send.
    if (session_.user != group.owner || session_.token != token || token.isEmpty()) {
        journal_.unsend(ids, QString());
        settle(key);
        co_return;
    }
    // Noted on disk while the PUT travels; a lost answer is settled by it.
    journal_.noteTotals(ids, delivery, held.text, written);

    QMap<QString, QString> fields{{knownB ? QStringLiteral("field_1000") : QStringLiteral("field_1105"), written}};
    // The status is set only where the record has none, so one already chosen in the back office
    // is not overwritten.
    if (held.status.isEmpty())
        fields.insert(ShotUpdate::kStatusField, ShotUpdate::kComplete);
    const BackOfficeRequest put =
        backOffice_.shotUpdateRequest(group.applicationId, restApiKey, token, group.recordId, fields);
    ++writes_;
    const BackOfficeReply reply = co_await backOffice_.fetch(put);
    if (!self)
        co_return;

    const outbox::Outcome outcome = outbox::classify(reply);
    Slot& slot = slots_[key];
    switch (outcome) {
    case outbox::Outcome::confirmed:
        tamsel::logLine("Shot status updated");
        // Confirmed in the journal before the signal goes out, so a listener that asks for the
        // waiting updates no longer finds these entries.
        journal_.confirm(ids);
        Q_EMIT totalWritten(group.recordId, written);
        slot.attempts = 0;
        slot.lastError.clear();
        slot.userAsked = false;
        settle(key);
        break;
    case outbox::Outcome::retry: {
        // Unless the answer says it was not applied, it may have been: the
        // next attempt reads the record first.
        tamsel::logLine("There was a problem upating shot");
        // Entries not booked again here stay sent, and that is what makes the next attempt go
        // through resolve() before it writes.
        if (outbox::surelyNotApplied(reply))
            journal_.unsend(ids, QString());
        const QDateTime wallNow = wall_();
        const double random = QRandomGenerator::global()->generateDouble();
        // postpone() raises the count itself, so the attempt that has just failed is counted here
        // by adding one: the first failure waits as attempt 1.
        const auto wait = outbox::retryDelay(reply, slot.attempts + 1, timing_, wallNow, random);
        pauseAsAsked(reply);
        postpone(key, outbox::problem(reply), wait.count());
        break;
    }
    case outbox::Outcome::refused:
        // An answer that refuses: nothing was written.
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") +
                        (reply.status != 0 ? QString::number(reply.status) : reply.error));
        // A refusal repeats for the same request, so the entries are held and not sent again.
        // Clearing userAsked makes a legacy update ask once more after the next Retry.
        journal_.unsend(ids, QString());
        journal_.hold(ids, outbox::problem(reply));
        slot.userAsked = false;
        settle(key);
        break;
    case outbox::Outcome::sessionRefused:
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") + QString::number(reply.status));
        journal_.unsend(ids, QString());
        slot.lastError = outbox::problem(reply);
        // The token is cleared only if it is still the one that was refused. After a new login in
        // the meantime the session stays open, the slot is not set waiting, and the update can go
        // out again under the new token.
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

QCoro::Task<BackOfficeReply> Outbox::readRecord(QString applicationId, QString restApiKey, QString recordId)
{
    const BackOfficeRequest request = backOffice_.shotRecordRequest(applicationId, restApiKey, recordId);
    ++reads_;
    BackOfficeReply reply = co_await backOffice_.fetch(request);
    co_return reply;
}

bool Outbox::readFailed(const QString& key, const std::vector<qint64>& ids, const BackOfficeReply& read)
{
    if (read.ok() && read.status >= 200 && read.status <= 299)
        return false;
    const outbox::Outcome outcome = outbox::classify(read);
    const QString why = QStringLiteral("The shot record could not be read: ") + outbox::problem(read);
    tamsel::logLine(QStringLiteral("There was a problem upating shot: ") + why);
    // The read carries no session token, so a refused session here does not end the session as it
    // does after the PUT; it is only waited out like any other retry.
    if (outcome == outbox::Outcome::retry || outcome == outbox::Outcome::sessionRefused) {
        pauseAsAsked(read);
        const double random = QRandomGenerator::global()->generateDouble();
        postpone(key, why, outbox::retryDelay(read, slots_[key].attempts + 1, timing_, wall_(), random).count());
    } else {
        // Nothing was written; nothing is until a user retries.
        journal_.hold(ids, why);
        settle(key);
    }
    return true;
}

void Outbox::pauseAsAsked(const BackOfficeReply& reply)
{
    const auto asked = outbox::retryAfter(reply.retryAfter, wall_());
    if (!asked)
        return;
    // The back office's limit counts every request of the application, reads too.
    const auto honoured = std::min(*asked, timing_.longestRetryAfter);
    // A shorter request never cuts a running pause short. With the defaults, 120 asked seconds
    // pause all sending for 120000 ms; only a user's Retry lifts it early.
    pausedUntil_ = std::max(pausedUntil_, now() + timing_.retryAfterSecond.count() * honoured.count());
}

// Settles entries left as sent by comparing the record's total with the two noted for their
// delivery. If 10 was read and 12.5 written, a record holding 12.5 confirms them, 10 books them
// again, and anything else, such as 14, holds them for a user.
void Outbox::resolve(const Group& group, const backoffice::HeldTotal& held)
{
    const std::optional<float> total = held.isText ? totalOf(held.text) : std::nullopt;
    // Entries that went out together share one written total, so each delivery is judged as a
    // whole.
    std::map<qint64, std::vector<qint64>> byDelivery;
    for (const qint64 id : group.sent)
        if (const JournalEntry* entry = journal_.find(id))
            byDelivery[entry->delivery].push_back(id);
    for (const auto& [delivery, ids] : byDelivery) {
        // The texts are copied before the journal calls below, which may change or remove the
        // entry they come from.
        const JournalEntry& first = *journal_.find(ids.front());
        const QString readBefore = first.readTotal;
        const QString written = first.writtenTotal;
        // Tested first because sameTotal() takes an empty text as 0: a record holding 0 would
        // otherwise pass for one that has the update. The written total is then tried before the
        // one read, so where both are equal the entries are confirmed and not sent for ever.
        if (written.isEmpty()) {
            // Ended between its start and the note of what it wrote: the
            // PUT may or may not have gone out.
            const QString why =
                QStringLiteral(
                    "Tamsel ended while this update was on its way, before it could note "
                    "the total it wrote; the back office holds ") +
                forPeople(held.text) +
                QStringLiteral(" now. Retry sends these minutes again; Discard keeps the total as it is");
            tamsel::logLine(QStringLiteral("There was a problem upating shot ") + group.shotName +
                            QStringLiteral(": ") + why);
            journal_.hold(ids, why);
        } else if (sameTotal(total, written)) {
            tamsel::logLine(QStringLiteral("Shot status updated: the record of ") + group.shotName +
                            QStringLiteral(" holds the total sent, whose answer was lost"));
            journal_.confirm(ids);
        } else if (sameTotal(total, readBefore)) {
            tamsel::logLine(QStringLiteral("The shot update of ") + group.shotName +
                            QStringLiteral(" did not reach the record; it is sent again"));
            journal_.unsend(ids, QString());
        } else {
            const QString why =
                QStringLiteral(
                    "The answer to an update was lost, and the back office's total has changed since: "
                    "it was ") +
                forPeople(readBefore) + QStringLiteral(", the update wrote ") + written +
                QStringLiteral(", and it holds ") + forPeople(held.text) +
                QStringLiteral(" now. Retry sends these minutes again; Discard keeps the total as it is");
            tamsel::logLine(QStringLiteral("There was a problem upating shot ") + group.shotName +
                            QStringLiteral(": ") + why);
            journal_.hold(ids, why);
        }
    }
}

void Outbox::postpone(const QString& key, const QString& why, std::optional<qint64> waitMs)
{
    Slot& slot = slots_[key];
    // Raised before the back-off is worked out, so a first failure waits as attempt 1. A wait
    // passed in, which may include the back office's own, replaces the back-off.
    ++slot.attempts;
    const double random = QRandomGenerator::global()->generateDouble();
    slot.dueAt = now() + waitMs.value_or(outbox::backoff(slot.attempts, timing_, random).count());
    slot.lastError = why;
    settle(key);
}

void Outbox::settle(const QString& key)
{
    // The count goes down only for a slot still in flight, so settling a key twice cannot push
    // sending_ below the deliveries really under way, which idle() depends on.
    if (Slot* slot = &slots_[key]; slot->inFlight) {
        slot->inFlight = false;
        --sending_;
    }
    Q_EMIT changed();
    // Started from the event loop and not called directly, so dispatch() does not run inside the
    // delivery that is just ending. It then picks up other groups of the same record and arms the
    // timer for postponed ones.
    wake_.start(0);
}
