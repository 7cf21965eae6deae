/*
 * Recovers entries from an old outbox table and from a damaged journal. For a damaged journal the
 * caller first renames the file out of the way, then reads it from both ends; only if that yields
 * nothing does it build a copy with a new first page and read that the same way. The functions
 * share no state: they work on the connection or path they are given, and report failure by an
 * empty result.
 */
#include "ledger/JournalSalvage.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <map>

namespace ledger::disk {

using rows::fromMsecs;
using rows::selectColumns;

std::vector<JournalEntry> legacyRows(Connection& legacy)
{
    std::vector<JournalEntry> rows;
    QSqlQuery columns(QStringLiteral("PRAGMA table_info(shot_updates)"), legacy.db());
    bool owner = false;
    bool any = false;
    while (columns.next()) {
        any = true;
        owner = owner || columns.value(1).toString() == QLatin1String("user_id");
    }
    if (!any)
        return rows;
    // The owner columns may be absent from the table; constants then fill positions 8 and 9, so
    // the reads below need no second case.
    QSqlQuery query(QStringLiteral("SELECT record_id, sequence, shot_name, application_id, minutes, state, "
                                   "last_error, queued_at, ") +
                        (owner ? QStringLiteral("user_id, user_email") : QStringLiteral("'', ''")) +
                        QStringLiteral(" FROM shot_updates ORDER BY queued_at, record_id"),
                    legacy.db());
    if (!legacy.check(query))
        return rows;
    while (query.next()) {
        JournalEntry entry;
        entry.recordId = query.value(0).toString();
        entry.id = query.value(1).toLongLong();
        entry.shotName = query.value(2).toString();
        entry.applicationId = query.value(3).toString();
        entry.legacyTotal = query.value(4).toString();
        // The row already names its record, so it can wait to be sent. A failed one is held as
        // well and keeps its error for the user.
        entry.state = JournalEntry::State::booked;
        if (query.value(5).toString() == QLatin1String("failed")) {
            entry.held = true;
            entry.lastError = query.value(6).toString();
        }
        entry.from = fromMsecs(query.value(7));
        entry.until = entry.from;
        entry.owner = {query.value(8).toString(), query.value(9).toString()};
        entry.folder = entry.shotName;
        rows.push_back(entry);
    }
    return rows;
}

// Walks by id in chunks of 256, and a shorter chunk marks the end. With 600 intact rows the
// forward walk reads 256, 256 and 88; the backward walk then reads one chunk, meets known ids and
// stops.
std::vector<Row> readableRows(Connection& damaged)
{
    std::map<qint64, Row> found;
    constexpr int kChunk = 256;
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        const std::vector<Row> chunk =
            damaged.rows(selectColumns() + QStringLiteral(" WHERE id > ? ORDER BY id LIMIT %1").arg(kChunk), {after});
        // Taken in before ok() is asked, so rows returned by a read that then failed are kept too.
        for (const Row& row : chunk)
            found[row.entry.id] = row;
        if (!damaged.ok() || chunk.size() < static_cast<size_t>(kChunk))
            break;
        after = chunk.back().entry.id;
    }
    // Otherwise the forward walk's error would end the backward walk after its first chunk.
    damaged.clearError();
    qint64 before = std::numeric_limits<qint64>::max();
    for (;;) {
        const std::vector<Row> chunk = damaged.rows(
            selectColumns() + QStringLiteral(" WHERE id < ? ORDER BY id DESC LIMIT %1").arg(kChunk), {before});
        bool met = false;
        // emplace() stands on the left so that it runs for the whole chunk: with met first, the
        // rows after the first known id would be skipped.
        for (const Row& row : chunk)
            met = !found.emplace(row.entry.id, row).second || met;
        if (met || !damaged.ok() || chunk.size() < static_cast<size_t>(kChunk))
            break;
        before = chunk.back().entry.id;
    }
    std::vector<Row> rows;
    for (auto& [id, row] : found)
        rows.push_back(std::move(row));
    return rows;
}

QString withFreshFirstPage(const QString& damagedPath, const QTemporaryDir& scratch)
{
    constexpr qint64 kPage = 4096;
    const QString templatePath = scratch.filePath(QStringLiteral("template.sqlite"));
    {
        Connection fresh(templatePath, Connection::Mode::create);
        if (!fresh.ok())
            return {};
        // With a rollback journal the finished pages are in the main file, the only one read
        // below. The end of this block closes the connection before that.
        fresh.run(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    QFile templateFile(templatePath);
    QFile damaged(damagedPath);
    if (!templateFile.open(QIODevice::ReadOnly) || !damaged.open(QIODevice::ReadOnly))
        return {};
    QByteArray first = templateFile.read(kPage);
    QByteArray rest = damaged.readAll();
    if (first.size() != kPage || rest.size() <= kPage)
        return {};
    rest.remove(0, kPage);
    // The page count the header gives: the whole file's.
    const quint32 pages = static_cast<quint32>(1 + rest.size() / kPage);
    // Most significant byte first, as SQLite stores it. A damaged file of 40960 bytes leaves 36864
    // after its first page, so pages is 1 + 9 = 10 and the bytes are 0, 0, 0, 10.
    for (int i = 0; i < 4; ++i)
        first[28 + i] = static_cast<char>((pages >> (8 * (3 - i))) & 0xff);
    const QString repaired = scratch.filePath(QStringLiteral("repaired.sqlite"));
    QFile out(repaired);
    if (!out.open(QIODevice::WriteOnly) || out.write(first) != kPage || out.write(rest) != rest.size())
        return {};
    return repaired;
}

// A name already taken within the same second gets -2, then -3, up to -99. QFile::rename() does
// not overwrite, so if those are taken too the move fails and the file stays where it is.
QString moveAside(const QString& path)
{
    const QString stamp = path + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss"));
    QString aside = stamp;
    for (int n = 2; QFileInfo::exists(aside) && n < 100; ++n)
        aside = stamp + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(path, aside))
        return {};
    // The log belongs to the old file: a new file must never replay it.
    if (QFileInfo::exists(path + QStringLiteral("-wal")))
        QFile::rename(path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    // Only an index of the log, which SQLite builds again when needed.
    QFile::remove(path + QStringLiteral("-shm"));
    return aside;
}

}  // namespace ledger::disk
