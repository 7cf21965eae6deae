/*
 * Loads, stores and deletes shot updates in an SQLite file. Each OutboxStore coroutine hands one
 * plain function (readAll, writeRow or deleteRow) to a one-thread pool with copies of its
 * arguments, then awaits the result. That function opens a Database of its own, which keeps the
 * first error it meets, and failures travel back as text, never as exceptions thrown here. The
 * path, the pool and the count of pending work are the only state kept between calls.
 */
#include "outbox/OutboxStore.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVariant>
#include <QtConcurrent>
#include <atomic>

namespace {
// SQLite's result codes as text, because QSqlError::nativeErrorCode() gives a string.
const QString kSqliteNotADatabase = QStringLiteral("26");
const QString kSqliteCorrupt = QStringLiteral("11");

// Runs at every opening. The primary key on record_id is what lets INSERT OR REPLACE keep one row
// per record. A table that already exists is left as it is, so columns added later need migrate().
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS shot_updates (
    record_id      TEXT PRIMARY KEY NOT NULL,
    sequence       INTEGER NOT NULL,
    shot_name      TEXT NOT NULL,
    application_id TEXT NOT NULL,
    time_field     TEXT NOT NULL,
    minutes        TEXT NOT NULL,
    complete       INTEGER NOT NULL,
    state          TEXT NOT NULL,
    attempts       INTEGER NOT NULL,
    last_error     TEXT NOT NULL,
    next_try       INTEGER,
    queued_at      INTEGER,
    user_id        TEXT NOT NULL DEFAULT '',
    user_email     TEXT NOT NULL DEFAULT ''
))";

// The columns of the owner, missing from files of an earlier version; their
// rows read with an empty owner.
const char* const kOwnerColumns[] = {
    "ALTER TABLE shot_updates ADD COLUMN user_id TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE shot_updates ADD COLUMN user_email TEXT NOT NULL DEFAULT ''",
};

// These words are stored in the file and stateOf() must read the same ones back; changing one
// would make existing rows read as waiting.
QString stateText(ShotUpdate::State state)
{
    switch (state) {
    case ShotUpdate::State::waiting: break;
    case ShotUpdate::State::failed: return QStringLiteral("failed");
    case ShotUpdate::State::waitingForLogin: return QStringLiteral("login");
    }
    return QStringLiteral("waiting");
}

ShotUpdate::State stateOf(const QString& text)
{
    if (text == QLatin1String("failed"))
        return ShotUpdate::State::failed;
    if (text == QLatin1String("login"))
        return ShotUpdate::State::waitingForLogin;
    // Any text not known here also reads as waiting.
    return ShotUpdate::State::waiting;
}

// Qt binds a null text as NULL; every text column holds text.
QString notNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// An invalid time becomes NULL, which only next_try and queued_at accept, and fromMsecs() turns it
// back into an invalid time. One second after the epoch is stored as 1000.
QVariant msecs(const QDateTime& time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant();
}

QDateTime fromMsecs(const QVariant& value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong()).toUTC();
}

// One connection for one piece of work, on the worker thread.
class Database {
public:
    // A failure here does not throw: it is kept in error_, so callers check ok() before they use
    // the connection.
    explicit Database(const QString& path)
    {
        // Qt keeps connections in one table for the whole process, and adding a name twice
        // replaces the first; the counter gives each Database its own name, also across threads.
        static std::atomic<int> counter{0};
        name_ = QStringLiteral("tamsel-outbox-%1").arg(counter++);
        // SQLite creates a missing file but not its folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        // Waits up to 5000 ms for a lock held by another connection before the statement fails.
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db_.open()) {
            fail(db_.lastError());
            return;
        }
        // EXTRA: the commit is synced, and so is the folder after the
        // journal's removal, which is the moment of the commit.
        if (run(QStringLiteral("PRAGMA synchronous=EXTRA")))
            run(QString::fromLatin1(kSchema));
    }
    ~Database()
    {
        // The order matters: Qt wants no handle left when a connection is removed, so db_ is
        // emptied first. Queries must be gone too, which holds while they are declared after their
        // Database.
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A statement without values; a query made with its text runs at once.
    bool run(const QString& sql)
    {
        const QSqlQuery query(sql, db_);
        return check(query);
    }
    // A statement with values bound in order, as a batch of one row.
    bool run(const QString& sql, const QVariantList& values)
    {
        QSqlQuery query(db_);
        if (!query.prepare(sql))
            return check(query);
        // execBatch() takes one list per placeholder, with one entry per row. The DELETE's two
        // values become two lists of one entry each, and so one execution.
        for (const QVariant& value : values)
            query.addBindValue(QVariantList{value});
        query.execBatch();
        return check(query);
    }
    bool check(const QSqlQuery& query)
    {
        if (query.lastError().type() == QSqlError::NoError)
            return true;
        fail(query.lastError());
        return false;
    }

    // A statement whose failure is told, not kept as the connection's error.
    QString tryRun(const QString& sql)
    {
        const QSqlQuery query(sql, db_);
        return query.lastError().type() == QSqlError::NoError ? QString() : query.lastError().text();
    }
    bool hasOwnerColumns()
    {
        // table_info gives one row per column, with the column's name at index 1.
        QSqlQuery query(QStringLiteral("PRAGMA table_info(shot_updates)"), db_);
        int found = 0;
        while (query.next())
            if (query.value(1).toString().startsWith(QLatin1String("user_")))
                ++found;
        return found == 2;
    }
    // Brings a file of an earlier version up to date; the reason on failure.
    QString migrate()
    {
        if (hasOwnerColumns())
            return {};
        for (const char* statement : kOwnerColumns) {
            const QString failure = tryRun(QString::fromLatin1(statement));
            // A file may have just one of the two columns. With user_id present and user_email
            // missing, the first ALTER fails as a duplicate, which is passed over, and the second
            // adds what is missing.
            if (!failure.isEmpty() && !failure.contains(QLatin1String("duplicate column")))
                return failure;
        }
        return {};
    }

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    // Only these two codes make readAll() move the file aside; a locked file or a refused
    // permission leaves it in place.
    bool unreadable() const { return nativeCode_ == kSqliteNotADatabase || nativeCode_ == kSqliteCorrupt; }
    QSqlDatabase& db() { return db_; }

    void fail(const QSqlError& error)
    {
        // The first failure is kept with its code, since later ones may only follow from it.
        if (error_.isEmpty()) {
            error_ = error.text();
            nativeCode_ = error.nativeErrorCode();
        }
    }

private:
    QString name_;
    QSqlDatabase db_;
    QString error_;
    QString nativeCode_;
};

// Reads by position: the indexes must match the column order of the SELECT in readAll().
ShotUpdate readRow(const QSqlQuery& query)
{
    ShotUpdate update;
    update.recordId = query.value(0).toString();
    update.sequence = query.value(1).toLongLong();
    update.shotName = query.value(2).toString();
    update.applicationId = query.value(3).toString();
    update.timeField = query.value(4).toString();
    update.minutes = query.value(5).toString();
    update.complete = query.value(6).toBool();
    update.state = stateOf(query.value(7).toString());
    update.attempts = query.value(8).toInt();
    update.lastError = query.value(9).toString();
    update.nextTry = fromMsecs(query.value(10));
    update.queuedAt = fromMsecs(query.value(11));
    update.bookedBy.id = query.value(12).toString();
    update.bookedBy.email = query.value(13).toString();
    return update;
}

OutboxStore::Loaded readAll(const QString& path)
{
    OutboxStore::Loaded loaded;
    {
        // The inner block closes this connection before the file is renamed below.
        Database database(path);
        if (database.ok()) {
            // A file that cannot be brought up to date is still read.
            loaded.writeError = database.migrate();
            // Empty literals stand in for missing owner columns, so indexes 12 and 13 exist either
            // way.
            const QString owner =
                database.hasOwnerColumns() ? QStringLiteral("user_id, user_email") : QStringLiteral("'', ''");
            QSqlQuery query(QStringLiteral("SELECT record_id, sequence, shot_name, application_id, time_field, "
                                           "minutes, complete, state, attempts, last_error, next_try, queued_at, ") +
                                owner + QStringLiteral(" FROM shot_updates ORDER BY queued_at, record_id"),
                            database.db());
            if (database.check(query)) {
                while (query.next())
                    loaded.updates.push_back(readRow(query));
                // Rewriting the rows as they are tells whether the file
                // takes writes (a read-only file, a full disk) before any
                // of them is sent.
                if (loaded.writeError.isEmpty() && !loaded.updates.empty())
                    loaded.writeError = database.tryRun(QStringLiteral("UPDATE shot_updates SET attempts = attempts"));
                loaded.writable = loaded.writeError.isEmpty();
                return loaded;
            }
        }
        loaded.error = database.error();
        if (!database.unreadable())
            return loaded;
    }
    // Kept for whoever wants to look into it; a new database takes its place.
    const QString aside = path + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss"));
    // QFile::rename() does not overwrite, so it also fails when the name is taken, and the file
    // then stays where it was.
    if (!QFile::rename(path, aside))
        return loaded;
    loaded.error += QStringLiteral("; moved aside to ") + aside;
    // Opening creates the new file and its table. The error stays set even when this succeeds, so
    // the caller learns that the old rows were not read.
    Database fresh(path);
    if (!fresh.ok())
        loaded.error += QStringLiteral("; ") + fresh.error();
    return loaded;
}

QString writeRow(const QString& path, const ShotUpdate& update)
{
    Database database(path);
    if (!database.ok())
        return database.error();
    // The INSERT names the owner columns, so they must exist first.
    if (const QString failure = database.migrate(); !failure.isEmpty())
        return failure;
    // The values must follow the order of the named columns. The row of the same record is
    // replaced whatever its sequence.
    database.run(QStringLiteral("INSERT OR REPLACE INTO shot_updates (record_id, sequence, shot_name, "
                                "application_id, time_field, minutes, complete, state, attempts, last_error, "
                                "next_try, queued_at, user_id, user_email) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {notNull(update.recordId), update.sequence, notNull(update.shotName), notNull(update.applicationId),
                  notNull(update.timeField), notNull(update.minutes), update.complete ? 1 : 0, stateText(update.state),
                  update.attempts, notNull(update.lastError), msecs(update.nextTry), msecs(update.queuedAt),
                  notNull(update.bookedBy.id), notNull(update.bookedBy.email)});
    return database.error();
}

QString deleteRow(const QString& path, const QString& recordId, qint64 sequence)
{
    Database database(path);
    // With sequence 7 stored, a removal for 5 leaves the row, while one for 7 or 9 deletes it.
    // Matching no row is not an error.
    if (database.ok())
        database.run(QStringLiteral("DELETE FROM shot_updates WHERE record_id = ? AND sequence <= ?"),
                     {recordId, sequence});
    return database.error();
}

// Counts the work from the moment it is asked for to its end.
struct Pending {
    std::shared_ptr<int> count;
    // Lives in the coroutine's frame, so the count drops when the coroutine ends, on success or
    // failure alike.
    explicit Pending(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
    ~Pending() { --*count; }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
};
}  // namespace

OutboxStore::OutboxStore(QString path) : path_(std::move(path)), worker_(std::make_unique<QThreadPool>())
{
    // With more threads, a remove could overtake the put asked for before it and leave the row
    // behind.
    worker_->setMaxThreadCount(1);
}

// The pool's destructor lets the work already asked for end first.
OutboxStore::~OutboxStore() = default;

QString OutboxStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tamsel/outbox.sqlite");
}

QCoro::Task<OutboxStore::Loaded> OutboxStore::load()
{
    // Must come before the await, so that busy() is true for the whole wait.
    const Pending pending(pending_);
    // The worker gets a copy of the path, and no member is read after the await, so the work does
    // not depend on this object still existing.
    QFuture<Loaded> done = QtConcurrent::run(worker_.get(), readAll, path_);
    Loaded loaded = co_await done;
    co_return loaded;
}

bool OutboxStore::finishWrites(int limitMs)
{
    // Waits for the worker only. The awaiting coroutines need the event loop to resume, so busy()
    // may still be true after this returns true.
    return worker_->waitForDone(limitMs);
}

// The update is taken by value because the coroutine outlives the call's arguments.
QCoro::Task<QString> OutboxStore::put(ShotUpdate update)
{
    const Pending pending(pending_);
    QFuture<QString> done = QtConcurrent::run(worker_.get(), writeRow, path_, update);
    QString failure = co_await done;
    co_return failure;
}

QCoro::Task<QString> OutboxStore::remove(QString recordId, qint64 sequence)
{
    const Pending pending(pending_);
    QFuture<QString> done = QtConcurrent::run(worker_.get(), deleteRow, path_, recordId, sequence);
    QString failure = co_await done;
    co_return failure;
}
