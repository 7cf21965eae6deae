/*
 * Keeps the shot records of the latest accepted read and finds them by name or id. A caller takes
 * a readKey when it asks and returns it with the reply; forgetRecords raises the generation, so
 * replies asked for earlier are refused. The pointers handed out lead into records_ and hold only
 * until the next accepted takeRecords or forgetRecords.
 */
#include "flows/Booking.h"

#include <algorithm>

Booking::Booking(ShotClock::Source clock) : clock(std::move(clock)) {}

Booking::ReadKey Booking::readKey(const QString& shootId, const QString& applicationId, const QString& userId) const
{
    return {shootId, applicationId, userId, generation_};
}

bool Booking::takeRecords(const ReadKey& key, const std::vector<ShotRecord>& records)
{
    // The first read may be of any shoot; after it, another shoot needs forgetRecords first.
    if (key.generation != generation_ || (hasRead_ && key.shootId != key_.shootId))
        return false;
    key_ = key;
    hasRead_ = true;
    records_ = records;
    byName_.clear();
    for (std::size_t i = 0; i < records_.size(); ++i) {
        byName_.insert(nameKey(records_[i].name), i);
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

ShotRecord* Booking::record(const QString& folder)
{
    const auto found = byName_.constFind(nameKey(folder));
    return found == byName_.constEnd() ? nullptr : &records_[*found];
}

const ShotRecord* Booking::record(const QString& folder) const
{
    return const_cast<Booking*>(this)->record(folder);
}

ShotRecord* Booking::recordWithId(const QString& recordId)
{
    for (ShotRecord& found : records_)
        if (!recordId.isEmpty() && found.id == recordId)
            return &found;
    return nullptr;
}

QString Booking::nameKey(const QString& name)
{
    // Makes "é" as one character equal to "e" with a combining accent.
    return name.normalized(QString::NormalizationForm_C);
}
