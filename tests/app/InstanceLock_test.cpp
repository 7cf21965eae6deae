// One Tamsel per user account: the lock beside the outbox, a second start
// that is told so, and a crashed Tamsel's lock taken over.
#include "app/InstanceLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "core/Log.h"
#include "support/AlertRecorder.h"
#include "support/Await.h"
#include "support/WaitFor.h"

using testing_support::waitFor;

namespace {

// Both locks are taken by this one process, so the holder the second reports is the test's own
// process id.
TEST(InstanceLock, ASecondLockOnTheFolderIsRefusedAndToldWhoHoldsIt)
{
    QTemporaryDir dir;
    // Neither part of this path exists yet; the lock has to create the folders before it can put
    // its file there.
    const QString folder = dir.filePath(QStringLiteral("data/tamsel"));
    InstanceLock first(folder);
    ASSERT_TRUE(first.taken()) << first.problem().toStdString();
    EXPECT_EQ(first.path(), QDir(folder).filePath(QStringLiteral("tamsel.lock")));
    EXPECT_TRUE(QFile::exists(first.path()));

    InstanceLock second(folder);
    EXPECT_FALSE(second.taken());
    EXPECT_TRUE(second.heldElsewhere());
    EXPECT_EQ(second.holder(), QCoreApplication::applicationPid());

    // Both recorders must be in place before the call, to catch its alert and its log line.
    testing_support::AlertRecorder dialogs;
    tamsel::LogCapture log;
    const int status = testing_support::await(InstanceLock::tellAlreadyRunning(second.holder()));
    EXPECT_NE(status, 0);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Tamsel is already running");
    EXPECT_TRUE(
        log.contains("Tamsel is already running (process " + std::to_string(QCoreApplication::applicationPid()) + ")"));
    EXPECT_TRUE(first.taken()) << "the first keeps its lock";
}

// The application, twice over one user account, on the offscreen platform:
// the build of it that keeps its folders, settings and credentials in the
// HOME it is given on every platform (Qt's test mode), so that neither
// reaches the user's own.
class TwoTamsels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        environment = QProcessEnvironment::systemEnvironment();
        for (const char* folder : {"config", "data", "cache", "state"})
            QDir().mkpath(home.filePath(QString::fromLatin1(folder)));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    void TearDown() override
    {
        for (QProcess* process : {&first, &second})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
    }

    void start(QProcess& process)
    {
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("TAMSEL_BUILD_DIR") + QStringLiteral("/tamsel_isolated"), {});
    }
    // Waits for the process's first log line (the load names the capture application).
    bool started(QProcess& process)
    {
        return waitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }) &&
               process.state() == QProcess::Running;
    }
    // Where the application's data folder is under the test's HOME is Qt's
    // to say (its test mode differs by platform): the one lock found there.
    QString lockPath() const
    {
        QStringList found;
        for (QDirIterator it(home.path(), {QStringLiteral("tamsel.lock")}, QDir::Files | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            found << it.next();
        return found.size() == 1 ? found.front() : QString();
    }
    // The process id the lock file names.
    qint64 lockHolder() const
    {
        QFile file(lockPath());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readLine().trimmed().toLongLong();
    }

    // Declared before the processes, so that the folder is removed only after they are gone.
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess first;
    QProcess second;
};

TEST_F(TwoTamsels, ASecondStartIsRefusedAndTheFirstGoesOn)
{
    start(first);
    ASSERT_TRUE(started(first)) << first.readAllStandardError().toStdString();
    EXPECT_EQ(lockHolder(), first.processId());

    start(second);
    // started() is not used here because an exit is as acceptable as a line of output; the text
    // read next decides.
    ASSERT_TRUE(waitFor([&] { return second.canReadLine() || second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.readLine().trimmed().toStdString(),
              "Tamsel is already running (process " + std::to_string(first.processId()) + ")");
    // Its alert waits for the user; nobody answers it here.
    second.kill();
    ASSERT_TRUE(second.waitForFinished(10000));

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(lockHolder(), first.processId()) << "the first's lock is untouched";
    // started() only looked whether a line was there and took nothing, so this still holds all
    // that the first process printed.
    EXPECT_FALSE(first.readAllStandardOutput().contains("already running"));
}

// SIGKILL can't be caught, so the first process gets no chance to remove its lock.
TEST_F(TwoTamsels, TheLockOfAKilledTamselIsTakenOver)
{
    start(first);
    ASSERT_TRUE(started(first)) << first.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    // Until it is waited for, a killed child keeps its process id as a zombie and could still look
    // alive to the second start.
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(lockPath())) << "a killed process leaves its lock behind";

    start(second);
    ASSERT_TRUE(started(second)) << second.readAllStandardError().toStdString();
    // This tells a takeover from a refusal, which would have passed started() as well.
    EXPECT_FALSE(second.readLine().contains("already running"));
    EXPECT_EQ(lockHolder(), second.processId());
}

}  // namespace
