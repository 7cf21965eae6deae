/*
 * Tries once, in the constructor, to take a lock file in the given folder and sorts the outcome
 * into taken, held elsewhere, or a problem text. The static tellAlreadyRunning needs only the
 * holder's process number and yields exit status 1 once its alert is answered.
 */
#include "app/InstanceLock.h"

#include <QDir>

#include "core/Log.h"
#include "ui/WidgetAlerts.h"

InstanceLock::InstanceLock(const QString& folder)
    : path_(QDir(folder).filePath(QStringLiteral("tamsel.lock"))), lock_(std::make_unique<QLockFile>(path_))
{
    QDir().mkpath(folder);
    // A lock is stale only when the process that made it has ended, never
    // by its age: a Tamsel runs for days.
    lock_->setStaleLockTime(0);
    // A timeout of 0 means no waiting, so a second start learns at once that the lock is held.
    taken_ = lock_->tryLock(0);
    if (taken_)
        return;
    switch (lock_->error()) {
    case QLockFile::LockFailedError: {
        heldElsewhere_ = true;
        QString host;
        QString application;
        // If the lock file cannot be read, holder_ stays 0 and tellAlreadyRunning leaves the
        // process number out.
        lock_->getLockInfo(&holder_, &host, &application);
        break;
    }
    case QLockFile::PermissionError: problem_ = QStringLiteral("no permission to write ") + path_; break;
    case QLockFile::UnknownError:
    case QLockFile::NoError:
        problem_ = QStringLiteral("the lock file ") + path_ + QStringLiteral(" could not be made");
        break;
    }
}

QCoro::Task<int> InstanceLock::tellAlreadyRunning(qint64 holder)
{
    tamsel::logLine(
        QStringLiteral("Tamsel is already running") +
        (holder > 0 ? QStringLiteral(" (process ") + QString::number(holder) + QStringLiteral(")") : QString()));
    const QString message = QStringLiteral("Tamsel is already running");
    const QString informative = QStringLiteral(
        "Only one Tamsel at a time can book shot times for this user account. Use the Tamsel that is open.");
    co_await Dialogs::alert(nullptr, message, informative);
    const int status = 1;
    co_return status;
}
