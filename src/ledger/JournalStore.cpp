#include "ledger/JournalStore.h"

#include <sys/stat.h>

#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>
#include <QtConcurrent>
#include <algorithm>
#include <limits>
#include <map>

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
    legacy_total   TEXT NOT NULL,
    revision       INTEGER NOT NULL DEFAULT 0
))";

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

QString selectColumns()
{
    return QStringLiteral("SELECT ") + kColumns.join(QStringLiteral(", ")) + QStringLiteral(", revision FROM entries");
}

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
    }
    return QStringLiteral("");
}

JournalEntry::KeptReason reasonOf(const QString& text)
{
    if (text == QLatin1String("no read yet"))
        return JournalEntry::KeptReason::noReadYet;
    if (text == QLatin1String("no shot"))
        return JournalEntry::KeptReason::noShot;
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
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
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

// A row as read, with the revision that orders its versions across the two places.
struct Row {
    JournalEntry entry;
    qint64 revision = 0;
};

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

// Keyed by id: a row replaces the one there only when it is a newer version
// of it, so merging the same rows twice changes nothing.
QString upsertSql()
{
    QStringList marks;
    QStringList sets;
    for (const QString& column : kColumns) {
        marks.append(QStringLiteral("?"));
        if (column != QLatin1String("id"))
            sets.append(column + QStringLiteral(" = excluded.") + column);
    }
    return QStringLiteral("INSERT INTO entries (") + kColumns.join(QStringLiteral(", ")) +
           QStringLiteral(", revision) VALUES (") + marks.join(QLatin1Char(',')) +
           QStringLiteral(", ?) ON CONFLICT(id) DO UPDATE SET ") + sets.join(QStringLiteral(", ")) +
           QStringLiteral(", revision = excluded.revision WHERE excluded.revision > entries.revision");
}

// Whether the path names a regular file, and which one.
struct FileId {
    bool exists = false;
    bool regular = false;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileId& o) const
    {
        return exists == o.exists && regular == o.regular && device == o.device && inode == o.inode;
    }
};

FileId fileId(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, S_ISREG(info.st_mode), static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

// One connection, opened once and kept, on the worker thread.
class Connection {
public:
    enum class Mode {
        create,    // the journal: made when missing, in WAL mode
        existing,  // another version's file, changed in its own mode
        readOnly,  // a damaged file, read only
        snapshot,  // a file whose folder refuses even the log's index: read as it is
    };

    Connection(const QString& path, Mode mode)
    {
        static std::atomic<int> counter{0};
        name_ = QStringLiteral("tamsel-journal-%1").arg(counter++);
        if (mode == Mode::create && !QDir().mkpath(QFileInfo(path).absolutePath())) {
            error_ =
                QStringLiteral("the folder ") + QFileInfo(path).absolutePath() + QStringLiteral(" could not be made");
            return;
        }
        if (mode != Mode::existing && QFileInfo(path).isDir()) {
            error_ = path + QStringLiteral(" is a folder, not a file");
            return;
        }
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        if (mode == Mode::snapshot) {
            db_.setDatabaseName(QUrl::fromLocalFile(path).toString() + QStringLiteral("?immutable=1"));
            db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        } else if (mode == Mode::readOnly) {
            db_.setDatabaseName(path);
            db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        } else {
            db_.setDatabaseName(path);
            db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
        if (!db_.open()) {
            fail(db_.lastError());
            return;
        }
        if (mode == Mode::snapshot || mode == Mode::readOnly)
            return;
        if (mode == Mode::existing) {
            run(QStringLiteral("PRAGMA synchronous=FULL"));
            return;
        }
        // WAL: a commit appends its pages to the log and syncs it once.
        // FULL syncs the log at every commit, so a commit reported done
        // survives a power cut (NORMAL would sync only at checkpoints).
        run(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (ok())
            run(QStringLiteral("PRAGMA synchronous=FULL"));
        if (ok())
            schema();
    }
    ~Connection()
    {
        if (db_.isValid()) {
            db_.close();
            db_ = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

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
        return bindAndRun(query, values);
    }
    // A batch of one row: no statement here calls exec(), so that a search
    // for nested event loops finds none.
    bool bindAndRun(QSqlQuery& query, const QVariantList& values)
    {
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, QVariantList{values[i]});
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
    // The rows a query gives, until its end or an error.
    std::vector<Row> rows(const QString& sql, const QVariantList& values = {})
    {
        std::vector<Row> found;
        QSqlQuery query(db_);
        query.setForwardOnly(true);
        if (values.isEmpty()) {
            query = QSqlQuery(sql, db_);
            if (!check(query))
                return found;
        } else if (!query.prepare(sql) || !bindAndRun(query, values)) {
            check(query);
            return found;
        }
        while (query.next())
            found.push_back(readRow(query));
        check(query);
        return found;
    }
    qint64 number(const QString& sql)
    {
        QSqlQuery query(sql, db_);
        if (!check(query) || !query.next())
            return 0;
        return query.value(0).toLongLong();
    }

    // Stores the rows in one transaction; false (and nothing stored) on failure.
    bool store(const std::vector<Row>& rows)
    {
        if (!run(QStringLiteral("BEGIN IMMEDIATE")))
            return false;
        bool done = true;
        {
            QSqlQuery query(db_);
            if (!query.prepare(upsertSql()))
                done = check(query);
            for (const Row& row : rows) {
                if (!done)
                    break;
                done = bindAndRun(query, rowValues(row.entry, row.revision));
            }
        }
        if (done && run(QStringLiteral("COMMIT")))
            return true;
        const QString why = error_;
        const QString code = nativeCode_;
        run(QStringLiteral("ROLLBACK"));
        error_ = why;
        nativeCode_ = code;
        return false;
    }

    bool ok() const { return error_.isEmpty(); }
    void clearError()
    {
        error_.clear();
        nativeCode_.clear();
    }
    const QString& error() const { return error_; }
    bool unreadable() const { return nativeCode_ == kSqliteNotADatabase || nativeCode_ == kSqliteCorrupt; }
    // Held by another process past the busy time-out.
    bool locked() const { return nativeCode_ == QLatin1String("5") || nativeCode_ == QLatin1String("6"); }
    QSqlDatabase& db() { return db_; }

private:
    void fail(const QSqlError& error)
    {
        if (error_.isEmpty()) {
            error_ = error.text().isEmpty() ? QStringLiteral("unknown error") : error.text();
            nativeCode_ = error.nativeErrorCode();
        }
    }
    void schema()
    {
        if (!run(QString::fromLatin1(kSchema)))
            return;
        // Files of the versions before the revision column.
        QSqlQuery columns(QStringLiteral("PRAGMA table_info(entries)"), db_);
        bool revision = false;
        while (columns.next())
            revision = revision || columns.value(1).toString() == QLatin1String("revision");
        if (!revision)
            run(QStringLiteral("ALTER TABLE entries ADD COLUMN revision INTEGER NOT NULL DEFAULT 0"));
    }

    QString name_;
    QSqlDatabase db_;
    QString error_;
    QString nativeCode_;
};

// The waiting rows of an earlier version's outbox (one whole total per
// record), as entries. Each keeps the row's sequence as its id, so taking
// them in again after a kill adds nothing twice.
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

// Rows of a damaged file, as many as can be read: from the front until the
// first page that cannot be, and from the back down to it.
std::vector<Row> readableRows(Connection& damaged)
{
    std::map<qint64, Row> found;
    constexpr int kChunk = 256;
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        const std::vector<Row> chunk =
            damaged.rows(selectColumns() + QStringLiteral(" WHERE id > ? ORDER BY id LIMIT %1").arg(kChunk), {after});
        for (const Row& row : chunk)
            found[row.entry.id] = row;
        if (!damaged.ok() || chunk.size() < static_cast<size_t>(kChunk))
            break;
        after = chunk.back().entry.id;
    }
    damaged.clearError();
    qint64 before = std::numeric_limits<qint64>::max();
    for (;;) {
        const std::vector<Row> chunk = damaged.rows(
            selectColumns() + QStringLiteral(" WHERE id < ? ORDER BY id DESC LIMIT %1").arg(kChunk), {before});
        bool met = false;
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

// A copy of a file whose first page is gone, with the first page of a new
// journal in its place: the entries' table is the journal's first, so its
// pages are where that page says. Empty when it cannot be made.
QString withFreshFirstPage(const QString& damagedPath, const QTemporaryDir& scratch)
{
    constexpr qint64 kPage = 4096;
    const QString templatePath = scratch.filePath(QStringLiteral("template.sqlite"));
    {
        Connection fresh(templatePath, Connection::Mode::create);
        if (!fresh.ok())
            return {};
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
    for (int i = 0; i < 4; ++i)
        first[28 + i] = static_cast<char>((pages >> (8 * (3 - i))) & 0xff);
    const QString repaired = scratch.filePath(QStringLiteral("repaired.sqlite"));
    QFile out(repaired);
    if (!out.open(QIODevice::WriteOnly) || out.write(first) != kPage || out.write(rest) != rest.size())
        return {};
    return repaired;
}

// Renames the file (with its log) aside.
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
    QFile::remove(path + QStringLiteral("-shm"));
    return aside;
}

bool stillOnTheWay(const JournalEntry& entry)
{
    return entry.state != JournalEntry::State::confirmed && entry.state != JournalEntry::State::discarded;
}

QString placeText(const QString& path)
{
    return QDir::toNativeSeparators(path);
}
}  // namespace

// The worker thread's side: the connections, kept open, and where changes go.
class JournalStore::Disk {
public:
    Disk(QString path, QString legacy, QString cache)
        : path_(std::move(path)), legacy_(std::move(legacy)), cache_(std::move(cache))
    {
    }

    Loaded load();
    Stored write(const std::vector<JournalEntry>& entries);
    Stored mergeBack();
    std::optional<std::vector<JournalEntry>> readShoot(const QString& applicationId, const QString& shootId);
    void close()
    {
        primary_.reset();
        spare_.reset();
    }

private:
    // The data folder's connection, opened (again) when needed; nothing
    // while it cannot be. A file replaced under it is opened anew.
    Connection* primary()
    {
        const FileId now = fileId(path_);
        if (primary_ && !(now == primaryFile_)) {
            primary_.reset();
            replaced_ = true;
        }
        if (!primary_) {
            auto made = std::make_unique<Connection>(path_, Connection::Mode::create);
            primaryLocked_ = made->locked();
            primaryUnreadable_ = made->unreadable();
            if (!made->ok()) {
                refusal_ = made->error();
                return nullptr;
            }
            primary_ = std::move(made);
            primaryFile_ = fileId(path_);
        }
        return primary_.get();
    }
    Connection* spare()
    {
        if (cache_.isEmpty())
            return nullptr;
        if (!spare_) {
            auto made = std::make_unique<Connection>(cache_, Connection::Mode::create);
            if (!made->ok()) {
                spareFailure_ = made->error();
                return nullptr;
            }
            spare_ = std::move(made);
        }
        return spare_.get();
    }
    std::vector<Row> stamped(const std::vector<JournalEntry>& entries)
    {
        std::vector<Row> rows;
        rows.reserve(entries.size());
        for (const JournalEntry& entry : entries)
            rows.push_back({entry, ++revision_});
        return rows;
    }
    void noteRevisions(Connection& connection)
    {
        revision_ = std::max(revision_, connection.number(QStringLiteral("SELECT MAX(revision) FROM entries")));
        connection.clearError();
    }
    // Rows of the cache's journal, when it has any.
    std::vector<Row> spareRows()
    {
        if (cache_.isEmpty() || !QFileInfo::exists(cache_))
            return {};
        Connection* cache = spare();
        if (!cache)
            return {};
        noteRevisions(*cache);
        std::vector<Row> rows = cache->rows(selectColumns() + QStringLiteral(" ORDER BY id"));
        cache->clearError();
        return rows;
    }
    Stored state(Place place)
    {
        Stored stored;
        stored.place = place;
        stored.refusal = place == Place::dataFolder ? QString() : refusal_;
        stored.failure = place == Place::nowhere ? spareFailure_ : QString();
        stored.fileReplaced = std::exchange(replaced_, false);
        return stored;
    }
    bool tryMerge();
    Loaded salvage(Loaded loaded);

    QString path_;
    QString legacy_;
    QString cache_;
    std::unique_ptr<Connection> primary_;
    FileId primaryFile_;
    std::unique_ptr<Connection> spare_;
    // The cache holds changes the data folder lacks.
    bool diverted_ = false;
    bool replaced_ = false;
    bool primaryLocked_ = false;
    bool primaryUnreadable_ = false;
    QString refusal_;
    QString spareFailure_;
    qint64 revision_ = 0;
};

bool JournalStore::Disk::tryMerge()
{
    Connection* into = primary();
    if (!into)
        return false;
    const std::vector<Row> rows = spareRows();
    if (!rows.empty() && !into->store(rows)) {
        refusal_ = into->error();
        into->clearError();
        return false;
    }
    // Merged: the newer revisions keep a second merge from changing anything,
    // should this removal fail.
    if (spare_) {
        spare_->run(QStringLiteral("DELETE FROM entries"));
        spare_->clearError();
    }
    diverted_ = false;
    refusal_.clear();
    return true;
}

JournalStore::Stored JournalStore::Disk::write(const std::vector<JournalEntry>& entries)
{
    const std::vector<Row> rows = stamped(entries);
    if (diverted_)
        tryMerge();
    if (!diverted_) {
        if (Connection* into = primary()) {
            if (into->store(rows))
                return state(Place::dataFolder);
            refusal_ = into->error();
            into->clearError();
        }
    }
    Connection* cache = spare();
    if (cache && cache->store(rows)) {
        diverted_ = true;
        spareFailure_.clear();
        return state(Place::cache);
    }
    if (cache) {
        spareFailure_ = cache->error();
        cache->clearError();
    }
    return state(Place::nowhere);
}

JournalStore::Stored JournalStore::Disk::mergeBack()
{
    if (diverted_)
        tryMerge();
    return state(diverted_ ? Place::cache : Place::dataFolder);
}

std::optional<std::vector<JournalEntry>> JournalStore::Disk::readShoot(const QString& applicationId,
                                                                       const QString& shootId)
{
    const QString where = QStringLiteral(" WHERE application_id = ? AND shoot_id = ? ORDER BY id");
    std::map<qint64, Row> found;
    bool read = false;
    if (Connection* from = primary()) {
        const std::vector<Row> rows = from->rows(selectColumns() + where, {applicationId, shootId});
        read = from->ok();
        from->clearError();
        for (const Row& row : rows)
            found[row.entry.id] = row;
    }
    if ((diverted_ || !primary_) && spare()) {
        const std::vector<Row> rows = spare_->rows(selectColumns() + where, {applicationId, shootId});
        read = read || spare_->ok();
        spare_->clearError();
        for (const Row& row : rows) {
            auto [at, added] = found.emplace(row.entry.id, row);
            if (!added && row.revision > at->second.revision)
                at->second = row;
        }
    }
    if (!read)
        return std::nullopt;
    std::vector<JournalEntry> entries;
    entries.reserve(found.size());
    for (auto& [id, row] : found)
        entries.push_back(std::move(row.entry));
    return entries;
}

JournalStore::Loaded JournalStore::Disk::load()
{
    Loaded loaded;
    primary_.reset();
    std::map<qint64, Row> found;
    const FileId file = fileId(path_);
    Connection* from = primary();
    std::unique_ptr<Connection> snapshot;
    if (!from && file.exists && file.regular && primaryUnreadable_) {
        loaded.error = refusal_;
        return salvage(loaded);
    }
    // Read as it is only when no log beside it holds newer pages.
    if (!from && file.exists && file.regular && !primaryLocked_ &&
        QFileInfo(path_ + QStringLiteral("-wal")).size() == 0) {
        // A journal whose folder takes no changes (not even the log's
        // index): read as it is; changes go to the cache.
        snapshot = std::make_unique<Connection>(path_, Connection::Mode::snapshot);
        if (snapshot->ok())
            from = snapshot.get();
    }
    if (from) {
        if (from == primary_.get() && !legacy_.isEmpty() && QFileInfo::exists(legacy_)) {
            Connection legacy(legacy_, Connection::Mode::existing);
            std::vector<JournalEntry> carried = legacy.ok() ? legacyRows(legacy) : std::vector<JournalEntry>();
            if (!legacy.ok()) {
                loaded.error = QStringLiteral("the outbox of an earlier version could not be read: ") + legacy.error();
            } else if (!carried.empty()) {
                // Only rows not there yet: the ids keep a second carry-over single.
                std::vector<Row> rows;
                for (JournalEntry& entry : carried)
                    if (from->number(QStringLiteral("SELECT COUNT(*) FROM entries WHERE id = %1").arg(entry.id)) == 0)
                        rows.push_back({std::move(entry), 0});
                if (!from->ok() || !from->store(rows)) {
                    loaded.error = from->error();
                    return loaded;
                }
                loaded.carriedOver = static_cast<int>(carried.size());
                // Taken in: removed from the old file, so it is not offered again.
                legacy.run(QStringLiteral("DELETE FROM shot_updates"));
            }
        }
        noteRevisions(*from);
        loaded.largestId = from->number(QStringLiteral("SELECT MAX(id) FROM entries"));
        const std::vector<Row> rows =
            from->rows(selectColumns() + QStringLiteral(" WHERE state NOT IN ('confirmed', 'discarded') ORDER BY id"));
        if (from->ok()) {
            for (const Row& row : rows)
                found[row.entry.id] = row;
            loaded.usable = true;
        } else if (from->unreadable()) {
            loaded.error = from->error();
            snapshot.reset();
            return salvage(loaded);
        } else {
            loaded.error = from->error();
            from->clearError();
        }
    } else if (!file.exists || !file.regular) {
        // No journal file can be there (a folder in its place, a data
        // folder that cannot be made): nothing older to read.
        loaded.usable = true;
        loaded.error = refusal_;
    } else {
        loaded.error = refusal_;
    }
    snapshot.reset();
    // What the cache holds is newer than what the data folder does.
    const std::vector<Row> cached = spareRows();
    for (const Row& row : cached) {
        loaded.largestId = std::max(loaded.largestId, row.entry.id);
        auto [at, added] = found.emplace(row.entry.id, row);
        if (!added && row.revision > at->second.revision)
            at->second = row;
    }
    for (const Row& row : cached)
        if (!stillOnTheWay(row.entry))
            found.erase(row.entry.id);
    diverted_ = !cached.empty();
    if (diverted_ && loaded.usable)
        tryMerge();
    if (!primary_ && refusal_.isEmpty())
        refusal_ = loaded.error;
    for (auto& [id, row] : found)
        loaded.entries.push_back(std::move(row.entry));
    loaded.storage =
        state(diverted_ || !primary_ ? (cache_.isEmpty() ? Place::nowhere : Place::cache) : Place::dataFolder);
    return loaded;
}

JournalStore::Loaded JournalStore::Disk::salvage(Loaded loaded)
{
    primary_.reset();
    const QString aside = moveAside(path_);
    if (aside.isEmpty()) {
        loaded.usable = false;
        loaded.error += QStringLiteral("; it could not be moved aside");
        return loaded;
    }
    loaded.movedAside = aside;
    loaded.error += QStringLiteral("; moved aside to ") + placeText(aside);
    std::vector<Row> rows;
    {
        Connection damaged(aside, Connection::Mode::readOnly);
        rows = readableRows(damaged);
        if (rows.empty() && damaged.unreadable()) {
            const QTemporaryDir scratch;
            if (const QString repaired = withFreshFirstPage(aside, scratch); !repaired.isEmpty()) {
                Connection again(repaired, Connection::Mode::readOnly);
                rows = readableRows(again);
            }
        }
    }
    const QString why = QStringLiteral("Taken from a damaged time journal (moved to ") + placeText(aside) +
                        QStringLiteral(
                            "); it may have changed after the damage. Check the shot's time in the "
                            "back office, then Retry or Discard");
    std::vector<JournalEntry> entries;
    for (Row& row : rows) {
        JournalEntry& entry = row.entry;
        loaded.largestId = std::max(loaded.largestId, entry.id);
        if (!stillOnTheWay(entry)) {
            entries.push_back(entry);
            continue;
        }
        if (entry.state == JournalEntry::State::running) {
            entry.state = entry.recordId.isEmpty() ? JournalEntry::State::kept : JournalEntry::State::booked;
            if (entry.recordId.isEmpty())
                entry.keptReason = JournalEntry::KeptReason::noReadYet;
        }
        entry.held = true;
        entry.lastError = why;
        entries.push_back(entry);
        loaded.entries.push_back(entry);
    }
    loaded.salvaged = static_cast<int>(loaded.entries.size());
    const Stored stored = write(entries);
    loaded.usable = true;
    loaded.storage = stored;
    if (!stored.ok())
        loaded.error += QStringLiteral("; ") + stored.refusal;
    return loaded;
}

namespace {
struct Pending {
    std::shared_ptr<int> count;
    explicit Pending(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
    ~Pending() { --*count; }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
};
}  // namespace

JournalStore::JournalStore(QString path, QString legacyOutbox, QString cache)
    : path_(std::move(path)),
      legacyOutbox_(std::move(legacyOutbox)),
      cache_(std::move(cache)),
      worker_(std::make_unique<QThreadPool>()),
      disk_(std::make_shared<Disk>(path_, legacyOutbox_, cache_))
{
    worker_->setMaxThreadCount(1);
    // The connections belong to the thread that opened them: it stays.
    worker_->setExpiryTimeout(-1);
}

JournalStore::~JournalStore()
{
    // The connections are closed on the thread that opened them.
    QFuture<void> closing = QtConcurrent::run(worker_.get(), [disk = disk_] { disk->close(); });
    worker_->waitForDone();
}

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

QString JournalStore::defaultCachePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/tamsel/journal.sqlite");
}

QCoro::Task<JournalStore::Loaded> JournalStore::load()
{
    const Pending pending(pending_);
    QFuture<Loaded> done = QtConcurrent::run(worker_.get(), [disk = disk_, spent = workerNs_, place = latestPlace_] {
        const Timed timed(*spent);
        Loaded loaded = disk->load();
        *place = static_cast<int>(loaded.storage.place);
        return loaded;
    });
    Loaded loaded = co_await done;
    co_return loaded;
}

QCoro::Task<JournalStore::Stored> JournalStore::write(std::vector<JournalEntry> entries)
{
    const Pending pending(pending_);
    QFuture<Stored> done = QtConcurrent::run(
        worker_.get(), [disk = disk_, spent = workerNs_, place = latestPlace_, entries = std::move(entries)] {
            const Timed timed(*spent);
            const Stored stored = disk->write(entries);
            *place = static_cast<int>(stored.place);
            return stored;
        });
    Stored stored = co_await done;
    co_return stored;
}

QCoro::Task<QString> JournalStore::put(JournalEntry entry)
{
    std::vector<JournalEntry> one;
    one.push_back(std::move(entry));
    const Stored stored = co_await write(std::move(one));
    QString failure;
    if (!stored.ok())
        failure = stored.failure.isEmpty() ? stored.refusal : stored.refusal + QStringLiteral("; ") + stored.failure;
    co_return failure;
}

QCoro::Task<JournalStore::Stored> JournalStore::mergeBack()
{
    const Pending pending(pending_);
    QFuture<Stored> done = QtConcurrent::run(worker_.get(), [disk = disk_, spent = workerNs_, place = latestPlace_] {
        const Timed timed(*spent);
        const Stored stored = disk->mergeBack();
        if (static_cast<Place>(place->load()) != Place::nowhere)
            *place = static_cast<int>(stored.place);
        return stored;
    });
    Stored stored = co_await done;
    co_return stored;
}

QCoro::Task<std::optional<std::vector<JournalEntry>>> JournalStore::readShoot(QString applicationId, QString shootId)
{
    const Pending pending(pending_);
    QFuture<std::optional<std::vector<JournalEntry>>> done =
        QtConcurrent::run(worker_.get(), [disk = disk_, spent = workerNs_, applicationId, shootId] {
            const Timed timed(*spent);
            return disk->readShoot(applicationId, shootId);
        });
    std::optional<std::vector<JournalEntry>> entries = co_await done;
    co_return entries;
}

bool JournalStore::finishWrites(int limitMs)
{
    return worker_->waitForDone(limitMs);
}

}  // namespace ledger
