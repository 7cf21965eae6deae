#pragma once

// How an entry is a row of the journal's table: the schema, the columns, and
// the conversions both ways. Used on the store's worker thread only.
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include "ledger/JournalEntry.h"

namespace ledger::rows {

// SQLite's codes for a file that is not a database, or a damaged one.
extern const QString kNotADatabase;
extern const QString kCorrupt;

// The table, made when missing.
extern const char* const kSchema;
// "SELECT <every column, the revision last> FROM entries".
QString selectColumns();
// Keyed by id: a row replaces the one there only when it is a newer
// version of it, so storing the same rows twice changes nothing.
QString upsertSql();

// A row as read, with the revision that orders its versions across the two places.
struct Row {
    JournalEntry entry;
    qint64 revision = 0;
};
Row readRow(const QSqlQuery& query);
QVariantList rowValues(const JournalEntry& entry, qint64 revision);
QDateTime fromMsecs(const QVariant& value);

// Neither confirmed nor discarded.
bool stillOnTheWay(const JournalEntry& entry);

}  // namespace ledger::rows
