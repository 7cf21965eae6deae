/*
 * Matches folder names to a shoot's shot records and carries minutes from one read to the next.
 * readKey stamps a read with the current generation, and takeRecords accepts the reply only while
 * that stamp holds, then rebuilds the name index that record searches. Totals given to booked and
 * minutes given to keep outlive forgetRecords.
 */
#include "flows/Booking.h"

#include <algorithm>

#include "sync/Minutes.h"

Booking::Booking(ShotClock::Source clock) : clock(std::move(clock)) {}

Booking::ReadKey Booking::readKey(const QString& shootId, const QString& applicationId) const
{
    return {shootId, applicationId, generation_};
}

bool Booking::takeRecords(const ReadKey& key, const std::vector<ShotRecord>& records)
{
    // The first read after forgetRecords settles the shoot; another shoot is then refused until
    // forgetRecords runs again. A key made at generation 0 fails once the generation is 1.
    if (key.generation != generation_ || (hasRead_ && key.shootId != key_.shootId))
        return false;
    key_ = key;
    hasRead_ = true;
    records_ = records;
    byName_.clear();
    for (std::size_t i = 0; i < records_.size(); ++i) {
        ShotRecord& record = records_[i];
        // With 30 minutes booked here, a read of 20 is raised to 30, while one of 45 stays.
        const auto booked = bookedTotals_.find(record.id);
        if (booked != bookedTotals_.end() && minutes::read(record.minutes) < booked->second)
            record.minutes = minutes::text(booked->second);
        byName_.insert(nameKey(record.name), i);
    }
    return true;
}

void Booking::forgetRecords()
{
    ++generation_;
    hasRead_ = false;
    key_ = {};
    records_.clear();
    byName_.clear();
}

bool Booking::hasRecords(const QString& shootId) const
{
    return hasRead_ && key_.shootId == shootId;
}

// The pointer leads into records_, so it must not be held across an accepted read or
// forgetRecords.
ShotRecord* Booking::record(const QString& folder)
{
    const auto found = byName_.constFind(nameKey(folder));
    return found == byName_.constEnd() ? nullptr : &records_[*found];
}

const ShotRecord* Booking::record(const QString& folder) const
{
    return const_cast<Booking*>(this)->record(folder);
}

void Booking::booked(ShotRecord& record, const QString& total)
{
    record.minutes = total;
    if (!record.id.isEmpty())
        bookedTotals_[record.id] = minutes::read(total);
}

void Booking::keep(const QString& shootId, const QString& folder, float minutes)
{
    kept_[shootId][folder] += minutes;
}

float Booking::kept(const QString& shootId, const QString& folder) const
{
    const auto shoot = kept_.find(shootId);
    if (shoot == kept_.end())
        return 0;
    const auto found = shoot->second.find(folder);
    return found == shoot->second.end() ? 0 : found->second;
}

std::vector<std::pair<QString, float>> Booking::takeBookable(const QString& shootId)
{
    std::vector<std::pair<QString, float>> bookable;
    const auto shoot = kept_.find(shootId);
    if (shoot == kept_.end() || !hasRecords(shootId))
        return bookable;
    for (auto it = shoot->second.begin(); it != shoot->second.end();) {
        // erase already yields the next entry, so only the branch that keeps an entry advances the
        // iterator.
        if (record(it->first)) {
            bookable.emplace_back(it->first, it->second);
            it = shoot->second.erase(it);
        } else {
            ++it;
        }
    }
    return bookable;
}

QString Booking::nameKey(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C);
}
