// The outbox's database: what goes in comes out whole, one row per record,
// and a damaged file is put aside rather than lost or fatal.
#include "outbox/OutboxStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "support/Await.h"

using testing_support::await;

namespace {

// Each test gets a fixture of its own, and with it a fresh temporary folder, so no test finds the
// database file of another.
class OutboxStoreTest : public ::testing::Test {
protected:
    // Two folders below the temporary one, neither of which exists at first: a store has to make
    // them before it can write, unless the test makes them itself.
    QString path() const { return dir.filePath(QStringLiteral("data/tamsel/outbox.sqlite")); }

    // Each value set here differs from an empty one, so a column left out of the write or the read
    // shows up in the comparison.
    static ShotUpdate sample()
    {
        ShotUpdate u;
        u.recordId = QStringLiteral("rec-07");
        u.shotName = QStringLiteral("Look 07 – Mäntel");
        u.applicationId = QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0");
        u.timeField = QStringLiteral("field_1000");
        u.minutes = QStringLiteral("5.0833335");
        u.complete = true;
        // Larger than 32 bits can hold, so a sequence narrowed on its way to or from the file
        // would not compare equal.
        u.sequence = 1700000000000001;
        u.state = ShotUpdate::State::failed;
        u.attempts = 3;
        u.lastError = QStringLiteral("HTTP 401: Invalid API key");
        // The 456 milliseconds at the end would be lost if times were kept in whole seconds.
        u.nextTry = QDateTime::fromMSecsSinceEpoch(1700000123456, QTimeZone::utc());
        u.queuedAt = QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc());
        return u;
    }

    QTemporaryDir dir;
};

TEST_F(OutboxStoreTest, AnUpdateComesBackWholeFromANewStoreOverTheSameFile)
{
    {
        // The inner scope destroys this store before the next is opened, so the values read below
        // can only come from the file.
        OutboxStore store(path());
        ASSERT_EQ(await(store.put(sample())), "") << "the folders are made as needed";
    }
    OutboxStore reopened(path());
    const OutboxStore::Loaded loaded = await(reopened.load());
    EXPECT_EQ(loaded.error, "");
    ASSERT_EQ(loaded.updates.size(), 1u);
    const ShotUpdate& got = loaded.updates[0];
    const ShotUpdate want = sample();
    EXPECT_EQ(got.recordId, want.recordId);
    EXPECT_EQ(got.shotName, want.shotName);
    EXPECT_EQ(got.applicationId, want.applicationId);
    EXPECT_EQ(got.timeField, want.timeField);
    EXPECT_EQ(got.minutes, want.minutes);
    EXPECT_EQ(got.complete, want.complete);
    EXPECT_EQ(got.sequence, want.sequence);
    EXPECT_EQ(got.state, want.state);
    EXPECT_EQ(got.attempts, want.attempts);
    EXPECT_EQ(got.lastError, want.lastError);
    EXPECT_EQ(got.nextTry, want.nextTry);
    EXPECT_EQ(got.queuedAt, want.queuedAt);
}

TEST_F(OutboxStoreTest, OneRowPerRecordAndOnlyTheSequenceConfirmedIsRemoved)
{
    OutboxStore store(path());
    ShotUpdate older = sample();
    older.state = ShotUpdate::State::waiting;
    ShotUpdate newer = older;
    newer.sequence = older.sequence + 1;
    newer.minutes = QStringLiteral("6.0");
    // Copied from older, sequence included: a removal that went by the sequence alone would take
    // this row too.
    ShotUpdate other = older;
    other.recordId = QStringLiteral("rec-08");
    // Nothing stored: no nextTry, no queuedAt.
    other.nextTry = QDateTime();
    other.queuedAt = QDateTime();
    // Three puts leave two rows, because newer has the record id of older and takes its place.
    for (const ShotUpdate& u : {older, newer, other})
        ASSERT_EQ(await(store.put(u)), "");

    // The older one's confirmation arrives after the newer replaced it.
    ASSERT_EQ(await(store.remove(older.recordId, older.sequence)), "");
    // The row for rec-07 now holds sequence 1700000000000002, so removing 1700000000000001 matched
    // nothing. That is no error, and both rows are still there.
    OutboxStore::Loaded loaded = await(store.load());
    ASSERT_EQ(loaded.updates.size(), 2u);
    EXPECT_EQ(loaded.updates[0].recordId, "rec-08") << "no time sorts first";
    EXPECT_FALSE(loaded.updates[0].nextTry.isValid());
    EXPECT_EQ(loaded.updates[1].minutes, "6.0");

    ASSERT_EQ(await(store.remove(newer.recordId, newer.sequence)), "");
    loaded = await(store.load());
    ASSERT_EQ(loaded.updates.size(), 1u);
    EXPECT_EQ(loaded.updates[0].recordId, "rec-08");
}

TEST_F(OutboxStoreTest, AFileThatIsNoDatabaseIsMovedAsideAndANewOneBegun)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile damaged(path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A file of one repeated byte lacks the header that SQLite expects at the start of a database.
    damaged.write(QByteArray(4096, '\x5a'));
    // Closing flushes the bytes, so the store meets the full 4096 on disk.
    damaged.close();

    OutboxStore store(path());
    const OutboxStore::Loaded loaded = await(store.load());
    // A load can carry an error and still leave a usable store: the list is empty, and the text
    // says what became of the old file.
    EXPECT_TRUE(loaded.updates.empty());
    EXPECT_TRUE(loaded.error.contains(QLatin1String("moved aside"))) << loaded.error.toStdString();
    const QStringList aside =
        QDir(QFileInfo(path()).absolutePath()).entryList({QStringLiteral("outbox.sqlite.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The unchanged size shows that the damaged file itself was moved, not replaced by an empty
    // one.
    EXPECT_EQ(QFileInfo(QFileInfo(path()).absolutePath() + "/" + aside[0]).size(), 4096);

    // The same store object goes on working over the new file, without being opened again.
    ASSERT_EQ(await(store.put(sample())), "");
    EXPECT_EQ(await(store.load()).updates.size(), 1u);
}

// The user's data folder (XDG_DATA_HOME on Linux, Application Support on
// macOS); in a test, that of the test's own home, where Qt's test mode puts it
// on every platform.
TEST_F(OutboxStoreTest, TheDefaultPlaceIsTheUsersDataFolder)
{
    const QString path = OutboxStore::defaultPath();
    EXPECT_TRUE(path.startsWith(QDir::homePath() + "/.qttest/")) << path.toStdString();
    EXPECT_TRUE(path.endsWith("/tamsel/outbox.sqlite")) << path.toStdString();
}

}  // namespace
