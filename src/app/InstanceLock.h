#pragma once

#include <QCoroTask>
#include <QLockFile>
#include <QString>
#include <memory>

// One Tamsel per user account: a lock file beside the outbox, held for the
// process's life. Two processes on one outbox could each send a total the
// other has already overtaken.
class InstanceLock {
public:
    // The lock in folder (made when missing), "tamsel.lock".
    explicit InstanceLock(const QString& folder);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // This process holds the lock. A lock left by a process that no longer
    // runs (a crash, a kill) is taken over.
    bool taken() const { return taken_; }
    // Another Tamsel runs and holds the lock.
    bool heldElsewhere() const { return heldElsewhere_; }
    // The process that holds it, when known.
    qint64 holder() const { return holder_; }
    // Why the lock could not be made at all (an unwritable folder).
    const QString& problem() const { return problem_; }
    const QString& path() const { return path_; }

    // A second start: the log line, then an alert that Tamsel is already
    // running. Answers the exit status once the alert is answered.
    static QCoro::Task<int> tellAlreadyRunning(qint64 holder);

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    bool taken_ = false;
    bool heldElsewhere_ = false;
    qint64 holder_ = 0;
    QString problem_;
};
