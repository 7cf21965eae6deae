#pragma once

#include <QCoroTask>
#include <QString>

// One Tamsel per user account: an advisory lock (flock) on "tamsel.lock"
// beside the outbox, held for the process's life. Two processes on one outbox
// could each send a total the other has already overtaken.
//
// The system lets go of the lock when the process ends however it ends (a
// quit, a crash, kill -9, a power cut), so a lock file left behind, whatever
// it holds, never keeps the next Tamsel out; the process id written into it
// only names the holder for the message.
class InstanceLock {
public:
    // The lock in folder (made when missing), "tamsel.lock".
    explicit InstanceLock(const QString& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // This process holds the lock.
    bool taken() const { return taken_; }
    // Another Tamsel runs and holds the lock.
    bool heldElsewhere() const { return heldElsewhere_; }
    // The process that holds it, when known.
    qint64 holder() const { return holder_; }
    // Why the lock file cannot be written (a read-only or full data folder);
    // the lock may still be held, from a file already there.
    const QString& problem() const { return problem_; }
    const QString& path() const { return path_; }

    // A second start: the log line, then an alert that Tamsel is already
    // running. Answers the exit status once the alert is answered.
    static QCoro::Task<int> tellAlreadyRunning(qint64 holder);
    // A lock that could not be made at all: Tamsel does not start, since it
    // could not keep a second one out, nor store shot updates there.
    static QCoro::Task<int> tellCannotLock(QString problem);

private:
    QString path_;
    int fd_ = -1;
    bool taken_ = false;
    bool heldElsewhere_ = false;
    qint64 holder_ = 0;
    QString problem_;
};
