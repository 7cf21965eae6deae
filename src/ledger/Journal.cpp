#include "ledger/Journal.h"

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <QSysInfo>
#include <algorithm>

#include "core/Log.h"

namespace ledger {
namespace {
// Waits before a change the disk refused, or a file that could not be read,
// is tried again: doubling from 2 s up to 5 min.
int retryMs(int failures)
{
    const int shift = std::clamp(failures - 1, 0, 8);
    return std::min(2000 << shift, 5 * 60 * 1000);
}
}  // namespace

float minutesOf(int periods)
{
    return static_cast<float>(periods) * 5.0f / 60.0f;
}

namespace {
// The end of a stretch for people: its beginning and its length, so that a
// row's times add up to what it books.
QDateTime untilOf(const JournalEntry& entry)
{
    constexpr qint64 kPeriodMs = 5000;
    return entry.from.addMSecs(static_cast<qint64>(entry.periods) * kPeriodMs);
}
}  // namespace

Journal::Journal(JournalStore& store, QObject* parent)
    : QObject(parent),
      store_(store),
      // Ids only need to differ; starting from the clock keeps them apart
      // from those of earlier runs, and from an earlier version's sequences.
      nextId_(QDateTime::currentMSecsSinceEpoch() * 1000),
      station_(QSysInfo::machineHostName())
{
    tidy_.setSingleShot(true);
    connect(&tidy_, &QTimer::timeout, this, &Journal::tidy);
    reread_.setSingleShot(true);
    connect(&reread_, &QTimer::timeout, this, &Journal::read);
}

Journal::~Journal() = default;

void Journal::open()
{
    read();
}

void Journal::read()
{
    loading_ = true;
    QCoro::connect(store_.load(), this, [this](const JournalStore::Loaded& result) { loaded(result); });
}

void Journal::loaded(const JournalStore::Loaded& result)
{
    loading_ = false;
    if (!result.usable) {
        loadProblem_ = result.error;
        tamsel::logLine(QStringLiteral("The time journal could not be read: ") + result.error);
        ++failures_;
        reread_.start(retryMs(failures_));
        Q_EMIT changed();
        return;
    }
    if (!result.error.isEmpty())
        tamsel::logLine(QStringLiteral("The time journal: ") + result.error);
    if (result.carriedOver > 0)
        tamsel::logLine(QStringLiteral("Shot updates of an earlier version carried over: ") +
                        QString::number(result.carriedOver));
    loadProblem_.clear();
    loaded_ = true;
    int closed = 0;
    for (JournalEntry entry : result.entries) {
        nextId_ = std::max(nextId_, entry.id + 1);
        // Taken in while the file could not be read: what is here is newer.
        if (entries_.count(entry.id))
            continue;
        if (entry.state == JournalEntry::State::running) {
            // Left running by a run that ended without a close: closed at its
            // last update, under its own user.
            if (entry.recordId.isEmpty()) {
                entry.state = JournalEntry::State::kept;
                entry.keptReason = JournalEntry::KeptReason::noReadYet;
            } else {
                entry.state = JournalEntry::State::booked;
            }
            entries_[entry.id] = entry;
            store(entry);
            ++closed;
            continue;
        }
        entries_[entry.id] = entry;
    }
    if (closed > 0)
        tamsel::logLine(QStringLiteral("Time left running by an earlier run closed: ") + QString::number(closed) +
                        QStringLiteral(" entries"));
    // What was taken in meanwhile and could not be stored goes now.
    for (const qint64 id : std::set<qint64>(unstored_))
        if (const JournalEntry* waiting = find(id))
            store(*waiting);
    Q_EMIT changed();
}

qint64 Journal::begin(const Place& place)
{
    JournalEntry entry;
    entry.id = nextId_++;
    entry.owner = place.owner;
    entry.applicationId = place.applicationId;
    entry.shootId = place.shootId;
    entry.shootName = place.shootName;
    entry.folder = place.folder;
    entry.recordId = place.record.several ? QString() : place.record.recordId;
    entry.shotName = entry.recordId.isEmpty() ? QString() : place.record.shotName;
    entry.station = station_;
    entry.from = place.from.isValid() ? place.from : QDateTime::currentDateTimeUtc();
    entry.until = entry.from;
    entry.state = JournalEntry::State::running;
    entries_[entry.id] = entry;
    store(entry);
    Q_EMIT changed();
    return entry.id;
}

void Journal::extend(qint64 id, int periods)
{
    JournalEntry* running = entry(id);
    if (!running || running->state != JournalEntry::State::running)
        return;
    running->periods = std::max(0, periods);
    running->until = untilOf(*running);
    store(*running);
    Q_EMIT changed();
}

void Journal::noteRecord(qint64 id, const Named& record)
{
    JournalEntry* running = entry(id);
    if (!running || running->state != JournalEntry::State::running)
        return;
    const QString recordId = record.several ? QString() : record.recordId;
    if (running->recordId == recordId)
        return;
    running->recordId = recordId;
    running->shotName = recordId.isEmpty() ? QString() : record.shotName;
    store(*running);
    Q_EMIT changed();
}

void Journal::close(qint64 id, int periods, const Named& record, JournalEntry::KeptReason reason)
{
    JournalEntry* running = entry(id);
    if (!running || running->state != JournalEntry::State::running)
        return;
    running->periods = std::max(0, periods);
    running->until = untilOf(*running);
    if (!record.recordId.isEmpty() && !record.several) {
        running->recordId = record.recordId;
        running->shotName = record.shotName;
        running->state = JournalEntry::State::booked;
        running->keptReason = JournalEntry::KeptReason::none;
    } else {
        running->recordId.clear();
        running->shotName.clear();
        running->state = JournalEntry::State::kept;
        running->keptReason = record.several                             ? JournalEntry::KeptReason::sameName
                              : reason == JournalEntry::KeptReason::none ? JournalEntry::KeptReason::noReadYet
                                                                         : reason;
    }
    store(*running);
    Q_EMIT changed();
}

std::vector<JournalEntry> Journal::name(const BackOfficeUser& owner, const QString& applicationId,
                                        const QString& shootId, const Lookup& recordOf)
{
    std::vector<JournalEntry> named;
    bool any = false;
    for (auto& [id, kept] : entries_) {
        if (kept.state != JournalEntry::State::kept || kept.owner != owner || kept.owner.isEmpty() ||
            kept.applicationId != applicationId || kept.shootId != shootId)
            continue;
        const std::optional<Named> record = recordOf(kept.folder);
        if (record && record->several) {
            if (kept.keptReason == JournalEntry::KeptReason::sameName)
                continue;
            kept.keptReason = JournalEntry::KeptReason::sameName;
        } else if (record && !record->recordId.isEmpty()) {
            kept.recordId = record->recordId;
            kept.shotName = record->shotName;
            kept.state = JournalEntry::State::booked;
            kept.keptReason = JournalEntry::KeptReason::none;
            named.push_back(kept);
        } else if (kept.keptReason == JournalEntry::KeptReason::noShot) {
            continue;
        } else {
            kept.keptReason = JournalEntry::KeptReason::noShot;
        }
        store(kept);
        any = true;
    }
    if (any)
        Q_EMIT changed();
    return named;
}

void Journal::book(const std::vector<qint64>& ids, const Named& record)
{
    if (record.recordId.isEmpty() || record.several)
        return;
    for (const qint64 id : ids) {
        JournalEntry* kept = entry(id);
        if (!kept || kept->state != JournalEntry::State::kept)
            continue;
        kept->recordId = record.recordId;
        kept->shotName = record.shotName;
        kept->state = JournalEntry::State::booked;
        kept->keptReason = JournalEntry::KeptReason::none;
        store(*kept);
    }
    Q_EMIT changed();
}

std::vector<JournalEntry> Journal::entriesOfShoot(const QString& applicationId, const QString& shootId) const
{
    std::vector<JournalEntry> found;
    for (const auto& [id, entry] : entries_)
        if (entry.applicationId == applicationId && entry.shootId == shootId)
            found.push_back(entry);
    return found;
}

std::vector<JournalEntry> Journal::waiting() const
{
    std::vector<JournalEntry> found;
    for (const auto& [id, entry] : entries_)
        if (entry.isWaiting())
            found.push_back(entry);
    return found;
}

const JournalEntry* Journal::find(qint64 id) const
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

JournalEntry* Journal::entry(qint64 id)
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

QCoro::Task<QString> Journal::markSent(std::vector<qint64> ids, qint64 delivery, QString readTotal,
                                       QString writtenTotal)
{
    const QPointer<Journal> self(this);
    std::vector<JournalEntry> before;
    for (const qint64 id : ids) {
        if (JournalEntry* e = entry(id)) {
            before.push_back(*e);
            e->state = JournalEntry::State::sent;
            e->held = false;
            e->delivery = delivery;
            e->readTotal = readTotal;
            e->writtenTotal = writtenTotal;
        }
    }
    Q_EMIT changed();
    QString failure = co_await store_.markSent(ids, delivery, readTotal, writtenTotal);
    if (!self)
        co_return failure;
    if (!failure.isEmpty()) {
        // Not on disk: not sent either, since a lost answer could not be
        // resolved after a restart.
        for (const JournalEntry& old : before)
            if (JournalEntry* e = entry(old.id); e && e->state == JournalEntry::State::sent && e->delivery == delivery)
                *e = old;
        tamsel::logLine(QStringLiteral("The time journal could not record an update on its way: ") + failure);
        storageFailed(failure);
        Q_EMIT changed();
    } else {
        storageWorked();
    }
    co_return failure;
}

void Journal::noteTotals(const std::vector<qint64>& ids, qint64 delivery, const QString& readTotal,
                         const QString& writtenTotal)
{
    std::vector<qint64> noted;
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || e->state != JournalEntry::State::sent || e->delivery != delivery)
            continue;
        e->readTotal = readTotal;
        e->writtenTotal = writtenTotal;
        noted.push_back(id);
        ++versions_[id];
    }
    std::map<qint64, int> asked;
    for (const qint64 id : noted)
        asked[id] = versions_[id];
    QCoro::connect(
        store_.markSent(noted, delivery, readTotal, writtenTotal), this, [this, asked](const QString& failure) {
            for (const auto& [id, version] : asked) {
                if (!failure.isEmpty())
                    unstored_.insert(id);
                else if (versions_[id] == version)
                    unstored_.erase(id);
            }
            if (failure.isEmpty()) {
                storageWorked();
                return;
            }
            tamsel::logLine(QStringLiteral("The time journal could not note an update on its way: ") + failure);
            storageFailed(failure);
        });
}

void Journal::confirm(const std::vector<qint64>& ids)
{
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e)
            continue;
        e->state = JournalEntry::State::confirmed;
        e->held = false;
        e->lastError.clear();
        store(*e);
    }
    Q_EMIT changed();
}

void Journal::unsend(const std::vector<qint64>& ids, const QString& why)
{
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || e->state != JournalEntry::State::sent)
            continue;
        e->state = JournalEntry::State::booked;
        e->delivery = 0;
        e->readTotal.clear();
        e->writtenTotal.clear();
        e->lastError = why;
        store(*e);
    }
    Q_EMIT changed();
}

void Journal::hold(const std::vector<qint64>& ids, const QString& why, const std::optional<QString>& seenTotal)
{
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || !e->isWaiting())
            continue;
        e->held = true;
        e->lastError = why;
        if (seenTotal && e->state != JournalEntry::State::sent)
            e->readTotal = *seenTotal;
        store(*e);
    }
    Q_EMIT changed();
}

void Journal::release(const std::vector<qint64>& ids)
{
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || !e->held)
            continue;
        e->held = false;
        store(*e);
    }
    Q_EMIT changed();
}

void Journal::adopt(const std::vector<qint64>& ids, const BackOfficeUser& owner)
{
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || !e->owner.isEmpty())
            continue;
        e->owner = owner;
        store(*e);
    }
    Q_EMIT changed();
}

void Journal::discard(const std::vector<qint64>& ids)
{
    for (const qint64 id : ids) {
        JournalEntry* e = entry(id);
        if (!e || e->state == JournalEntry::State::confirmed || e->state == JournalEntry::State::running)
            continue;
        e->state = JournalEntry::State::discarded;
        e->held = false;
        store(*e);
    }
    Q_EMIT changed();
}

void Journal::store(const JournalEntry& changedEntry)
{
    const qint64 id = changedEntry.id;
    const int version = ++versions_[id];
    QCoro::connect(store_.put(changedEntry), this, [this, id, version](const QString& failure) {
        if (!failure.isEmpty()) {
            if (unstored_.insert(id).second)
                tamsel::logLine(QStringLiteral("The time journal could not store a change: ") + failure);
            storageFailed(failure);
            return;
        }
        // An older version's success says nothing of a newer one refused.
        if (versions_[id] == version)
            unstored_.erase(id);
        storageWorked();
    });
}

void Journal::storageFailed(const QString& failure)
{
    const bool news = storageProblem_ != failure;
    storageProblem_ = failure;
    if (news)
        Q_EMIT changed();
    if (!tidy_.isActive()) {
        ++failures_;
        tidy_.start(retryMs(failures_));
    }
}

void Journal::storageWorked()
{
    if (storageProblem_.isEmpty() || !unstored_.empty())
        return;
    storageProblem_.clear();
    failures_ = 0;
    Q_EMIT changed();
}

void Journal::tidy()
{
    for (const qint64 id : std::set<qint64>(unstored_))
        if (const JournalEntry* e = find(id))
            store(*e);
}

bool Journal::finishWrites(int limitMs)
{
    return store_.finishWrites(limitMs);
}

bool Journal::idle() const
{
    return !loading_ && !store_.busy();
}

}  // namespace ledger
