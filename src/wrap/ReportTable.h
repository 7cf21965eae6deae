#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

// RFC 4180: a header row first, every line ended by CR LF, a field quoted
// when it holds a comma, a double quote, CR or LF, with its quotes doubled;
// UTF-8 without a byte order mark. In both exports a cell that a spreadsheet
// would take for a formula (starting with =, +, -, @, a tab or CR) starts
// with an apostrophe instead.
QByteArray csv(const WrapReport& report);
// For pasting into a spreadsheet: cells separated by tabs, rows by line
// feeds; tabs and line breaks inside a cell become spaces.
QString tsv(const WrapReport& report);

}  // namespace wrap
