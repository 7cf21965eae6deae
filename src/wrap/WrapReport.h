#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

#include "ledger/JournalEntry.h"
#include "ledger/ShotUpdate.h"
#include "shots/CaptureTree.h"
#include "shots/ShotList.h"

// The wrap report: every shot of a shoot with its captures, status and booked
// time, and every capture folder that belongs to no shot. Built from values
// only, so it is the same whatever read them.
namespace wrap {

// The shots and capture folders as the window's shot list reads them too.
using ShotRecord = shots::Shot;
using shots::CaptureFolder;

enum class Flag {
    noCaptures,       // the shot's folder is missing or empty
    noTime,           // captures, but no minute booked
    notComplete,      // the back office's status is not "Complete"
    updateWaiting,    // an update of the shot has not reached the back office yet
    noShot,           // a capture folder that no shot is named like
    notYetBooked,     // the minutes include time of the journal not in the back office yet
    timeKept,         // time of the journal kept for a folder that is no shot
    onItsWay,         // time sent to the back office whose arrival its total does not show yet
    unreadableTotal,  // the back office's total is not a plain number: nothing is added to it
};

struct WrapRow {
    bool isShot = true;  // false: a capture folder without a shot
    QString name;
    QString status;
    QString minutes;  // the back office's total; with the journal's time not there yet, their sum
    QString description;
    std::optional<std::size_t> captures;  // nothing when the capture folders could not be read
    QList<Flag> flags;
    std::optional<ShotUpdate> waiting;  // the update still on its way, when there is one
    // Of the minutes, what the journal holds running, kept or booked, and
    // the back office not yet: whole 5-second periods.
    int notYetBookedPeriods = 0;
    // Sent, and the total read does not hold it yet (nor is it added to the
    // minutes): on its way, or its answer not known yet.
    int onItsWayPeriods = 0;
};

struct Totals {
    int shots = 0;
    int complete = 0;
    int withCaptures = 0;
    float minutes = 0;         // of the shots whose total reads
    int unreadable = 0;        // shots whose total is no plain number, not in minutes
    std::size_t captures = 0;  // in the shots' folders
};

struct WrapReport {
    std::vector<WrapRow> rows;  // the shots in record order, then the folders without a shot
    Totals totals;
};

// folders: what the capture parent holds; nothing when it could not be read,
// and then no capture is counted and no folder is flagged. waiting: the
// outbox's updates not yet confirmed. journal: the shoot's entries; what of
// them has not reached the back office is added to each shot's minutes, and
// time kept for a folder that is no shot gets that folder's row. A sent
// entry counts as in the back office when the shot's total is the total it
// wrote, otherwise as on its way; it is never added to the minutes.
WrapReport buildReport(const std::vector<ShotRecord>& shots, const std::optional<std::vector<CaptureFolder>>& folders,
                       const QList<ShotUpdate>& waiting, const std::vector<ledger::JournalEntry>& journal = {});

// How minutes are written: as a person reads them ("7:30") in the window, as
// the back office holds them ("7.5") in what is exported.
enum class MinutesAs { read, exact };
QString minutesText(const QString& minutes, MinutesAs as);

// The short text of a flag on its row, e.g. "update waiting (7:30 min, Complete)".
QString flagText(const WrapRow& row, Flag flag, MinutesAs as = MinutesAs::read);
QStringList flagTexts(const WrapRow& row, MinutesAs as = MinutesAs::read);

}  // namespace wrap
