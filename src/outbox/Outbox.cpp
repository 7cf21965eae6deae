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

QDateTime after(const QDateTime& start, std::chrono::milliseconds wait)
{
    return start.addMSecs(wait.count());
}
}  // namespace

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
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &Outbox::dispatch);
}

Outbox::~Outbox() = default;

void Outbox::open()
{
    loading_ = true;
    QCoro::connect(store_.load(), this, [this](const OutboxStore::Loaded& loaded) {
        loading_ = false;
        if (!loaded.error.isEmpty())
            tamsel::logLine(QStringLiteral("The shot updates of an earlier run could not be read: ") + loaded.error);
        const QDateTime now = nowUtc();
        int taken = 0;
        for (ShotUpdate update : loaded.updates) {
            nextSequence_ = std::max(nextSequence_, update.sequence + 1);
            if (slots_.count(update.recordId) != 0)
                continue;  // a newer update for the record came in meanwhile
            if (update.state == ShotUpdate::State::waiting)
                update.nextTry = now;
            slots_[update.recordId].update = update;
            ++taken;
        }
        if (taken > 0)
            tamsel::logLine(QStringLiteral("Shot updates from an earlier run: ") + QString::number(taken));
        Q_EMIT changed();
        dispatch();
    });
}

void Outbox::setToken(const QString& token)
{
    token_ = token;
    Q_EMIT changed();
    dispatch();
}

QCoro::Task<QString> Outbox::add(ShotUpdate update)
{
    const QPointer<Outbox> self(this);
    const QDateTime now = nowUtc();
    update.sequence = nextSequence_++;
    update.state = ShotUpdate::State::waiting;
    update.attempts = 0;
    update.lastError.clear();
    update.queuedAt = now;
    update.nextTry = now;
    Slot& slot = slots_[update.recordId];
    if (slot.update.sequence != 0) {
        const ShotUpdate& older = slot.update;
        // "Complete" is written once; a newer update must not drop it
        // before the back office has it.
        update.complete = update.complete || older.complete;
        update.queuedAt = older.queuedAt;
        // A back office that is away stays away for the newer total too.
        if (older.state == ShotUpdate::State::waiting && older.nextTry > now) {
            update.nextTry = older.nextTry;
            update.attempts = older.attempts;
            update.lastError = older.lastError;
        }
    }
    slot.update = update;
    slot.writing.insert(update.sequence);
    Q_EMIT changed();

    QString failure = co_await store_.put(update);
    if (!self)
        co_return failure;
    if (Slot* stored = slotFor(update.recordId))
        stored->writing.erase(update.sequence);
    if (!failure.isEmpty())
        tamsel::logLine(QStringLiteral("The shot update of ") + update.shotName +
                        QStringLiteral(" could not be stored, and is kept until Tamsel quits: ") + failure);
    dispatch();
    co_return failure;
}

void Outbox::resume()
{
    const QDateTime now = nowUtc();
    for (auto& [recordId, slot] : slots_)
        if (slot.update.state == ShotUpdate::State::waiting && !slot.inFlight && slot.update.nextTry > now)
            slot.update.nextTry = now;
    dispatch();
}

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

QCoro::Task<> Outbox::discard(QString recordId)
{
    Slot* slot = slotFor(recordId);
    if (!slot)
        co_return;
    const ShotUpdate gone = slot->update;
    slots_.erase(recordId);
    Q_EMIT changed();
    tamsel::logLine(QStringLiteral("Shot update discarded: ") + gone.shotName + QStringLiteral(", ") + gone.minutes +
                    QStringLiteral(" minutes"));
    const QString failure = co_await store_.remove(gone.recordId, gone.sequence);
    if (!failure.isEmpty())
        tamsel::logLine(QStringLiteral("The discarded shot update could not be removed from disk: ") + failure);
}

std::optional<ShotUpdate> Outbox::find(const QString& recordId) const
{
    const auto found = slots_.find(recordId);
    if (found == slots_.end())
        return std::nullopt;
    return found->second.update;
}

QList<ShotUpdate> Outbox::updates() const
{
    QList<ShotUpdate> all;
    for (const auto& [recordId, slot] : slots_)
        all.append(slot.update);
    std::stable_sort(all.begin(), all.end(),
                     [](const ShotUpdate& a, const ShotUpdate& b) { return a.queuedAt < b.queuedAt; });
    return all;
}

bool Outbox::isSending(const QString& recordId) const
{
    const auto found = slots_.find(recordId);
    return found != slots_.end() && found->second.inFlight.has_value();
}

bool Outbox::hasToken() const
{
    return !token_.isEmpty();
}

bool Outbox::idle() const
{
    if (loading_ || sending_ > 0 || store_.busy())
        return false;
    if (token_.isEmpty() || (pausedUntil_.isValid() && pausedUntil_ > nowUtc()))
        return true;
    const QDateTime now = nowUtc();
    return std::none_of(slots_.begin(), slots_.end(), [&](const auto& entry) {
        const Slot& slot = entry.second;
        return slot.update.state == ShotUpdate::State::waiting && !slot.inFlight && slot.writing.empty() &&
               slot.update.nextTry <= now;
    });
}

QString Outbox::waitingText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 shot update waiting") : QStringLiteral("%1 shot updates waiting").arg(count);
}

Outbox::Slot* Outbox::slotFor(const QString& recordId)
{
    const auto found = slots_.find(recordId);
    return found == slots_.end() ? nullptr : &found->second;
}

void Outbox::dispatch()
{
    wake_.stop();
    if (token_.isEmpty())
        return;  // setToken() dispatches once a login has brought one
    const QDateTime now = nowUtc();
    if (pausedUntil_.isValid() && pausedUntil_ > now) {
        wake_.start(std::clamp<qint64>(now.msecsTo(pausedUntil_), 0, kLongestTimerMs));
        return;
    }
    std::vector<QString> due;
    QDateTime earliest;
    for (const auto& [recordId, slot] : slots_) {
        if (slot.update.state != ShotUpdate::State::waiting || slot.inFlight || !slot.writing.empty())
            continue;
        if (slot.update.nextTry <= now)
            due.push_back(recordId);
        else if (!earliest.isValid() || slot.update.nextTry < earliest)
            earliest = slot.update.nextTry;
    }
    if (earliest.isValid())
        wake_.start(std::clamp<qint64>(now.msecsTo(earliest), 0, kLongestTimerMs));
    for (const QString& recordId : due)
        if (Slot* slot = slotFor(recordId))
            send(*slot);
}

void Outbox::send(Slot& slot)
{
    slot.inFlight = slot.update.sequence;
    ++sending_;
    const ShotUpdate sent = slot.update;
    Q_EMIT changed();
    QCoro::connect(Preferences::appID(), this,
                   [this, sent](const CredentialStore::ReadResult& key) { keyRead(sent, key.value, key.error); });
}

void Outbox::keyRead(const ShotUpdate& sent, const std::optional<QString>& key, const QString& keyError)
{
    Slot* slot = slotFor(sent.recordId);
    if (!slot || slot->inFlight != sent.sequence) {
        --sending_;  // discarded meanwhile
        return;
    }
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
    if (token_.isEmpty()) {
        --sending_;
        slot->inFlight.reset();
        Q_EMIT changed();
        return;  // logged out meanwhile: waits for the next login
    }
    const BackOfficeRequest request =
        backOffice_.shotUpdateRequest(sent.applicationId, *key, token_, sent.recordId, sent.fields());
    backOffice_.send(request, this, [this, sent](const BackOfficeReply& reply) { replied(sent, reply); });
}

void Outbox::replied(const ShotUpdate& sent, const BackOfficeReply& reply)
{
    --sending_;
    const outbox::Outcome outcome = outbox::classify(reply);
    switch (outcome) {
    case outbox::Outcome::confirmed: tamsel::logLine("Shot status updated"); break;
    case outbox::Outcome::retry: tamsel::logLine("There was a problem upating shot"); break;
    case outbox::Outcome::refused:
        tamsel::logLine(QStringLiteral("There was a problem upating shot: ") +
                        (reply.status != 0 ? QString::number(reply.status) : reply.error));
        break;
    }

    Slot* slot = slotFor(sent.recordId);
    if (!slot)
        return;  // discarded while on its way
    slot->inFlight.reset();
    ShotUpdate& current = slot->update;
    const bool replaced = current.sequence != sent.sequence;
    const QDateTime now = nowUtc();
    switch (outcome) {
    case outbox::Outcome::confirmed:
        // A newer total that came in meanwhile is still to be sent.
        if (!replaced) {
            forget(sent.recordId, sent.sequence);
            slots_.erase(sent.recordId);
        }
        break;
    case outbox::Outcome::retry: {
        current.attempts = std::max(current.attempts, sent.attempts) + 1;
        const double random = QRandomGenerator::global()->generateDouble();
        current.nextTry = after(now, outbox::retryDelay(reply, current.attempts, timing_, now, random));
        current.lastError = outbox::problem(reply);
        if (const auto asked = outbox::retryAfter(reply.retryAfter, now)) {
            // The back office's limit counts every request of the application.
            const auto honoured = std::min(*asked, timing_.longestRetryAfter);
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
            current.state = ShotUpdate::State::failed;
            current.lastError = outbox::problem(reply);
            current.nextTry = QDateTime();
            persist(current);
        }
        break;
    }
    Q_EMIT changed();
    wake_.start(0);
}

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

void Outbox::persist(const ShotUpdate& update)
{
    QCoro::connect(store_.put(update), this, [](const QString& failure) {
        if (!failure.isEmpty())
            tamsel::logLine(QStringLiteral("The state of a shot update could not be stored: ") + failure);
    });
}

void Outbox::forget(const QString& recordId, qint64 sequence)
{
    QCoro::connect(store_.remove(recordId, sequence), this, [](const QString& failure) {
        if (!failure.isEmpty())
            tamsel::logLine(QStringLiteral("A confirmed shot update could not be removed from disk: ") + failure);
    });
}
