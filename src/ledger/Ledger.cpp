/*
 * Decides which shot record the time worked on a folder is booked to, and moves that time through
 * the journal. A stretch runs from stretchBegins through tick to takePeriods and folderLeft, which
 * closes its entry as booked or as kept with a reason. Each accepted read of a shoot's records
 * enters through recordsRead, which refreshes the name index and the choices and books kept time
 * the read can now name. The login, its generation counter and the selected shoot decide whether a
 * read still counts, so a change to any of them also drops the records read before.
 */
#include "ledger/Ledger.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "backoffice/BackOffice.h"
#include "backoffice/ReplyReaders.h"
#include "core/Log.h"
#include "sync/Minutes.h"

namespace ledger {
namespace {
// A control character between the two halves keeps different pairs apart: without it, shoot "1"
// with folder "23" and shoot "12" with folder "3" would share one key.
const QChar kGap(0x1f);

// recordsRead builds the same key from its own prefix, so the shoot, the separator and the
// composed name must keep this order in both places.
QString choiceKey(const QString& shootId, const QString& folder)
{
    return shootId + kGap + Ledger::nameKey(folder);
}

Journal::Named namedOf(const ShotRecord& record)
{
    return {record.id, record.name};
}
}  // namespace

Ledger::Ledger(Journal* journal, BackOffice* backOffice, Installation installation, ShotClock::Source clock,
               QObject* parent)
    : QObject(parent),
      journal_(journal),
      backOffice_(backOffice),
      installation_(std::move(installation)),
      clock_(std::move(clock)),
      wall_(&QDateTime::currentDateTimeUtc)
{
    if (journal_)
        connect(journal_, &Journal::changed, this, [this] {
            // The flag is cleared before the reads start, so a later change of the journal does
            // not ask for them again.
            if (readsOwed_ && journal_->loaded()) {
                readsOwed_ = false;
                readKeptShoots();
            }
        });
}

Ledger::~Ledger() = default;

// The stored offset belongs to the clocks being replaced, so it is dropped and wallAt works out a
// new one when next asked. An empty wall falls back to the system time in UTC.
void Ledger::setClock(ShotClock::Source clock, WallClock wall)
{
    clock_ = ShotClock(std::move(clock));
    wall_ = wall ? std::move(wall) : WallClock(&QDateTime::currentDateTimeUtc);
    wallOrigin_.reset();
}

// An "é" typed as one character and an "e" followed by a combining accent give the same key. Upper
// and lower case stay different.
QString Ledger::nameKey(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C);
}

// Another user or application drops everything read so far. The same login with a new token keeps
// its records and generation, so reads under way still count, but kept shoots are read again. The
// same login with the same token changes nothing.
void Ledger::loggedIn(const BackOfficeUser& user, const QString& applicationId, const QString& token)
{
    if (user.isEmpty() || applicationId.isEmpty()) {
        loggedOut();
        return;
    }
    const bool same = login_.user == user && login_.applicationId == applicationId;
    // Both comparisons need the old login, so they come before login_ is overwritten.
    const bool renewed = same && login_.token != token;
    login_ = {user, applicationId, token};
    if (!same) {
        ++generation_;
        hasRead_ = false;
        records_.clear();
        byName_.clear();
        choices_.clear();
    }
    if (same && !renewed)
        return;
    // The kept entries are not known before the journal is loaded; the constructor's connection
    // makes up for these reads once it is.
    if (journal_ && !journal_->loaded()) {
        readsOwed_ = true;
        return;
    }
    readKeptShoots();
}

// Raising the generation turns away reads still on their way, even when the same user logs in
// again before they arrive. The selected shoot and the running entry are left alone, so a stretch
// can still be closed after the logout.
void Ledger::loggedOut()
{
    login_ = {};
    ++generation_;
    hasRead_ = false;
    records_.clear();
    byName_.clear();
    choices_.clear();
    readsOwed_ = false;
}

void Ledger::shootSelected(const QString& shootId, const QString& shootName)
{
    // An empty name leaves the known one in place for the same shoot. For another shoot the name
    // is taken as given, even empty, and the id then stands in for it where a name is shown.
    if (!shootName.isEmpty())
        shootName_ = shootName;
    if (shootId == shootId_)
        return;
    shootId_ = shootId;
    shootName_ = shootName;
    // Records read for the old shoot book nothing of the new one.
    hasRead_ = false;
    records_.clear();
    byName_.clear();
}

// The clock restarts first because the wall-clock offset is measured against it. wallAt is called
// here only to fix that offset; its result is not needed.
void Ledger::syncStarted()
{
    clock_.restart();
    wallOrigin_.reset();
    wallAt(clock_.now());
    runningEntry_.reset();
    runningFolder_.clear();
}

QDateTime Ledger::wallAt(qint64 at)
{
    constexpr qint64 kDriftMs = 2000;
    // The clock's zero in wall time: at 10:00:05 with the clock at 5000 ms it is 10:00:00, so
    // moment 3000 becomes 10:00:03. A newly measured zero up to 2000 ms off is ignored, which lets
    // one stretch end and the next begin at the very same time. At 2001 ms the new zero replaces
    // the old.
    const QDateTime origin = wall_().addMSecs(-clock_.now());
    if (!wallOrigin_ || std::abs(wallOrigin_->msecsTo(origin)) > kDriftMs)
        wallOrigin_ = origin;
    return wallOrigin_->addMSecs(at);
}

// The periods of the stretch before must have been taken off the clock by now, since the start
// time comes from where that left it.
void Ledger::stretchBegins(const QString& folder)
{
    runningEntry_.reset();
    runningFolder_.clear();
    if (!journal_ || folder.isEmpty())
        return;
    runningFolder_ = folder;
    Journal::Place place{login_.user, login_.applicationId, shootId_, shootName_.isEmpty() ? shootId_ : shootName_,
                         folder};
    // The record the latest read named: booked to it even if no close comes.
    if (hasRead_) {
        // A count of one is exactly the case in which record() returns a pointer. With none or
        // several the entry starts without a record, and a later read or folderLeft settles it.
        const int named = recordsNamed(folder);
        if (named == 1)
            place.record = namedOf(*record(folder));
    }
    // From where the clock stands: the start, or the end of the stretch before.
    place.from = wallAt(clock_.startedAt());
    runningEntry_ = journal_->begin(place);
}

void Ledger::tick()
{
    // Passes the whole count of the stretch so far, not a step, so a missed tick is made up by the
    // next one.
    if (journal_ && runningEntry_)
        journal_->extend(*runningEntry_, clock_.periodsSoFar());
}

// The count leaves the clock here and is stored nowhere else, so the caller has to hand it on to
// folderLeft.
int Ledger::takePeriods(qint64 at)
{
    const int periods = clock_.takePeriods(at);
    tamsel::logLine(QStringLiteral("Time counter: ") + QString::number(periods) + QStringLiteral(" AND shotCalc is ") +
                    minutes::text(minutes::fromTicks(periods)));
    return periods;
}

// Returns a record only when the latest read names exactly one with an id. The other paths with an
// entry still close it with its periods, so the time stays in the journal.
std::optional<ShotRecord> Ledger::folderLeft(const QString& folder, int periods)
{
    // Copied before the reset: the stretch is over on every path below, while the close still
    // needs the entry's id.
    const std::optional<qint64> entry = runningEntry_;
    runningEntry_.reset();
    runningFolder_.clear();
    const QString minutesText = minutes::text(minutes::fromTicks(periods));
    if (folder.isEmpty() || !entry || !journal_) {
        // No pass has found a capture folder yet: there is no shot to name.
        tamsel::logLine(QStringLiteral("No capture folder known yet: ") + minutesText +
                        QStringLiteral(" minutes not booked"));
        return std::nullopt;
    }
    const QString shoot = shootName_.isEmpty() ? shootId_ : shootName_;
    if (!hasRecords(shootId_)) {
        // A read of this stretch named its record: that stands.
        const JournalEntry* running = journal_->find(*entry);
        // This happens when a read named the record during the stretch and a logout or a change of
        // shoot then dropped the records. The time is booked, but nothing is returned, as no
        // record is at hand for the metadata push.
        if (running && !running->recordId.isEmpty()) {
            const Journal::Named named{running->recordId, running->shotName};
            journal_->close(*entry, periods, named, JournalEntry::KeptReason::none);
            Q_EMIT booked();
            return std::nullopt;
        }
        journal_->close(*entry, periods, {}, JournalEntry::KeptReason::noReadYet);
        tamsel::logLine(QStringLiteral("Shot records not read yet: ") + minutesText + QStringLiteral(" minutes of ") +
                        folder + QStringLiteral(" kept until they are"));
        return std::nullopt;
    }
    const int named = recordsNamed(folder);
    if (named > 1) {
        // The empty id with the flag set means several records. The reason sameName is what
        // choose() later looks for.
        journal_->close(*entry, periods, {QString(), folder, true}, JournalEntry::KeptReason::sameName);
        tamsel::logLine(QString::number(named) + QStringLiteral(" shots of ") + shoot + QStringLiteral(" are named ") +
                        folder + QStringLiteral(": ") + minutesText +
                        QStringLiteral(" minutes kept until the record is chosen in the shot updates waiting"));
        return std::nullopt;
    }
    const ShotRecord* found = record(folder);
    // A record without an id cannot be booked to, so it counts as no shot.
    if (!found || found->id.isEmpty()) {
        journal_->close(*entry, periods, {}, JournalEntry::KeptReason::noShot);
        tamsel::logLine(folder + QStringLiteral(" is not a shot of ") + shoot + QStringLiteral(": ") + minutesText +
                        QStringLiteral(" minutes kept, not booked to any shot"));
        return std::nullopt;
    }
    journal_->close(*entry, periods, namedOf(*found), JournalEntry::KeptReason::none);
    // The back office's total as read, with what of this login waits to be
    // added to it (this close included).
    int waiting = 0;
    // Runs after the close so that this stretch is in the sum. Entries of other users, held or
    // kept ones, and those with a legacyTotal are left out.
    for (const JournalEntry& e : journal_->waiting())
        if (e.recordId == found->id && e.owner == login_.user && e.legacyTotal.isEmpty() && !e.held &&
            e.state != JournalEntry::State::kept)
            waiting += e.periods;
    const float total = minutes::read(found->minutes) + minutes::fromTicks(waiting);
    tamsel::logLine(QStringLiteral("Length of shot was ") + minutes::text(total) + QStringLiteral(" minutes"));
    Q_EMIT booked();
    // A copy: a read may replace the records while the metadata is pushed.
    return *found;
}

// Take the key when the read is asked for, not when it arrives; otherwise a late reply would pass
// as one of the current login.
Ledger::ReadKey Ledger::readKey(const QString& shootId) const
{
    return {shootId, login_.applicationId, login_.user.id, generation_};
}

std::optional<std::vector<ShotRecord>> Ledger::recordsOf(const backoffice::ShotRecordPages& pages,
                                                         const QString& applicationId) const
{
    const BackOfficeReply& reply = pages.reply;
    // This check has to come before the reply's value is used below. The two specific messages are
    // for a failure on the first page: a 503 there is logged with its number, while a 503 after
    // two good pages logs the pages' own failure text.
    if (!pages.complete()) {
        if (!reply.ok() && pages.pagesRead == 0)
            tamsel::logLine("No data returned");
        else if (reply.status != 0 && (reply.status < 200 || reply.status > 299) && pages.pagesRead == 0)
            tamsel::logLine(QStringLiteral("No data returned: the back office answered %1").arg(reply.status));
        else
            tamsel::logLine(QStringLiteral("No data returned: ") + pages.failure);
        return std::nullopt;
    }
    const bool layoutA = BackOffice::isKnownApplication(installation_.knownApplicationA, applicationId);
    const bool knownB = BackOffice::isKnownApplication(installation_.knownApplicationB, applicationId);
    const auto values = backoffice::readShotRecords(*reply.value, layoutA, knownB);
    if (!values)
        return std::nullopt;
    std::vector<ShotRecord> records;
    records.reserve(values->size());
    // The values go in by position, so their order must follow the fields of ShotRecord.
    for (const backoffice::ShotRecordValues& value : *values)
        records.push_back({value.id, value.name, value.status, value.minutes, value.metadata, value.keywordText,
                           value.descriptionText});
    return records;
}

// The returned function owns a copy of the records, and its index holds positions in that copy, so
// it may outlive the argument. Names A, B, A give A the positions 0 and 2, answered as several,
// and B the position 1, answered with that record. Records without an id are passed over.
Journal::Lookup Ledger::lookupIn(const std::vector<ShotRecord>& records)
{
    auto byName = std::make_shared<QHash<QString, std::vector<std::size_t>>>();
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!records[i].id.isEmpty())
            (*byName)[nameKey(records[i].name)].push_back(i);
    return [byName, records](const QString& folder) -> std::optional<Journal::Named> {
        const auto found = byName->constFind(nameKey(folder));
        if (found == byName->constEnd())
            return std::nullopt;
        if (found->size() > 1)
            return Journal::Named{QString(), folder, true};
        return namedOf(records[found->front()]);
    };
}

// A stale read is turned away before anything changes. One of another shoot still refreshes that
// shoot's choices and books its kept time, but leaves the sync's records alone.
Ledger::Taken Ledger::recordsRead(const ReadKey& key, const std::vector<ShotRecord>& records)
{
    Taken taken;
    // Asked under another login, or one that has ended: not this login's.
    if (login_.user.isEmpty() || key.userId != login_.user.id || key.applicationId != login_.applicationId ||
        key.generation != generation_)
        return taken;
    taken.named = true;

    // The names several records have, for a user's choice.
    const QString prefix = key.shootId + kGap;
    // All names of this shoot go first, so a name that has become unique offers no choice any
    // more. The prefix ends in the separator, so shoot "12" does not clear those of "123".
    for (auto it = choices_.begin(); it != choices_.end();)
        it = it.key().startsWith(prefix) ? choices_.erase(it) : std::next(it);
    // Grouped afresh because byName_ covers the selected shoot only, and this read may be of
    // another.
    QHash<QString, std::vector<ShotRecord>> named;
    for (const ShotRecord& record : records)
        if (!record.id.isEmpty())
            named[nameKey(record.name)].push_back(record);
    for (auto it = named.constBegin(); it != named.constEnd(); ++it)
        if (it->size() > 1)
            choices_.insert(prefix + it.key(), *it);

    if (key.shootId == shootId_ && !shootId_.isEmpty()) {
        hasRead_ = true;
        key_ = key;
        // byName_ holds positions in records_, so the two are always replaced together.
        records_ = records;
        byName_.clear();
        for (std::size_t i = 0; i < records_.size(); ++i)
            byName_[nameKey(records_[i].name)].push_back(i);
        taken.current = true;
        // The running entry carries what this read names for its folder.
        if (journal_ && runningEntry_) {
            // One match passes its id and name, none an empty value, and several an empty value
            // with the flag set.
            const int count = recordsNamed(runningFolder_);
            journal_->noteRecord(*runningEntry_, count == 1 ? namedOf(*record(runningFolder_))
                                                            : Journal::Named{QString(), QString(), count > 1});
        }
    }
    if (journal_ && journal_->loaded()) {
        taken.booked = journal_->name(login_.user, key.applicationId, key.shootId, lookupIn(records));
        if (!taken.booked.empty()) {
            logBooked(taken.booked);
            Q_EMIT booked();
        }
    }
    return taken;
}

void Ledger::logBooked(const std::vector<JournalEntry>& booked) const
{
    for (const JournalEntry& entry : booked)
        tamsel::logLine(QStringLiteral("Booking ") + minutes::text(minutesOf(entry.periods)) +
                        QStringLiteral(" minutes kept for ") + entry.folder);
}

// folderLeft adds the waiting periods to this figure, so its logged length would start from the
// old total without the update. The names stay as they are, so the index needs no rebuild. An
// empty id matches nothing.
void Ledger::totalWritten(const QString& recordId, const QString& total)
{
    for (ShotRecord& record : records_)
        if (!recordId.isEmpty() && record.id == recordId)
            record.minutes = total;
}

// Books only to a record the latest read of that shoot offered, and only this login's entries kept
// for sameName. When it returns false, nothing has been booked.
bool Ledger::choose(const QString& shootId, const QString& folder, const QString& recordId)
{
    if (!journal_ || login_.user.isEmpty())
        return false;
    // A copy, so the chosen record stays valid even if booking sets off a new read that replaces
    // the choices.
    const std::vector<ShotRecord> offered = choices(shootId, folder);
    const auto chosen =
        std::find_if(offered.begin(), offered.end(), [&](const ShotRecord& record) { return record.id == recordId; });
    if (chosen == offered.end())
        return false;
    // The ids are gathered first because booking changes the entries this loop walks over.
    std::vector<qint64> ids;
    for (const JournalEntry& entry : journal_->waiting())
        if (entry.state == JournalEntry::State::kept && entry.keptReason == JournalEntry::KeptReason::sameName &&
            entry.owner == login_.user && entry.applicationId == login_.applicationId && entry.shootId == shootId &&
            nameKey(entry.folder) == nameKey(folder)) {
            ids.push_back(entry.id);
        }
    if (ids.empty())
        return false;
    journal_->book(ids, namedOf(*chosen));
    tamsel::logLine(QStringLiteral("The time kept for ") + folder + QStringLiteral(" goes to the record ") +
                    chosen->id + QStringLiteral(", as chosen"));
    Q_EMIT booked();
    return true;
}

// key_ outlives a reset of hasRead_, so both are checked. A read that found no records still
// counts: folderLeft then keeps time as noShot, not as noReadYet.
bool Ledger::hasRecords(const QString& shootId) const
{
    return hasRead_ && key_.shootId == shootId;
}

// The pointer leads into records_ and is good only until the next read of the selected shoot, a
// change of login or shoot, or a logout. Copy the record to hold it longer.
const ShotRecord* Ledger::record(const QString& folder) const
{
    const auto found = byName_.constFind(nameKey(folder));
    if (found == byName_.constEnd() || found->size() != 1)
        return nullptr;
    return &records_[found->front()];
}

int Ledger::recordsNamed(const QString& folder) const
{
    const auto found = byName_.constFind(nameKey(folder));
    return found == byName_.constEnd() ? 0 : static_cast<int>(found->size());
}

const ShotRecord* Ledger::recordWithId(const QString& recordId) const
{
    for (const ShotRecord& found : records_)
        if (!recordId.isEmpty() && found.id == recordId)
            return &found;
    return nullptr;
}

std::vector<ShotRecord> Ledger::choices(const QString& shootId, const QString& folder) const
{
    return choices_.value(choiceKey(shootId, folder));
}

// Counts kept entries whatever the reason they were kept for.
int Ledger::keptPeriods(const QString& shootId, const QString& folder) const
{
    int kept = 0;
    if (!journal_)
        return kept;
    for (const JournalEntry& entry : journal_->entriesOfShoot(login_.applicationId, shootId))
        if (entry.state == JournalEntry::State::kept && entry.owner == login_.user && entry.folder == folder)
            kept += entry.periods;
    return kept;
}

void Ledger::readKeptShoots()
{
    if (!journal_ || !backOffice_ || login_.user.isEmpty() || login_.token.isEmpty())
        return;
    // A set, so three entries spread over two shoots lead to two reads.
    std::set<QString> shoots;
    for (const JournalEntry& entry : journal_->waiting())
        if (entry.state == JournalEntry::State::kept && entry.owner == login_.user &&
            entry.applicationId == login_.applicationId && !entry.shootId.isEmpty())
            shoots.insert(entry.shootId);
    for (const QString& shootId : shoots) {
        const ReadKey key = readKey(shootId);
        tamsel::logLine(QStringLiteral("Reading the shot records of ") + shootId +
                        QStringLiteral(" for the time kept there"));
        ++readsUnderWay_;
        auto reading = backoffice::readShotRecordPages(*backOffice_, login_.applicationId, login_.token, shootId);
        QCoro::connect(std::move(reading), this, [this, key](const backoffice::ShotRecordPages& pages) {
            // Lowered before the early returns, so a failed or stale read does not stay counted,
            // and listeners to the signal below already see the lower number.
            --readsUnderWay_;
            const std::optional<std::vector<ShotRecord>> records = recordsOf(pages, key.applicationId);
            if (!records)
                return;
            if (!recordsRead(key, *records).named)
                return;
            Q_EMIT shotRecordsRead(pages, key);
        });
    }
}

}  // namespace ledger
