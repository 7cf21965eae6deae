// The lock can neither keep a user out nor let two Tamsels run: a lock file
// left behind, whatever it holds, is taken over; one that cannot be made at
// all says why, and Tamsel does not start.
#include "app/InstanceLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/Log.h"
#include "support/AlertRecorder.h"
#include "support/Await.h"
#include "support/Unprivileged.h"

namespace {

// A process that has ended: its id names nobody now.
qint64 endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(InstanceLockTakeover, ALockFileLeftBehindIsTakenOverWhateverItHolds)
{
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"an ended process", QByteArray::number(endedProcess()) + "\n"},
        // A process id used again by another program after a restart.
        {"a process that runs, without the lock", QByteArray::number(::getppid()) + "\n"},
        {"nothing (a power cut as it was written)", ""},
        {"no process id", "\x01garbage\nhost\n"},
        {"a lock file of an older version", QByteArray::number(::getppid()) + "\nTamsel\nstudio-mac\n"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString folder = dir.filePath("tamsel");
        QDir().mkpath(folder);
        QFile left(folder + "/tamsel.lock");
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write(c.content);
        left.close();

        InstanceLock lock(folder);
        EXPECT_TRUE(lock.taken()) << c.what << ": " << lock.problem().toStdString();
        EXPECT_TRUE(lock.problem().isEmpty()) << c.what;
        ASSERT_TRUE(left.open(QIODevice::ReadOnly));
        EXPECT_EQ(left.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + "\n") << c.what;
        left.close();

        InstanceLock second(folder);
        EXPECT_FALSE(second.taken()) << c.what;
        EXPECT_TRUE(second.heldElsewhere()) << c.what;
        EXPECT_EQ(second.holder(), QCoreApplication::applicationPid()) << c.what;
    }
}

// A lock that cannot be made at all is no "already running": it says why.
TEST(InstanceLockTakeover, ALockThatCannotBeMadeSaysWhyAndTamselDoesNotStart)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("not-a-folder"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    InstanceLock lock(dir.filePath("not-a-folder/tamsel"));
    EXPECT_FALSE(lock.taken());
    EXPECT_FALSE(lock.heldElsewhere());
    EXPECT_TRUE(lock.problem().contains("cannot be written")) << lock.problem().toStdString();

    testing_support::AlertRecorder dialogs;
    tamsel::LogCapture log;
    const int status = testing_support::await(InstanceLock::tellCannotLock(lock.problem()));
    EXPECT_NE(status, 0);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Tamsel cannot start");
    EXPECT_TRUE(dialogs.alerts[0].informative.contains(lock.problem()));
    EXPECT_FALSE(dialogs.alerts[0].informative.contains("already running"));
    EXPECT_TRUE(log.contains(("Tamsel cannot start: " + lock.problem()).toStdString()));
}

// The folder that takes no writes: a lock file already there still locks;
// without one, the reason.
TEST(InstanceLockTakeover, AReadOnlyDataFolderIsNamedAsSuch)
{
    if (!testing_support::runsUnprivileged())
        return;
    QTemporaryDir dir;
    const QString withFile = dir.filePath("with-file");
    const QString without = dir.filePath("without");
    QDir().mkpath(withFile);
    QDir().mkpath(without);
    QFile left(withFile + "/tamsel.lock");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    left.setPermissions(QFileDevice::ReadOwner);
    for (const QString& folder : {withFile, without})
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        InstanceLock lock(withFile);
        EXPECT_TRUE(lock.taken());
        EXPECT_TRUE(lock.problem().contains("is read-only")) << lock.problem().toStdString();
        InstanceLock second(withFile);
        EXPECT_TRUE(second.heldElsewhere()) << "two never run";
    }
    InstanceLock lock(without);
    EXPECT_FALSE(lock.taken());
    EXPECT_TRUE(lock.problem().contains("is read-only")) << lock.problem().toStdString();
    for (const QString& folder : {withFile, without})
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
