// The timesheet of a shoot from its journal entries: rows, states, totals
// per shot, and the CSV.
#include "wrap/Timesheet.h"

#include <gtest/gtest.h>

using ledger::JournalEntry;
using State = JournalEntry::State;

namespace {

// Local wall-clock times, as people read them, stored in UTC as the journal does.
QDateTime at(const char* local)
{
    // The text names no time zone, so it is read as local time. The sheet shows local time again,
    // which keeps the expected texts the same in any time zone.
    return QDateTime::fromString(QString::fromLatin1(local), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUTC();
}

// Periods and times are passed separately and not checked against each other: a caller that wants
// 30 seconds gives 6 periods and the matching times. An empty record id stands for a folder no
// read has named, and the shot name is then left empty as well.
JournalEntry entry(const QString& folder, const QString& recordId, State state, int periods, const char* from,
                   const char* until, const QString& email = QStringLiteral("a@studio.example"))
{
    JournalEntry e;
    e.folder = folder;
    e.recordId = recordId;
    e.shotName = recordId.isEmpty() ? QString() : folder;
    e.state = state;
    e.periods = periods;
    e.from = at(from);
    e.until = at(until);
    e.owner = {QStringLiteral("user-") + email, email};
    e.station = QStringLiteral("Capture-1");
    return e;
}

// One entry for each case the sheet tells apart. The tests address entries by position, such as
// row 4 for the held one and 6 for the running one, so a new entry belongs at the end, with the
// expected tables extended.
std::vector<JournalEntry> aShootsJournal()
{
    std::vector<JournalEntry> entries;
    entries.push_back(entry("Look 01", "r1", State::confirmed, 6, "2027-01-02 10:00:00", "2027-01-02 10:00:30"));
    entries.push_back(entry("Look 01", "r1", State::booked, 13, "2027-01-02 10:05:00", "2027-01-02 10:06:05",
                            QStringLiteral("b@studio.example")));
    entries.push_back(entry("Lunch", "", State::kept, 24, "2027-01-02 12:00:00", "2027-01-02 12:02:00"));
    entries.back().keptReason = JournalEntry::KeptReason::noShot;
    // 100 periods are 500 seconds, or 8:20. The stretch is large so that a total that wrongly
    // included it would stand out.
    entries.push_back(entry("Look 01", "r1", State::discarded, 100, "2027-01-02 13:00:00", "2027-01-02 13:08:20"));
    // Runs past midnight, so its end has to be shown with a date.
    entries.push_back(entry("Look 02", "r2", State::sent, 7, "2027-01-02 23:59:30", "2027-01-03 00:00:05"));
    // Held with an error: the row reads as waiting, and the error becomes its note.
    entries.back().held = true;
    entries.back().lastError = QStringLiteral("the back office's total is not a number");
    entries.push_back(entry("Look 03", "", State::kept, 2, "2027-01-03 09:00:00", "2027-01-03 09:00:10"));
    entries.back().keptReason = JournalEntry::KeptReason::noReadYet;
    entries.push_back(entry("Look 02", "r2", State::running, 1, "2027-01-03 09:01:00", "2027-01-03 09:01:05"));
    // Time carried over as a finished total: no periods and equal times, only the text 7.5. The
    // row shows it as 7:30 but leaves the minutes blank, and it adds nothing to the totals.
    JournalEntry carried = entry("Look 02", "r2", State::booked, 0, "2027-01-01 18:00:00", "2027-01-01 18:00:00");
    carried.legacyTotal = QStringLiteral("7.5");
    entries.push_back(carried);
    return entries;
}

TEST(Timesheet, OneRowPerEntryWithItsStateAndLength)
{
    const wrap::Timesheet sheet = wrap::buildTimesheet(aShootsJournal());
    ASSERT_EQ(sheet.rows.size(), 8u);
    // The end shows its date only when it differs from the start's. Minutes are periods divided by
    // twelve, written with the digits of a float: 13 periods are 65 seconds, 1:05 or 1.0833334,
    // and 24 are 2.0.
    const struct {
        QString shot, from, until, length, minutes, user, state;
    } expected[] = {
        {"Look 01", "2027-01-02 10:00:00", "10:00:30", "0:30", "0.5", "a@studio.example", "confirmed"},
        {"Look 01", "2027-01-02 10:05:00", "10:06:05", "1:05", "1.0833334", "b@studio.example", "booked"},
        {"Lunch", "2027-01-02 12:00:00", "12:02:00", "2:00", "2.0", "a@studio.example", "kept: no shot"},
        {"Look 01", "2027-01-02 13:00:00", "13:08:20", "8:20", "8.333333", "a@studio.example", "discarded"},
        {"Look 02", "2027-01-02 23:59:30", "2027-01-03 00:00:05", "0:35", "0.5833333", "a@studio.example", "waiting"},
        {"Look 03", "2027-01-03 09:00:00", "09:00:10", "0:10", "0.16666667", "a@studio.example", "kept: not read yet"},
        {"Look 02", "2027-01-03 09:01:00", "09:01:05", "0:05", "0.083333336", "a@studio.example", "running"},
        {"Look 02", "2027-01-01 18:00:00", "18:00:00", "7:30 (carried over)", "", "a@studio.example", "booked"},
    };
    for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const wrap::TimesheetRow& row = sheet.rows[i];
        EXPECT_EQ(row.shot, expected[i].shot);
        EXPECT_EQ(row.from(), expected[i].from);
        EXPECT_EQ(row.until(), expected[i].until);
        EXPECT_EQ(row.length(), expected[i].length);
        EXPECT_EQ(row.minutes(), expected[i].minutes);
        EXPECT_EQ(row.user, expected[i].user);
        EXPECT_EQ(row.state, expected[i].state);
        EXPECT_EQ(row.station, "Capture-1");
    }
    EXPECT_EQ(sheet.rows[4].note, "the back office's total is not a number");
}

// A stay shorter than one period is settled with no call: its row does not
// say the back office confirmed it.
TEST(Timesheet, AStayOfNoWholePeriodIsNothingToSendNotConfirmed)
{
    // Both entries have the state confirmed; only the number of periods, 0 against 1, makes the
    // difference.
    const wrap::Timesheet sheet = wrap::buildTimesheet(
        {entry("Look 02", "r2", State::confirmed, 0, "2027-01-03 09:01:05", "2027-01-03 09:01:05"),
         entry("Look 02", "r2", State::confirmed, 1, "2027-01-03 09:01:05", "2027-01-03 09:01:10")});
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.rows[0].state, "nothing to send");
    EXPECT_EQ(sheet.rows[1].state, "confirmed");
}

TEST(Timesheet, TotalsPerShotLeaveOutDiscardedAndCarriedOverTime)
{
    const wrap::Timesheet sheet = wrap::buildTimesheet(aShootsJournal());
    // Shots come in the order of their first entry. Look 01 has three entries but 6 + 13 = 19
    // periods, because the discarded 100 are left out. Look 02 has 7 + 1 + 0 = 8.
    const struct {
        QString shot;
        int entries, periods, confirmed, waiting;
    } expected[] = {
        {"Look 01", 3, 19, 6, 13},
        {"Lunch", 1, 24, 0, 24},
        {"Look 02", 3, 8, 0, 8},
        {"Look 03", 1, 2, 0, 2},
    };
    ASSERT_EQ(sheet.totals.size(), std::size(expected));
    for (std::size_t i = 0; i < sheet.totals.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sheet.totals[i].shot, expected[i].shot);
        EXPECT_EQ(sheet.totals[i].entries, expected[i].entries);
        EXPECT_EQ(sheet.totals[i].periods, expected[i].periods);
        EXPECT_EQ(sheet.totals[i].confirmedPeriods, expected[i].confirmed);
        // Waiting takes in booked, sent, kept and running time alike: whatever is neither
        // confirmed nor discarded.
        EXPECT_EQ(sheet.totals[i].waitingPeriods, expected[i].waiting);
    }
    // 19 + 24 + 8 + 2 periods. The entries below still count the discarded and the carried-over
    // one, so they match the number of rows.
    EXPECT_EQ(sheet.all.periods, 53);
    EXPECT_EQ(sheet.all.entries, 8);
    // 19 periods are 95 seconds, 1:35 or 1.5833334 minutes, split into 6 confirmed (0:30) and 13
    // waiting (1:05).
    EXPECT_EQ(wrap::totalsCells(sheet.totals[0]), (QStringList{"Look 01", "3", "1:35", "1.5833334", "0:30", "1:05"}));

    // A folder and a record of the same name are two shots until a read names the folder.
    std::vector<JournalEntry> named{
        entry("Look 05", "", State::kept, 1, "2027-01-02 10:00:00", "2027-01-02 10:00:05"),
        entry("Look 05", "r5", State::booked, 1, "2027-01-02 10:01:00", "2027-01-02 10:01:05")};
    // Totals are kept by record, not by name, so equal names do not merge a kept folder with a
    // record.
    EXPECT_EQ(wrap::buildTimesheet(named).totals.size(), 2u);
    EXPECT_TRUE(wrap::buildTimesheet({}).rows.empty());
}

TEST(Timesheet, ARecordGoesByItsCurrentName)
{
    // r1 was renamed after its first stretch was booked; r2 was never renamed;
    // a folder no read has named goes by the folder.
    std::vector<JournalEntry> entries{
        entry("Look 01", "r1", State::confirmed, 6, "2027-01-02 10:00:00", "2027-01-02 10:00:30"),
        entry("Look 02", "r2", State::booked, 2, "2027-01-02 10:01:00", "2027-01-02 10:01:10"),
        entry("Look 01", "r1", State::booked, 3, "2027-01-02 10:02:00", "2027-01-02 10:02:15"),
        entry("Look 09", "", State::kept, 1, "2027-01-02 10:03:00", "2027-01-02 10:03:05"),
    };
    // Only the third entry carries the new name. The first keeps the old one, and its row has to
    // follow all the same.
    entries[2].shotName = QStringLiteral("Look 01 coat");
    // A name from the given read wins, then the newest entry's name for that record, then the
    // folder. In the last case r1 is not in the read and falls back to its newest entry.
    const struct {
        const char* trace;
        wrap::ShotNames names;
        QStringList rows, totals;
    } cases[] = {
        {"no read at hand: the newest entry's name",
         {},
         {"Look 01 coat", "Look 02", "Look 01 coat", "Look 09"},
         {"Look 01 coat", "Look 02", "Look 09"}},
        {"the latest read's names",
         {{"r1", "Coat, front"}, {"r2", "Look 02"}},
         {"Coat, front", "Look 02", "Coat, front", "Look 09"},
         {"Coat, front", "Look 02", "Look 09"}},
        {"a read that does not hold the record",
         {{"r2", "Scarf"}},
         {"Look 01 coat", "Scarf", "Look 01 coat", "Look 09"},
         {"Look 01 coat", "Scarf", "Look 09"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        const wrap::Timesheet sheet = wrap::buildTimesheet(entries, c.names);
        QStringList rows, totals;
        for (const wrap::TimesheetRow& row : sheet.rows)
            rows << row.shot;
        for (const wrap::TimesheetTotal& total : sheet.totals)
            totals << total.shot;
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(totals, c.totals);
        ASSERT_EQ(sheet.totals.size(), 3u);
        // The 6 periods booked under the old name and the 3 under the new one.
        EXPECT_EQ(sheet.totals[0].periods, 9) << "one record, one total, whatever its entries were named";
    }
}

// The window builds each sheet on the one it shows, taking over the rows of
// entries that did not change: what it shows is what a fresh build shows.
TEST(Timesheet, ASheetBuiltOnThePreviousOneIsTheSheetBuiltAfresh)
{
    std::vector<JournalEntry> before = aShootsJournal();
    // Ids are what ties an entry to its row in the previous sheet. Steps of ten leave room for the
    // entry inserted below.
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i].id = static_cast<qint64>(i + 1) * 10;
    // Built without names, while the later builds rename r2. Rows of r2 whose entry did not change
    // must still take the new name, so an unchanged entry alone is no reason to keep a row.
    const wrap::Timesheet shown = wrap::buildTimesheet(before);

    std::vector<JournalEntry> after = before;
    // The changes by position come before the erase and the insert, which shift the positions.
    after[6].periods = 4;  // the running entry at a tick
    after[6].until = after[6].until.addSecs(15);
    after[1].state = State::confirmed;  // a delivery's answer
    after[4].held = false;
    // The error goes with the hold, so a row taken over from the previous sheet would show an
    // outdated note.
    after[4].lastError.clear();
    after[5].recordId = QStringLiteral("r3");  // a read named the folder
    after[5].shotName = QStringLiteral("Look 03");
    after[5].state = State::booked;
    // Taking out position 3 moves the later entries down by one and the insert at 1 moves them up
    // again, so the running entry is still at 6 when it is checked.
    after.erase(after.begin() + 3);  // gone from the journal
    JournalEntry inserted = after[0];
    // Lies between 10 and 20, the ids of its neighbours, so the entries stay in id order.
    inserted.id = 15;
    inserted.periods = 2;
    after.insert(after.begin() + 1, inserted);

    const wrap::Timesheet fresh = wrap::buildTimesheet(after, {{"r2", "Look 02 renamed"}});
    // The previous sheet is passed by pointer and is only a source of rows; the entries and names
    // are the same as for the fresh build.
    const wrap::Timesheet onPrevious = wrap::buildTimesheet(after, {{"r2", "Look 02 renamed"}}, &shown);
    ASSERT_EQ(onPrevious.rows.size(), fresh.rows.size());
    for (std::size_t i = 0; i < fresh.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(onPrevious.rows[i].entryId, fresh.rows[i].entryId);
        EXPECT_EQ(wrap::timesheetCells(onPrevious.rows[i]), wrap::timesheetCells(fresh.rows[i]));
    }
    // Checked against fixed texts as well, since two sheets could agree and both be wrong. Four
    // periods are 20 seconds: 09:01:20, 0:20, 0.33333334.
    EXPECT_EQ(wrap::timesheetCells(onPrevious.rows[6]).mid(2, 4),
              (QStringList{"2027-01-03 09:01:00", "09:01:20", "0:20", "0.33333334"}));
    // The CSV also covers the totals, which the loop over the rows does not look at.
    EXPECT_EQ(wrap::timesheetCsv(onPrevious, "Spring", QDate(2027, 1, 3)),
              wrap::timesheetCsv(fresh, "Spring", QDate(2027, 1, 3)));
}

TEST(Timesheet, LengthsAreMinutesAndSecondsOfWholePeriods)
{
    // A period is five seconds, so 11 give 0:55 and 12 roll over to 1:00. There are no hours: 1500
    // periods are 7500 seconds, 125:00.
    const std::pair<int, const char*> cases[] = {
        {0, "0:00"}, {1, "0:05"}, {11, "0:55"}, {12, "1:00"}, {1500, "125:00"}};
    for (const auto& [periods, text] : cases)
        EXPECT_EQ(wrap::lengthText(periods), text) << periods;
}

TEST(Timesheet, TheCsvNamesTheShootAndDateAndMakesFormulaCellsText)
{
    // Folder, user and station start with three of the signs a spreadsheet takes for a formula;
    // the station also holds a comma and so needs quotes.
    std::vector<JournalEntry> entries{entry("=HYPERLINK(\"x\")", "r1", State::confirmed, 6, "2027-01-02 10:00:00",
                                            "2027-01-02 10:00:30", QStringLiteral("@lead"))};
    entries[0].station = QStringLiteral("-Studio, east");
    const QByteArray csv =
        wrap::timesheetCsv(wrap::buildTimesheet(entries), QStringLiteral("Spring, 2027"), QDate(2027, 1, 2));
    // Splitting at the line feed leaves the carriage return on the lines, so the expected texts
    // end with it.
    const QList<QByteArray> lines = csv.split('\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], "Timesheet,\"Spring, 2027\",2027-01-02\r");
    EXPECT_EQ(lines[1], "\r");
    EXPECT_EQ(lines[2], "Shot,Folder,From,Until,Length,Minutes,Station,User,State,Note\r");
    // The apostrophe goes inside the quotes, and quotes within the cell are doubled. A cell
    // without comma or quote, like the user, gets the apostrophe but no quotes. The comma before
    // the line end belongs to the empty note.
    EXPECT_EQ(lines[3],
              "\"'=HYPERLINK(\"\"x\"\")\",\"'=HYPERLINK(\"\"x\"\")\",2027-01-02 10:00:00,10:00:30,0:30,0.5,"
              "\"'-Studio, east\",'@lead,confirmed,\r");
    EXPECT_EQ(lines[5], "Shot,Entries,Total,Minutes,Confirmed from this computer,Not yet in the back office\r");
    // The shot's name is made text in the totals too, not only in the rows.
    EXPECT_EQ(lines[6], "\"'=HYPERLINK(\"\"x\"\")\",1,0:30,0.5,0:30,0:00\r");
    EXPECT_EQ(lines[7], "All shots,1,0:30,0.5,0:30,0:00\r");
    // A slash would split the file name into a folder and a file, so it becomes a hyphen.
    EXPECT_EQ(wrap::timesheetFileName(QStringLiteral("A/B"), QDate(2027, 1, 2)), "A-B timesheet 2027-01-02.csv");
}

}  // namespace
