#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "wrap/WrapReport.h"

// The report as a table of texts, and that table as CSV and as tab-separated
// text. The window shows the same cells.
namespace wrap {

enum Column { shotColumn, statusColumn, minutesColumn, descriptionColumn, capturesColumn, flagsColumn, columnCount };

QStringList headerCells();

// One CSV field: a formula start made text (see csv()), quoted when needed.
QString csvField(const QString& text);
// The cells as one CSV line, CR LF included.
QString csvLine(const QStringList& cells);
// The window's cells show minutes as a person reads them; the exports keep
// the back office's exact text.
QStringList rowCells(const WrapRow& row, MinutesAs as = MinutesAs::read);

// The window's table: each row's cells, and whether it is a shot.
struct TableRow {
    QStringList cells;
    bool isShot = true;
};
std::vector<TableRow> tableRows(const WrapReport& report);

// RFC 4180: a header row first, every line ended by CR LF, a field quoted
// when it holds a comma, a double quote, CR or LF, with its quotes doubled;
// UTF-8 without a byte order mark. In both exports a cell that a spreadsheet
// would take for a formula (starting with =, +, -, @, a tab or CR) starts
// with an apostrophe instead.
// The report's first line names the shoot and the date ("Wrap report,<shoot>,
// <yyyy-MM-dd>", as the timesheet's does), a blank line, and after the rows
// comes a totals row.
QByteArray csv(const WrapReport& report, const QString& shootName, const QDate& date);
// The totals row: "All shots", how many are Complete, the minutes, the
// captures and how many shots have any (empty when they were not counted).
QStringList totalsCells(const WrapReport& report);
// For pasting into a spreadsheet: cells separated by tabs, rows by line
// feeds; tabs and line breaks inside a cell become spaces.
QString tsv(const WrapReport& report);

}  // namespace wrap
