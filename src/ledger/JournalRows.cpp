/*
 * Turns entries into rows of the journal's SQLite table and back. One list of column names,
 * kColumns, feeds both the SELECT and the upsert; readRow() and rowValues() follow its order by
 * position, with the revision last, so they must change together. States and reasons are stored as
 * words, and an unknown word reads back as a fixed default. Versions of a row are ordered by
 * revision alone: the upsert leaves a stored row in place unless the new one is higher.
 */
#include "ledger/JournalRows.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

namespace ledger::rows {

// Text rather than numbers because QSqlError::nativeErrorCode() returns a driver's code as a
// QString.
const QString kNotADatabase = QStringLiteral("26");
const QString kCorrupt = QStringLiteral("11");

// An existing table is left as it is, so a column added here does not reach journals already on
// disk. Only from_ms and until_ms may be NULL, which stands for an invalid time.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS entries (
    id             INTEGER PRIMARY KEY NOT NULL,
    user_id        TEXT NOT NULL,
    user_email     TEXT NOT NULL,
    application_id TEXT NOT NULL,
    shoot_id       TEXT NOT NULL,
    shoot_name     TEXT NOT NULL,
    folder         TEXT NOT NULL,
    record_id      TEXT NOT NULL,
    shot_name      TEXT NOT NULL,
    station        TEXT NOT NULL,
    from_ms        INTEGER,
    until_ms       INTEGER,
    periods        INTEGER NOT NULL,
    state          TEXT NOT NULL,
    kept_reason    TEXT NOT NULL,
    held           INTEGER NOT NULL,
    last_error     TEXT NOT NULL,
    delivery       INTEGER NOT NULL,
    read_total     TEXT NOT NULL,
    written_total  TEXT NOT NULL,
    legacy_total   TEXT NOT NULL,
    revision       INTEGER NOT NULL DEFAULT 0
))";

namespace {
// Every column but the revision, in the order readRow() and rowValues() use.
const QStringList kColumns{QStringLiteral("id"),          QStringLiteral("user_id"),
                           QStringLiteral("user_email"),  QStringLiteral("application_id"),
                           QStringLiteral("shoot_id"),    QStringLiteral("shoot_name"),
                           QStringLiteral("folder"),      QStringLiteral("record_id"),
                           QStringLiteral("shot_name"),   QStringLiteral("station"),
                           QStringLiteral("from_ms"),     QStringLiteral("until_ms"),
                           QStringLiteral("periods"),     QStringLiteral("state"),
                           QStringLiteral("kept_reason"), QStringLiteral("held"),
                           QStringLiteral("last_error"),  QStringLiteral("delivery"),
                           QStringLiteral("read_total"),  QStringLiteral("written_total"),
                           QStringLiteral("legacy_total")};

}  // namespace

// kColumns fills positions 0 to 20 and the revision lands at 21, where readRow() looks for it.
// Callers append their WHERE or ORDER BY with a leading space.
QString selectColumns()
{
    return QStringLiteral("SELECT ") + kColumns.join(QStringLiteral(", ")) + QStringLiteral(", revision FROM entries");
}

namespace {
// These words are the format on disk: journals already written hold them, and the filter in
// JournalStore's load() spells out 'confirmed' and 'discarded'.
QString stateText(JournalEntry::State state)
{
    switch (state) {
    case JournalEntry::State::running: return QStringLiteral("running");
    case JournalEntry::State::kept: return QStringLiteral("kept");
    case JournalEntry::State::booked: return QStringLiteral("booked");
    case JournalEntry::State::sent: return QStringLiteral("sent");
    case JournalEntry::State::confirmed: return QStringLiteral("confirmed");
    case JournalEntry::State::discarded: return QStringLiteral("discarded");
    }
    return QStringLiteral("booked");
}

// Compares the text with stateText() of the listed states, so a word is spelled in one place. A
// state missing from this list would be written properly but read back as kept.
JournalEntry::State stateOf(const QString& text)
{
    for (const auto state : {JournalEntry::State::running, JournalEntry::State::kept, JournalEntry::State::booked,
                             JournalEntry::State::sent, JournalEntry::State::confirmed, JournalEntry::State::discarded})
        if (text == stateText(state))
            return state;
    // Unknown text from a later version: kept from sending until a user looks.
    return JournalEntry::State::kept;
}

// reasonOf() has to recognise the words written here; one it does not know reads back as none,
// without an error.
QString reasonText(JournalEntry::KeptReason reason)
{
    switch (reason) {
    case JournalEntry::KeptReason::none: break;
    case JournalEntry::KeptReason::noReadYet: return QStringLiteral("no read yet");
    case JournalEntry::KeptReason::noShot: return QStringLiteral("no shot");
    case JournalEntry::KeptReason::sameName: return QStringLiteral("same name");
    }
    return QStringLiteral("");
}

JournalEntry::KeptReason reasonOf(const QString& text)
{
    if (text == QLatin1String("no read yet"))
        return JournalEntry::KeptReason::noReadYet;
    if (text == QLatin1String("no shot"))
        return JournalEntry::KeptReason::noShot;
    if (text == QLatin1String("same name"))
        return JournalEntry::KeptReason::sameName;
    return JournalEntry::KeptReason::none;
}

// Qt binds a null text as NULL; every text column holds text.
QString notNull(const QString& text)
{
    // Unset QString fields of an entry are null, and the NOT NULL columns would refuse the whole
    // row.
    return text.isNull() ? QStringLiteral("") : text;
}

QVariant msecs(const QDateTime& time)
{
    // An invalid time becomes a null QVariant, bound as NULL, and fromMsecs() turns that back into
    // an invalid time.
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant();
}
}  // namespace

QDateTime fromMsecs(const QVariant& value)
{
    // Without the null test a missing time would read as 0 milliseconds, the start of 1970.
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), QTimeZone::utc());
}

// The numbers are positions in selectColumns(), so a column inserted mid-list shifts those after
// it. The query must already stand on a row.
Row readRow(const QSqlQuery& query)
{
    Row row;
    JournalEntry& entry = row.entry;
    entry.id = query.value(0).toLongLong();
    entry.owner.id = query.value(1).toString();
    entry.owner.email = query.value(2).toString();
    entry.applicationId = query.value(3).toString();
    entry.shootId = query.value(4).toString();
    entry.shootName = query.value(5).toString();
    entry.folder = query.value(6).toString();
    entry.recordId = query.value(7).toString();
    entry.shotName = query.value(8).toString();
    entry.station = query.value(9).toString();
    entry.from = fromMsecs(query.value(10));
    entry.until = fromMsecs(query.value(11));
    entry.periods = query.value(12).toInt();
    entry.state = stateOf(query.value(13).toString());
    entry.keptReason = reasonOf(query.value(14).toString());
    entry.held = query.value(15).toBool();
    entry.lastError = query.value(16).toString();
    entry.delivery = query.value(17).toLongLong();
    entry.readTotal = query.value(18).toString();
    entry.writtenTotal = query.value(19).toString();
    entry.legacyTotal = query.value(20).toString();
    row.revision = query.value(21).toLongLong();
    return row;
}

// Gives 22 values for the 22 marks of upsertSql(): the 21 columns, then the revision. They are
// matched by position, so SQLite would not notice two text values swapped.
QVariantList rowValues(const JournalEntry& e, qint64 revision)
{
    return {e.id,
            notNull(e.owner.id),
            notNull(e.owner.email),
            notNull(e.applicationId),
            notNull(e.shootId),
            notNull(e.shootName),
            notNull(e.folder),
            notNull(e.recordId),
            notNull(e.shotName),
            notNull(e.station),
            msecs(e.from),
            msecs(e.until),
            e.periods,
            stateText(e.state),
            reasonText(e.keptReason),
            e.held ? 1 : 0,
            notNull(e.lastError),
            e.delivery,
            notNull(e.readTotal),
            notNull(e.writtenTotal),
            notNull(e.legacyTotal),
            revision};
}

QString upsertSql()
{
    QStringList marks;
    QStringList sets;
    for (const QString& column : kColumns) {
        marks.append(QStringLiteral("?"));
        if (column != QLatin1String("id"))
            sets.append(column + QStringLiteral(" = excluded.") + column);
    }
    // Joins 21 marks and adds one for the revision. If the stored row has revision 7, a row with 7
    // or 5 changes nothing and one with 8 replaces the other columns; the id is the conflict key
    // and stays.
    return QStringLiteral("INSERT INTO entries (") + kColumns.join(QStringLiteral(", ")) +
           QStringLiteral(", revision) VALUES (") + marks.join(QLatin1Char(',')) +
           QStringLiteral(", ?) ON CONFLICT(id) DO UPDATE SET ") + sets.join(QStringLiteral(", ")) +
           QStringLiteral(", revision = excluded.revision WHERE excluded.revision > entries.revision");
}

// Wider than JournalEntry::isWaiting(): a running entry counts too.
bool stillOnTheWay(const JournalEntry& entry)
{
    return entry.state != JournalEntry::State::confirmed && entry.state != JournalEntry::State::discarded;
}

}  // namespace ledger::rows
