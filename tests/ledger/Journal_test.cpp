// The journal on disk: what goes in comes back whole, a running entry is
// closed at its last update after a kill, an earlier version's outbox is
// carried over once, and a file that cannot be read holds everything back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>
#include <csignal>

#include "ledger/LedgerFixture.h"
#include "support/Await.h"

using namespace testing_support;
using ledger::JournalEntry;
using ledger::JournalStore;

namespace {

class JournalTest : public LedgerFixture {
protected:
    static JournalEntry sample()
    {
        JournalEntry e;
        e.id = 1700000000000001;
        e.owner = kUser;
        e.applicationId = QString::fromStdString(kApp);
        e.shootId = QStringLiteral("shoot-1");
        e.shootName = QStringLiteral("Frühjahr – Mäntel");
        e.folder = QStringLiteral("Look 07");
        e.recordId = QStringLiteral("rec-07");
        e.shotName = QStringLiteral("Look 07");
        e.station = QStringLiteral("studio-mac-2");
        e.from = QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc());
        e.until = QDateTime::fromMSecsSinceEpoch(1700000047000, QTimeZone::utc());
        e.periods = 9;
        e.state = JournalEntry::State::kept;
        e.keptReason = JournalEntry::KeptReason::noShot;
        e.held = true;
        e.lastError = QStringLiteral("why");
        return e;
    }
    // An outbox file as an earlier version left it: one row per record,
    // each a whole total.
    void oldOutbox(const QString& file, bool withOwner)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS shot_updates (record_id TEXT PRIMARY KEY NOT NULL, sequence "
                           "INTEGER NOT NULL, shot_name TEXT NOT NULL, application_id TEXT NOT NULL, "
                           "time_field TEXT NOT NULL, minutes TEXT NOT NULL, complete INTEGER NOT NULL, "
                           "state TEXT NOT NULL, attempts INTEGER NOT NULL, last_error TEXT NOT NULL, "
                           "next_try INTEGER, queued_at INTEGER") +
            (withOwner ? QStringLiteral(", user_id TEXT NOT NULL DEFAULT '', user_email TEXT NOT "
                                        "NULL DEFAULT '')")
                       : QStringLiteral(")"))))
            << q.lastError().text().toStdString();
        const QString owner = withOwner ? QStringLiteral(", 'user-token-1', 'studio@example.com'") : QString();
        const QString columns = withOwner ? QStringLiteral(", user_id, user_email") : QString();
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO shot_updates (record_id, sequence, shot_name, application_id, "
                                          "time_field, minutes, complete, state, attempts, last_error, next_try, "
                                          "queued_at") +
                           columns + QStringLiteral(") VALUES ('rec-07', 1600000000000001, 'Look 07', '") +
                           QString::fromStdString(kApp) +
                           QStringLiteral("', 'field_1105', '3.0', 1, 'waiting', 2, '', NULL, 1600000000000") + owner +
                           QStringLiteral(")")))
            << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO shot_updates (record_id, sequence, shot_name, application_id, "
                                          "time_field, minutes, complete, state, attempts, last_error, next_try, "
                                          "queued_at") +
                           columns + QStringLiteral(") VALUES ('rec-08', 1600000000000002, 'Look 08', '") +
                           QString::fromStdString(kApp) +
                           QStringLiteral("', 'field_1105', '4.0', 0, 'failed', 1, 'HTTP 400: no', NULL, "
                                          "1600000000001") +
                           owner + QStringLiteral(")")));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
    }
    int oldRows(const QString& file)
    {
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
            db.setDatabaseName(file);
            db.open();
            QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM shot_updates"), db);
            if (q.next())
                rows = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        return rows;
    }
};

TEST_F(JournalTest, AnEntryComesBackWholeWithItsLatestChange)
{
    {
        JournalStore store(path(QStringLiteral("j")));
        ASSERT_TRUE(await(store.load()).usable);
        ASSERT_EQ(await(store.put(sample())), "");
        JournalEntry other = sample();
        other.id += 1;
        other.state = JournalEntry::State::booked;
        ASSERT_EQ(await(store.put(other)), "");
        other.state = JournalEntry::State::sent;
        other.held = false;
        other.delivery = 42;
        other.readTotal = QStringLiteral("2.5");
        other.writtenTotal = QStringLiteral("3.25");
        ASSERT_EQ(await(store.put(other)), "");
    }
    JournalStore again(path(QStringLiteral("j")));
    const JournalStore::Loaded loaded = await(again.load());
    ASSERT_TRUE(loaded.usable) << loaded.error.toStdString();
    ASSERT_EQ(loaded.entries.size(), 2u);
    const JournalEntry& e = loaded.entries[0];
    const JournalEntry s = sample();
    EXPECT_EQ(e.id, s.id);
    EXPECT_EQ(e.owner.id, s.owner.id);
    EXPECT_EQ(e.owner.email, s.owner.email);
    EXPECT_EQ(e.shootName, s.shootName);
    EXPECT_EQ(e.station, s.station);
    EXPECT_EQ(e.from, s.from);
    EXPECT_EQ(e.until, s.until);
    EXPECT_EQ(e.periods, 9);
    EXPECT_EQ(e.state, JournalEntry::State::kept);
    EXPECT_EQ(e.keptReason, JournalEntry::KeptReason::noShot);
    EXPECT_TRUE(e.held);
    EXPECT_EQ(e.lastError, "why");
    const JournalEntry& sent = loaded.entries[1];
    EXPECT_EQ(sent.state, JournalEntry::State::sent);
    EXPECT_FALSE(sent.held);
    EXPECT_EQ(sent.delivery, 42);
    EXPECT_EQ(sent.readTotal, "2.5");
    EXPECT_EQ(sent.writtenTotal, "3.25");
}

TEST_F(JournalTest, AFileThatIsNoDatabaseIsMovedAsideAndANewOneBegun)
{
    QFile damaged(path(QStringLiteral("j")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, '\x5a'));
    damaged.close();
    JournalStore store(path(QStringLiteral("j")));
    const JournalStore::Loaded loaded = await(store.load());
    EXPECT_TRUE(loaded.usable);
    EXPECT_TRUE(loaded.error.contains(QLatin1String("moved aside"))) << loaded.error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("j.sqlite.unreadable-*")}, QDir::Files).size(), 1);
    ASSERT_EQ(await(store.put(sample())), "");
    EXPECT_EQ(await(store.load()).entries.size(), 1u);
}

// The journal lives beside the outbox of earlier versions and the instance lock.
TEST_F(JournalTest, TheDefaultPlaceIsTheUsersDataFolderBesideTheOldOutbox)
{
    const QString journal = JournalStore::defaultPath();
    EXPECT_TRUE(journal.startsWith(QDir::homePath() + "/.qttest/")) << journal.toStdString();
    EXPECT_TRUE(journal.endsWith("/tamsel/journal.sqlite")) << journal.toStdString();
    EXPECT_EQ(QFileInfo(JournalStore::defaultLegacyOutboxPath()).absolutePath(), QFileInfo(journal).absolutePath());
}

// A kill -9 during a 47-second stay: the entry was brought up to date at
// every period, so the next start closes it at its last update, and once a
// read of its login names the folder, at least 45 s reach the back office.
TEST_F(JournalTest, AKillDuringAStayLosesAtMostOnePeriod)
{
    QProcess writer;
    writer.start(qEnvironmentVariable("TAMSEL_BUILD_DIR") + QStringLiteral("/tamsel_journal_writer"),
                 {path(QStringLiteral("a")), QStringLiteral("Look 07"), QStringLiteral("20")});
    // Killed once at least nine periods (45 s) are on disk: some 47 s into
    // the stay, before the tenth period's update.
    int stored = 0;
    ASSERT_TRUE(waitFor([&] {
        while (writer.canReadLine())
            stored = writer.readLine().trimmed().mid(3).toInt();
        return stored >= 9 || writer.state() == QProcess::NotRunning;
    })) << writer.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_GE(stored, 9) << writer.errorString().toStdString();
    ASSERT_TRUE(waitFor([&] { return writer.state() == QProcess::NotRunning; }));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    Station& next = station(QStringLiteral("a"));
    const std::vector<JournalEntry> kept = next.journal.waiting();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].state, JournalEntry::State::kept);
    EXPECT_EQ(kept[0].keptReason, JournalEntry::KeptReason::noReadYet);
    EXPECT_GE(kept[0].periods, stored) << "every period reported on disk is there";
    ASSERT_TRUE(drained());
    EXPECT_EQ(server.requestCount(), 0u) << "nothing goes before a read names the folder";

    // Another login's read names nothing of it.
    EXPECT_TRUE(next.journal
                    .name(kOther, QString::fromStdString(kApp), QStringLiteral("shoot-1"),
                          [](const QString&) {
                              return ledger::Journal::Named{QStringLiteral("rec-07"), {}};
                          })
                    .empty());
    const auto named =
        next.journal.name(kUser, QString::fromStdString(kApp), QStringLiteral("shoot-1"),
                          [](const QString& folder) -> std::optional<ledger::Journal::Named> {
                              if (folder == QLatin1String("Look 07"))
                                  return ledger::Journal::Named{QStringLiteral("rec-07"), QStringLiteral("Look 07")};
                              return std::nullopt;
                          });
    ASSERT_EQ(named.size(), 1u);
    next.outbox.resume();
    ASSERT_TRUE(drained());
    EXPECT_GE(std::stof(total("rec-07")) - 2.5f, static_cast<float>(stored) * 5.0f / 60.0f - 1e-4f) << total("rec-07");
    EXPECT_EQ(count("PUT", "rec-07"), 1u);
}

// An earlier version's waiting rows (whole totals) are carried over once:
// one the record already holds is confirmed without a write; any other is
// held with both numbers until a user's Retry writes it as the total.
TEST_F(JournalTest, AnOldOutboxIsCarriedOverOnceAndNeverAddedAsAnIncrement)
{
    for (const bool withOwner : {true, false}) {
        SCOPED_TRACE(withOwner ? "with owner columns" : "of a version without owners");
        SetUp();
        server.clearRequests();
        legacyPath = path(withOwner ? QStringLiteral("old-owned") : QStringLiteral("old"));
        oldOutbox(legacyPath, withOwner);
        ASSERT_TRUE(server.setRecordField("rec-07", "field_1105", "3.0"));  // it arrived before the old version quit
        const QString name = withOwner ? QStringLiteral("new-owned") : QStringLiteral("new");

        Station& first = station(name);
        ASSERT_TRUE(drained());
        EXPECT_EQ(oldRows(legacyPath), 0) << "taken out of the old file";
        EXPECT_EQ(count("PUT", "rec-07"), 0u);
        EXPECT_EQ(count("PUT", "rec-08"), 0u);
        const std::optional<ShotUpdate> held = first.outbox.find(QStringLiteral("rec-08"));
        ASSERT_TRUE(held);
        EXPECT_TRUE(held->legacy);
        EXPECT_EQ(held->state, ShotUpdate::State::failed);
        EXPECT_FALSE(first.outbox.find(QStringLiteral("rec-07"))) << "the back office already holds 3.0";

        // Carried over again (say the old file could not be emptied): nothing doubles.
        oldOutbox(legacyPath, withOwner);
        Station& second = restart(first, name);
        ASSERT_TRUE(drained());
        EXPECT_EQ(second.journal.waiting().size(), 1u);
        EXPECT_EQ(count("PUT", "rec-08"), 0u);

        await(second.outbox.retry(second.outbox.find(QStringLiteral("rec-08"))->key));
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-08"), "4.0") << "written as the whole total it was";
        EXPECT_EQ(count("PUT", "rec-08"), 1u);
        EXPECT_EQ(second.outbox.count(), 0);
        stations.clear();
    }
}

// An earlier version's rows without an owner wait for a login of their
// application: another application's login leaves them alone; the next login
// of theirs makes them its user's, and they stay that user's.
TEST_F(JournalTest, AnOwnerlessOldUpdateGoesToTheNextLoginOfItsApplication)
{
    legacyPath = path(QStringLiteral("old"));
    oldOutbox(legacyPath, false);
    ASSERT_TRUE(server.setRecordField("rec-07", "field_1105", "3.0"));
    Station& a = station(QStringLiteral("new"), QString());
    ASSERT_TRUE(drained());
    ASSERT_EQ(a.outbox.count(), 2);

    a.outbox.setSession({kUser, QStringLiteral("d0d0d0d0d0d0d0d0d0d0d0d0"), QStringLiteral("token-1")});
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requestCount(), 0u);
    for (const ShotUpdate& update : a.outbox.updates())
        EXPECT_TRUE(update.bookedBy.isEmpty()) << update.recordId.toStdString();

    a.outbox.setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(drained());
    EXPECT_FALSE(a.outbox.find(QStringLiteral("rec-07"))) << "the back office already holds 3.0";
    std::optional<ShotUpdate> held = a.outbox.find(QStringLiteral("rec-08"));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->bookedBy, kUser);
    EXPECT_EQ(held->state, ShotUpdate::State::failed);

    // Another user's login later, and a new start: still the first login's.
    a.outbox.setSession(session(QStringLiteral("token-2")));
    ASSERT_TRUE(settle());
    Station& next = restart(a, QStringLiteral("new"), QStringLiteral("token-2"));
    ASSERT_TRUE(drained());
    held = next.outbox.find(QStringLiteral("rec-08"));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->bookedBy, kUser);
    EXPECT_EQ(count("PUT", "rec-07") + count("PUT", "rec-08"), 0u);

    next.outbox.setSession(session(QStringLiteral("token-1")));
    await(next.outbox.retry(held->key));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-08"), "4.0");
    EXPECT_EQ(server.requests().back().header("Authorization"), "token-1");
}

// A journal held locked by another process past its busy time-out: the
// window says so, nothing is sent until it has been read, and then what
// waits goes out.
TEST_F(JournalTest, AJournalThatCannotBeReadAtTheStartHoldsEverythingBack)
{
    {
        Station& before = station(QStringLiteral("a"));
        book(before, QStringLiteral("rec-08"), 6);
        before.outbox.endSession();
        ASSERT_TRUE(waitFor([&] { return before.idle(); }));
        stations.clear();
    }
    QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
    lock.setDatabaseName(path(QStringLiteral("a")));
    ASSERT_TRUE(lock.open());
    QSqlQuery exclusive(lock);
    // In WAL mode only a connection in exclusive locking mode keeps readers out.
    ASSERT_TRUE(exclusive.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
    ASSERT_TRUE(exclusive.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    Station& a = station(QStringLiteral("a"));
    ASSERT_TRUE(waitFor([&] { return !a.journal.loadProblem().isEmpty(); }));
    EXPECT_TRUE(a.outbox.statusText().contains(QLatin1String("cannot be read"))) << a.outbox.statusText().toStdString();
    EXPECT_EQ(server.requestCount(), 0u);

    ASSERT_TRUE(exclusive.exec(QStringLiteral("ROLLBACK")));
    lock.close();
    lock = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    ASSERT_TRUE(waitFor([&] { return a.journal.loaded(); }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-08"), "0.5");
    EXPECT_EQ(a.outbox.statusText(), "");
}

}  // namespace
