// The journal when its disk says no: a data folder that refuses writes (a
// read-only folder, a folder where the file should be, a refusal in the
// middle of a run) keeps the changes in the cache folder's journal and
// merges them back, each entry once; with nowhere to keep them the window
// says the time would be lost at Quit. A journal that cannot be read is
// moved aside and its readable rows are taken into the new one, held.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>

#include "ledger/LedgerFixture.h"
#include "support/Await.h"
#include "support/OwnMounts.h"

using namespace testing_support;
using ledger::JournalEntry;
using ledger::JournalStore;

namespace {

class JournalDiskTest : public LedgerFixture {
protected:
    void SetUp() override
    {
        LedgerFixture::SetUp();
        cachePath = cache.filePath(QStringLiteral("tamsel/journal.sqlite"));
    }
    // Rows per id in a journal file, read from a connection of its own.
    static std::map<qint64, int> rowsIn(const QString& file)
    {
        std::map<qint64, int> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows"));
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(QStringLiteral("SELECT id FROM entries"), db);
                while (query.next())
                    ++rows[query.value(0).toLongLong()];
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("rows"));
        return rows;
    }
    // A stay kept for a folder no read has named yet.
    static qint64 keep(Station& s, int periods, const QString& folder = QStringLiteral("Look 99"))
    {
        const qint64 id = s.journal.begin(
            {kUser, QString::fromStdString(kApp), QStringLiteral("shoot-1"), QStringLiteral("Shoot One"), folder});
        s.journal.close(id, periods, {}, JournalEntry::KeptReason::noReadYet);
        return id;
    }
    static std::optional<JournalEntry> onDisk(Station& s, qint64 id)
    {
        const auto entries = await(s.journal.readShoot(QString::fromStdString(kApp), QStringLiteral("shoot-1")));
        for (const JournalEntry& entry : entries.value_or(std::vector<JournalEntry>()))
            if (entry.id == id)
                return entry;
        return std::nullopt;
    }

    void refusedAtTheStart(const std::function<void()>& refuseWrites, const std::function<void()>& acceptWrites,
                           bool keepsWhatWasThere);

    QTemporaryDir cache;
};

// A data folder that refuses the journal from the start: the stay and the
// confirmation of its update go to the cache; once the folder takes writes
// again the next start merges them back, and nothing is sent twice.
void JournalDiskTest::refusedAtTheStart(const std::function<void()>& refuseWrites,
                                        const std::function<void()>& acceptWrites, bool keepsWhatWasThere)
{
    const QString journal = path(QStringLiteral("a"));
    qint64 before = 0;
    {
        Station& first = station();
        before = keep(first, 2, QStringLiteral("Look 97"));
        ASSERT_TRUE(first.journal.finishWrites(5000));
        stations.clear();
    }
    refuseWrites();

    Station& a = station();
    ASSERT_TRUE(a.journal.loaded()) << a.journal.loadProblem().toStdString();
    const qint64 kept = keep(a, 4);
    const qint64 sent = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "3.0");
    EXPECT_EQ(a.journal.place(), JournalStore::Place::cache);
    EXPECT_TRUE(a.journal.storageProblem().isEmpty()) << "the cache takes the changes";
    EXPECT_TRUE(a.outbox.statusText().contains(QLatin1String("kept in ") + QFileInfo(cachePath).absolutePath()))
        << a.outbox.statusText().toStdString();
    ASSERT_TRUE(onDisk(a, sent));
    EXPECT_EQ(onDisk(a, sent)->state, JournalEntry::State::confirmed) << "read back from the cache";
    EXPECT_TRUE(a.journal.finishWrites(5000));
    stations.clear();

    acceptWrites();
    Station& again = station();
    ASSERT_TRUE(drained());
    EXPECT_EQ(again.journal.place(), JournalStore::Place::dataFolder);
    const std::map<qint64, int> rows = rowsIn(journal);
    EXPECT_EQ(rows.count(kept), 1u);
    EXPECT_EQ(rows.count(sent), 1u);
    ASSERT_TRUE(again.journal.find(kept));
    EXPECT_EQ(again.journal.find(kept)->periods, 4);
    if (keepsWhatWasThere) {
        EXPECT_EQ(rows.count(before), 1u) << "the entries from before the refusal are still there";
        EXPECT_EQ(again.outbox.statusText(), "2 shot updates waiting") << "the two kept stays";
    }
    EXPECT_TRUE(rowsIn(cachePath).empty()) << "merged back, the cache holds nothing more";
    EXPECT_EQ(count("PUT", "rec-07"), 1u);
    EXPECT_EQ(total("rec-07"), "3.0");
    stations.clear();
}

TEST_F(JournalDiskTest, AFolderWhereTheJournalShouldBeLosesNothingOnceItIsGone)
{
    const QString journal = path(QStringLiteral("a"));
    refusedAtTheStart(
        [&] {
            QFile::remove(journal);
            QDir().mkpath(journal);
        },
        [&] { QDir(journal).removeRecursively(); }, false);
}

TEST_F(JournalDiskTest, AReadOnlyDataFolderLosesNothingOnceWritableAgain)
{
    if (!runsWithOwnMounts())
        return;
#ifdef Q_OS_LINUX
    refusedAtTheStart([&] { ASSERT_EQ(mountReadOnly(dir.path()), ""); }, [&] { ASSERT_EQ(unmount(dir.path()), ""); },
                      true);
#endif
}

// The data folder fills up during a run: two closes and their updates go to
// the cache; once space is freed they are merged back, each once, and a
// restart sends nothing again.
TEST_F(JournalDiskTest, AFullDataFolderLosesNothingOnceSpaceIsFreed)
{
    if (!runsWithOwnMounts())
        return;
#ifdef Q_OS_LINUX
    ASSERT_EQ(mountSmallDisk(dir.path(), 512 * 1024), "");
    Station& a = station();
    const qint64 first = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(drained());
    QFile filler(dir.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    const qint64 second = book(a, QStringLiteral("rec-07"), 12);
    const qint64 third = book(a, QStringLiteral("rec-08"), 6);
    ASSERT_TRUE(drained());
    EXPECT_EQ(a.journal.place(), JournalStore::Place::cache) << "the full folder refused them";
    EXPECT_EQ(total("rec-07"), "4.0");
    EXPECT_EQ(total("rec-08"), "0.5");

    ASSERT_TRUE(filler.remove());
    ASSERT_TRUE(waitFor([&] { return a.journal.place() == JournalStore::Place::dataFolder; }, 30000));
    ASSERT_TRUE(settle());
    const std::map<qint64, int> rows = rowsIn(path(QStringLiteral("a")));
    for (const qint64 id : {first, second, third})
        EXPECT_EQ(rows.count(id), 1u) << id;
    EXPECT_TRUE(rowsIn(cachePath).empty());

    Station& again = restart(a);
    ASSERT_TRUE(drained());
    EXPECT_EQ(stateOf(again, second), JournalEntry::State::confirmed);
    EXPECT_EQ(count("PUT", "rec-07"), 2u);
    EXPECT_EQ(count("PUT", "rec-08"), 1u);
    EXPECT_EQ(total("rec-07"), "4.0");
#endif
}

// In the middle of a run the data folder starts refusing: the changes go to
// the cache at once and come back, each entry once, as soon as it takes
// writes again; the window tells both.
TEST_F(JournalDiskTest, ARefusalDuringARunIsKeptInTheCacheAndMergedBackOnce)
{
    Station& a = station();
    const QString journal = path(QStringLiteral("a"));
    const qint64 early = keep(a, 2);
    ASSERT_TRUE(settle());
    refuse(journal, QStringLiteral("INSERT"));
    const qint64 running = a.journal.begin({kUser, QString::fromStdString(kApp), QStringLiteral("shoot-1"),
                                            QStringLiteral("Shoot One"), QStringLiteral("Look 98")});
    for (int periods = 1; periods <= 5; ++periods)
        a.journal.extend(running, periods);
    ASSERT_TRUE(waitFor([&] { return a.journal.place() == JournalStore::Place::cache && a.journal.idle(); }));
    EXPECT_TRUE(a.outbox.statusText().contains(QLatin1String("The data folder refuses")))
        << a.outbox.statusText().toStdString();
    EXPECT_EQ(rowsIn(cachePath).count(running), 1u);

    accept(journal, QStringLiteral("INSERT"));
    ASSERT_TRUE(waitFor([&] { return a.journal.place() == JournalStore::Place::dataFolder; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(a.outbox.statusText(), "1 shot update waiting");
    const std::map<qint64, int> rows = rowsIn(journal);
    EXPECT_EQ(rows.at(running), 1);
    EXPECT_EQ(rows.at(early), 1);
    EXPECT_TRUE(rowsIn(cachePath).empty());

    // A later start has every period, once.
    a.journal.extend(running, 6);
    ASSERT_TRUE(a.journal.finishWrites(5000));
    Station& again = restart(a);
    const std::vector<JournalEntry> waiting = again.journal.waiting();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[1].id, running);
    EXPECT_EQ(waiting[1].periods, 6);
}

// With nowhere to keep them (the cache refuses too), the changes are in
// memory only: the window says the time would be lost at Quit, and the way
// out says they are not stored; once the data folder takes writes again
// they are stored and the warning goes.
TEST_F(JournalDiskTest, WithNowhereToStoreTheWindowSaysTimeWouldBeLostAtQuit)
{
    QDir().mkpath(cachePath);  // a folder where the cache's journal should be
    Station& a = station();
    const QString journal = path(QStringLiteral("a"));
    refuse(journal, QStringLiteral("INSERT"));
    const qint64 kept = keep(a, 3);
    ASSERT_TRUE(waitFor([&] { return !a.journal.storageProblem().isEmpty(); }));
    EXPECT_TRUE(a.outbox.statusText().contains(QLatin1String("time cannot be stored: it would be lost at Quit")))
        << a.outbox.statusText().toStdString();
    EXPECT_FALSE(a.journal.finishWrites(5000)) << "the way out must not call this stored";
    EXPECT_EQ(a.journal.latestPlace(), JournalStore::Place::nowhere);

    accept(journal, QStringLiteral("INSERT"));
    ASSERT_TRUE(waitFor([&] { return a.journal.storageProblem().isEmpty(); }, 30000));
    EXPECT_TRUE(a.journal.finishWrites(5000));
    EXPECT_EQ(rowsIn(journal).count(kept), 1u);
    EXPECT_FALSE(a.outbox.statusText().contains(QLatin1String("cannot be stored")));
}

// Killed while the stay goes to the cache (a folder where the journal
// should be): at the next start, with the data folder back, the stay is
// there with every period reported stored.
TEST_F(JournalDiskTest, AKillWhileTheCacheHoldsTheStayLosesAtMostOnePeriod)
{
    const QString journal = path(QStringLiteral("a"));
    QDir().mkpath(journal);
    QProcess writer;
    writer.start(qEnvironmentVariable("TAMSEL_BUILD_DIR") + QStringLiteral("/tamsel_journal_writer"),
                 {journal, QStringLiteral("Look 07"), QStringLiteral("20"), QString(), cachePath});
    ASSERT_TRUE(writer.waitForStarted()) << writer.errorString().toStdString();
    int stored = 0;
    ASSERT_TRUE(waitFor([&] {
        while (writer.canReadLine())
            stored = writer.readLine().trimmed().mid(3).toInt();
        return stored >= 5 || writer.state() == QProcess::NotRunning;
    })) << writer.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return writer.state() == QProcess::NotRunning; }));
    ASSERT_GE(stored, 5);

    QDir(journal).removeRecursively();
    Station& next = station(QStringLiteral("a"), QString());
    const std::vector<JournalEntry> kept = next.journal.waiting();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_GE(kept[0].periods, stored);
    EXPECT_EQ(kept[0].state, JournalEntry::State::kept) << "closed at its last update";
    ASSERT_TRUE(settle());
    EXPECT_EQ(rowsIn(journal).count(kept[0].id), 1u);
}

// A journal whose end is cut off, or whose first page is overwritten: the
// window says so at once with where it was moved, and the rows that can
// still be read are in the new journal, those on their way held for a
// user with why; none is made up.
TEST_F(JournalDiskTest, AJournalThatCannotBeReadIsMovedAsideAndItsReadableRowsTakenIn)
{
    struct Case {
        const char* name;
        std::function<void(QFile&)> damage;
        bool everyRow;
    };
    const Case cases[] = {
        {"truncated", [](QFile& f) { f.resize(f.size() / 2); }, false},
        {"its first page overwritten",
         [](QFile& f) {
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write(QByteArray(4096, '\x5a'));
             f.close();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::map<qint64, int> periodsOf;
        {
            JournalStore store(path(QStringLiteral("a")));
            ASSERT_TRUE(await(store.load()).usable);
            std::vector<JournalEntry> entries;
            for (int i = 0; i < 300; ++i) {
                JournalEntry e;
                e.id = 1700000000000000 + i;
                e.owner = kUser;
                e.applicationId = QString::fromStdString(kApp);
                e.shootId = QStringLiteral("shoot-1");
                e.folder = QStringLiteral("Look %1").arg(i % 40);
                e.station = QStringLiteral("studio-mac-2");
                e.lastError = QString(200, QLatin1Char('x'));  // rows across many pages
                e.periods = 1 + i % 7;
                e.state = i % 3 == 0 ? JournalEntry::State::kept : JournalEntry::State::confirmed;
                e.keptReason = JournalEntry::KeptReason::noReadYet;
                periodsOf[e.id] = e.periods;
                entries.push_back(e);
            }
            ASSERT_TRUE(await(store.write(entries)).ok());
        }
        QFile file(path(QStringLiteral("a")));
        ASSERT_FALSE(QFileInfo::exists(file.fileName() + QStringLiteral("-wal"))) << "checkpointed at the close";
        c.damage(file);

        Station& a = station(QStringLiteral("a"), QString());
        ASSERT_TRUE(a.journal.loaded()) << a.journal.loadProblem().toStdString();
        const QString aside = a.journal.movedAside();
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(aside));
        EXPECT_TRUE(a.outbox.statusText().contains(QLatin1String("moved to ") + aside))
            << a.outbox.statusText().toStdString();
        const auto all = await(a.journal.readShoot(QString::fromStdString(kApp), QStringLiteral("shoot-1")));
        ASSERT_TRUE(all);
        EXPECT_FALSE(all->empty());
        if (c.everyRow) {
            EXPECT_EQ(all->size(), 300u) << "only the first page was lost";
        }
        int held = 0;
        for (const JournalEntry& entry : *all) {
            ASSERT_EQ(periodsOf.count(entry.id), 1u) << "a row that never was";
            EXPECT_EQ(entry.periods, periodsOf[entry.id]);
            if (entry.state == JournalEntry::State::kept) {
                EXPECT_TRUE(entry.held);
                EXPECT_TRUE(entry.lastError.contains(aside)) << entry.lastError.toStdString();
                ++held;
            }
        }
        EXPECT_EQ(a.journal.salvaged(), held);
        EXPECT_EQ(static_cast<int>(a.journal.waiting().size()), held) << "in the waiting list";
        stations.clear();
    }
}

}  // namespace
