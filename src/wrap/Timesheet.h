#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "ledger/JournalEntry.h"

// A shoot's timesheet: every stretch of time the journal holds for it, one
// row each, and the totals per shot; as the window shows it and as CSV.
// Built from the entries alone, so it is the same whatever read them.
namespace wrap {

// A row keeps its times and length as numbers and makes their texts when
// asked: a long day's sheet holds tens of thousands of rows, and a window
// shows a screenful.
struct TimesheetRow {
    qint64 entryId = 0;
    QString shot;  // the record's current name once a read named it, else the folder
    QString folder;
    QDateTime fromAt;
    QDateTime untilAt;
    int periods = 0;
    QString carriedOver;  // an earlier version's whole total ("7.5"); empty for time measured here
    QString station;
    QString user;
    QString state;  // running, booked, waiting, confirmed, nothing to send, kept: no shot, kept: not read yet, discarded
    QString note;   // why it waits or is held, when known
    // A digest of what the row was made from: a later build reuses the row
    // of an entry that has not changed rather than making its texts again.
    std::size_t source = 0;

    // Local time, "yyyy-MM-dd HH:mm:ss".
    QString from() const;
    // The same; only the time when on the day it began.
    QString until() const;
    // "m:ss"; for a carried-over total, that total and "(carried over)".
    QString length() const;
    // The length as the back office keeps minutes ("0.5"); empty when carried over.
    QString minutes() const;
};

struct TimesheetTotal {
    QString key;  // "record:<id>" or "folder:<name>"; "all" for the whole shoot
    QString shot;
    int entries = 0;
    int periods = 0;           // measured, discarded stretches left out
    int confirmedPeriods = 0;  // of which the back office has taken
    int waitingPeriods = 0;    // of which are not in the back office yet (running, kept, booked, sent)
};

struct Timesheet {
    std::vector<TimesheetRow> rows;      // oldest first, as given
    std::vector<TimesheetTotal> totals;  // per shot, in the order the shots first appear
    TimesheetTotal all;                  // the whole shoot ("All shots")
};

// The records' names as the latest read of the shoot gives them, by record id.
using ShotNames = std::map<QString, QString>;

// A record is shown under the name names gives it; a record the names do not
// hold, under the name of its newest entry (the latest read that booked to it).
// previous: the sheet built before from the same journal (its rows of
// unchanged entries are taken over).
Timesheet buildTimesheet(const std::vector<ledger::JournalEntry>& entries, const ShotNames& names = {},
                         const Timesheet* previous = nullptr);

// "m:ss" of whole 5-second periods ("0:05", "125:00").
QString lengthText(int periods);
// The state as the timesheet names it.
QString stateText(const ledger::JournalEntry& entry);

QStringList timesheetHeader();
QStringList timesheetCells(const TimesheetRow& row);
QStringList totalsHeader();
QStringList totalsCells(const TimesheetTotal& total);

// The shoot's name and the date first, then the rows, then the totals, as
// CSV in the wrap report's form (formula starts made text).
QByteArray timesheetCsv(const Timesheet& sheet, const QString& shootName, const QDate& date);
// "<shoot> timesheet <yyyy-MM-dd>.csv", without "/" in it.
QString timesheetFileName(const QString& shootName, const QDate& date);

}  // namespace wrap
