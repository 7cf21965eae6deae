/*
 * Joins the shot records, the capture folders, the outbox's updates and the journal's time into
 * rows with flags and totals. buildReport first sorts the journal's entries by where their time
 * belongs, then makes a row for each shot, and last the rows for folders without one. The folder
 * pass relies on the names the shot pass collected, so the two cannot change places. flagText
 * later words the flags from a finished row alone.
 */
#include "wrap/WrapReport.h"

#include <algorithm>
#include <map>
#include <set>

#include "backoffice/ReplyReaders.h"
#include "shots/ShotStates.h"

#include "sync/Minutes.h"

namespace wrap {

// With read, "7.5" becomes "7:30"; with exact the text goes out unchanged. An empty text stays
// empty in both, so a row without minutes is not given a zero.
QString minutesText(const QString& minutes, MinutesAs as)
{
    if (as == MinutesAs::exact || minutes.isEmpty())
        return minutes;
    // A text that is no number is shown as it is, never as 0:00.
    const std::optional<float> value = backoffice::readTotal(minutes);
    return value ? minutes::forPeople(*value) : minutes;
}

namespace {
// Time measured here that the journal holds and the back office may not:
// running, kept, booked or sent (a carried-over total is none).
bool notInTheBackOffice(const ledger::JournalEntry& entry)
{
    // An entry that fails any part of this test is skipped by buildReport altogether, so one with
    // a legacyTotal or with no periods reaches no row.
    return (entry.isOpen() || entry.isWaiting()) && entry.legacyTotal.isEmpty() && entry.periods > 0;
}
bool isSent(const ledger::JournalEntry& entry)
{
    return entry.state == ledger::JournalEntry::State::sent;
}
}  // namespace

WrapReport buildReport(const std::vector<ShotRecord>& shots, const std::optional<std::vector<CaptureFolder>>& folders,
                       const QList<ShotUpdate>& waiting, const std::vector<ledger::JournalEntry>& journal)
{
    WrapReport report;
    // The journal's time by record, and by folder for what no read has named.
    std::map<QString, int> byRecord;
    std::map<QString, std::vector<const ledger::JournalEntry*>> sentByRecord;
    std::map<QString, int> byFolder;
    std::vector<QString> folderOrder;
    for (const ledger::JournalEntry& entry : journal) {
        if (!notInTheBackOffice(entry))
            continue;
        // Asked before the record id, so that sent time cannot fall into byRecord and be added to
        // a total that may hold it already.
        if (isSent(entry)) {
            sentByRecord[entry.recordId].push_back(&entry);
        } else if (!entry.recordId.isEmpty()) {
            byRecord[entry.recordId] += entry.periods;
        } else {
            // Spellings with the same key share one sum: entries of 12 and 6 periods give 18,
            // which is 1:30 at 5 seconds a period.
            const QString key = shots::nameKey(entry.folder);
            if (byFolder.count(key) == 0)
                folderOrder.push_back(entry.folder);
            byFolder[key] += entry.periods;
        }
    }

    std::set<QString> shotNames;
    for (const shots::ShotState& state : shots::shotStates(shots, folders, waiting)) {
        const ShotRecord& shot = state.shot;
        WrapRow row;
        row.name = shot.name;
        row.status = shot.status;
        row.minutes = shot.minutes;
        row.description = shot.description;
        row.captures = state.captures;
        row.waiting = state.waiting;
        // Time kept by folder goes to the first shot with this key: with two shots of one name and
        // 24 periods kept, the first row gets 24 and the second 0, so the totals hold them once.
        // That is why the key enters shotNames only at the end of the pass.
        const QString key = shots::nameKey(shot.name);
        // A folder kept before any read named it is this shot's once one does.
        const int journalPeriods = (shot.recordId.isEmpty() ? 0 : byRecord[shot.recordId]) +
                                   (shotNames.count(key) == 0 && byFolder.count(key) ? byFolder[key] : 0);
        const std::optional<float> held = backoffice::readTotal(shot.minutes);
        // Sent: in the back office once its total is the one written.
        if (!shot.recordId.isEmpty())
            for (const ledger::JournalEntry* sent : sentByRecord[shot.recordId])
                if (!backoffice::sameTotal(held, sent->writtenTotal))
                    row.onItsWayPeriods += sent->periods;
        row.notYetBookedPeriods = journalPeriods;
        float booked = held.value_or(0.0f);
        // With a total of 7.5 and 18 periods, booked becomes 7.5 + 1.5 = 9 and the row shows that
        // sum. Without journal time the back office's own text stays.
        if (held && journalPeriods > 0) {
            booked += minutes::fromTicks(journalPeriods);
            row.minutes = minutes::text(booked);
        }
        // A total that is no number is shown as the back office holds it,
        // with nothing added: no sum of it is true.
        if (!held)
            row.flags << Flag::unreadableTotal;
        if (row.captures && *row.captures == 0)
            row.flags << Flag::noCaptures;
        // Time on its way holds this flag back: 40 captures, a total of 0 and 12 periods just sent
        // give onItsWay and not noTime.
        if (held && row.captures && *row.captures > 0 && !(booked > 0) && row.onItsWayPeriods == 0)
            row.flags << Flag::noTime;
        if (shot.status != ShotUpdate::kComplete)
            row.flags << Flag::notComplete;
        if (row.waiting)
            row.flags << Flag::updateWaiting;
        if (held && row.notYetBookedPeriods > 0)
            row.flags << Flag::notYetBooked;
        if (row.onItsWayPeriods > 0)
            row.flags << Flag::onItsWay;

        ++report.totals.shots;
        report.totals.complete += shot.status == ShotUpdate::kComplete ? 1 : 0;
        report.totals.withCaptures += row.captures.value_or(0) > 0 ? 1 : 0;
        report.totals.captures += row.captures.value_or(0);
        // What is summed is booked, so a shot's journal time counts here too. An unreadable total
        // adds no minutes and is counted instead.
        if (!held)
            ++report.totals.unreadable;
        else if (booked > 0)
            report.totals.minutes += booked;
        shotNames.insert(key);
        report.rows.push_back(std::move(row));
    }

    // Folders that are no shot: those on disk, then those only the journal knows.
    std::set<QString> listed;
    // Adds to rows and listed but to no totals: time kept for a folder without a shot stays out of
    // the report's sums.
    const auto folderRow = [&](const QString& name, std::optional<std::size_t> captures) {
        WrapRow row;
        row.isShot = false;
        row.name = name;
        row.captures = captures;
        row.flags << Flag::noShot;
        const QString key = shots::nameKey(name);
        if (const auto kept = byFolder.find(key); kept != byFolder.end()) {
            row.notYetBookedPeriods = kept->second;
            row.minutes = minutes::text(minutes::fromTicks(kept->second));
            row.flags << Flag::timeKept;
        }
        listed.insert(key);
        report.rows.push_back(std::move(row));
    };
    if (folders) {
        for (const CaptureFolder& folder : *folders)
            if (shotNames.count(shots::nameKey(folder.name)) == 0)
                folderRow(folder.name, folder.captures);
    }
    // listed keeps a folder already shown from the disk from getting a second row. The others are
    // known by name alone, so their captures stay without a value, which is not the same as 0.
    for (const QString& folder : folderOrder) {
        const QString key = shots::nameKey(folder);
        if (shotNames.count(key) == 0 && listed.count(key) == 0)
            folderRow(folder, std::nullopt);
    }
    return report;
}

namespace {
QString lengthOf(int periods, MinutesAs as)
{
    const float value = minutes::fromTicks(periods);
    return as == MinutesAs::exact ? minutes::text(value) : minutes::forPeople(value);
}
}  // namespace

QString flagText(const WrapRow& row, Flag flag, MinutesAs as)
{
    // There is no default, so a compiler that checks switches over enums can point out a Flag that
    // has no text here.
    switch (flag) {
    case Flag::noCaptures: return QStringLiteral("no captures");
    case Flag::noTime: return QStringLiteral("no time booked");
    case Flag::notComplete: return QStringLiteral("not Complete");
    case Flag::updateWaiting: {
        QString text = QStringLiteral("update waiting");
        if (row.waiting) {
            text += QStringLiteral(" (") + minutesText(row.waiting->minutes, as) + QStringLiteral(" min)");
        }
        return text;
    }
    case Flag::noShot: return QStringLiteral("folder without a shot");
    case Flag::notYetBooked:
        return QStringLiteral("includes ") + lengthOf(row.notYetBookedPeriods, as) +
               QStringLiteral(" min not yet in the back office");
    case Flag::timeKept: return lengthOf(row.notYetBookedPeriods, as) + QStringLiteral(" min kept, booked to no shot");
    case Flag::onItsWay:
        return lengthOf(row.onItsWayPeriods, as) + QStringLiteral(" min on its way to the back office, not counted");
    // buildReport does not raise notYetBooked beside this flag, so the time left out of the
    // minutes is named here.
    case Flag::unreadableTotal:
        return QStringLiteral("the back office's total is not a number") +
               (row.notYetBookedPeriods > 0 ? QStringLiteral("; ") + lengthOf(row.notYetBookedPeriods, as) +
                                                  QStringLiteral(" min not yet in the back office, not counted")
                                            : QString());
    }
    return {};
}

QStringList flagTexts(const WrapRow& row, MinutesAs as)
{
    QStringList texts;
    for (const Flag flag : row.flags)
        texts << flagText(row, flag, as);
    return texts;
}

}  // namespace wrap
