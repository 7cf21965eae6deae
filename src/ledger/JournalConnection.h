#pragma once

// One connection to a journal file (or another version's), opened once and
// kept, on the store's worker thread; and which file a path names.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <atomic>
#include <vector>

#include "ledger/JournalRows.h"

namespace ledger::disk {

using rows::Row;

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

inline FileId fileId(const QString& path)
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
        // survives a power cut (NORMAL would sync only at checkpoints). On
        // macOS a sync reaches the drive's own cache only; fullfsync (no
        // effect elsewhere) makes it F_FULLFSYNC, for the log and the
        // checkpoints alike.
        run(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (ok())
            run(QStringLiteral("PRAGMA synchronous=FULL"));
        if (ok())
            run(QStringLiteral("PRAGMA fullfsync=ON"));
        if (ok())
            run(QStringLiteral("PRAGMA checkpoint_fullfsync=ON"));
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
            found.push_back(rows::readRow(query));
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
            if (!query.prepare(rows::upsertSql()))
                done = check(query);
            for (const Row& row : rows) {
                if (!done)
                    break;
                done = bindAndRun(query, rows::rowValues(row.entry, row.revision));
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
    bool unreadable() const { return nativeCode_ == rows::kNotADatabase || nativeCode_ == rows::kCorrupt; }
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
        if (!run(QString::fromLatin1(rows::kSchema)))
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

}  // namespace ledger::disk
