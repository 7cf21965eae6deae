#include "ledger/JournalStore.h"

#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimeZone>
#include <QVariant>
#include <QtConcurrent>

namespace ledger {
namespace {
const QString kSqliteNotADatabase = QStringLiteral("26");
const QString kSqliteCorrupt = QStringLiteral("11");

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
    legacy_total   TEXT NOT NULL
))";

const char* const kColumns =
    "id, user_id, user_email, application_id, shoot_id, shoot_name, folder, record_id, shot_name, station, "
    "from_ms, until_ms, periods, state, kept_reason, held, last_error, delivery, read_total, written_total, "
    "legacy_total";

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

JournalEntry::State stateOf(const QString& text)
{
    for (const auto state : {JournalEntry::State::running, JournalEntry::State::kept, JournalEntry::State::booked,
                             JournalEntry::State::sent, JournalEntry::State::confirmed, JournalEntry::State::discarded})
        if (text == stateText(state))
            return state;
    // Unknown text from a later version: kept from sending until a user looks.
    return JournalEntry::State::kept;
}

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
    return text.isNull() ? QStringLiteral("") : text;
}

QVariant msecs(const QDateTime& time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant();
}

QDateTime fromMsecs(const QVariant& value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), QTimeZone::utc());
}

// Time spent on the worker thread, added up for the benchmark.
struct Timed {
    std::atomic<qint64>& total;
    QElapsedTimer timer;
    explicit Timed(std::atomic<qint64>& t) : total(t) { timer.start(); }
    ~Timed() { total += timer.nsecsElapsed(); }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;
};

// One connection for one piece of work, on the worker thread.
class Database {
public:
    Database(const QString& path, bool create)
    {
        static std::atomic<int> counter{0};
        name_ = QStringLiteral("tamsel-journal-%1").arg(counter++);
        if (create)
            QDir().mkpath(QFileInfo(path).absolutePath());
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db_.open()) {
            fail(db_.lastError());
            return;
        }
        // EXTRA: the commit is synced, and so is the folder after the
        // rollback journal's removal, which is the moment of the commit.
        if (run(QStringLiteral("PRAGMA synchronous=EXTRA")) && create)
            run(QString::fromLatin1(kSchema));
    }
    ~Database()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool run(const QString& sql)
    {
        const QSqlQuery query(sql, db_);
        return check(query);
    }
    bool run(const QString& sql, const QVariantList& values)
    {
        QSqlQuery query(db_);
        if (!query.prepare(sql))
            return check(query);
        // A batch of one row: no statement here calls exec(), so that a
        // search for nested event loops finds none.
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

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    bool unreadable() const { return nativeCode_ == kSqliteNotADatabase || nativeCode_ == kSqliteCorrupt; }
    QSqlDatabase& db() { return db_; }

    void fail(const QSqlError& error)
    {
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

JournalEntry readRow(const QSqlQuery& query)
{
    JournalEntry entry;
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
    return entry;
}

QVariantList rowValues(const JournalEntry& e)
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
            notNull(e.legacyTotal)};
}

QString insertSql(const char* verb)
{
    return QString::fromLatin1(verb) + QStringLiteral(" INTO entries (") + QString::fromLatin1(kColumns) +
           QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}

// The waiting rows of an earlier version's outbox (one whole total per
// record), as entries. Each keeps the row's sequence as its id, so taking
// them in again after a kill adds nothing twice.
std::vector<JournalEntry> legacyRows(Database& legacy)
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

// Takes the legacy outbox's rows in (idempotently), then removes them there.
QString carryOver(Database& journal, const QString& legacyPath, int& carried)
{
    if (legacyPath.isEmpty() || !QFileInfo::exists(legacyPath))
        return {};
    Database legacy(legacyPath, false);
    if (!legacy.ok())
        return QStringLiteral("the outbox of an earlier version could not be read: ") + legacy.error();
    const std::vector<JournalEntry> rows = legacyRows(legacy);
    if (!legacy.ok())
        return QStringLiteral("the outbox of an earlier version could not be read: ") + legacy.error();
    for (const JournalEntry& row : rows) {
        if (!journal.run(insertSql("INSERT OR IGNORE"), rowValues(row)))
            return journal.error();
        ++carried;
    }
    // Taken in: removed from the old file, so it is not offered again. When
    // that fails it is read again next time, and the ids keep it single.
    for (const JournalEntry& row : rows)
        legacy.run(QStringLiteral("DELETE FROM shot_updates WHERE record_id = ? AND sequence = ?"),
                   {row.recordId, row.id});
    return {};
}

JournalStore::Loaded readAll(const QString& path, const QString& legacyPath)
{
    JournalStore::Loaded loaded;
    {
        Database database(path, true);
        if (database.ok()) {
            const QString carried = carryOver(database, legacyPath, loaded.carriedOver);
            if (!database.ok()) {
                loaded.error = database.error();
                return loaded;
            }
            QSqlQuery query(
                QStringLiteral("SELECT ") + QString::fromLatin1(kColumns) + QStringLiteral(" FROM entries ORDER BY id"),
                database.db());
            if (database.check(query)) {
                while (query.next())
                    loaded.entries.push_back(readRow(query));
                loaded.error = carried;
                loaded.usable = true;
                return loaded;
            }
        }
        loaded.error = database.error();
        if (!database.unreadable())
            return loaded;
    }
    const QString aside = path + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss"));
    if (!QFile::rename(path, aside))
        return loaded;
    loaded.error += QStringLiteral("; moved aside to ") + aside;
    Database fresh(path, true);
    if (!fresh.ok())
        loaded.error += QStringLiteral("; ") + fresh.error();
    else
        loaded.usable = true;
    return loaded;
}

QString writeRow(const QString& path, const JournalEntry& entry)
{
    Database database(path, true);
    if (database.ok())
        database.run(insertSql("INSERT OR REPLACE"), rowValues(entry));
    return database.error();
}

QString writeSent(const QString& path, const std::vector<qint64>& ids, qint64 delivery, const QString& readTotal,
                  const QString& writtenTotal)
{
    Database database(path, true);
    if (!database.ok())
        return database.error();
    QStringList marks;
    QVariantList values{delivery, notNull(readTotal), notNull(writtenTotal)};
    for (const qint64 id : ids) {
        marks.append(QStringLiteral("?"));
        values.append(id);
    }
    database.run(QStringLiteral("UPDATE entries SET state = 'sent', held = 0, delivery = ?, read_total = ?, "
                                "written_total = ? WHERE id IN (") +
                     marks.join(QLatin1Char(',')) + QStringLiteral(")"),
                 values);
    return database.error();
}

struct Pending {
    std::shared_ptr<int> count;
    explicit Pending(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
    ~Pending() { --*count; }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
};
}  // namespace

JournalStore::JournalStore(QString path, QString legacyOutbox)
    : path_(std::move(path)), legacyOutbox_(std::move(legacyOutbox)), worker_(std::make_unique<QThreadPool>())
{
    worker_->setMaxThreadCount(1);
}

JournalStore::~JournalStore() = default;

QString JournalStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tamsel/journal.sqlite");
}

QString JournalStore::defaultLegacyOutboxPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tamsel/outbox.sqlite");
}

QCoro::Task<JournalStore::Loaded> JournalStore::load()
{
    const Pending pending(pending_);
    auto spent = workerNs_;
    QFuture<Loaded> done = QtConcurrent::run(worker_.get(), [path = path_, legacy = legacyOutbox_, spent] {
        const Timed timed(*spent);
        return readAll(path, legacy);
    });
    Loaded loaded = co_await done;
    co_return loaded;
}

QCoro::Task<QString> JournalStore::put(JournalEntry entry)
{
    const Pending pending(pending_);
    auto spent = workerNs_;
    QFuture<QString> done = QtConcurrent::run(worker_.get(), [path = path_, entry, spent] {
        const Timed timed(*spent);
        return writeRow(path, entry);
    });
    QString failure = co_await done;
    co_return failure;
}

QCoro::Task<QString> JournalStore::markSent(std::vector<qint64> ids, qint64 delivery, QString readTotal,
                                            QString writtenTotal)
{
    const Pending pending(pending_);
    auto spent = workerNs_;
    QFuture<QString> done =
        QtConcurrent::run(worker_.get(), [path = path_, ids, delivery, readTotal, writtenTotal, spent] {
            const Timed timed(*spent);
            return writeSent(path, ids, delivery, readTotal, writtenTotal);
        });
    QString failure = co_await done;
    co_return failure;
}

bool JournalStore::finishWrites(int limitMs)
{
    return worker_->waitForDone(limitMs);
}

}  // namespace ledger
