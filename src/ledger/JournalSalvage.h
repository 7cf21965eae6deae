#pragma once

// Rows taken from files that are not the journal as it should be: an earlier
// version's outbox, and a journal that cannot be read as a whole.
#include <QString>
#include <QTemporaryDir>
#include <vector>

#include "ledger/JournalConnection.h"

namespace ledger::disk {

// The waiting rows of an earlier version's outbox (one whole total per
// record), as entries. Each keeps the row's sequence as its id, so taking
// them in again after a kill adds nothing twice.
std::vector<JournalEntry> legacyRows(Connection& legacy);
// Rows of a damaged file, as many as can be read: from the front until the
// first page that cannot be, and from the back down to it.
std::vector<Row> readableRows(Connection& damaged);
// A copy of a file whose first page is gone, with the first page of a new
// journal in its place: the entries' table is the journal's first, so its
// pages are where that page says. Empty when it cannot be made.
QString withFreshFirstPage(const QString& damagedPath, const QTemporaryDir& scratch);
// Renames the file (with its log) aside; where to, empty when it could not be.
QString moveAside(const QString& path);

}  // namespace ledger::disk
