/*
 * Turns a shoot's journal entries into rows and totals, and that sheet into CSV. buildTimesheet
 * goes over the entries twice: first for the newest name of each record that names doesn't hold,
 * then to make or take over one row per entry and add the entry to its shot's total and to the
 * whole. Rows keep times and lengths as values, and timesheetCells has them formatted. Measured
 * time is counted in whole 5-second periods; a carried-over total stays a text outside the sums.
 */
#include "wrap/Timesheet.h"

#include <QHash>
#include <QSet>
#include <map>
#include <utility>

#include "sync/Minutes.h"
#include "wrap/ReportTable.h"

namespace wrap {
namespace {
using ledger::JournalEntry;

// An invalid time gives an empty text. A valid time never falls on the default null date, so
// without sameDay the date is always written.
QString localText(const QDateTime& at, const QDate& sameDay = {})
{
    if (!at.isValid())
        return {};
    const QDateTime local = at.toLocalTime();
    return local.toString(local.date() == sameDay ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool carriedOver(const JournalEntry& entry)
{
    return !entry.legacyTotal.isEmpty();
}

// Covers what a row copies from its entry and what stateText reads. A new row field taken from the
// entry must be added here too, or a later build keeps the stale row. The record id is left out
// because the shot's name and the totals are worked out afresh for each entry.
std::size_t digest(const JournalEntry& entry)
{
    return qHashMulti(0, entry.periods, static_cast<int>(entry.state), static_cast<int>(entry.keptReason), entry.held,
                      entry.from.toMSecsSinceEpoch(), entry.until.toMSecsSinceEpoch(), entry.folder, entry.shotName,
                      entry.station, entry.owner.email, entry.owner.id, entry.lastError, entry.legacyTotal);
}

// A discarded or carried-over entry raises the count of entries but adds no time, so a shot can
// show 3 entries with the length of only 2.
void add(TimesheetTotal& total, const JournalEntry& entry)
{
    ++total.entries;
    if (entry.state == JournalEntry::State::discarded || carriedOver(entry))
        return;
    total.periods += entry.periods;
    if (entry.state == JournalEntry::State::confirmed)
        total.confirmedPeriods += entry.periods;
    else if (entry.isOpen() || entry.isWaiting())
        total.waitingPeriods += entry.periods;
}
}  // namespace

QString TimesheetRow::from() const
{
    return localText(fromAt);
}

QString TimesheetRow::until() const
{
    // Both ends are compared as local dates. A stretch from 23:50 to 00:10 gets its end with the
    // date; one from 14:00 to 14:05 ends in "14:05:00".
    return localText(untilAt, fromAt.isValid() ? fromAt.toLocalTime().date() : QDate());
}

QString TimesheetRow::length() const
{
    if (!carriedOver.isEmpty())
        return minutes::forPeople(minutes::read(carriedOver)) + QStringLiteral(" (carried over)");
    return lengthText(periods);
}

QString TimesheetRow::minutes() const
{
    // The minutes before :: is still the namespace here, although the method has the same name:
    // C++ skips functions when it looks up a name in that place.
    return carriedOver.isEmpty() ? minutes::text(minutes::fromTicks(periods)) : QString();
}

QString lengthText(int periods)
{
    // Widened before multiplying, so a large count can't overflow an int. 25 periods are 125
    // seconds and give "2:05"; minutes are not split into hours.
    const qint64 seconds = static_cast<qint64>(periods) * 5;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString stateText(const JournalEntry& entry)
{
    // Being held outranks the state, so a held entry reads as waiting whatever its state is.
    if (entry.held)
        return QStringLiteral("waiting");
    switch (entry.state) {
    case JournalEntry::State::running: return QStringLiteral("running");
    case JournalEntry::State::kept:
        if (entry.keptReason == JournalEntry::KeptReason::sameName)
            return QStringLiteral("kept: choose the record");
        return entry.keptReason == JournalEntry::KeptReason::noShot ? QStringLiteral("kept: no shot")
                                                                    : QStringLiteral("kept: not read yet");
    case JournalEntry::State::booked: return QStringLiteral("booked");
    case JournalEntry::State::sent: return QStringLiteral("waiting");
    case JournalEntry::State::confirmed:
        // A stay shorter than one period is settled without a call: nothing went out.
        return entry.periods == 0 && entry.legacyTotal.isEmpty() ? QStringLiteral("nothing to send")
                                                                 : QStringLiteral("confirmed");
    case JournalEntry::State::discarded: return QStringLiteral("discarded");
    }
    // Reached only by a value without a case above: a new state shows an empty text until it is
    // given one.
    return {};
}

Timesheet buildTimesheet(const std::vector<JournalEntry>& entries, const ShotNames& names, const Timesheet* previous)
{
    Timesheet sheet;
    sheet.all.key = QStringLiteral("all");
    sheet.all.shot = QStringLiteral("All shots");
    // A record goes by its current name; entries booked before it was
    // renamed keep the old one on disk.
    ShotNames current;
    for (const JournalEntry& entry : entries) {
        if (entry.recordId.isEmpty() || names.count(entry.recordId))
            continue;
        // Later entries overwrite earlier ones, so with the oldest first the newest name wins:
        // after "Look 7" and then "Look 07", both rows read "Look 07".
        if (!entry.shotName.isEmpty())
            current[entry.recordId] = entry.shotName;
    }
    // Tries the name from names, then the newest one in the journal, then the entry's own, and
    // last the folder. An entry without a record skips the first two.
    const auto shotOf = [&](const JournalEntry& entry) {
        if (!entry.recordId.isEmpty()) {
            if (const auto named = names.find(entry.recordId); named != names.end() && !named->second.isEmpty())
                return named->second;
            if (const auto newest = current.find(entry.recordId); newest != current.end())
                return newest->second;
        }
        return entry.shotName.isEmpty() ? entry.folder : entry.shotName;
    };
    // Both lists are in the journal's order: the previous row of an entry is
    // found walking along.
    std::size_t next = 0;
    // Relies on rising ids in both lists, and next never goes back, so the whole walk is linear.
    // With previous rows 1, 2 and 4, entry 3 stops at row 4 without a match and is built anew;
    // entry 4 then finds its row. An entry out of order is merely rebuilt.
    const auto previousRow = [&](const JournalEntry& entry) -> const TimesheetRow* {
        if (!previous)
            return nullptr;
        const std::vector<TimesheetRow>& rows = previous->rows;
        while (next < rows.size() && rows[next].entryId < entry.id)
            ++next;
        return next < rows.size() && rows[next].entryId == entry.id ? &rows[next] : nullptr;
    };
    // Folders, stations and users repeat over thousands of rows: one copy each.
    QSet<QString> texts;
    // insert returns the string already in the set when there is an equal one, and copies of a
    // QString share their data. The rows keep that data alive after the set is gone.
    const auto shared = [&texts](const QString& text) { return *texts.insert(text); };
    // A shot is its record once a read named it, else its folder.
    std::map<std::pair<bool, QString>, std::size_t> totalOf;
    sheet.rows.reserve(entries.size());
    for (const JournalEntry& entry : entries) {
        const std::size_t source = digest(entry);
        const TimesheetRow* before = previousRow(entry);
        TimesheetRow row;
        // The id alone is not enough: a running entry keeps its id while its length and state
        // change, and the digest catches that.
        if (before && before->source == source) {
            row = *before;
        } else {
            row.entryId = entry.id;
            row.source = source;
            row.folder = shared(entry.folder);
            row.fromAt = entry.from;
            row.untilAt = entry.until;
            row.periods = entry.periods;
            row.carriedOver = entry.legacyTotal;
            row.station = shared(entry.station);
            row.user = shared(entry.owner.email.isEmpty() ? entry.owner.id : entry.owner.email);
            row.state = stateText(entry);
            row.note = entry.lastError;
        }
        // Set for reused rows as well, since a record can be renamed while its entry stays the
        // same.
        row.shot = shotOf(entry);

        const bool named = !entry.recordId.isEmpty();
        // The map holds an index because the totals vector may move its elements as it grows. The
        // first entry of a third shot gets index 2, which push_back then fills; later entries find
        // it. The bool keeps a folder named like a record id apart from that record.
        auto [at, added] = totalOf.try_emplace({named, named ? entry.recordId : entry.folder}, sheet.totals.size());
        if (added) {
            const QString key = named ? QStringLiteral("record:") + entry.recordId
                                      : QStringLiteral("folder:") + entry.folder;
            sheet.totals.push_back({key, row.shot});
        }
        // The same entry goes into both totals, so the whole shoot is the sum of its shots.
        add(sheet.totals[at->second], entry);
        add(sheet.all, entry);
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

QStringList timesheetHeader()
{
    return {QStringLiteral("Shot"),   QStringLiteral("Folder"),  QStringLiteral("From"),    QStringLiteral("Until"),
            QStringLiteral("Length"), QStringLiteral("Minutes"), QStringLiteral("Station"), QStringLiteral("User"),
            QStringLiteral("State"),  QStringLiteral("Note")};
}

// Same order as timesheetHeader; the two must change together. The texts of times and lengths are
// made anew on each call.
QStringList timesheetCells(const TimesheetRow& row)
{
    return {row.shot,      row.folder,  row.from(), row.until(), row.length(),
            row.minutes(), row.station, row.user,   row.state,   row.note};
}

QStringList totalsHeader()
{
    return {QStringLiteral("Shot"),
            QStringLiteral("Entries"),
            QStringLiteral("Total"),
            QStringLiteral("Minutes"),
            QStringLiteral("Confirmed from this computer"),
            QStringLiteral("Not yet in the back office")};
}

// Same order as totalsHeader. Confirmed and waiting time are parts of the total in the third cell,
// not additions to it.
QStringList totalsCells(const TimesheetTotal& total)
{
    return {total.shot,
            QString::number(total.entries),
            lengthText(total.periods),
            minutes::text(minutes::fromTicks(total.periods)),
            lengthText(total.confirmedPeriods),
            lengthText(total.waitingPeriods)};
}

QByteArray timesheetCsv(const Timesheet& sheet, const QString& shootName, const QDate& date)
{
    QString text = csvLine({QStringLiteral("Timesheet"), shootName, date.toString(Qt::ISODate)});
    text += QStringLiteral("\r\n") + csvLine(timesheetHeader());
    for (const TimesheetRow& row : sheet.rows)
        text += csvLine(timesheetCells(row));
    // A blank line and a second header set the totals apart, as they have six columns against the
    // rows' ten. The whole shoot is not among sheet.totals and is written last.
    text += QStringLiteral("\r\n") + csvLine(totalsHeader());
    for (const TimesheetTotal& total : sheet.totals)
        text += csvLine(totalsCells(total));
    text += csvLine(totalsCells(sheet.all));
    return text.toUtf8();
}

QString timesheetFileName(const QString& shootName, const QDate& date)
{
    QString name = shootName.isEmpty() ? QStringLiteral("Shoot") : shootName;
    // A slash would be read as a folder in the path; the ISO date brings none of its own.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QStringLiteral(" timesheet ") + date.toString(Qt::ISODate) + QStringLiteral(".csv");
}

}  // namespace wrap
