/*
 * Opens the lock file, tries a non-blocking flock on it and sorts the outcome into taken_,
 * heldElsewhere_ and problem_, which the caller reads once the constructor returns. The descriptor
 * stays open in fd_ as long as the object lives, because closing it gives the lock up. The two
 * coroutines report a refused start to the log and the user and yield exit status 1.
 */
#include "app/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "core/Log.h"
#include "ui/WidgetAlerts.h"

namespace {
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What the folder's trouble means for the user.
QString folderProblem(const QString& path, int error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (error == EROFS || error == EACCES || error == EPERM)
        return QStringLiteral("the data folder ") + folder + QStringLiteral(" is read-only (") + systemError(error) +
               QStringLiteral(")");
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk of the data folder ") + folder + QStringLiteral(" is full (") +
               systemError(error) + QStringLiteral(")");
    return QStringLiteral("the lock file ") + path + QStringLiteral(" cannot be written (") + systemError(error) +
           QStringLiteral(")");
}

// Reads from offset 0 whatever the file position is. An empty, unreadable or non-numeric file
// gives 0, meaning an unknown holder; "4711\n" gives 4711.
qint64 readHolder(int fd)
{
    char text[32] = {};
    const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
    return read > 0 ? QByteArray(text, static_cast<qsizetype>(read)).trimmed().toLongLong() : 0;
}
}  // namespace

InstanceLock::InstanceLock(const QString& folder) : path_(QDir(folder).filePath(QStringLiteral("tamsel.lock")))
{
    QDir().mkpath(folder);
    const QByteArray native = QFile::encodeName(path_);
    bool writable = true;
    // Without O_CLOEXEC a started script would inherit the descriptor and could keep the lock
    // after this process has ended.
    fd_ = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Kept at once, since the second open below overwrites errno and the message needs the first
    // reason.
    int openError = errno;
    if (fd_ < 0 && openError != ENOENT) {
        // A lock file already there still locks in a folder that takes no writes.
        fd_ = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        writable = false;
    }
    if (fd_ < 0) {
        problem_ = folderProblem(path_, openError);
        return;
    }
    // A signal can interrupt flock, so EINTR repeats the call; any other outcome ends the loop.
    int locked;
    do
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK) {
            heldElsewhere_ = true;
            // The holder writes its id only after it has locked, so a start in that short gap may
            // read 0 or an older id.
            holder_ = readHolder(fd_);
        } else {
            problem_ = QStringLiteral("the lock file ") + path_ + QStringLiteral(" cannot be locked (") +
                       systemError(errno) + QStringLiteral(")");
        }
        ::close(fd_);
        fd_ = -1;
        return;
    }
    taken_ = true;
    // Here taken_ and problem_ are both set: the lock holds through a read-only descriptor, and no
    // id can be written.
    if (!writable) {
        problem_ = folderProblem(path_, openError);
        return;
    }
    // Truncating comes first: "123\n" written over "98765\n" would leave "123\n5\n", which
    // readHolder turns into 0.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.constData(), static_cast<size_t>(pid.size()), 0) != pid.size())
        problem_ = folderProblem(path_, errno);
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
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

QCoro::Task<int> InstanceLock::tellCannotLock(QString problem)
{
    tamsel::logLine(QStringLiteral("Tamsel cannot start: ") + problem);
    const QString message = QStringLiteral("Tamsel cannot start");
    const QString informative =
        QStringLiteral("Tamsel cannot start because ") + problem +
        QStringLiteral(
            ". It could neither keep a second Tamsel of this user account out nor store shot updates "
            "there. Make the folder writable or free some space, then start Tamsel again.");
    co_await Dialogs::alert(nullptr, message, informative);
    const int status = 1;
    co_return status;
}
