// SIGTERM, SIGHUP and SIGINT during a sync take the way out of Quit: the
// running shot's time is stored, and the log and a notification say that it
// goes out after the next login. Sent from outside to a child process that
// runs the real window and delegate.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "ledger/JournalStore.h"
#include "support/Await.h"
#include "support/FakeBackOffice.h"
#ifndef Q_OS_MACOS
#include "support/NotificationSink.h"
#endif
#include "support/WaitFor.h"

using testing_support::FakeBackOffice;

TEST(QuitSignals, EachTerminationSignalBooksTheRunningShotAsQuitDoes)
{
#ifndef Q_OS_MACOS
    testing_support::NotificationSink sink;
    ASSERT_TRUE(sink.isRegistered());
#endif
    FakeBackOffice server;
    server.setRequireToken(false);
    server.setShotRecords(
        "shoot-1", nlohmann::json::array(
                       {{{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_486", ""}, {"field_1000", "2.5"}}}));
    // The update is never confirmed: what the child stored stays in its journal as not yet confirmed.
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, true);

    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "SIGINT";
        SCOPED_TRACE(name);
#ifndef Q_OS_MACOS
        sink.clear();
#endif
        QTemporaryDir dir;
        const QString journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(qEnvironmentVariable("TAMSEL_BUILD_DIR") + QStringLiteral("/tamsel_sync_until_signalled"),
                    {server.baseURL(), journalPath});
        ASSERT_TRUE(testing_support::waitFor([&] {
            return child.readAllStandardOutput().contains("syncing Look 07") || child.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(child.state(), QProcess::Running)
            << "exit " << child.exitCode() << ": " << child.readAllStandardError().toStdString();

        ::kill(static_cast<pid_t>(child.processId()), signal);
        ASSERT_TRUE(testing_support::waitFor([&] { return child.state() == QProcess::NotRunning; }));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_TRUE(output.contains(QString::fromStdString("Received " + name + ": quitting as Quit does")))
            << output.toStdString();
        EXPECT_TRUE(
            output.contains("The time on Look 07 is stored on this computer and goes to the back office "
                            "after the next login."))
            << output.toStdString();
        EXPECT_TRUE(output.trimmed().endsWith("User quit app Look 07")) << output.toStdString();

        // The 30 s on Look 07, booked to its record and not yet confirmed.
        ledger::JournalStore store(journalPath);
        const ledger::JournalStore::Loaded stored = testing_support::await(store.load());
        ASSERT_TRUE(stored.error.isEmpty()) << stored.error.toStdString();
        ASSERT_EQ(stored.entries.size(), 1u);
        EXPECT_EQ(stored.entries[0].recordId, "rec-07");
        EXPECT_EQ(stored.entries[0].periods, 6);
        EXPECT_TRUE(stored.entries[0].isWaiting()) << static_cast<int>(stored.entries[0].state);
        EXPECT_NE(stored.entries[0].state, ledger::JournalEntry::State::kept);

#ifdef Q_OS_MACOS
        // The child has no status item: the notification's text goes to its log.
        EXPECT_TRUE(
            output.contains("Notification not shown: no status item: Tamsel quit during a sync Look 07. The time on "
                            "Look 07 is stored"))
            << output.toStdString();
#else
        ASSERT_TRUE(testing_support::waitFor([&] { return !sink.notifications().empty(); }));
        EXPECT_EQ(sink.notifications()[0].summary, "Tamsel quit during a sync");
        EXPECT_TRUE(sink.notifications()[0].body.startsWith("Look 07\n"));
#endif
    }
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, false);
}

// A quit while the data folder refuses the journal (a folder where its file
// should be) says what the disk holds: stored in the cache folder, which a
// later start merges back; or, with nowhere to keep it, not stored, and
// never "stored".
TEST(QuitSignals, AQuitWhileTheDataFolderRefusesTheJournalSaysWhatTheDiskHolds)
{
    FakeBackOffice server;
    server.setRequireToken(false);
    server.setShotRecords(
        "shoot-1", nlohmann::json::array(
                       {{{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_486", ""}, {"field_1000", "2.5"}}}));
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, true);
    for (const bool withCache : {true, false}) {
        SCOPED_TRACE(withCache ? "a cache to keep it in" : "nowhere to keep it");
        QTemporaryDir dir;
        const QString journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
        const QString cachePath = dir.filePath(QStringLiteral("cache/tamsel/journal.sqlite"));
        ASSERT_TRUE(QDir().mkpath(journalPath));
        QStringList arguments{server.baseURL(), journalPath};
        if (withCache)
            arguments << cachePath;
        QProcess child;
        child.start(qEnvironmentVariable("TAMSEL_BUILD_DIR") + QStringLiteral("/tamsel_sync_until_signalled"),
                    arguments);
        ASSERT_TRUE(testing_support::waitFor([&] {
            return child.readAllStandardOutput().contains("syncing Look 07") || child.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(child.state(), QProcess::Running)
            << "exit " << child.exitCode() << ": " << child.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
        ASSERT_TRUE(testing_support::waitFor([&] { return child.state() == QProcess::NotRunning; }));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        if (!withCache) {
            EXPECT_FALSE(output.contains("is stored on this computer")) << output.toStdString();
            EXPECT_TRUE(output.contains("The time on Look 07 could not be stored on this computer"))
                << output.toStdString();
            continue;
        }
        EXPECT_TRUE(output.contains("The time on Look 07 is stored on this computer (in " +
                                    QFileInfo(cachePath).absolutePath() + ", since the data folder refuses it)"))
            << output.toStdString();
        // Once the folder is free again, the next start has the 30 s, booked.
        ASSERT_TRUE(QDir(journalPath).removeRecursively());
        ledger::JournalStore store(journalPath, QString(), cachePath);
        const ledger::JournalStore::Loaded stored = testing_support::await(store.load());
        ASSERT_TRUE(stored.usable) << stored.error.toStdString();
        ASSERT_EQ(stored.entries.size(), 1u);
        EXPECT_EQ(stored.entries[0].recordId, "rec-07");
        EXPECT_EQ(stored.entries[0].periods, 6);
        EXPECT_EQ(stored.storage.place, ledger::JournalStore::Place::dataFolder) << "merged back";
    }
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, false);
}
